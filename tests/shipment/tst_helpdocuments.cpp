/*
 * Checks how the help documents are found and opened. `HelpDocuments::documentUrl` must join a
 * folder and a document name into a valid local file URL, even when the folder holds spaces, CJK
 * text, '#' or '%'. The main window's version record and help buttons must hand the two documents
 * in the program's folder to `QDesktopServices`, which `UrlRecorder` intercepts, without closing
 * an open serial link. A last check reads the shipped files in the build's program folder.
 */
#include "helpdocuments.h"
#include "mainwindow.h"
#include "pty.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// Stands in for the desktop's viewer: records what it was asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were opened; the button test relies on that order.
    QList<QUrl> opened;
public slots:
    // Found by name: the "open" string given to `setUrlHandler` must match this slot.
    void open(const QUrl &url) { opened.append(url); }
};

class tst_HelpDocuments : public QObject
{
    Q_OBJECT

private slots:
    void urlFromTheLocalPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("localFile");
        QTest::addColumn<QString>("encoded");

        // The expected encoded form is the UTF-8 percent-encoding of the folder and the file name.
        QTest::newRow("spaces and Chinese, version record")
            << QStringLiteral("/opt/Orvane 工具") << false
            << QStringLiteral("/opt/Orvane 工具/doc/Orvane_版本记录.txt")
            << QStringLiteral("file:///opt/Orvane%20%E5%B7%A5%E5%85%B7/doc/"
                              "Orvane_%E7%89%88%E6%9C%AC%E8%AE%B0%E5%BD%95.txt");
        QTest::newRow("spaces and Chinese, manual")
            << QStringLiteral("/opt/Orvane 工具") << true
            << QStringLiteral("/opt/Orvane 工具/doc/无人机测试上位机使用说明.pdf")
            << QStringLiteral("file:///opt/Orvane%20%E5%B7%A5%E5%85%B7/doc/"
                              "%E6%97%A0%E4%BA%BA%E6%9C%BA%E6%B5%8B%E8%AF%95%E4%B8%8A%E4%BD%8D%"
                              "E6%9C%BA%E4%BD%BF%E7%94%A8%E8%AF%B4%E6%98%8E.pdf");
        // '#' and '%' must come out as %23 and %25. Otherwise '#' would start a fragment and '%'
        // would be read as an escape.
        QTest::newRow("# and % are part of the path, not a fragment")
            << QStringLiteral("/srv/line #2 100%") << false
            << QStringLiteral("/srv/line #2 100%/doc/Orvane_版本记录.txt")
            << QStringLiteral("file:///srv/line%20%232%20100%25/doc/"
                              "Orvane_%E7%89%88%E6%9C%AC%E8%AE%B0%E5%BD%95.txt");
        // An empty encoded string skips the encoded comparison. The local path alone shows that
        // only one slash comes before "doc".
        QTest::newRow("trailing slash is not doubled")
            << QStringLiteral("/opt/orvane/") << true
            << QStringLiteral("/opt/orvane/doc/无人机测试上位机使用说明.pdf") << QString();
    }

    void urlFromTheLocalPath()
    {
        QFETCH(QString, folder);
        QFETCH(bool, manual);
        QFETCH(QString, localFile);
        QFETCH(QString, encoded);
        const QUrl url = HelpDocuments::documentUrl(
            folder, manual ? HelpDocuments::userManualName() : HelpDocuments::versionRecordName());
        QVERIFY(url.isValid());
        QVERIFY(url.isLocalFile());
        QVERIFY(!url.hasFragment());
        QCOMPARE(url.toLocalFile(), localFile);
        // Compared as Latin-1 because `toEncoded()` yields only ASCII.
        if (!encoded.isEmpty())
            QCOMPARE(QString::fromLatin1(url.toEncoded()), encoded);
    }

    // The buttons hand the documents beside the program to the desktop, and
    // leave an open link alone.
    void buttonsOpenTheDocumentsBesideTheProgram()
    {
        UrlRecorder viewer;
        // Routes every file: URL from `QDesktopServices::openUrl` to `viewer.open` instead of the
        // desktop's viewer.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "open");

        // The pseudo-terminal's slave path acts as a serial port, so the link can really open.
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        MainWindow w;
        w.show();
        w.findChild<QAbstractButton *>(QStringLiteral("radioButton_serialPort"))->click();
        auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"));
        ports->addItem(pty.slavePath());
        ports->setCurrentIndex(ports->count() - 1);
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());

        // Clicked in this order, so entry 0 must be the version record and entry 1 the manual.
        w.findChild<QPushButton *>(QStringLiteral("pushButton_verRecord"))->click();
        w.findChild<QPushButton *>(QStringLiteral("pushButton_helpDoc"))->click();
        // Removed before the checks, so a failing comparison does not leave the handler set.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        const QString folder = QCoreApplication::applicationDirPath();
        QCOMPARE(viewer.opened.size(), 2);
        QCOMPARE(viewer.opened.at(0).toLocalFile(),
                 folder + QStringLiteral("/doc/Orvane_版本记录.txt"));
        QCOMPARE(viewer.opened.at(1).toLocalFile(),
                 folder + QStringLiteral("/doc/无人机测试上位机使用说明.pdf"));
        // Opening the documents must leave the link open and the radar session's poll timer
        // running.
        QVERIFY(w.isLinkOpen());
        QVERIFY(w.radarSession()->pollTimer() && w.radarSession()->pollTimer()->isActive());
    }

    // The build puts both documents beside the program.
    void documentsAreShippedBesideTheProgram()
    {
        // `ORVANE_PROGRAM_DIR` comes from the build, so this reads the files where the program is
        // built to.
        const QString doc = QStringLiteral(ORVANE_PROGRAM_DIR "/doc/");
        QFile record(doc + HelpDocuments::versionRecordName());
        QVERIFY2(record.open(QIODevice::ReadOnly), qPrintable(record.fileName()));
        QVERIFY(QString::fromUtf8(record.readAll()).contains(QStringLiteral("版本记录")));

        QFile manual(doc + HelpDocuments::userManualName());
        QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.fileName()));
        const QByteArray pdf = manual.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.contains("/Type /Page"));
        // Looks for one of these font names in the PDF bytes.
        QVERIFY(pdf.contains("NotoSansCJK") || pdf.contains("WenQuanYi")
                || pdf.contains("MicroHei")); // the Chinese text has a font
    }
};

// Needs a full QApplication because it builds and shows a MainWindow.
QTEST_MAIN(tst_HelpDocuments)
#include "tst_helpdocuments.moc"
