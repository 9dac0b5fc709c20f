/*
 * Gives recordings their file operations on POSIX calls: opening a path only when it is a regular
 * file, reading one whole within a byte limit, spotting a symbolic link, and replacing a file so
 * readers see either the old or the new content. replaceWith() writes a temporary file beside the
 * target, syncs and optionally checks it, renames it over the target and syncs the folder; any
 * failing step removes the temporary and leaves the old file as it was.
 */
#include "recordingfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordingFiles {
namespace {

// mkostemp creates the temporary with mode 0600, so replaceWith sets this mode explicitly.
constexpr mode_t kFileMode = 0644; // as the recording itself is created

QString systemReason(int error)
{
    return qt_error_string(error);
}

const char *kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a file";
}

// Loops over short writes and retries an interrupted one; on failure errno is left as write set
// it, which replace() reports.
bool writeAll(int fd, const QByteArray &content)
{
    const char *p = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QString notRegularProblem(const QString &path, unsigned mode)
{
    if (S_ISREG(mode))
        return QString();
    return QStringLiteral("%1: is %2, not a regular file").arg(path, QLatin1String(kindOf(mode)));
}

bool readWhole(const QString &path, qint64 limit, QByteArray *bytes, QString *error)
{
    // Nothing at the path is not an error: true is returned with bytes untouched.
    if (!RecordingFiles::taken(path))
        return true;
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0) {
        *error = opened.error;
        return false;
    }
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // The size from fstat is checked first; reading limit + 1 bytes then catches a file that grew
    // past the limit after it.
    if (opened.size > limit) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(path).arg(limit);
        return false;
    }
    *bytes = file.read(limit + 1);
    if (bytes->size() > limit || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(
            path, bytes->size() > limit ? QStringLiteral("grew while read") : file.errorString());
        return false;
    }
    return true;
}

Opened openRegular(const QString &path)
{
    Opened result;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type is then checked
    // with fstat on the opened descriptor, so check and read concern the same file.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno == ENOENT ? QStringLiteral("%1: no such file").arg(path)
                                       : QStringLiteral("%1: %2").arg(path, systemReason(errno));
        return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.error = QStringLiteral("%1: %2").arg(path, systemReason(errno));
        ::close(fd);
        return result;
    }
    result.error = notRegularProblem(path, st.st_mode);
    if (!result.error.isEmpty()) {
        ::close(fd);
        return result;
    }
    // Reads of a regular file never wait; the flag is dropped all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.fd = fd;
    result.size = qint64(st.st_size);
    return result;
}

QString symlinkProblem(const QString &path)
{
    struct stat st;
    // lstat does not follow the link; a path that is absent or not a link gives no problem.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return QString();
    return QStringLiteral("%1: is a symbolic link (to %2); recordings are not written through "
                          "links: remove it or choose another name")
        .arg(path, QFileInfo(path).symLinkTarget());
}

bool taken(const QString &path)
{
    struct stat st;
    // A dangling symbolic link counts as taken, since lstat sees the link itself.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool replaceWith(const QString &path, const Fill &fill, const Check &check, QString *error)
{
    auto failed = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    const QString link = symlinkProblem(path);
    if (!link.isEmpty()) {
        if (error)
            *error = link;
        return false;
    }
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("cannot create a temporary file beside it: %1")
                          .arg(systemReason(errno)));
    QString reason;
    const char *what = nullptr;
    if (::fchmod(fd, kFileMode) != 0) {
        what = "chmod";
        reason = systemReason(errno);
    } else if (!fill(fd, &reason)) {
        what = "write";
    } else if (::fsync(fd) != 0) {
        what = "sync";
        reason = systemReason(errno);
    }
    // Close errors are checked too, as delayed write errors can appear there; only the first
    // failing step is reported.
    if (::close(fd) != 0 && !what) {
        what = "close";
        reason = systemReason(errno);
    }
    // What is on the disk is what was meant, before it takes the name.
    if (!what && check) {
        QString problem;
        if (!check(QFile::decodeName(temporary), &problem)) {
            what = "check";
            reason = problem;
        }
    }
    // The temporary sits in the same folder, so rename moves it onto the name in one step on the
    // same filesystem.
    if (!what && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        what = "rename";
        reason = systemReason(errno);
    }
    if (what) {
        ::unlink(temporary.constData());
        return failed(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), reason));
    }
    // The rename reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        // EINVAL, from filesystems that cannot sync a folder, counts as success, and errno is
        // saved before close can change it; a folder that fails to open is not synced.
        const bool synced = ::fsync(dirFd) == 0 || errno == EINVAL;
        const int syncError = errno;
        ::close(dirFd);
        if (!synced)
            return failed(
                QStringLiteral("sync of its folder failed: %1").arg(systemReason(syncError)));
    }
    return true;
}

bool replace(const QString &path, const QByteArray &content, QString *error)
{
    const auto fill = [&content](int fd, QString *reason) {
        if (writeAll(fd, content))
            return true;
        *reason = systemReason(errno);
        return false;
    };
    return replaceWith(path, fill, Check(), error);
}

} // namespace RecordingFiles
