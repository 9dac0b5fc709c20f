#include "resultfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>

namespace ResultFolders {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool makeFolder(const QString &folder, QString *reason)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // A file already holds the name, so it is reported as ENOTDIR instead of being passed to
    // mkpath.
    if (info.exists()) {
        *reason = qt_error_string(ENOTDIR);
        return false;
    }
    // Cleared so that a stale errno is never reported when mkpath fails without setting one.
    errno = 0;
    if (QDir().mkpath(folder))
        return true;
    // QDir keeps the system's reason to itself; mkdir has just set errno.
    const int error = errno;
    *reason = error != 0 ? qt_error_string(error) : QStringLiteral("the folder cannot be made");
    return false;
}

bool canWriteIn(const QString &folder)
{
    QString reason;
    if (folder.isEmpty() || !makeFolder(folder, &reason))
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".orvane-write-probe-XXXXXX")));
    return probe.open(); // removed again when `probe` goes
}

Roots choose(const QString &explicitFolder, const QString &programFolder)
{
    const QString data = dataFolder();
    Roots roots;
    if (!explicitFolder.isEmpty())
        roots.root = explicitFolder;
    else if (canWriteIn(programFolder))
        roots.root = programFolder;
    else
        roots.root = data;
    // Paths are compared textually only, with no link resolution: "/x/y/../d" and "/x/d" match.
    const bool sameAsData = QDir::cleanPath(QDir(roots.root).absolutePath())
        == QDir::cleanPath(QDir(data).absolutePath());
    if (!sameAsData)
        roots.fallback = data;
    return roots;
}

} // namespace ResultFolders
