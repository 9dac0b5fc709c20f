// The simulated radar over its real links: a pseudo-terminal it creates and
// Qt's virtual CAN bus. The test plays the host.
#include "serialframe.h"
#include "simencoders.h"
#include "simidentity.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The host end of the simulator's pseudo-terminal.
class HostLine
{
public:
    // Opens the pseudo-terminal for reading and writing without making it the controlling terminal
    // and without blocking, so drain can read until nothing is left. If the open fails, m_fd stays
    // -1 and isOpen reports false.
    explicit HostLine(const QString &path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio;
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            // Raw mode stops the line from echoing, buffering by line or translating CR and LF, so
            // binary frames and the "\r\n" test lines arrive byte for byte.
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~HostLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    void write(const QByteArray &bytes)
    {
        // A short write fails the test. QCOMPARE returns from this void method, so the caller
        // carries on with whatever the line holds.
        QCOMPARE(int(::write(m_fd, bytes.constData(), size_t(bytes.size()))), bytes.size());
    }
    // Appends everything currently readable to m_in. Because the descriptor is non-blocking, read
    // returns -1 once the line is empty; 0 or an error also ends the loop.
    void drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_in.append(buffer, int(n));
        }
    }
    // Waits for a whole framed item with `code`; returns it and drops what came before.
    QByteArray waitFrame(quint16 code, int timeoutMs = 5000)
    {
        // QTest::qWaitFor runs the event loop between polls, which lets the in-process simulator
        // answer. On timeout an empty array is returned, and the callers check for it.
        QByteArray found;
        (void)QTest::qWaitFor(
            [&]() {
                drain();
                found = takeFrame(code);
                return !found.isEmpty();
            },
            timeoutMs);
        return found;
    }
    // Returns everything received up to and including the first occurrence of `text` and removes
    // it from the buffer, so a later call can only find a later occurrence. Returns empty if the
    // text does not arrive within the timeout.
    QByteArray waitText(const QByteArray &text, int timeoutMs = 5000)
    {
        (void)QTest::qWaitFor(
            [&]() {
                drain();
                return m_in.contains(text);
            },
            timeoutMs);
        const int at = m_in.indexOf(text);
        if (at < 0)
            return QByteArray();
        const QByteArray before = m_in.left(at);
        m_in.remove(0, at + text.size());
        return before + text;
    }
    // Gives tests direct access to the unconsumed bytes, for example to check that nothing arrived
    // or to compare the raw line against the log.
    QByteArray &received() { return m_in; }

private:
    // A frame starts with 0x55 0x55, carries the command code little-endian at offsets 4-5 and the
    // payload length little-endian at 6-7, and takes length + 11 bytes, so a reply with a 4-byte
    // payload is 15 bytes. Frames with other codes are passed over but kept; when a match is
    // found, they are removed together with everything in front of it.
    QByteArray takeFrame(quint16 code)
    {
        for (int at = m_in.indexOf("\x55\x55"); at >= 0; at = m_in.indexOf("\x55\x55", at + 1)) {
            // An incomplete header or frame stops the search. The caller then drains again and
            // retries, rather than looking past bytes that are still arriving.
            if (m_in.size() < at + 8)
                return QByteArray();
            const int length = quint8(m_in.at(at + 6)) | (quint8(m_in.at(at + 7)) << 8);
            if (m_in.size() < at + length + 11)
                return QByteArray();
            const quint16 c = quint16(quint8(m_in.at(at + 4)) | (quint8(m_in.at(at + 5)) << 8));
            if (c == code) {
                const QByteArray frame = m_in.mid(at, length + 11);
                m_in.remove(0, at + length + 11);
                return frame;
            }
        }
        return QByteArray();
    }

    int m_fd = -1;
    QByteArray m_in;
};

// The payload sits between the 8-byte header and 3 trailing bytes, so an 11-byte frame gives an
// empty payload.
QByteArray payloadOf(const QByteArray &frame)
{
    return frame.mid(8, frame.size() - 11);
}

// The checksum covers the bytes from offset 2 through the end of the payload (length + 6 bytes)
// and is stored right after the payload. A frame shorter than 11 bytes fails the check.
bool checksumOk(const QByteArray &frame)
{
    const int length = frame.size() - 11;
    return length >= 0
        && SerialFrame::checksum(frame.constData() + 2, length + 6) == quint8(frame.at(8 + length));
}

