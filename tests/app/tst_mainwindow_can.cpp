// The main window over the virtual CAN bus: request poll with its frame-type
// switch, identification from 0x400 fragments, replies and the relay.
#include "mainwindow.h"
#include "radarfixtures.h"
#include "virtualcan.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <qcustomplot.h>

// Each test opens its own TestCanPeer as the radar on the shared port and drives a fresh
// MainWindow; identification counts as done once the session's phase reaches 2.
class tst_MainWindowCan : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and then used by every test for its radar peer.
    quint16 port = 0;

    // Reads a QLabel by object name; the name must exist in the window's form.
    static QString label(MainWindow &w, const char *name)
    {
        return w.findChild<QLabel *>(QLatin1String(name))->text();
    }

    // Clicking the connect button opens the link, which at once starts polling for the radar's
    // attributes; settleBus lets those first frames reach the bus before the test goes on.
    static void connectLink(MainWindow &w)
    {
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());
        settleBus();
    }

    // Sends the record in 0x400 fragments of eight bytes.
    static void sendRecord(TestCanPeer &radar, const QByteArray &record, bool extended)
    {
        // A 20-byte record, for example, goes out as three frames of 8, 8 and 4 bytes, all on
        // 0x400 and in the same frame format.
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8), extended));
    }

    // Waits for the window's first request before the record is sent, so the answer comes after
    // the poll has begun.
    static void identify(MainWindow &w, TestCanPeer &radar, const QByteArray &record, bool extended)
    {
        // The order matters: the poll has to be running before the radar answers it.
        connectLink(w);
        QVERIFY(radar.waitFrames(1));
        sendRecord(radar, record, extended);
        // Phase 2 is reached once the whole record has been put together from its fragments.
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
    }

