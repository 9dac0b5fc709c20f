// The vendor adapter library loaded at run time: our declarations of its
// binary interface against an independently declared fake (which carries the
// frames over the virtual CAN bus), and the loader's message for every way a
// library can be wrong.
#include "cantiming.h"
#include "vendorcan.h"
#include "virtualcan.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <future>
#include <utility>

namespace {

// Device type and index passed to every library call. kCapacity is the number of records each
// receive area holds.
constexpr DWORD kDeviceType = 4;
constexpr DWORD kDevice = 0;
constexpr ULONG kCapacity = 100;

// Builds an init record for a rate in kbit/s. When canBitTimingForRate has no entry for the rate,
// both timing bytes become 0xFF. The acceptance fields are the same for every test.
VCI_INIT_CONFIG initConfig(int kbps)
{
    VCI_INIT_CONFIG config;
    // Zeroing first leaves every field not set below, padding included, at 0 before the record
    // reaches the library.
    std::memset(&config, 0, sizeof config);
    config.AccCode = 0x80000008;
    config.AccMask = 0xFFFFFFFF;
    config.Filter = 1;
    const CanBitTiming *timing = canBitTimingForRate(kbps);
    config.Timing0 = timing ? timing->timing0 : 0xFF;
    config.Timing1 = timing ? timing->timing1 : 0xFF;
    return config;
}

// Packs one frame into a vendor record: the flags become 0 or 1, DataLen takes the byte count and
// Data the payload. Rows here keep the payload to at most 8 bytes.
VCI_CAN_OBJ record(quint32 id, bool extended, bool remote, const QByteArray &data)
{
    VCI_CAN_OBJ obj;
    // Data bytes past DataLen stay 0, so a transmitted record carries no leftover bytes.
    std::memset(&obj, 0, sizeof obj);
    obj.ID = id;
    obj.ExternFlag = extended ? 1 : 0;
    obj.RemoteFlag = remote ? 1 : 0;
    obj.DataLen = BYTE(data.size());
    std::memcpy(obj.Data, data.constData(), size_t(data.size()));
    return obj;
}

// Sets an environment switch of the fake for one scope.
class Switch
{
public:
    // Only the pointer is kept, so the name must outlive the Switch. The destructor unsets the
    // variable; it does not restore an earlier value.
    Switch(const char *name, const QByteArray &value) : m_name(name) { qputenv(m_name, value); }
    ~Switch() { qunsetenv(m_name); }

private:
    const char *m_name;
};

// An ELF header for a 64-bit ARM machine and nothing else.
QByteArray foreignElfHeader()
{
    // 64 bytes hold the header fields, and the two 16-bit fields at offsets 16 and 18 are written
    // little-endian to match byte 5. The 256 zero bytes appended make the file longer than a bare
    // header.
    QByteArray header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 2; // 64-bit
    header[5] = 1; // little-endian
    header[6] = 1; // version
    qToLittleEndian<quint16>(3, header.data() + 16); // shared object
    qToLittleEndian<quint16>(183, header.data() + 18); // aarch64
    return header + QByteArray(256, '\0');
}

} // namespace