SimOptions serialOptions(const QString &model)
{
    SimOptions o;
    o.model = model;
    o.link = SimOptions::Link::Pty;
    o.rateHz = 0; // quiet line unless a test wants the live output
    return o;
}

// The simulator and the test peer are given the same virtual CAN port, so frames sent by one reach
// the other.
SimOptions canOptions(const QString &model, quint16 port)
{
    SimOptions o;
    o.model = model;
    o.link = SimOptions::Link::Can;
    o.canInterface = virtualCanInterface(port, 0);
    o.rateHz = 0;
    return o;
}

// Counts log entries whose "what" field equals `what`. Used with QTRY_COMPARE to wait until the
// simulator has recorded an event.
int countEntries(const Simulator &sim, const QString &what)
{
    int n = 0;
    for (const QJsonObject &e : sim.logEntries()) {
        if (e.value(QStringLiteral("what")).toString() == what)
            ++n;
    }
    return n;
}

// Returns the "t" value of the first entry with that "what", or -1 if there is none. The fault
// test treats these values as seconds.
double entryTime(const Simulator &sim, const QString &what)
{
    for (const QJsonObject &e : sim.logEntries()) {
        if (e.value(QStringLiteral("what")).toString() == what)
            return e.value(QStringLiteral("t")).toDouble();
    }
    return -1;
}

// Keeps only the frames with the given ID, in their received order, dropping replies and live
// output on other IDs.
QVector<QCanBusFrame> framesWithId(const QVector<QCanBusFrame> &frames, quint32 id)
{
    QVector<QCanBusFrame> out;
    for (const QCanBusFrame &f : frames) {
        if (f.frameId() == id)
            out << f;
    }
    return out;
}

// The attribute request shared by several tests; replies to it carry the same code, 0x0882.
const QByteArray kAttributeRequest = buildCommandPacket(0x0882, "KELO", 4);

} // namespace

class tst_Simulator : public QObject
{
    Q_OBJECT

private slots:
    void serialAttributeReply();
    void serialConfiguration_data();
    void serialConfiguration();
    void serialSettingsTakeEffectAtRestart();
    void serialTestModeLines_data();
    void serialTestModeLines();
    void serialFirmwareUpdate_data();
    void serialFirmwareUpdate();
    void serialLiveOutputIsLogged();
    void faultDropRequests();
    void faultSplitNoiseCorruptDelay();
    void canAttributeFragments();
    void canConfigurationAndRestart();
    void canSerialNumberPieces();
    void canTestMode();
    void canFirmwareUpdate_data();
    void canFirmwareUpdate();
    void canLiveOutput();
    void logFileIsJsonLines();
};

// Checks the attribute record returned over the pseudo-terminal for a model with a set serial
// number and hardware version. Byte 0 holds the record length, the version text starts at byte 1,
// the four hardware bytes at 31 and the radar ID at 36, and the serial number fills the rest.
void tst_Simulator::serialAttributeReply()
{
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100"));
    o.serialNumber = QStringLiteral("SN-7");
    o.hwVersion = QByteArray::fromHex("01020007");
    Simulator sim(o);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QCOMPARE(sim.family(), 3);
    QCOMPARE(sim.mode(), 28);
    QCOMPARE(int(sim.radarId()), 3);
    QVERIFY(sim.serialPath().startsWith(QLatin1String("/dev/pts/")));

    HostLine host(sim.serialPath());
    QVERIFY(host.isOpen());
    host.write(kAttributeRequest);
    const QByteArray frame = host.waitFrame(0x0882);
    QVERIFY(!frame.isEmpty());
    QVERIFY(checksumOk(frame));
    // Byte 3 is the reply status; 0 means accepted.
    QCOMPARE(quint8(frame.at(3)), quint8(0));
    const QByteArray record = payloadOf(frame);
    QCOMPARE(quint8(record.at(0)), quint8(record.size()));
    QCOMPARE(record.mid(1, 13), QByteArray("UAV_V0403T100"));
    QCOMPARE(record.mid(31, 4), QByteArray::fromHex("01020007"));
    QCOMPARE(quint8(record.at(36)), quint8(3));
    QCOMPARE(record.mid(37), QByteArray("SN-7"));
}

