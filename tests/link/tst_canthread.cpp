/*
 * Drives CANThread over the virtual CAN bus on the port from testCanPort(1), with a TestCanPeer
 * standing in for the radar. The open return codes are checked: 0 on success, -1 for a missing
 * interface or plugin, -2 for a rejected bit rate, and -3 when the adapter refuses the interface.
 * Frames go out through sendFrame and come back through revCANDataStatus_signal once the thread
 * runs. CanBackend::setCurrent is shared by all tests, so each test that changes it calls
 * useVirtualCan(port) again, leaving later tests on the virtual bus.
 */
#include "canthread.h"
#include "virtualcan.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

class tst_CanThread : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;

    // Stops the thread and closes the device, then waits at most 3000 ms for the run loop to end;
    // a wait that times out fails the calling test.
    static void stop(CANThread &thread)
    {
        thread.requestStop();
        thread.closeCAN();
        thread.quit();
        thread.exit(0);
        QVERIFY(thread.wait(3000));
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(1);
        useVirtualCan(port);
    }

    void missingAdapterGivesMinusOne()
    {
        // Neither the socketcan interface orvanenone0 nor the plugin no-such-plugin exists, so
        // both opens give -1.
        CanBackend::setCurrent({QStringLiteral("socketcan"), {QStringLiteral("orvanenone0")}});
        CANThread thread;
        QCOMPARE(thread.openCAN(), -1);
        thread.closeCAN();
        CanBackend::setCurrent({QStringLiteral("no-such-plugin"), {QStringLiteral("can0")}});
        QCOMPARE(thread.openCAN(), -1);
        thread.closeCAN();
        useVirtualCan(port);
    }

    // The main window and the firmware window fail on threads of their own:
    // each reads its own reason, also when the adapter thread met it.
    void lastErrorIsPerThread()
    {
        CanBackend::setCurrent({QStringLiteral("socketcan"), {QStringLiteral("orvanenone0")}});
        // With no such socketcan interface the raw open returns 0, and canLastError on this thread
        // names the interface.
        QCOMPARE(VCI_OpenDevice(4, 0, 0), DWORD(0));
        const QString mine = canLastError();
        QVERIFY2(mine.contains(QStringLiteral("no socketcan interface orvanenone0")),
                 qPrintable(mine));

        // The loopback network interface is no CAN bus: SocketCAN refuses it
        // on the adapter thread.
        CanBackend::setCurrent({QStringLiteral("socketcan"), {QStringLiteral("lo")}});
        QString theirs;
        std::thread other([&theirs]() {
            CANThread transport;
            // Only a -3 result stores the other thread's reason; any other code leaves theirs
            // empty, and the check below fails.
            if (transport.openCAN() == -3)
                theirs = canLastError();
            transport.closeCAN();
        });
        other.join();
        // Restored before the checks, because a failing QVERIFY returns at once and would
        // otherwise leave later tests on the loopback backend.
        useVirtualCan(port);
        QVERIFY2(theirs.contains(QStringLiteral("socketcan lo")), qPrintable(theirs));
        // The other thread's failure left this thread's own reason unchanged.
        QCOMPARE(canLastError(), mine);
    }

    void unknownBitRateGivesMinusTwo()
    {
        CANThread thread;
        thread.baundRate = 123;
        QCOMPARE(thread.openCAN(), -2);
        thread.closeCAN();
    }

    void openCodesAndBitTiming_data()
    {
        QTest::addColumn<int>("kbps");
        QTest::newRow("500K") << 500;
        QTest::newRow("1000K") << 1000;
    }

    void openCodesAndBitTiming()
    {
        QFETCH(int, kbps);
        CANThread thread;
        thread.baundRate = kbps;
        QCOMPARE(thread.openCAN(), 0);
        thread.closeCAN();
    }

    void sendFollowsCanTypeAndLength_data()
    {
        QTest::addColumn<int>("canType");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("standard KELO") << 0 << QByteArray("KELO");
        QTest::newRow("extended KELO") << 1 << QByteArray("KELO");
        QTest::newRow("eight bytes") << 0 << QByteArray::fromHex("0102030405060708");
    }

    void sendFollowsCanTypeAndLength()
    {
        QFETCH(int, canType);
        QFETCH(QByteArray, data);
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        CANThread thread;
        QCOMPARE(thread.openCAN(), 0);
        // canType 1 asks for the extended frame format and 0 for the standard one; the peer checks
        // both, and the payload byte for byte.
        thread.canType = quint8(canType);
        QCOMPARE(thread.sendFrame(0x200, data), DWORD(1));
        QVERIFY(radar.waitFrames(1));
        const QCanBusFrame frame = radar.received().first();
        QCOMPARE(frame.frameId(), 0x200u);
        QCOMPARE(frame.hasExtendedFrameFormat(), canType == 1);
        QCOMPARE(frame.payload(), data);
        thread.closeCAN();
    }

    void longerThanEightIsRefused()
    {
        CANThread thread;
        QCOMPARE(thread.openCAN(), 0);
        // Nine bytes exceed a classic CAN frame, so sendFrame returns 0.
        QCOMPARE(thread.sendFrame(0x200, QByteArray(9, 'x')), DWORD(0));
        thread.closeCAN();
    }

    void receivesBatchesThenStopsAndReopens()
    {
        TestCanPeer radar(port);
        CANThread thread;
        QCOMPARE(thread.openCAN(), 0);
        QVector<VCI_CAN_OBJ> got;
        connect(&thread, &CANThread::revCANDataStatus_signal, this,
                [&got](VCI_CAN_OBJ *frames, DWORD n) {
                    for (DWORD i = 0; i < n; ++i)
                        got.append(frames[i]);
                });
        thread.start();
        settleBus();
        // Each frame is shaped by its index: i = 9 gives ID 0x400, length 2, extended format and
        // first byte 9, so order and every field can be checked below.
        for (int i = 0; i < 300; ++i)
            radar.send(0x400 + (i % 3), QByteArray(1 + i % 8, char(i)), i % 2 == 1);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 300, 5000);
        for (int i = 0; i < 300; ++i) {
            QCOMPARE(got[i].ID, UINT(0x400 + (i % 3)));
            QCOMPARE(int(got[i].DataLen), 1 + i % 8);
            QCOMPARE(int(got[i].ExternFlag), i % 2);
            QCOMPARE(got[i].Data[0], BYTE(i));
        }

        QElapsedTimer timer;
        timer.start();
        stop(thread);
        QVERIFY(timer.elapsed() < 1000);
        // Nothing from the closed device reaches the owner after the stop.
        radar.send(0x123, "late");
        QTest::qWait(100);
        // A frame sent after the stop must not reach the slot.
        QCOMPARE(got.size(), 300);

        QCOMPARE(thread.openCAN(), 0);
        thread.start();
        settleBus();
        radar.send(0x321, "again");
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 301, 3000);
        QCOMPARE(got.last().ID, UINT(0x321));
        stop(thread);
    }

    void receiveOnClosedChannelIsAnError()
    {
        VCI_CAN_OBJ frames[4];
        // Device index 7 was never opened, so receive returns the error value and transmit sends
        // nothing.
        QCOMPARE(VCI_Receive(4, 7, 0, frames, 4, 0), kVciError);
        QCOMPARE(VCI_Transmit(4, 7, 0, frames, 1), ULONG(0));
    }
};

QTEST_GUILESS_MAIN(tst_CanThread)
#include "tst_canthread.moc"