class tst_VendorCan : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and used to name the two virtual interfaces that tests and peers
    // share.
    quint16 port = 0;
    // One library object is loaded in initTestCase and shared by every test; cleanup closes the
    // device after each test so the next can open it.
    VendorCanLibrary lib {QStringLiteral(ORVANE_FAKE_CONTROLCAN)};

    // Opens the adapter and starts `channels` of it; every step must succeed.
    bool openAdapter(int channels = 1)
    {
        // Each call returns 1 on success. Every channel gets the 500 kbit/s config before
        // startCan.
        if (lib.openDevice(kDeviceType, kDevice, 0) != 1)
            return false;
        for (DWORD ch = 0; ch < DWORD(channels); ++ch) {
            VCI_INIT_CONFIG config = initConfig(500);
            if (lib.initCan(kDeviceType, kDevice, ch, &config) != 1
                || lib.startCan(kDeviceType, kDevice, ch) != 1)
                return false;
        }
        return true;
    }

    // Polls the channel with no wait time until at least count records have come or 5000 ms have
    // passed. What was gathered is returned either way, so a shortfall shows in the caller's size
    // check.
    QVector<VCI_CAN_OBJ> receiveAtLeast(DWORD channel, int count)
    {
        QVector<VCI_CAN_OBJ> got;
        VCI_CAN_OBJ area[kCapacity];
        (void)QTest::qWaitFor(
            [&]() {
                const ULONG n = lib.receive(kDeviceType, kDevice, channel, area, kCapacity, 0);
                // kVciError is not a record count, so an error answer adds nothing and polling
                // goes on.
                if (n != kVciError)
                    got += QVector<VCI_CAN_OBJ>(area, area + n);
                return got.size() >= count;
            },
            5000);
        return got;
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(2);
        // The fake reads its interfaces from this variable, comma-separated in channel order:
        // interface 0 for channel 0, interface 1 for channel 1.
        qputenv("ORVANE_FAKECAN_INTERFACES",
                (virtualCanInterface(port, 0) + QLatin1Char(',') + virtualCanInterface(port, 1))
                    .toUtf8());
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
    }

    // Runs after every test, including one that returned early from a failed check.
    void cleanup() { lib.closeDevice(kDeviceType, kDevice); }

    void frames_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QByteArray>("data");
        // For each length 0 to 8 there is one extended and one standard row. Data bytes step by
        // 0x11 from 0xA0; for example, length 3 gives A0 B1 C2.
        for (int len = 0; len <= 8; ++len) {
            QByteArray data;
            for (int i = 0; i < len; ++i)
                data.append(char(0xA0 + i * 0x11));
            // %d adds len to the printed identifier, so the row name matches the id: for length 3
            // it shows 0x1ABCDEF3, which is 0x1ABCDEF0 + 3.
            QTest::addRow("extended 0x1ABCDEF%d, %d bytes", len, len)
                << quint32(0x1ABCDEF0 + len) << true << false << data;
            QTest::addRow("standard 0x7F%d, %d bytes", len, len)
                << quint32(0x7F0 + len) << false << false << data;
        }
        // The four zero bytes only give the remote frame its length of 4; remote frames are
        // compared by length, not contents.
        QTest::newRow("remote standard 0x200, length 4")
            << quint32(0x200) << false << true << QByteArray(4, '\0');
        QTest::newRow("remote extended 0x18FF0001, length 0")
            << quint32(0x18FF0001) << true << true << QByteArray();
        QTest::newRow("identifier 0 with high data bytes")
            << quint32(0) << false << false << QByteArray::fromHex("ff00ff00ff00ff80");
    }

    void frames()
    {
        QFETCH(quint32, id);
        QFETCH(bool, extended);
        QFETCH(bool, remote);
        QFETCH(QByteArray, data);
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        QVERIFY(openAdapter());

        // Host to bus.
        VCI_CAN_OBJ out = record(id, extended, remote, data);
        // transmit returns the number of records sent; here 1 of 1.
        QCOMPARE(lib.transmit(kDeviceType, kDevice, 0, &out, 1), ULONG(1));
        QVERIFY(radar.waitFrames(1));
        const QCanBusFrame sent = radar.received().first();
        QCOMPARE(sent.frameId(), id);
        QCOMPARE(sent.hasExtendedFrameFormat(), extended);
        QCOMPARE(sent.frameType() == QCanBusFrame::RemoteRequestFrame, remote);
        QCOMPARE(sent.payload().size(), data.size());
        if (!remote)
            QCOMPARE(sent.payload(), data);

        // Bus to host.
        QCanBusFrame frame(id, data);
        if (remote) {
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
            // The payload is set again after the frame type so that the remote frame keeps the
            // length of data.
            frame.setPayload(data);
        }
        frame.setExtendedFrameFormat(extended);
        QVERIFY(frame.isValid());
        QCanBusDevice *device = nullptr;
        {
            // The peer helper sends data frames only; a remote frame goes
            // through a device of our own.
            QString error;
            // A device of this test's own on interface 0, the one channel 0 of the adapter is
            // bound to.
            device = QCanBus::instance()->createDevice(QStringLiteral("virtualcan"),
                                                       virtualCanInterface(port, 0), &error);
            QVERIFY2(device, qPrintable(error));
            QVERIFY(device->connectDevice());
            QTRY_COMPARE(device->state(), QCanBusDevice::ConnectedState);
            settleBus();
        }
        QVERIFY(device->writeFrame(frame));
        const QVector<VCI_CAN_OBJ> got = receiveAtLeast(0, 1);
        // The device is disconnected and deleted before the checks, since a failing QCOMPARE
        // returns from the test and would skip this.
        device->disconnectDevice();
        delete device;
        QCOMPARE(got.size(), 1);
        const VCI_CAN_OBJ &in = got.first();
        QCOMPARE(in.ID, id);
        QCOMPARE(in.ExternFlag, BYTE(extended ? 1 : 0));
        QCOMPARE(in.RemoteFlag, BYTE(remote ? 1 : 0));
        QCOMPARE(int(in.DataLen), data.size());
        if (!remote)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(in.Data), in.DataLen), data);
        // Bytes past the length are left zero, never another frame's.
        for (int i = in.DataLen; i < 8; ++i)
            QCOMPARE(int(in.Data[i]), 0);
    }

    // The channel index is the third argument of every call: frames of the
    // second interface arrive on channel 1 only, and channel 1 sends there.
    void channelsAreSeparateBuses()
    {
        TestCanPeer second(port, 1);
        QVERIFY(second.isConnected());
        // Both channels are started, so a frame for channel 1 that showed up on channel 0 would be
        // seen below.
        QVERIFY(openAdapter(2));
        settleBus();
        QVERIFY(second.send(0x123, QByteArray("two")));
        const QVector<VCI_CAN_OBJ> got = receiveAtLeast(1, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().ID, 0x123u);
        VCI_CAN_OBJ area[kCapacity];
        // Channel 0 polled with no wait time must report 0 records, proving the frame went only to
        // channel 1.
        QCOMPARE(lib.receive(kDeviceType, kDevice, 0, area, kCapacity, 0), ULONG(0));

        VCI_CAN_OBJ out = record(0x321, false, false, "one");
        QCOMPARE(lib.transmit(kDeviceType, kDevice, 1, &out, 1), ULONG(1));
        QVERIFY(second.waitFrames(1));
        QCOMPARE(second.received().first().frameId(), 0x321u);
    }

    // VCI_Receive with a wait time, as the adapter's receive thread calls it:
    // with nothing buffered it waits for the channel's first frame and
    // returns with it at once; a frame of the other channel does not end the
    // wait early.
    void receiveWaitsForTheChannelsFrame_data()
    {
        QTest::addColumn<int>("sendOn"); // -1: nothing is sent
        QTest::addColumn<ULONG>("frames");
        QTest::newRow("own frame ends the wait") << 0 << ULONG(1);
        QTest::newRow("other channel's frame does not") << 1 << ULONG(0);
        QTest::newRow("nothing arrives") << -1 << ULONG(0);
    }

    void receiveWaitsForTheChannelsFrame()
    {
        QFETCH(int, sendOn);
        QFETCH(ULONG, frames);
        // The 1000 ms wait splits the outcomes: a frame on this channel must end the wait before
        // it, otherwise receive must take at least 999 ms, the 1 ms allowing for timer rounding.
        constexpr INT kWaitMs = 1000;
        TestCanPeer first(port, 0);
        TestCanPeer second(port, 1);
        QVERIFY(first.isConnected() && second.isConnected());
        QVERIFY(openAdapter(2));
        settleBus();
        // The bus's clients live on this thread: the receive waits on another.
        std::future<std::pair<ULONG, qint64>> received = std::async(std::launch::async, [this]() {
            VCI_CAN_OBJ area[kCapacity];
            QElapsedTimer waited;
            waited.start();
            const ULONG n = lib.receive(kDeviceType, kDevice, 0, area, kCapacity, kWaitMs);
            return std::make_pair(n, waited.elapsed());
        });
        if (sendOn == 0)
            QVERIFY(first.send(0x111, QByteArray("own")));
        else if (sendOn == 1)
            QVERIFY(second.send(0x222, QByteArray("other")));
        // Polling the future with a zero timeout lets QTRY keep this thread's event loop running;
        // calling get() at once would block the sends the receive waits for.
        QTRY_VERIFY_WITH_TIMEOUT(
            received.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        const std::pair<ULONG, qint64> result = received.get();
        QCOMPARE(result.first, frames);
        if (frames > 0)
            QVERIFY2(result.second < kWaitMs, qPrintable(QString::number(result.second)));
        else
            QVERIFY2(result.second >= kWaitMs - 1, qPrintable(QString::number(result.second)));
    }

    void failureSwitches_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::newRow("open fails") << QByteArray("open");
        QTest::newRow("init fails") << QByteArray("init");
        QTest::newRow("start fails") << QByteArray("start");
        QTest::newRow("receive gives the error value") << QByteArray("receive");
        QTest::newRow("transmit fails") << QByteArray("transmit");
    }

    void failureSwitches()
    {
        QFETCH(QByteArray, call);
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        VCI_INIT_CONFIG config = initConfig(500);
        {
            // The switch holds only inside this block. Once it ends, the variable is unset and the
            // checks further down run against a working library.
            Switch failing("ORVANE_FAKECAN_FAIL", call);
            const DWORD opened = lib.openDevice(kDeviceType, kDevice, 0);
            // Only the step named in the row must answer 0; earlier steps answer 1. The test
            // returns right after the failing step, and cleanup still closes the device.
            QCOMPARE(opened, DWORD(call == "open" ? 0 : 1));
            if (call == "open")
                return;
            const DWORD initialised = lib.initCan(kDeviceType, kDevice, 0, &config);
            QCOMPARE(initialised, DWORD(call == "init" ? 0 : 1));
            if (call == "init")
                return;
            const DWORD started = lib.startCan(kDeviceType, kDevice, 0);
            QCOMPARE(started, DWORD(call == "start" ? 0 : 1));
            if (call == "start")
                return;

            settleBus();
            VCI_CAN_OBJ area[kCapacity];
            if (call == "receive") {
                // This frame arrives while receive fails. After the block, receiveAtLeast must
                // still find it, showing the failed call did not drop it.
                QVERIFY(radar.send(0x400, QByteArray("KELO")));
                QCOMPARE(lib.receive(kDeviceType, kDevice, 0, area, kCapacity, 0), kVciError);
            } else {
                VCI_CAN_OBJ lost = record(0x200, false, false, "lost");
                // 0 records accepted; the check further down shows this record never reached the
                // bus.
                QCOMPARE(lib.transmit(kDeviceType, kDevice, 0, &lost, 1), ULONG(0));
            }
        }
        // Switched back, the channel works: a received frame was kept, a
        // refused one never reached the bus.
        if (call == "receive") {
            const QVector<VCI_CAN_OBJ> got = receiveAtLeast(0, 1);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().ID, 0x400u);
        } else {
            VCI_CAN_OBJ marker = record(0x201, false, false, "next");
            QCOMPARE(lib.transmit(kDeviceType, kDevice, 0, &marker, 1), ULONG(1));
            QVERIFY(radar.waitFrames(1));
            // Exactly one frame at the peer means the refused record was never sent, only the
            // marker.
            QCOMPARE(radar.received().size(), 1);
            QCOMPARE(radar.received().first().frameId(), 0x201u);
        }
    }

    void errorState_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<uint>("setBits");
        QTest::addColumn<uint>("clearBits");
        QTest::addColumn<int>("transmitErrors");
        QTest::addColumn<bool>("transmits");
        // Columns: the fake's error state, bits that must be set in ErrCode, bits that must be
        // clear, the expected transmit error count in Passive_ErrData[2], and whether transmit
        // still succeeds. ~0u in the clear column means no bit may be set.
        QTest::newRow("no errors") << QByteArray() << 0u << ~0u << 0 << true;
        QTest::newRow("error frames")
            << QByteArray("buserror") << uint(kVciErrBusError) << uint(kVciErrBusOff) << 8 << true;
        QTest::newRow("error passive")
            << QByteArray("passive") << uint(kVciErrPassive) << uint(kVciErrBusOff) << 128 << true;
        // The bus off row requires no bit to be clear and expects transmit to be refused.
        QTest::newRow("bus off") << QByteArray("busoff") << uint(kVciErrBusOff) << 0u << 255
                                 << false;
        QTest::newRow("receive overflow")
            << QByteArray("overflow") << uint(kVciErrOverflow) << uint(kVciErrBusOff) << 0 << true;
    }

    void errorState()
    {
        QFETCH(QByteArray, state);
        QFETCH(uint, setBits);
        QFETCH(uint, clearBits);
        QFETCH(int, transmitErrors);
        QFETCH(bool, transmits);
        QVERIFY(openAdapter());
        Switch error("ORVANE_FAKECAN_ERROR", state);
        VCI_ERR_INFO info;
        // Filling with 0xEE makes any field readErrInfo leaves unwritten show as nonzero, instead
        // of passing by chance as 0.
        std::memset(&info, 0xEE, sizeof info);
        QCOMPARE(lib.readErrInfo(kDeviceType, kDevice, 0, &info), DWORD(1));
        QCOMPARE(info.ErrCode & setBits, setBits);
        QCOMPARE(info.ErrCode & clearBits, 0u);
        QCOMPARE(int(info.Passive_ErrData[2]), transmitErrors);
        QCOMPARE(int(info.ArLost_ErrData), 0);
        VCI_CAN_OBJ out = record(0x200, false, false, "KELO");
        QCOMPARE(lib.transmit(kDeviceType, kDevice, 0, &out, 1), ULONG(transmits ? 1 : 0));
    }

    void pathFromEnvironment()
    {
        // With the variable unset, configuredPath gives the bare file name.
        qunsetenv(VendorCanLibrary::kPathVariable);
        QCOMPARE(VendorCanLibrary::configuredPath(), QStringLiteral("libcontrolcan.so"));
        qputenv(VendorCanLibrary::kPathVariable, "/opt/adapter/libcontrolcan.so");
        QCOMPARE(VendorCanLibrary::configuredPath(),
                 QStringLiteral("/opt/adapter/libcontrolcan.so"));
        // Unset again so the variable does not carry over into later tests.
        qunsetenv(VendorCanLibrary::kPathVariable);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for a fresh temporary folder
        QTest::addColumn<QByteArray>("contents"); // written to the path when not empty
        QTest::addColumn<QStringList>("mentions");
        // Rows about a file that cannot be found must name kPathVariable, so the message tells the
        // user how to point to another library.
        QTest::newRow("missing file")
            << QStringLiteral("@/absent/libcontrolcan.so") << QByteArray()
            << QStringList {QStringLiteral("/absent/libcontrolcan.so"),
                            QStringLiteral("does not exist"),
                            QString::fromLatin1(VendorCanLibrary::kPathVariable)};
        QTest::newRow("bare name not on the library path")
            << QStringLiteral("liborvane-no-such-adapter.so") << QByteArray()
            << QStringList {QStringLiteral("liborvane-no-such-adapter.so"),
                            QStringLiteral("not on the library path"),
                            QString::fromLatin1(VendorCanLibrary::kPathVariable)};
        // A stub library built without VCI_ReadErrInfo; the message must name both the file and
        // that call.
        QTest::newRow("library lacking a call")
            << QStringLiteral(ORVANE_STUB_NOERRINFO) << QByteArray()
            << QStringList {QStringLiteral(ORVANE_STUB_NOERRINFO),
                            QStringLiteral("VCI_ReadErrInfo")};
        QTest::newRow("32-bit i386 library")
            << QStringLiteral(ORVANE_STUB_I386) << QByteArray()
            << QStringList {QStringLiteral(ORVANE_STUB_I386), QStringLiteral("32-bit x86 (i386)"),
                            QStringLiteral("this program is 64-bit")};
        QTest::newRow("library for 64-bit ARM")
            << QStringLiteral("@/arm/libcontrolcan.so") << foreignElfHeader()
            << QStringList {QStringLiteral("/arm/libcontrolcan.so"),
                            QStringLiteral("64-bit ARM 64 (aarch64) library")};
        QTest::newRow("text file")
            << QStringLiteral("@/text/libcontrolcan.so") << QByteArray("not a library\n")
            << QStringList {QStringLiteral("/text/libcontrolcan.so"),
                            QStringLiteral("not a shared library")};
    }

    void loadFailures()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, mentions);
        // A row whose path is empty is skipped, as its message says, because the 32-bit stub could
        // not be built.
        if (path.isEmpty())
            QSKIP("the compiler cannot build a 32-bit object here");
        // A 32-bit build could load the i386 stub, so the mismatch this row checks cannot occur
        // there.
        if (sizeof(void *) != 8 && path == QLatin1String(ORVANE_STUB_I386))
            QSKIP("this program is itself 32-bit");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // '@' becomes the temporary folder, for example "@/arm/libcontrolcan.so" becomes
        // "<tmp>/arm/libcontrolcan.so". The missing-file row writes nothing, so its file and
        // folder stay absent.
        path.replace(QLatin1Char('@'), dir.path());
        if (!contents.isEmpty()) {
            // The subfolder is created first, since QFile::open does not create folders.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents), qint64(contents.size()));
        }

        VendorCanLibrary broken(path);
        QVERIFY(!broken.load());
        QVERIFY(!broken.isLoaded());
        const QString message = broken.errorString();
        for (const QString &mention : mentions)
            QVERIFY2(message.contains(mention), qPrintable(message));
        // A library that did not load answers every call with its failure value.
        VCI_CAN_OBJ area[1];
        // After a failed load, openDevice answers 0 and receive answers kVciError instead of
        // calling into a library that is not there.
        QCOMPARE(broken.openDevice(kDeviceType, kDevice, 0), DWORD(0));
        QCOMPARE(broken.receive(kDeviceType, kDevice, 0, area, 1, 0), kVciError);
    }
};

QTEST_GUILESS_MAIN(tst_VendorCan)
#include "tst_vendorcan.moc"