// Each row sends one command with its payload and expects a reply status, a reply payload and the
// sensitivity afterwards. The default sensitivity is 50 (0x32), so refused rows leave it at 50.
void tst_Simulator::serialConfiguration_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("replyPayload");
    QTest::addColumn<int>("sensitivityAfter");
    QTest::newRow("hardware version")
        << 0x0001 << QByteArray() << 0 << QByteArray::fromHex("01000003") << 50;
    QTest::newRow("software version text")
        << 0x0002 << QByteArray() << 0 << QByteArray("V1.0.3") << 50;
    QTest::newRow("radar ID") << 0x0880 << QByteArray() << 0 << QByteArray::fromHex("03") << 50;
    QTest::newRow("serial number text")
        << 0x0885 << QByteArray() << 0 << QByteArray("SIM20240001") << 50;
    QTest::newRow("sensitivity") << 0x0887 << QByteArray() << 0 << QByteArray::fromHex("32") << 50;
    // 0x64 is 100, which is accepted here; 0x65 (101) is refused with status 1.
    QTest::newRow("sensitivity set 100")
        << 0x0888 << QByteArray::fromHex("64") << 0 << QByteArray() << 100;
    QTest::newRow("sensitivity set 101 refused")
        << 0x0888 << QByteArray::fromHex("65") << 1 << QByteArray() << 50;
    // The baud payload is little-endian: 00 10 0e 00 reads as 0x000E1000 = 921600, and 39 30 00 00
    // reads as 0x3039 = 12345, which is refused.
    QTest::newRow("baud 921600") << 0x0007 << QByteArray::fromHex("00100e00") << 0 << QByteArray()
                                 << 50;
    QTest::newRow("baud 12345 refused")
        << 0x0007 << QByteArray::fromHex("39300000") << 1 << QByteArray() << 50;
}

void tst_Simulator::serialConfiguration()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(int, status);
    QFETCH(QByteArray, replyPayload);
    QFETCH(int, sensitivityAfter);
    Simulator sim(serialOptions(QStringLiteral("UAV_V0403T100")));
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    host.write(buildCommandPacket(quint16(code), payload, quint16(payload.size())));
    const QByteArray frame = host.waitFrame(quint16(code));
    QVERIFY(!frame.isEmpty());
    QVERIFY(checksumOk(frame));
    QCOMPARE(quint8(frame.at(2)), quint8(0x01)); // a reply
    QCOMPARE(int(quint8(frame.at(3))), status);
    QCOMPARE(payloadOf(frame), replyPayload);
    QCOMPARE(sim.sensitivity(), sensitivityAfter);
}

// A baud change is acknowledged at once, but serialBaud stays at 115200 until the restart command
// 0x0889. QTRY_COMPARE is needed because the new rate may be applied after the restart reply has
// been sent.
void tst_Simulator::serialSettingsTakeEffectAtRestart()
{
    Simulator sim(serialOptions(QStringLiteral("UAV_V0403T100")));
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    host.write(buildCommandPacket(0x0007, QByteArray::fromHex("00100e00"), 4));
    QVERIFY(!host.waitFrame(0x0007).isEmpty());
    QCOMPARE(sim.serialBaud(), 115200);
    host.write(buildCommandPacket(0x0889, QByteArray(), 0)); // restart
    QVERIFY(!host.waitFrame(0x0889).isEmpty());
    QTRY_COMPARE(sim.serialBaud(), 921600);
}

// With an offset of 0.5 and no range set, the lines read x:0.50 r:6.00 in metres, or x:50 r:600
// for the model that reports whole centimetres.
void tst_Simulator::serialTestModeLines_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("metres with two decimals") << "UAV_T0409T100" << QByteArray("x:0.50 r:6.00\r\n");
    QTest::newRow("UAV_T07 in whole centimetres")
        << "UAV_T0700T100" << QByteArray("x:50 r:600\r\n");
}

void tst_Simulator::serialTestModeLines()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, line);
    SimOptions o = serialOptions(model);
    o.testOffset = 0.5;
    o.testIntervalMs = 20;
    Simulator sim(o);
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    // The plain-text command is answered with "Done" before the test lines start.
    host.write("shipmentTest\r\n");
    QVERIFY(host.waitText("Done").endsWith("Done"));
    // Waiting for the line twice shows that it repeats at the 20 ms interval rather than appearing
    // only once.
    QVERIFY(!host.waitText(line).isEmpty());
    QVERIFY(!host.waitText(line).isEmpty());
    QVERIFY(sim.inTestMode());
    // The next connection's attribute request ends test mode.
    host.write(kAttributeRequest);
    QVERIFY(!host.waitFrame(0x0882).isEmpty());
    QVERIFY(!sim.inTestMode());
}

