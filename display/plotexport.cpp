/*
 * Saves a QCustomPlot as PNG or PDF so that no partial file appears under the chosen name.
 * savePlot renders into a hidden temporary file in the destination's directory and uses complete()
 * to check the format's markers at both ends. It then forces the file to disk with fsync, widens
 * its permissions to the user's defaults and renames it over the destination. Any failing step
 * fills `error` and returns false, and the QTemporaryFile then removes the temporary file when it
 * goes out of scope.
 */
#include "plotexport.h"

#include "displaylog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <qcustomplot.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace PlotExport {
namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// A file that ends before its format says it is complete was cut short.
bool complete(const QString &path, Format format)
{
    QFile file(path);
    // Files under 16 bytes count as incomplete. The tail is at most the last 32 bytes, so the end
    // markers are looked for only there.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return false;
    const QByteArray head = file.read(8);
    file.seek(file.size() - qMin<qint64>(file.size(), 32));
    const QByteArray tail = file.readAll();
    if (format == Format::Png)
        return head == QByteArray("\x89PNG\r\n\x1a\n", 8) && tail.endsWith("IEND\xae\x42\x60\x82");
    return head.startsWith("%PDF-") && tail.contains("%%EOF");
}

bool flushToDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return ::fsync(file.handle()) == 0;
}

// The temporary file is private to its owner; the export gets the
// permissions any new file of the user gets.
void useDefaultPermissions(const QString &path)
{
    // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
    // 022 the file gets 0644. A failing chmod is ignored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
}

} // namespace

bool savePlot(QCustomPlot *plot, const QString &path, Format format, QString *error)
{
    const QFileInfo target(path);
    const QString suffix = format == Format::Png ? QStringLiteral("png") : QStringLiteral("pdf");
    // The temporary file sits in the target's directory so the final rename stays on one file
    // system. For /d/a.png the name looks like /d/.a.png.XXXXXX.png, with QTemporaryFile replacing
    // the X's.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX.") + suffix);
    if (!temporary.open()) {
        *error = temporary.errorString();
        return false;
    }
    const QString temporaryPath = temporary.fileName();
    temporary.close();

    const bool rendered
        = format == Format::Png ? plot->savePng(temporaryPath) : plot->savePdf(temporaryPath);
    if (!rendered || !complete(temporaryPath, format)) {
        // Less than 64 KiB free is taken as a full disk and reported with the system's ENOSPC
        // text; otherwise the translated incomplete-write message is used.
        const QStorageInfo volume(target.absolutePath());
        *error = volume.isValid() && volume.bytesAvailable() < 64 * 1024
            ? QString::fromLocal8Bit(std::strerror(ENOSPC))
            : tr("图像未能完整写入");
        return false;
    }
    if (!flushToDisk(temporaryPath)) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    useDefaultPermissions(temporaryPath);
    // rename() replaces an existing file in one step.
    if (std::rename(QFile::encodeName(temporaryPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The temporary name no longer exists after the rename, so the destructor must not try to
    // remove it.
    temporary.setAutoRemove(false);
    qCDebug(lcDisplay) << "plot written to" << target.absoluteFilePath();
    return true;
}

} // namespace PlotExport
