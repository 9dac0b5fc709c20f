// The controlcan backend over the fake adapter library: opens counted per
// device (the fake, like the adapter, refuses a second open and stops both
// channels at close), frames pushed from the adapter, and the error state put
// in words.
#include "canthread.h"
#include "cantiming.h"
#include "socketcanrate.h"
#include "vendorlibrarybackend.h"
#include "virtualcan.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kDeviceType = 4;
constexpr DWORD kDevice = 0;

VCI_INIT_CONFIG initConfig()
{
    VCI_INIT_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.AccCode = 0x80000008;
    config.AccMask = 0xFFFFFFFF;
    config.Filter = 1;
    config.Timing0 = canBitTimingForRate(500)->timing0;
    config.Timing1 = canBitTimingForRate(500)->timing1;
    return config;
}

bool startChannel(DWORD channel)
{
    const VCI_INIT_CONFIG config = initConfig();
    return VCI_InitCAN(kDeviceType, kDevice, channel, &config) == 1
        && VCI_StartCAN(kDeviceType, kDevice, channel) == 1;
}

// Sets an environment switch of the fake for one scope.
class Switch
{
public:
    Switch(const char *name, const QByteArray &value) : m_name(name) { qputenv(m_name, value); }
    ~Switch() { qunsetenv(m_name); }

private:
    const char *m_name;
};

// The transport as the windows run it, over the vendor library.
class VendorTransport
{
public:
    VendorTransport()
    {
        opened = thread.openCAN();
        if (opened == 0)
            thread.start();
    }
    ~VendorTransport()
    {
        if (!closed)
            close();
    }
    // How long the owner's thread waited, in ms.
    qint64 close()
    {
        closed = true;
        QElapsedTimer waited;
        waited.start();
        thread.requestStop();
        thread.closeCAN();
        thread.quit();
        thread.wait(3000);
        return waited.elapsed();
    }
    CANThread thread;
    int opened = -1;
    bool closed = false;
};

} // namespace

class tst_VendorCanBackend : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;