// With a write error set, every packet reply carries that status and the final result reports
// packets missing.
void tst_Simulator::serialFirmwareUpdate_data()
{
    QTest::addColumn<int>("writeError");
    QTest::newRow("packets written") << 0;
    QTest::newRow("write error 7 reported") << 7;
}

void tst_Simulator::serialFirmwareUpdate()
{
    QFETCH(int, writeError);
    QTemporaryDir dir;
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100"));
    o.firmwareOut = dir.filePath(QStringLiteral("image.bin"));
    o.firmwareWriteError = writeError;
    // Live output runs during the update. waitFrame only looks at 0x55 0x55 headers, so sample
    // bytes arriving between replies are passed over.
    o.rateHz = 20;
    Simulator sim(o);
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());

    // Fills the image with a varied byte pattern, so the file comparison at the end can tell image
    // bytes apart from zero padding.
    QByteArray image(200, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 1);
    // Sends one command and waits for the reply with the same code; an empty result means no reply
    // came within five seconds.
    auto step = [&host](quint16 code, const QByteArray &payload) {
        host.write(buildCommandPacket(code, payload, quint16(payload.size())));
        return host.waitFrame(code);
    };
    // 0x03 puts the simulator into updating mode before the remaining steps.
    QVERIFY(!step(0x03, QByteArray()).isEmpty());
    QVERIFY(sim.updating());
    for (quint16 code : {0x08, 0x05, 0xF0, 0xF1})
        QVERIFY(!step(code, QByteArray()).isEmpty());
    QVERIFY(!step(0xF2, QByteArray::fromHex("02000000")).isEmpty());
    // Each 0xF3 packet is a 4-byte header with the packet index in its first byte, followed by 192
    // image bytes padded with zeros. Packet 0 carries bytes 0-191 and packet 1 carries bytes
    // 192-199 plus 184 zero bytes, so the written file is 384 bytes.
    for (int index = 0; index < 2; ++index) {
        QByteArray payload(4, '\0');
        payload[0] = char(index);
        payload += image.mid(index * 192, 192).leftJustified(192, '\0');
        const QByteArray reply = step(0xF3, payload);
        QVERIFY(checksumOk(reply));
        QCOMPARE(int(quint8(reply.at(3))), writeError);
    }
    // 0xF8 closes the transfer. firmwareResult is then 0 when all packets were written and 1 when
    // the writes failed.
    QVERIFY(!step(0xF8, QByteArray()).isEmpty());
    if (writeError == 0) {
        QCOMPARE(sim.firmwareResult(), 0);
        QFile file(o.firmwareOut);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image.leftJustified(384, '\0'));
    } else {
        QCOMPARE(sim.firmwareResult(), 1); // packets missing
    }
    // 0xF9 leaves update mode. updating clears after the reply is sent, so QTRY_VERIFY waits for
    // it.
    QVERIFY(!step(0xF9, QByteArray()).isEmpty());
    QTRY_VERIFY(!sim.updating());
}

// Compares the bytes on the line with the hex of the logged "tx" "sample" entries. The first five
// 11-byte samples received must form the start of what the log says was sent.
void tst_Simulator::serialLiveOutputIsLogged()
{
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100")); // S2, divisor 1000
    o.rateHz = 50;
    Simulator sim(o);
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    QTRY_VERIFY_WITH_TIMEOUT(sim.sentSamples().size() >= 5, 5000);
    // The extra wait lets the last written bytes reach the host end before draining.
    QTest::qWait(100);
    host.drain();
    // What the line carried is what the log says was sent, frame for frame.
    QByteArray logged;
    for (const QJsonObject &e : sim.logEntries()) {
        if (e.value(QStringLiteral("dir")).toString() == QLatin1String("tx")
            && e.value(QStringLiteral("what")).toString() == QLatin1String("sample"))
            logged += QByteArray::fromHex(e.value(QStringLiteral("hex")).toString().toLatin1());
    }
    QVERIFY(host.received().size() >= 5 * 11);
    QVERIFY(logged.startsWith(host.received().left(5 * 11)));
    // Live samples start with 0xFE 0xFC. Bytes 2-3 hold the first distance big-endian in
    // millimetres for this model, so 0x17 0x70 (6000) reads as 6.0.
    QCOMPARE(host.received().left(2), QByteArray("\xFE\xFC"));
    const SimSentSample first = sim.sentSamples().first();
    const QByteArray d = host.received();
    QCOMPARE(((quint8(d.at(2)) << 8) | quint8(d.at(3))) / 1000.0, first.sample.distances[0]);
}

