// The version record and the user manual, opened with the desktop's viewer.
#include "appoptions.h"
#include "docpaths.h"
#include "helpdocuments.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace HelpDocuments {

QString versionRecordName()
{
    return QStringLiteral("Orvane_版本记录.txt");
}

QString userManualName()
{
    return QStringLiteral("无人机测试上位机使用说明.pdf");
}

QUrl documentUrl(const QString &programFolder, const QString &fileName)
{
    QString folder = QDir::fromNativeSeparators(programFolder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return QUrl::fromLocalFile(folder + QStringLiteral("/doc/") + fileName);
}

} // namespace HelpDocuments

namespace {

// The English interface opens the English manual when it is there.
QString manualName()
{
    if (AppOptions::current().language == AppOptions::Language::English) {
        const QString english = QStringLiteral("Orvane_user_manual.pdf");
        if (QFileInfo::exists(
                DocPaths::documentPath(QCoreApplication::applicationDirPath(), english)))
            return english;
    }
    return HelpDocuments::userManualName();
}

} // namespace

// A missing file or viewer shows nothing here: the desktop reports it, if anything.
void MainWindow::on_pushButton_verRecord_clicked()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(DocPaths::documentPath(
        QCoreApplication::applicationDirPath(), HelpDocuments::versionRecordName())));
}

void MainWindow::on_pushButton_helpDoc_clicked()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        DocPaths::documentPath(QCoreApplication::applicationDirPath(), manualName())));
}