private slots:
    // Routes the window's CAN link to the virtual bus on this test's port before any window is
    // made.
    void initTestCase()
    {
        port = testCanPort(3);
        useVirtualCan(port);
    }

    // With no radar answering, the window polls in standard frames and then in extended ones,
    // gives up, closes the link and shows one box.
    void noAnswerSwitchesToExtendedThenGivesUp()
    {
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        ModalCloser closer;
        connectLink(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), 9000);
        QCOMPARE(closer.texts.size(), 1);
        QVERIFY(closer.texts.first().startsWith(
            QStringLiteral("The failure to acquire radar attribute")));
        // The count is ten requests: frames 0 to 4 are standard and frames 5 to 9 are extended,
        // all to 0x200 with the same payload.
        QCOMPARE(radar.received().size(), 10);
        for (int i = 0; i < 10; ++i) {
            const QCanBusFrame &frame = radar.received().at(i);
            QCOMPARE(frame.frameId(), 0x200u);
            QCOMPARE(frame.payload(), QByteArray("KELO"));
            QCOMPARE(frame.hasExtendedFrameFormat(), i >= 5);
        }
        // With no answer in either format, the frame type stays undecided.
        QCOMPARE(label(w, "label_canType"), QStringLiteral("N/A"));
    }

    void identificationFromFragments()
    {
        TestCanPeer radar(port);
        MainWindow w;
        QSignalSpy sn(&w, &MainWindow::radar_SNGet_ret_signal);
        QSignalSpy hw(&w, &MainWindow::radar_hwVerGet_ret_signal);
        const QByteArray record
            = Fixture::attributeRecord("UAV_V0302x999 CAN", 3, QByteArray::fromHex("69332035"),
                                       QByteArray::fromHex("81020304"));
        // The record is sent in extended frames, so the frame type is set to extended (canType 1).
        identify(w, radar, record, true);

        QCOMPARE(label(w, "label_canType"), QStringLiteral("Expand the frame"));
        QCOMPARE(label(w, "label_commType"), QStringLiteral("Can Communication"));
        QCOMPARE(label(w, "label_commStatus"), QStringLiteral("Connected"));
        QCOMPARE(w.canTransport()->canType, quint8(1));
        QCOMPARE(label(w, "label_swVer"), QStringLiteral("UAV_V0302x999 CAN"));
        // The first version byte 0x81 is shown as -127, which means it is read as a signed byte.
        QCOMPARE(label(w, "label_hwVer"), QStringLiteral("-127.2.3.4"));
        QCOMPARE(label(w, "label_radarID"), QStringLiteral("3"));
        QCOMPARE(label(w, "label_radarSN"), QStringLiteral("69332035"));
        QCOMPARE(w.radarSession()->deviceFamily(), 2);
        QCOMPARE(w.radarSession()->protocolModeNumber(), 25);
        QCOMPARE(w.radarSession()->distanceGraphs(), 3);
        auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 30));

        // A standard frame later does not change the frame type.
        radar.send(0x123, QByteArray::fromHex("0102"), false);
        // The vendor label is updated once the later frame has been handled, so waiting on it
        // shows that the frame was processed.
        QTRY_COMPARE(label(w, "label_radarVendor"), QStringLiteral("General height determination"));
        QCOMPARE(label(w, "label_canType"), QStringLiteral("Expand the frame"));

        // Requests go to 0x200 | radar ID x 16, in the frame type decided above.
        radar.received().clear();
        w.radar_hwVerGet(QByteArray::fromHex("01"));
        // Radar ID 3 gives 0x200 | 3 × 16 = 0x230 as the request ID.
        w.radar_IDSet(QByteArray::fromHex("8104"));
        QVERIFY(radar.waitFrames(2));
        QCOMPARE(radar.received().at(0).frameId(), 0x230u);
        QVERIFY(radar.received().at(0).hasExtendedFrameFormat());
        QCOMPARE(radar.received().at(0).payload(), QByteArray::fromHex("01"));
        QCOMPARE(radar.received().at(1).payload(), QByteArray::fromHex("8104"));

        // Replies on (3 + 0x40) x 16; the serial number spans three frames.
        QByteArray serial(20, 'S');
        // The first byte holds the serial number's length (20); the remaining 19 bytes follow it
        // across the frames.
        serial[0] = char(20);
        // Reply ID: (3 + 0x40) × 16 = 0x430. The leading byte of each reply (0x01, 0x85) says
        // which query it answers.
        radar.send(0x430, QByteArray::fromHex("01") + "V1.0");
        radar.send(0x430, "\x85" + serial.mid(0, 7));
        radar.send(0x430, "\x85" + serial.mid(7, 7));
        // The fragments carry 7 + 7 + 6 = 20 bytes, and the signal is emitted only once they have
        // been joined.
        radar.send(0x430, "\x85" + serial.mid(14, 6));
        QTRY_COMPARE(sn.count(), 1);
        QCOMPARE(sn.first().first().toByteArray(), serial);
        QCOMPARE(hw.count(), 1);
        QCOMPARE(hw.first().first().toByteArray(), QByteArray("V1.0"));
    }

    // Every relay slot puts its bytes unchanged into one frame to the radar.
    void relaySlotsOnCan()
    {
        TestCanPeer radar(port);
        MainWindow w;
        // Radar ID 5 sends every relay request to 0x200 | 5 × 16 = 0x250.
        identify(w, radar, Fixture::attributeRecord("UAV_T0100T100", 5, "SN"), false);
        // Nothing has been counted yet, because the record alone draws no samples.
        QCOMPARE(w.count(), 0u);
        using Relay = void (MainWindow::*)(QByteArray);
        const Relay relays[] = {&MainWindow::radar_hwVerGet,
                                &MainWindow::radar_swVerGet,
                                &MainWindow::radar_IDGet,
                                &MainWindow::radar_SNGet,
                                &MainWindow::radar_sensitivityGetGet,
                                &MainWindow::radar_sensitivitySet,
                                &MainWindow::radar_CAN_CAN_baudSet,
                                &MainWindow::radar_IDSet,
                                &MainWindow::radar_CAN_IDSet,
                                &MainWindow::radar_CAN_CAN_typeSet};
        radar.received().clear();
        for (int i = 0; i < 10; ++i)
            (w.*relays[i])(QByteArray(1 + i % 8, char(0x10 + i)));
        QVERIFY(radar.waitFrames(10));
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(radar.received().at(i).frameId(), 0x250u);
            QCOMPARE(radar.received().at(i).payload(), QByteArray(1 + i % 8, char(0x10 + i)));
        }
    }

    void standardFirstFrameAndRadarIdZero()
    {
        TestCanPeer radar(port);
        MainWindow w;
        identify(w, radar, Fixture::attributeRecord("UAV_T0700T100", 0, "SN-0"), false);
        QCOMPARE(label(w, "label_canType"), QStringLiteral("Standard frame"));
        // A standard first fragment sets canType 0.
        QCOMPARE(w.canTransport()->canType, quint8(0));
        QVERIFY(w.radarSession()->modelT07());
        QCOMPARE(w.radarSession()->protocolModeNumber(), 0);
        QCOMPARE(label(w, "label_radarSN"), QStringLiteral("SN-0"));
        // Radar ID 0: requests go to 0x200.
        radar.received().clear();
        w.radar_swVerGet(QByteArray::fromHex("02"));
        QVERIFY(radar.waitFrames(1));
        // With radar ID 0 the request ID is 0x200 | 0 = 0x200.
        QCOMPARE(radar.received().at(0).frameId(), 0x200u);
        QVERIFY(!radar.received().at(0).hasExtendedFrameFormat());
        // The flag does not outlive the radar.
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        // Disconnecting clears the T07 flag, so it is not carried over to the next radar.
        QVERIFY(!w.radarSession()->modelT07());
    }
};

QTEST_MAIN(tst_MainWindowCan)
#include "tst_mainwindow_can.moc"