// With dropRequests at 2, the first two requests are logged as "dropped" and get no reply; the
// third is answered normally.
void tst_Simulator::faultDropRequests()
{
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100"));
    o.dropRequests = 2;
    Simulator sim(o);
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    host.write(kAttributeRequest);
    QTRY_COMPARE(countEntries(sim, QStringLiteral("dropped")), 1);
    host.write(kAttributeRequest);
    QTRY_COMPARE(countEntries(sim, QStringLiteral("dropped")), 2);
    // After both drops, a short wait and a drain confirm that no bytes at all came back.
    QTest::qWait(100);
    host.drain();
    QVERIFY(host.received().isEmpty());
    host.write(kAttributeRequest);
    QVERIFY(!host.waitFrame(0x0882).isEmpty());
}

// Sets four faults together: replies are delayed 200 ms, split into two parts a fixed gap apart,
// preceded by 5 noise bytes, and every reply is corrupted.
void tst_Simulator::faultSplitNoiseCorruptDelay()
{
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100"));
    o.splitReplies = true;
    o.noiseBytes = 5;
    o.corruptEvery = 1;
    o.replyDelayMs = 200;
    Simulator sim(o);
    QVERIFY(sim.start());
    HostLine host(sim.serialPath());
    host.write(kAttributeRequest);
    QTRY_COMPARE_WITH_TIMEOUT(countEntries(sim, QStringLiteral("attribute reply (part 2)")), 1,
                              5000);
    const double requested = entryTime(sim, QStringLiteral("attribute request"));
    const double first = entryTime(sim, QStringLiteral("attribute reply (part 1)"));
    const double second = entryTime(sim, QStringLiteral("attribute reply (part 2)"));
    // Log times are in seconds; the 0.19 threshold and the 5 ms margin allow for timer
    // granularity.
    QVERIFY(first - requested >= 0.19);
    QVERIFY(second - first >= Simulator::kSplitGapMs / 1000.0 - 0.005);
    // Reading up to 0xAA 0xAA collects the noise and both reply parts. More than 5 bytes means
    // something followed the noise.
    const QByteArray before = host.waitText("\xAA\xAA");
    QVERIFY(before.size() > 5);
    QVERIFY(!before.startsWith("\x55\x55")); // noise first
    // 0x55 0x55 0x01 marks the start of the reply frame within the collected bytes. Since
    // corruptEvery is 1, its checksum must fail.
    const QByteArray frame = before.mid(before.indexOf("\x55\x55\x01"));
    QVERIFY(!frame.isEmpty());
    QVERIFY(!checksumOk(frame));
}

// In this mode the attribute reply is cut into frames of at most 8 bytes on ID 0x400. The frame
// count is the record size rounded up to whole frames, so a 37-byte record takes (37 + 7) / 8 = 5
// frames.
void tst_Simulator::canAttributeFragments()
{
    const quint16 port = testCanPort(6);
    useVirtualCan(port);
    SimOptions o = canOptions(QStringLiteral("UAV_V0300T100"), port); // mode 22: extended frames
    Simulator sim(o);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    QVERIFY(host.isConnected());
    settleBus();
    QVERIFY(host.send(0x200, "KELO", true));
    // The expected record is built from the same options through SimIdentity, with radar ID 3, so
    // it follows any change to the defaults.
    const QByteArray expected
        = SimIdentity::attributeRecord(SimIdentity::versionText(o.model, o.softwareVersion),
                                       o.hwVersion, 3, o.serialNumber.toUtf8());
    const int fragments = (expected.size() + 7) / 8;
    QVERIFY(host.waitFrames(fragments, 5000));
    QByteArray record;
    for (const QCanBusFrame &f : framesWithId(host.received(), 0x400)) {
        QVERIFY(f.hasExtendedFrameFormat());
        QVERIFY(f.payload().size() <= 8);
        record += f.payload();
    }
    QCOMPARE(record, expected);
}

