#include "firmwareimage.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FirmwareImage {

LoadResult check(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return LoadResult::OpenFailed;
    if (!info.isFile())
        return LoadResult::NotRegular;
    if (info.size() == 0)
        return LoadResult::Empty;
    if (info.size() > kMaxFirmwareBytes)
        return LoadResult::TooLarge;
    return LoadResult::Ok;
}

LoadResult load(const QString &path, QByteArray *data)
{
    data->clear();
    const LoadResult checked = check(path);
    if (checked != LoadResult::Ok)
        return checked;

    QFile file;
#ifdef Q_OS_UNIX
    // The file was regular when checked, but may have been swapped for a FIFO
    // since: open without blocking and look again at what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LoadResult::OpenFailed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LoadResult::NotRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return LoadResult::OpenFailed;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::OpenFailed;
#endif
    const qint64 size = file.size();
    if (size == 0)
        return LoadResult::Empty;
    if (size > kMaxFirmwareBytes)
        return LoadResult::TooLarge;
    // A file still growing is read as it was when opened.
    const QByteArray content = file.read(size);
    file.close();
    if (content.size() != size)
        return LoadResult::ReadFailed;
    *data = content;
    return LoadResult::Ok;
}

} // namespace FirmwareImage
