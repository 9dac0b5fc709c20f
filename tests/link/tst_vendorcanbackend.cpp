// The controlcan backend over the fake adapter library: opens counted per
// device (the fake, like the adapter, refuses a second open and stops both
// channels at close) and the error state put in words.
#include "cantiming.h"
#include "socketcanrate.h"
#include "vendorcanbackend.h"
#include "virtualcan.h"

#include <QtTest>

#include <cstring>

namespace {

constexpr DWORD kDeviceType = 4;
constexpr DWORD kDevice = 0;

bool startChannel(DWORD channel)
{
    VCI_INIT_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.AccCode = 0x80000008;
    config.AccMask = 0xFFFFFFFF;
    config.Filter = 1;
    config.Timing0 = canBitTimingForRate(500)->timing0;
    config.Timing1 = canBitTimingForRate(500)->timing1;
    return VendorCanBackend::initCan(kDeviceType, kDevice, channel, &config) == 1
        && VendorCanBackend::startCan(kDeviceType, kDevice, channel) == 1;
}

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
        QVERIFY2(VendorCanBackend::library(&error), qPrintable(error));
    }

    void cleanup()
    {
        while (VendorCanBackend::openCount(kDeviceType, kDevice) > 0)
            VendorCanBackend::closeDevice(kDeviceType, kDevice);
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

        QCOMPARE(VCI_OpenDevice(kDeviceType, kDevice, 0), DWORD(1));
        QCOMPARE(VendorCanBackend::openCount(kDeviceType, kDevice), 1);
        QVERIFY(canChannelDescription(kDeviceType, kDevice, 0)
                    .startsWith(QStringLiteral("controlcan")));
        QCOMPARE(VCI_CloseDevice(kDeviceType, kDevice), DWORD(1));
        QCOMPARE(VendorCanBackend::openCount(kDeviceType, kDevice), 0);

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
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(0));
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(1));
        QCOMPARE(VendorCanBackend::openCount(kDeviceType, kDevice), 2);

        QCOMPARE(VendorCanBackend::closeDevice(kDeviceType, kDevice), DWORD(1));
        settleBus();
        QVERIFY(radar.send(0x400, QByteArray("KELO")));
        VCI_CAN_OBJ frames[8];
        ULONG n = 0;
        QVERIFY(QTest::qWaitFor([&]() {
            n = VendorCanBackend::receive(kDeviceType, kDevice, 1, frames, 8, 0);
            return n != 0;
        }));
        QCOMPARE(n, ULONG(1));
        QCOMPARE(frames[0].ID, 0x400u);

        QCOMPARE(VendorCanBackend::closeDevice(kDeviceType, kDevice), DWORD(1));
        QCOMPARE(VendorCanBackend::receive(kDeviceType, kDevice, 1, frames, 8, 0), kVciError);
        QCOMPARE(VendorCanBackend::closeDevice(kDeviceType, kDevice), DWORD(0));
        // Closed for good: it opens again from scratch.
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(1));
    }

    void absentAdapterIsNamed()
    {
        qputenv("ORVANE_FAKECAN_ADAPTERS", "0");
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(0));
        QCOMPARE(VendorCanBackend::openCount(kDeviceType, kDevice), 0);
        QVERIFY(VendorCanBackend::lastOpenError().contains(QStringLiteral(ORVANE_FAKE_CONTROLCAN)));
        qunsetenv("ORVANE_FAKECAN_ADAPTERS");
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(VendorCanBackend::lastOpenError().isEmpty());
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
        QVERIFY(!VendorCanBackend::readErrorState(kDeviceType, kDevice, 0, &error));
        QCOMPARE(VendorCanBackend::openDevice(kDeviceType, kDevice, 0), DWORD(1));
        QVERIFY(startChannel(0));
        qputenv("ORVANE_FAKECAN_ERROR", state);
        QVERIFY(VendorCanBackend::readErrorState(kDeviceType, kDevice, 0, &error));
        QCOMPARE(error.busOff(), busOff);
        QCOMPARE(error.errorFrames(), errorFrames);
        QCOMPARE(error.any(), !state.isEmpty());
        QCOMPARE(error.describe(), text);
    }
};

QTEST_GUILESS_MAIN(tst_VendorCanBackend)
#include "tst_vendorcanbackend.moc"