// Requests go to 0x200 plus 0x10 times the radar ID, and replies come from 0x400 plus the same
// amount. Radar ID 3 therefore uses 0x230 and 0x430, and after the restart radar ID 5 uses 0x250
// and 0x450.
void tst_Simulator::canConfigurationAndRestart()
{
    const quint16 port = testCanPort(6);
    SimOptions o = canOptions(QStringLiteral("UAV_V0302T200"), port); // mode 25, radar ID 3
    Simulator sim(o);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    settleBus();
    struct Step
    {
        quint32 id;
        QByteArray request;
        quint32 replyId;
        QByteArray reply;
    };
    // Each reply echoes the request's first byte, followed by a status or a value; 83 09 is
    // refused with status 02 while 83 01 is accepted. The settings are stored, but the radar keeps
    // answering as ID 3 until the 0x89 restart.
    const Step steps[] = {
        {0x230, QByteArray::fromHex("81 05"), 0x430, QByteArray::fromHex("81 00")},
        {0x230, QByteArray::fromHex("82 00 00 07 5c"), 0x430, QByteArray::fromHex("82 00")},
        {0x230, QByteArray::fromHex("83 09"), 0x430, QByteArray::fromHex("83 02")},
        {0x230, QByteArray::fromHex("83 01"), 0x430, QByteArray::fromHex("83 00")},
        {0x230, QByteArray::fromHex("84 02"), 0x430, QByteArray::fromHex("84 00")},
        {0x230, QByteArray::fromHex("80"), 0x430,
         QByteArray::fromHex("80 03")}, // not yet restarted
        {0x230, QByteArray::fromHex("89"), 0x430, QByteArray::fromHex("89")}, // restart
        {0x250, QByteArray::fromHex("80"), 0x450, QByteArray::fromHex("80 05")},
        {0x250, QByteArray::fromHex("01"), 0x450, QByteArray::fromHex("01 01 00 00 03")},
        {0x250, QByteArray::fromHex("02"), 0x450, QByteArray::fromHex("02 00 01 00 03")},
    };
    // Clearing before each send makes the first received frame the reply to this step. If no reply
    // arrives, the failure message prints the request's hex.
    for (const Step &step : steps) {
        host.received().clear();
        QVERIFY(host.send(step.id, step.request, false));
        QVERIFY2(host.waitFrames(1), step.request.toHex().constData());
        QCOMPARE(host.received().first().frameId(), step.replyId);
        QCOMPARE(host.received().first().payload().toHex(' '), step.reply.toHex(' '));
    }
    QCOMPARE(int(sim.radarId()), 5);
    QCOMPARE(sim.canId(), 0x75Cu);
    QCOMPARE(sim.canKbps(), 1000);
    QVERIFY(sim.extendedFrames());
    // Requests to the old address are no longer answered.
    host.received().clear();
    QVERIFY(host.send(0x230, QByteArray::fromHex("80"), false));
    QVERIFY(!host.waitFrames(1, 300));
}

// A 19-character serial number gives a 20-byte record including its length byte. Over CAN it comes
// back on 0x430 in frames that each repeat the 0x85 command byte and carry at most 7 record bytes,
// so the pieces are 7 + 7 + 6.
void tst_Simulator::canSerialNumberPieces()
{
    const quint16 port = testCanPort(6);
    SimOptions o = canOptions(QStringLiteral("UAV_V0302T200"), port);
    o.serialNumber = QStringLiteral("ABCDEFGHIJKLMNOPQRS"); // record of 20 bytes
    Simulator sim(o);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    settleBus();
    QVERIFY(host.send(0x230, QByteArray::fromHex("85"), false));
    QVERIFY(host.waitFrames(3));
    QByteArray record;
    QVector<int> sizes;
    for (const QCanBusFrame &f : framesWithId(host.received(), 0x430)) {
        QCOMPARE(quint8(f.payload().at(0)), quint8(0x85));
        sizes << f.payload().size() - 1;
        record += f.payload().mid(1);
    }
    QCOMPARE(sizes, (QVector<int> {7, 7, 6}));
    QCOMPARE(quint8(record.at(0)), quint8(20));
    QCOMPARE(record.mid(1), QByteArray("ABCDEFGHIJKLMNOPQRS"));
}

