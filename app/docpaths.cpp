/*
 * Finds the help documents beside the program or in the installed documents folder, using paths
 * built from the program folder.
 */
#include "docpaths.h"

#include <QDir>
#include <QFileInfo>

namespace DocPaths {

namespace {

QString normalised(const QString &folder)
{
    QString path = QDir::fromNativeSeparators(folder);
    // Trailing slashes are dropped but a lone "/" is kept: "C:\bin\" becomes "C:/bin", and "/"
    // stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString installedFolder(const QString &programFolder)
{
    // Relative, so a package unpacked under another prefix still finds them.
    return QDir::cleanPath(normalised(programFolder) + QLatin1Char('/')
                           + QStringLiteral(ORVANE_DOC_FROM_BIN));
}

QString documentPath(const QString &programFolder, const QString &fileName)
{
    const QString beside = normalised(programFolder) + QStringLiteral("/doc/") + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = installedFolder(programFolder) + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

} // namespace DocPaths