private slots:
    void initTestCase()
    {
        port = testCanPort(4);
        qputenv(VendorCanLibrary::kPathVariable, ORVANE_FAKE_CONTROLCAN);
        qputenv("ORVANE_FAKECAN_INTERFACES",
                (virtualCanInterface(port, 0) + QLatin1Char(',') + virtualCanInterface(port, 1))
                    .toUtf8());
        QString error;
        QVERIFY2(VendorLibraryBackend::library(&error), qPrintable(error));
    }

    void init() { qputenv("ORVANE_CAN_PLUGIN", kVendorBackendName); }

    void cleanup()
    {
        while (VCI_CloseDevice(kDeviceType, kDevice) == 1) { }
        qunsetenv("ORVANE_FAKECAN_ERROR");
        qunsetenv("ORVANE_FAKECAN_ADAPTERS");
    }

    // With no backend chosen, the adapter layer opens the vendor library's
    // adapter when there is one, and falls back to SocketCAN otherwise.
    void automaticChoiceTriesTheVendorLibraryFirst()
    {
        const QByteArray chosen = qgetenv("ORVANE_CAN_PLUGIN");
        qunsetenv("ORVANE_CAN_PLUGIN");
        QVERIFY(CanBackend::current().automatic);
        QCOMPARE(CanBackend::current().plugin, QStringLiteral("socketcan"));

        const VendorCanLibrary *lib = VendorLibraryBackend::library();
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        // The fake, like the adapter, refuses a second open of a device.
        QCOMPARE(lib->openDevice(kDeviceType, kDevice, 0), DWORD(0));
        QVERIFY(canChannelDescription(kDeviceType, kDevice, 0)
                    .startsWith(QStringLiteral("controlcan")));
        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(1));
        QCOMPARE(lib->openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QCOMPARE(lib->closeDevice(kDeviceType, kDevice), DWORD(1));

        if (!socketCanLinkState(QStringLiteral("can0")).exists
            && !socketCanLinkState(QStringLiteral("can1")).exists) {
            qputenv("ORVANE_FAKECAN_ADAPTERS", "0");
            QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(0));
            const QString why = canLastError();
            QVERIFY2(why.contains(QStringLiteral("did not open")), qPrintable(why));
            QVERIFY2(why.contains(QStringLiteral("no socketcan interface")), qPrintable(why));
        }
        qputenv("ORVANE_CAN_PLUGIN", chosen);
    }

    // The main window on channel 0 and the firmware window on channel 1 of
    // one adapter: the first close must not stop the other's channel.
    void opensAreCountedPerDevice()
    {
        TestCanPeer radar(port, 1);
        QVERIFY(radar.isConnected());
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(0));
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(1));

        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(1));
        settleBus();
        QVERIFY(radar.send(0x400, QByteArray("KELO")));
        VCI_CAN_OBJ frames[8];
        ULONG n = 0;
        QVERIFY(QTest::qWaitFor([&]() {
            n = VCI_Receive(kDeviceType, kDevice, 1, frames, 8, 0);
            return n != 0;
        }));
        QCOMPARE(n, ULONG(1));
        QCOMPARE(frames[0].ID, 0x400u);

        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(1));
        QCOMPARE(VCI_Receive(kDeviceType, kDevice, 1, frames, 8, 0), kVciError);
        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(0));
        // Closed for good, in the library too: it opens again from scratch.
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(1));
    }

    void absentAdapterIsNamed()
    {
        qputenv("ORVANE_FAKECAN_ADAPTERS", "0");
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(0));
        QVERIFY2(
            canLastError().contains(QStringLiteral("did not open through " ORVANE_FAKE_CONTROLCAN)),
            qPrintable(canLastError()));
        // Nothing was left open.
        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(0));
        qunsetenv("ORVANE_FAKECAN_ADAPTERS");
        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(0));
    }

    // The radars' own adapter hands its frames over as the bus delivers them:
    // at 100 frames a second each frame is its own hand-over, a few
    // milliseconds after the radar sent it, with no 20 ms poll in between.
    void vendorAdapterPushesFrames()
    {
        constexpr int kFrames = 100;
        constexpr int kPeriodMs = 10;
        constexpr qint64 kWorstNs = 50 * 1000 * 1000;
        TestCanPeer radar(port, 0);
        QVERIFY(radar.isConnected());
        VendorTransport transport;
        QCOMPARE(transport.opened, 0);
        QVERIFY(transport.thread.isPushDelivery());
        settleBus();

        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> sentAt;
        std::vector<qint64> arrivedAt;
        int handOvers = 0;
        connect(&transport.thread, &CANThread::revCANDataStatus_signal, this,
                [&](VCI_CAN_OBJ *frames, DWORD n) {
                    ++handOvers;
                    for (DWORD i = 0; i < n; ++i) {
                        if (frames[i].ID == 0x321)
                            arrivedAt.push_back(clock.nsecsElapsed());
                    }
                });
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(kPeriodMs);
        connect(&pace, &QTimer::timeout, this, [&]() {
            if (int(sentAt.size()) == kFrames) {
                pace.stop();
                return;
            }
            sentAt.push_back(clock.nsecsElapsed());
            radar.send(0x321, QByteArray(1, char(sentAt.size())));
        });
        pace.start();
        QTRY_COMPARE_WITH_TIMEOUT(int(arrivedAt.size()), kFrames, 20000);
        qint64 worst = 0;
        for (int i = 0; i < kFrames; ++i)
            worst = std::max(worst, arrivedAt[size_t(i)] - sentAt[size_t(i)]);
        QVERIFY2(worst < kWorstNs, qPrintable(QStringLiteral("worst %1 ms").arg(worst / 1e6)));
        // A poll every 20 ms would hand frames 10 ms apart over in pairs.
        QVERIFY2(
            handOvers >= kFrames * 3 / 4,
            qPrintable(QStringLiteral("%1 hand-overs for %2 frames").arg(handOvers).arg(kFrames)));
        // The receive thread wakes within its wait time to see the close.
        const qint64 closing = transport.close();
        QVERIFY2(closing < 1000, qPrintable(QStringLiteral("close took %1 ms").arg(closing)));
    }

    // While frames are pushed, the adapter is still watched: its error state
    // reaches the owner, and an adapter that stops answering (unplugged) ends
    // the channel with the library's words.
    void pushedChannelReportsBusOff()
    {
        VendorTransport transport;
        QCOMPARE(transport.opened, 0);
        QVERIFY(transport.thread.isPushDelivery());
        QSignalSpy health(&transport.thread, &CANThread::busHealthChanged);
        Switch busOff("ORVANE_FAKECAN_ERROR", "busoff");
        QTRY_VERIFY_WITH_TIMEOUT(
            !health.isEmpty() && health.last().first().value<CanBusHealth>().busOff, 5000);
        QVERIFY(health.last().first().value<CanBusHealth>().errorFrames > 0);
    }

    void pushedChannelReportsALostAdapter()
    {
        VendorTransport transport;
        QCOMPARE(transport.opened, 0);
        QVERIFY(transport.thread.isPushDelivery());
        QSignalSpy lost(&transport.thread, &CANThread::channelLost);
        Switch unplugged("ORVANE_FAKECAN_FAIL", "receive");
        QVERIFY(lost.wait(5000));
        const QString reason = lost.first().first().toString();
        QVERIFY2(reason.contains(QStringLiteral("VCI_Receive failed for channel 1")),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral(ORVANE_FAKE_CONTROLCAN)), qPrintable(reason));
        QTest::qWait(200);
        QCOMPARE(lost.size(), 1);
    }

    void errorStateInWords_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("busOff");
        QTest::addColumn<bool>("errorFrames");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QByteArray() << false << false << QString();
        QTest::newRow("error frames")
            << QByteArray("buserror") << false << true
            << QStringLiteral("error frames on the bus (receive errors 0, transmit errors 8)");
        QTest::newRow("passive") << QByteArray("passive") << false << false
                                 << QStringLiteral("error passive (receive errors 0, transmit "
                                                   "errors 128)");
        QTest::newRow("bus off") << QByteArray("busoff") << true << false
                                 << QStringLiteral("bus off, error passive (receive errors 0, "
                                                   "transmit errors 255)");
        QTest::newRow("overflow") << QByteArray("overflow") << false << false
                                  << QStringLiteral("receive overflow (receive errors 0, transmit "
                                                    "errors 0)");
    }

    void errorStateInWords()
    {
        QFETCH(QByteArray, state);
        QFETCH(bool, busOff);
        QFETCH(bool, errorFrames);
        QFETCH(QString, text);
        CanErrorState error;
        VendorLibraryBackend backend(kDeviceType, kDevice);
        QVERIFY(!backend.readErrorState(0, &error));
        QString why;
        QVERIFY2(backend.open(&why), qPrintable(why));
        QVERIFY(backend.init(0, initConfig()));
        QVERIFY(backend.start(0));
        qputenv("ORVANE_FAKECAN_ERROR", state);
        QVERIFY(backend.readErrorState(0, &error));
        QCOMPARE(error.busOff(), busOff);
        QCOMPARE(error.errorFrames(), errorFrames);
        QCOMPARE(error.any(), !state.isEmpty());
        QCOMPARE(error.describe(), text);
    }
};

QTEST_GUILESS_MAIN(tst_VendorCanBackend)
#include "tst_vendorcanbackend.moc"