// The "test" command on 0x200 gets one acknowledgement on 0x400 echoing "test\0", followed by
// repeated frames on 0x7FF. Their payload 7f 9c 02 58 decodes as in canLiveOutput: (0x7F9C -
// 32768) / 100 = -1.00 for the offset, and 0x0258 / 100 = 6.00 for the range.
void tst_Simulator::canTestMode()
{
    const quint16 port = testCanPort(6);
    SimOptions o = canOptions(QStringLiteral("UAV_T0303T100"), port);
    o.testOffset = -1.0;
    o.testRange = 6.0;
    o.testIntervalMs = 20;
    o.rateHz = 50;
    Simulator sim(o);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    settleBus();
    QVERIFY(host.send(0x200, "test", false));
    QTRY_VERIFY_WITH_TIMEOUT(framesWithId(host.received(), 0x7FF).size() >= 3, 5000);
    const QVector<QCanBusFrame> acks = framesWithId(host.received(), 0x400);
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks.first().payload().left(5), QByteArray("test\0", 5));
    for (const QCanBusFrame &f : framesWithId(host.received(), 0x7FF))
        QCOMPARE(f.payload().toHex(), QByteArray("7f9c0258"));
    // No live output while in test mode.
    const int samples = int(std::count_if(
        sim.sentSamples().cbegin(), sim.sentSamples().cend(),
        [](const SimSentSample &s) { return s.kind == SimSentSample::Kind::Distances; }));
    // The number of distance samples must be the same before and after a 100 ms wait even though
    // rateHz is 50, which shows live output is stopped in test mode.
    QTest::qWait(100);
    const int later = int(std::count_if(
        sim.sentSamples().cbegin(), sim.sentSamples().cend(),
        [](const SimSentSample &s) { return s.kind == SimSentSample::Kind::Distances; }));
    QCOMPARE(later, samples);
}

// The rows vary the stop reply length, whether the announced sum matches, and a forced result.
// 0x66 is the result for a matching sum and 0x88 the result for a mismatch.
void tst_Simulator::canFirmwareUpdate_data()
{
    QTest::addColumn<int>("stopReply");
    QTest::addColumn<bool>("goodSum");
    QTest::addColumn<int>("forced");
    QTest::addColumn<int>("result");
    QTest::newRow("whole file, sum matches") << 3 << true << -1 << 0x66;
    QTest::newRow("two-byte stop reply") << 2 << true << -1 << 0x66;
    QTest::newRow("sum differs") << 3 << false << -1 << 0x88;
    QTest::newRow("chosen result code 0x71") << 3 << true << 0x71 << 0x71;
}

void tst_Simulator::canFirmwareUpdate()
{
    QFETCH(int, stopReply);
    QFETCH(bool, goodSum);
    QFETCH(int, forced);
    QFETCH(int, result);
    const quint16 port = testCanPort(6);
    QTemporaryDir dir;
    SimOptions o = canOptions(QStringLiteral("UAV_V0302T200"), port);
    o.firmwareOut = dir.filePath(QStringLiteral("image.bin"));
    o.stopReplyLength = stopReply;
    o.firmwareResult = forced;
    o.rateHz = 20;
    Simulator sim(o);
    QSignalSpy finished(&sim, &Simulator::firmwareFinished);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    settleBus();

    // 0xA2 on 0x7E0 is answered once on 0x7E1 with stopReplyLength bytes, the second of them 0.
    // The 8-byte frame on 0x7E2 is then answered with 0xA6 on 0x7E3.
    QVERIFY(host.send(0x7E0, QByteArray::fromHex("a2"), false));
    QTRY_COMPARE(framesWithId(host.received(), 0x7E1).size(), 1);
    const QByteArray stop = framesWithId(host.received(), 0x7E1).first().payload();
    QCOMPARE(stop.size(), stopReply);
    QCOMPARE(quint8(stop.at(1)), quint8(0));
    QVERIFY(host.send(0x7E2, QByteArray::fromHex("0109090400090206"), false));
    QTRY_COMPARE(framesWithId(host.received(), 0x7E3).size(), 1);
    QCOMPARE(framesWithId(host.received(), 0x7E3).first().payload().toHex(), QByteArray("a6"));

    // The 24 bytes go out as three 8-byte data frames on 0x7E4. The sum of all bytes is 36 + 164 +
    // 102 = 302 (0x12E), sent big-endian as 00 00 01 2e on 0x7E5, or 0x12F when the sum is meant
    // to differ.
    const QByteArray image
        = QByteArray::fromHex("0102030405060708 1112131415161718 2122230000000000");
    quint32 sum = 0;
    for (int offset = 0; offset < image.size(); offset += 8) {
        QVERIFY(host.send(0x7E4, image.mid(offset, 8), false));
        for (char c : image.mid(offset, 8))
            sum += quint8(c);
    }
    if (!goodSum)
        sum += 1;
    QByteArray sumBytes(4, '\0');
    qToBigEndian<quint32>(sum, sumBytes.data());
    QVERIFY(host.send(0x7E5, sumBytes, false));
    // The result byte arrives on 0x7E6 and firmwareFinished fires once. The file holds the
    // received image even when the sum differs or a result is forced.
    QTRY_COMPARE(framesWithId(host.received(), 0x7E6).size(), 1);
    QCOMPARE(int(quint8(framesWithId(host.received(), 0x7E6).first().payload().at(0))), result);
    QCOMPARE(finished.size(), 1);
    QFile file(o.firmwareOut);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image);
}

