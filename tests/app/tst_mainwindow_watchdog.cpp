// The main window when the link goes wrong under it: a device that vanishes,
// a radar that goes quiet, a firmware window holding the link, and test
// settings that are no numbers.
#include "mainwindow.h"
#include "pty.h"
#include "radarfixtures.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

// Each slot builds its own MainWindow, so no window state carries over from one test to the next;
// only the CAN port is shared.
class tst_MainWindowWatchdog : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and used by every CAN test in this class.
    quint16 port = 0;

    // A missing widget stops the whole run with qFatal instead of failing one slot, since every
    // later step would dereference a null pointer.
    template<typename T> static T *child(MainWindow &w, const char *name)
    {
        T *widget = w.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    // Leaves the window connected over the pseudo-terminal and identified as the radar described
    // by record, with nothing left unread on the terminal.
    static void identifySerial(MainWindow &w, PseudoTerminal &pty, const QByteArray &record)
    {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        // The slave path is appended to the list, so count() - 1 is its index.
        ports->addItem(pty.slavePath());
        ports->setCurrentIndex(ports->count() - 1);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
        // The first bytes the window sends after opening the port must be the attribute request.
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        pty.write(Fixture::radarFrame(0x0882, record));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        // Drains whatever else the window has sent, so later reads in the caller only see what
        // came after identification.
        pty.readAvailable();
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(9);
        useVirtualCan(port);
    }

    void vanishingSerialDeviceResetsTheWindow()
    {
        // Held in a unique_ptr so that it can be destroyed partway through, which makes the device
        // vanish under the open link.
        auto pty = std::make_unique<PseudoTerminal>();
        // Kept before the reset, because the path has to appear in the error details afterwards.
        const QString path = pty->slavePath();
        MainWindow w;
        w.show();
        identifySerial(w, *pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN-V"));
        // Created only after identification, so it collects just the boxes raised by the loss.
        ModalCloser closer;
        QElapsedTimer timer;
        timer.start();
        pty.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!closer.texts.isEmpty(), 3000);
        // The wait above allows 3 s, but the loss must be reported within 1 s; this keeps "slow"
        // apart from "never".
        QVERIFY2(timer.elapsed() < 1000, QByteArray::number(timer.elapsed()).constData());
        QCOMPARE(closer.texts.first(), QStringLiteral("The radar link was lost"));
        QVERIFY2(closer.details.first().contains(path), qPrintable(closer.details.first()));
        QVERIFY(!w.isLinkOpen());
        // After the loss the window must return to its disconnected state, as though the user had
        // disconnected.
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Connected Device"));
        QCOMPARE(child<QLabel>(w, "label_swVer")->text(), QStringLiteral("N/A"));
        QVERIFY(!child<QPushButton>(w, "pushButton_radarConfig")->isEnabled());
        QVERIFY(child<QRadioButton>(w, "radioButton_serialPort")->isEnabled());
    }

    void silentCanRadarIsShownAndCleared()
    {
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        w.show();
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
        settleBus();
        QVERIFY(radar.waitFrames(1));
        const QByteArray record = Fixture::attributeRecord("UAV_V032AT000", 7, "SN-92");
        // The record goes out as 8-byte CAN payloads, and mid() gives whatever remains for the
        // last one: a 20-byte record goes out as 8, 8 and 4 bytes.
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8)));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);

        auto *health = child<QLabel>(w, "label_linkHealth");
        QVERIFY(!health->isVisible());
        QElapsedTimer timer;
        timer.start();
        // Up to 6 s is allowed, but the warning has to appear within 4 s of going quiet.
        QTRY_VERIFY_WITH_TIMEOUT(health->isVisible(), 6000);
        QVERIFY2(timer.elapsed() < 4000, QByteArray::number(timer.elapsed()).constData());
        QVERIFY2(health->text().startsWith(QStringLiteral("No data for ")),
                 qPrintable(health->text()));
        QVERIFY(health->styleSheet().contains(QStringLiteral("red")));
        // Silence only produces a warning: the link stays open and the status still reads
        // Connected.
        QCOMPARE(child<QLabel>(w, "label_commStatus")->text(), QStringLiteral("Connected"));
        QVERIFY(w.isLinkOpen());

        // A single frame is enough to hide the warning again.
        radar.send(0x511, QByteArray(8, '\0'));
        QTRY_VERIFY_WITH_TIMEOUT(!health->isVisible(), 3000);
        // Disconnects, so that the window lets go of the bus before the peer is destroyed.
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
    }

    void connectWaitsForTheFirmwareWindow()
    {
        MainWindow w;
        w.show();
        auto *connectButton = child<QPushButton>(w, "pushButton_portOPen");
        w.on_pushButton_firmwareUpdate_clicked();
        radar_firmwareUpdate *firmware = w.currentFirmwareWindow();
        QVERIFY(firmware);
        QVERIFY(connectButton->isEnabled());
        // The firmware window takes the link over.
        QVERIFY(QMetaObject::invokeMethod(firmware, "radar_firewareUpdeteStart_signal"));
        QVERIFY(!connectButton->isEnabled());
        // While the link is held, the disabled button explains why in its tooltip.
        QVERIFY(!connectButton->toolTip().isEmpty());
        firmware->close();
        // A retry loop, because the link is not handed back at once when the window closes.
        QTRY_VERIFY(connectButton->isEnabled());
        QVERIFY(connectButton->toolTip().isEmpty());
    }

    // Each row makes one of the two fields unusable as a number.
    void testAngleMustBeANumber_data()
    {
        QTest::addColumn<QString>("angle");
        QTest::addColumn<QString>("distance");
        QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("6.0");
        QTest::newRow("empty angle") << QString() << QStringLiteral("6.0");
        QTest::newRow("empty distance") << QStringLiteral("0.0") << QString();
        QTest::newRow("nan") << QStringLiteral("nan") << QStringLiteral("6.0");
    }

    void testAngleMustBeANumber()
    {
        QFETCH(QString, angle);
        QFETCH(QString, distance);
        PseudoTerminal pty;
        MainWindow w;
        w.show();
        identifySerial(w, pty, Fixture::attributeRecord("UAV_T0300T100", 3, "SN-A"));
        child<QLineEdit>(w, "lineEdit_testAngle")->setText(angle);
        child<QLineEdit>(w, "lineEdit_testRange")->setText(distance);
        ModalCloser closer;
        child<QPushButton>(w, "pushButton_shipmentTest")->click();
        // Exactly one box; the session stays in the same phase and the button stays usable.
        QCOMPARE(closer.texts.size(), 1);
        QCOMPARE(w.radarSession()->phase(), 2);
        QVERIFY(child<QPushButton>(w, "pushButton_shipmentTest")->isEnabled());
        // Nothing asked the radar to enter test mode.
        QTest::qWait(700);
        QVERIFY(!pty.readAvailable().contains("shipmentTest"));
    }
};

QTEST_MAIN(tst_MainWindowWatchdog)
#include "tst_mainwindow_watchdog.moc"
