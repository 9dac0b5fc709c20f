// The firmware window as the main window opens it: it takes the CAN link over
// from the main window and updates the radar, with the application's own
// English catalogue.
#include "firmwarewindowhelpers.h"
#include "mainwindow.h"
#include "radarfixtures.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_FirmwareFromMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void updateTakesOverMainWindowLink()
    {
        const quint16 port = testCanPort(11);
        useVirtualCan(port);
        CanRadarFixture radar(port, QByteArray(3, '\0'));
        QVERIFY(radar.isConnected());
        QTemporaryDir dir;
        QByteArray firmware(8 * 300 + 5, '\0');
        for (int i = 0; i < firmware.size(); ++i)
            firmware[i] = char((i * 37) ^ (i >> 5));
        const QString path = dir.filePath(QStringLiteral("radar.img"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(firmware);
        file.close();

        MainWindow w;
        w.show();
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());
        QVERIFY(QMetaObject::invokeMethod(&w, "on_pushButton_firmwareUpdate_clicked"));
        radar_firmwareUpdate *window = w.currentFirmwareWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->communicationType(), 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("Firmware upgrade"));

        // Cancelling the dialog, or choosing a file that can never be sent,
        // leaves the main window's link alone...
        QCOMPARE(chooseFirmwareFile(*window, QString()).calls, 1);
        QVERIFY(w.isLinkOpen());
        const QString empty = dir.filePath(QStringLiteral("empty.bin"));
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();
        chooseFirmwareFile(*window, empty);
        QVERIFY(w.isLinkOpen());
        QVERIFY(window->currentFirmwarePath().isEmpty());

        // ...choosing a good file makes it let go of the adapter.
        chooseFirmwareFile(*window, path);
        QVERIFY(!w.isLinkOpen());
        pressStart(*window);
        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(*window).endsWith(">>>>>>>Firmware upgrade successful. Please reconnect the "
                                        "host computer."),
            30000);
        QVERIFY(windowLog(*window).contains(">>>>>>>Can device reopens successfully"));
        QVERIFY(radar.sumMatched());
        QByteArray expected = firmware;
        expected.append(QByteArray(3, '\0'));
        QCOMPARE(radar.image(), expected);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isLinkRunning(), 5000);
        QVERIFY(!w.isLinkOpen());
    }
};

QTEST_MAIN(tst_FirmwareFromMain)
#include "tst_firmwarefrommain.moc"