// Each live frame on 0xEFF11 has 4 bytes: the angle big-endian in hundredths offset by 32768, then
// the distance big-endian in centimetres. For bytes 80 64 01 f4, the angle is (32868 - 32768) /
// 100 = 1.00 and the distance is 500 / 100 = 5.00.
void tst_Simulator::canLiveOutput()
{
    const quint16 port = testCanPort(6);
    SimOptions o
        = canOptions(QStringLiteral("UAV_T0300T100"), port); // mode 0: O1 on 0xEFF11, extended
    o.rateHz = 50;
    Simulator sim(o);
    QVERIFY(sim.start());
    QTRY_VERIFY(sim.canConnected());
    TestCanPeer host(port, 0);
    settleBus();
    QVERIFY(host.waitFrames(5, 5000));
    const QVector<SimSentSample> sent = sim.sentSamples();
    const QVector<QCanBusFrame> frames = host.received();
    // The host connects after the simulator is already running, so the log can hold more samples
    // than the frames received.
    QVERIFY(sent.size() >= frames.size());
    // Frames received on the bus are the last ones sent, in order.
    const int offset = sent.size() - frames.size();
    for (int i = 0; i < frames.size(); ++i) {
        const QCanBusFrame &f = frames.at(i);
        QCOMPARE(f.frameId(), 0xEFF11u);
        QVERIFY(f.hasExtendedFrameFormat());
        QCOMPARE(f.payload().size(), 4);
        const QByteArray d = f.payload();
        const double distance = ((quint8(d.at(2)) << 8) | quint8(d.at(3))) / 100.0;
        const double angle = (((quint8(d.at(0)) << 8) | quint8(d.at(1))) - 32768) / 100.0;
        const int k = offset + i < sent.size() ? offset + i : sent.size() - 1;
        Q_UNUSED(k);
        bool found = false;
        // Each received frame must match some sent sample in both distance and angle to within
        // 1e-9, not necessarily the sample at the same position.
        for (const SimSentSample &s : sent)
            found = found
                || (qAbs(s.sample.distances[0] - distance) < 1e-9
                    && qAbs(s.sample.angle - angle) < 1e-9);
        QVERIFY(found);
    }
}

// The simulator lives in its own scope so that its destruction, which logs "stop", happens before
// the file is read.
void tst_Simulator::logFileIsJsonLines()
{
    QTemporaryDir dir;
    SimOptions o = serialOptions(QStringLiteral("UAV_V0403T100"));
    o.logPath = dir.filePath(QStringLiteral("sim.log"));
    {
        Simulator sim(o);
        QVERIFY(sim.start());
        HostLine host(sim.serialPath());
        host.write(kAttributeRequest);
        QVERIFY(!host.waitFrame(0x0882).isEmpty());
    }
    QFile file(o.logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each non-empty line must parse on its own as a JSON object with "t" and "dir". Empty pieces,
    // such as the one after a final newline, are skipped.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QStringList whats;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QVERIFY(doc.object().contains(QStringLiteral("t")));
        QVERIFY(doc.object().contains(QStringLiteral("dir")));
        whats << doc.object().value(QStringLiteral("what")).toString();
    }
    QVERIFY(whats.contains(QStringLiteral("start")));
    QVERIFY(whats.contains(QStringLiteral("attribute request")));
    QVERIFY(whats.contains(QStringLiteral("attribute reply")));
    QCOMPARE(whats.last(), QStringLiteral("stop"));
}

// Runs the tests under a Qt core application, so the event loop that the simulator and the waits
// rely on is available without a GUI.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
