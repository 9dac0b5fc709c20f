// Recording a link and playing it back: the line format both ways, the
// reader against broken files, the recorder on real links (virtual CAN bus,
// pseudo-terminal) including a full disk and a writer that falls behind, the
// header beside the file, and the replay link's pace, pause and step.
#include "fulldisk.h"
#include "linkrecorder.h"
#include "pty.h"
#include "radarsession.h"
#include "recordingformat.h"
#include "recordingheader.h"
#include "recordingreader.h"
#include "replaylink.h"
#include "simencoders.h"
#include "simidentity.h"
#include "virtualcan.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using RecordingFormat::Direction;
using RecordingFormat::Event;
using RecordingFormat::Kind;
using RecordingFormat::LineResult;

// Lets LineResult serve as a QTest column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(RecordingFormat::LineResult)

namespace {

// Milliseconds scaled to microseconds, so the value can trail the true time by up to 999 µs.
// Callers compare with 1000 µs of slack for that reason.
qint64 nowUs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// Reads every event of a recording file. If the file cannot be opened, the reason is logged, an
// empty list is returned and stats is left untouched.
QVector<Event> readAll(const QString &path, RecordingReader::Stats *stats = nullptr)
{
    QVector<Event> events;
    RecordingReader reader;
    QString error;
    if (!reader.open(path, &error)) {
        qWarning() << error;
        return events;
    }
    Event e;
    while (reader.next(&e))
        events << e;
    if (stats)
        *stats = reader.stats();
    return events;
}

QVector<Event> ofDirection(const QVector<Event> &events, Direction direction)
{
    QVector<Event> out;
    for (const Event &e : events) {
        if (e.direction == direction)
            out << e;
    }
    return out;
}

// Only the first length bytes of data are payload.
QByteArray payload(const Event &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.data), e.length);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds one non-remote CAN line on can0 with the real formatter, trailing newline included.
QByteArray canLine(qint64 timeUs, quint32 id, const QByteArray &data, Direction direction,
                   bool extended = false)
{
    QByteArray line;
    RecordingFormat::appendCanLine(line, timeUs, "can0", id, extended, false,
                                   reinterpret_cast<const quint8 *>(data.constData()), data.size(),
                                   direction);
    return line;
}

} // namespace

// All tests share one virtual CAN port. Each test that writes files works in its own temporary
// folder, removed when the test ends.
class tst_Recording : public QObject
{
    Q_OBJECT

private:
    // Virtual CAN port shared by every CAN test in this class.
    quint16 port = 0;

private slots:
    void initTestCase()
    {
        // Chosen once before any test runs. The CAN tests' peers are created on this same port.
        port = testCanPort(5);
        useVirtualCan(port);
    }

    // --- The line format ---

    void lineRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("timeUs");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QByteArray>("bytes");

        // Kind and Direction pass through the table as int, so they need no metatype.
        const int can = int(Kind::Can);
        const int serial = int(Kind::Serial);
        const int rx = int(Direction::Received);
        const int tx = int(Direction::Sent);
        QTest::newRow("standard received, eight bytes")
            << QByteArray("(1700000000.000100) can0 7FF#0102030405060708 R\n") << can << rx
            << qint64(1700000000000100) << 0x7FFu << false << false
            << QByteArray::fromHex("0102030405060708");
        // Extended identifiers are written with eight hex digits and standard ones with three, as
        // the expected lines show.
        QTest::newRow("extended sent, three digits padded to eight")
            << QByteArray("(1700000000.123456) can0 00000200#4B454C4F T\n") << can << tx
            << qint64(1700000000123456) << 0x200u << true << false << QByteArray("KELO");
        QTest::newRow("standard without data")
            << QByteArray("(1700000001.000000) can0 00A# R\n") << can << rx
            << qint64(1700000001000000) << 0xAu << false << false << QByteArray();
        // A remote frame writes R and its length instead of data. Its bytes are zeros, and only
        // the length comes back from parsing.
        QTest::newRow("remote frame of length 4")
            << QByteArray("(1700000001.000001) can0 123#R4 T\n") << can << tx
            << qint64(1700000001000001) << 0x123u << false << true << QByteArray(4, '\0');
        // Seconds are zero-padded to ten digits: 12000034 µs is written as 0000000012.000034.
        QTest::newRow("early time keeps ten second digits")
            << QByteArray("(0000000012.000034) can0 1FFFFFFF#FF R\n") << can << rx
            << qint64(12000034) << 0x1FFFFFFFu << true << false << QByteArray("\xFF", 1);
        QTest::newRow("serial read")
            << QByteArray("(1700000002.500000) rx 55AA00FF\n") << serial << rx
            << qint64(1700000002500000) << 0u << false << false << QByteArray::fromHex("55AA00FF");
        QTest::newRow("serial write")
            << QByteArray("(1700000002.500001) tx 0D0A\n") << serial << tx
            << qint64(1700000002500001) << 0u << false << false << QByteArray("\r\n");
    }
    void lineRoundTrip()
    {
        QFETCH(QByteArray, expected);
        QFETCH(int, kind);
        QFETCH(int, direction);
        QFETCH(qint64, timeUs);
        QFETCH(quint32, id);
        QFETCH(bool, extended);
        QFETCH(bool, remote);
        QFETCH(QByteArray, bytes);

        QByteArray line;
        if (Kind(kind) == Kind::Can)
            RecordingFormat::appendCanLine(line, timeUs, "can0", id, extended, remote,
                                           reinterpret_cast<const quint8 *>(bytes.constData()),
                                           bytes.size(), Direction(direction));
        else
            RecordingFormat::appendSerialLine(line, timeUs, Direction(direction), bytes);
        QCOMPARE(line, expected);

        Event e;
        // The end pointer stops before the trailing newline, so parseLine sees only the line's
        // contents.
        QCOMPARE(
            RecordingFormat::parseLine(line.constData(), line.constData() + line.size() - 1, &e),
            LineResult::Event);
        QCOMPARE(int(e.kind), kind);
        QCOMPARE(int(e.direction), direction);
        QCOMPARE(e.timeUs, timeUs);
        if (Kind(kind) == Kind::Can) {
            QCOMPARE(e.id, id);
            QCOMPARE(e.extended, extended);
            QCOMPARE(e.remote, remote);
            QCOMPARE(int(e.length), bytes.size());
            // Remote frames carry no data to compare.
            if (!remote)
                QCOMPARE(payload(e), bytes);
        } else {
            // Serial events keep their bytes in bytes rather than in data and length.
            QCOMPARE(e.bytes, bytes);
        }
    }

    void foreignAndBrokenLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LineResult>("result");

        // What candump -l and other tools write, which we read.
        QTest::newRow("candump -l line without direction")
            << QByteArray("(1436509052.249713) vcan0 044#2A366C2BBA") << LineResult::Event;
        QTest::newRow("lower-case hex and direction")
            << QByteArray("(1.5) can1 1ab#deadbeef t") << LineResult::Event;
        QTest::newRow("carriage return and trailing blanks")
            << QByteArray("(1.000001) can0 123#01 R \r") << LineResult::Event;
        QTest::newRow("dots between data bytes")
            << QByteArray("(1.000001) can0 123#01.02.03") << LineResult::Event;
        QTest::newRow("comment") << QByteArray("# recorded by hand") << LineResult::Skipped;
        QTest::newRow("blank") << QByteArray("   ") << LineResult::Skipped;
        // Error frames and CAN FD lines are skipped rather than counted as broken.
        QTest::newRow("error frame")
            << QByteArray("(1.000001) can0 20000080#0000000000000000") << LineResult::Skipped;
        QTest::newRow("CAN FD frame")
            << QByteArray("(1.000001) can0 123##1AABBCC") << LineResult::Skipped;
        // Broken.
        QTest::newRow("no time stamp") << QByteArray("can0 123#01") << LineResult::Malformed;
        QTest::newRow("time stamp without fraction")
            << QByteArray("(17) can0 123#01") << LineResult::Malformed;
        QTest::newRow("time stamp not closed")
            << QByteArray("(17.000001 can0 123#01") << LineResult::Malformed;
        // Standard identifiers take three digits up to 7FF and extended ones eight up to 1FFFFFFF.
        // Any other width or value is malformed.
        QTest::newRow("identifier of four digits")
            << QByteArray("(1.000001) can0 1234#01") << LineResult::Malformed;
        QTest::newRow("standard identifier above 7FF")
            << QByteArray("(1.000001) can0 800#01") << LineResult::Malformed;
        QTest::newRow("extended identifier above 29 bits")
            << QByteArray("(1.000001) can0 40000000#01") << LineResult::Malformed;
        QTest::newRow("odd number of data digits")
            << QByteArray("(1.000001) can0 123#012") << LineResult::Malformed;
        QTest::newRow("nine data bytes")
            << QByteArray("(1.000001) can0 123#010203040506070809") << LineResult::Malformed;
        QTest::newRow("data not hex")
            << QByteArray("(1.000001) can0 123#0G") << LineResult::Malformed;
        QTest::newRow("remote length 9")
            << QByteArray("(1.000001) can0 123#R9") << LineResult::Malformed;
        QTest::newRow("unknown direction token")
            << QByteArray("(1.000001) can0 123#01 X") << LineResult::Malformed;
        QTest::newRow("token after the direction")
            << QByteArray("(1.000001) can0 123#01 R R") << LineResult::Malformed;
        QTest::newRow("no interface") << QByteArray("(1.000001) 123#01") << LineResult::Malformed;
        QTest::newRow("serial with odd hex")
            << QByteArray("(1.000001) rx 55A") << LineResult::Malformed;
        QTest::newRow("serial without bytes")
            << QByteArray("(1.000001) tx") << LineResult::Malformed;
        QTest::newRow("serial with unknown direction")
            << QByteArray("(1.000001) up 55AA") << LineResult::Malformed;
        QTest::newRow("binary junk")
            << QByteArray("(\x01\xff\0#) \x80", 9) << LineResult::Malformed;
    }
    void foreignAndBrokenLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(LineResult, result);
        Event e;
        // These lines have no newline, so the end pointer is the full size.
        QCOMPARE(RecordingFormat::parseLine(line.constData(), line.constData() + line.size(), &e),
                 result);
        // A line ending in lower-case t reads as sent. Every other accepted CAN line here,
        // including the candump line with no direction token, reads as received.
        if (result == LineResult::Event && e.kind == Kind::Can)
            QCOMPARE(e.direction,
                     line.trimmed().endsWith(" t") ? Direction::Sent : Direction::Received);
    }

    // A file with broken lines, a line far too long and no final newline:
    // every good line comes out, each broken one is counted, whatever the
    // block size the file is read in.
    void readerSkipsAndCountsBrokenLines_data()
    {
        QTest::addColumn<int>("blockBytes");
        QTest::newRow("large blocks") << RecordingReader::kDefaultBlockBytes;
        // Seven-byte blocks force almost every line across a block boundary.
        QTest::newRow("7-byte blocks, lines span blocks") << 7;
        QTest::newRow("64 KiB blocks") << 65536;
    }
    void readerSkipsAndCountsBrokenLines()
    {
        QFETCH(int, blockBytes);
        QByteArray text;
        text += "# a comment\n";
        text += canLine(1000000, 0x123, "ab", Direction::Received);
        text += "(garbage\n";
        // One line longer than kMaxLineBytes: it is counted as malformed, and the lines after it
        // still parse.
        text += QByteArray(RecordingFormat::kMaxLineBytes + 10, 'x') + '\n';
        text += "\n";
        text += canLine(2000000, 0x200, "KELO", Direction::Sent, true);
        text += "(1.000001) can0 123#0G\n";
        text += QByteArray("(3.000000) can0 7FF#01"); // no newline at the end

        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        RecordingReader reader;
        reader.setBlockBytes(blockBytes);
        reader.open(&buffer);
        QVector<Event> events;
        Event e;
        while (reader.next(&e))
            events << e;
        // Three events come out: the two built lines and the unterminated last one. The malformed
        // lines are (garbage, the overlong line and the bad hex; the skipped ones are the comment
        // and the blank line.
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).id, 0x123u);
        QCOMPARE(payload(events.at(0)), QByteArray("ab"));
        QCOMPARE(events.at(1).direction, Direction::Sent);
        QVERIFY(events.at(1).extended);
        QCOMPARE(events.at(2).id, 0x7FFu);
        QCOMPARE(events.at(2).timeUs, qint64(3000000));
        QCOMPARE(reader.stats().malformed, quint64(3));
        QCOMPARE(reader.stats().skipped, quint64(2));
        QVERIFY(!reader.hasError());
    }

    // --- Recording real links ---

    // The session polls and clears each batch it reads; the recorder,
    // attached after it, still gets every frame both ways, stamped with the
    // time they crossed the link.
    void recordsCanBothWaysBesideTheSession()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.log"));
        // Plays the radar's side of the virtual bus.
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());

        LinkSettings settings;
        CanLink link(settings);
        RadarSession session;
        QVERIFY(session.connectLink(&link).ok());
        LinkRecorder recorder;
        QString error;
        // Taken before start, so every recorded time can be checked against this wall-clock
        // window.
        const qint64 startedUs = nowUs();
        QVERIFY2(recorder.start(path, link.settings(), &error), qPrintable(error));
        recorder.attach(&link);

        QVERIFY(radar.waitFrames(1, 3000)); // the session's first attribute request
        const QVector<QPair<quint32, QByteArray>> sent = {
            {0x711, QByteArray::fromHex("0102030405")},
            {0x123, QByteArray()},
            {0x18FF0001, QByteArray::fromHex("AABBCCDDEEFF0011")},
        };
        // Identifiers above 7FF go out extended. 0x123 carries no data, which checks that an empty
        // frame is still recorded.
        for (const auto &frame : sent)
            QVERIFY(radar.send(frame.first, frame.second, frame.first > 0x7FF));
        // Waiting on the recorder's own count, and then on at least two polls from the session,
        // gives both directions something to record.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.stats().received, quint64(sent.size()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(radar.received().size() >= 2, 3000);
        // Counted before stopping, so the file may hold one poll more than this.
        const int polls = radar.received().size();
        QVERIFY(recorder.stop(&error));
        const qint64 stoppedUs = nowUs();
        session.disconnectLink();

        const QVector<Event> events = readAll(path);
        const QVector<Event> received = ofDirection(events, Direction::Received);
        QCOMPARE(received.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(received.at(i).id, sent.at(i).first);
            QCOMPARE(received.at(i).extended, sent.at(i).first > 0x7FF);
            QCOMPARE(payload(received.at(i)), sent.at(i).second);
            // Real Unix times: within the test's own wall-clock window.
            QVERIFY(received.at(i).timeUs >= startedUs - 1000);
            QVERIFY(received.at(i).timeUs <= stoppedUs + 1000);
            // Received times never go backwards from one frame to the next.
            if (i > 0)
                QVERIFY(received.at(i).timeUs >= received.at(i - 1).timeUs);
        }
        // Recorded as they go out, so at most the last may not have arrived yet.
        const QVector<Event> polled = ofDirection(events, Direction::Sent);
        QVERIFY(!polled.isEmpty());
        QVERIFY(polled.size() <= polls + 1);
        for (const Event &e : polled) {
            // Every sent frame is the session's poll: identifier 0x200 carrying the ASCII bytes
            // KELO.
            QCOMPARE(e.id, 0x200u);
            QCOMPARE(payload(e), QByteArray("KELO"));
        }
    }

    void recordsSerialReadsAndWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("serial.log"));
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        LinkSettings settings;
        // The link opens the pseudo-terminal's slave side, and the test plays the radar on the
        // other end.
        settings.kind = LinkSettings::Kind::Serial;
        settings.portName = pty.slavePath();
        SerialLink link(settings);
        QVERIFY(link.open().ok());
        LinkRecorder recorder;
        QString error;
        QVERIFY(recorder.start(path, settings, &error));
        recorder.attach(&link);

        // Written through the link, this request must appear exactly once, as a single sent event.
        const QByteArray request = QByteArray::fromHex("5555000082080400");
        QVERIFY(link.write(request));
        QCOMPARE(pty.read(request.size()), request);
        const QByteArray reply
            = QByteArray::fromHex("55550100820801003FAAAA") + QByteArray(40, 'z');
        QVERIFY(pty.write(reply));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.stats().received > 0, 3000);
        QVERIFY(recorder.stop(&error));
        link.close();

        const QVector<Event> events = readAll(path);
        const QVector<Event> written = ofDirection(events, Direction::Sent);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().kind, Kind::Serial);
        QCOMPARE(written.first().bytes, request);
        QByteArray read;
        for (const Event &e : ofDirection(events, Direction::Received))
            read += e.bytes;
        QCOMPARE(read, reply);
    }

    // What a receiver acts on is recorded first: a program that ends (and
    // stops its recording) on the sample it just read still has it on file.
    void dataEndingTheRecordingIsOnFile_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("can") << true;
        QTest::newRow("serial") << false;
    }
    void dataEndingTheRecordingIsOnFile()
    {
        QFETCH(bool, can);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("last.log"));
        // Created in both rows, but only the serial row uses it.
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        std::unique_ptr<TestCanPeer> radar;
        LinkSettings settings;
        if (can) {
            radar = std::make_unique<TestCanPeer>(port);
            QVERIFY(radar->isConnected());
        } else {
            settings.kind = LinkSettings::Kind::Serial;
            settings.portName = pty.slavePath();
        }
        // The link type follows settings, which the serial row changed above.
        std::unique_ptr<RadarLink> link(RadarLink::create(settings));
        QVERIFY(link->open().ok());
        LinkRecorder recorder;
        QString error;
        QVERIFY(recorder.start(path, settings, &error));
        // Connected before the recorder, as the session is.
        connect(link.get(), &RadarLink::canFramesReceived, this, [&]() { recorder.stop(); });
        connect(link.get(), &RadarLink::serialBytesReceived, this, [&]() { recorder.stop(); });
        recorder.attach(link.get());
        if (can) {
            settleBus(); // the link's registration with the bus hub
            QVERIFY(radar->send(0x73C, QByteArray::fromHex("03E803640342")));
        } else
            QVERIFY(pty.write("last sample"));
        // Stopped from one of the slots above once the data arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRecording(), 5000);
        link->close();
        const QVector<Event> events = readAll(path);
        // Exactly one event: the frame or chunk that caused the stop.
        QCOMPARE(events.size(), 1);
        if (can)
            QCOMPARE(payload(events.first()), QByteArray::fromHex("03E803640342"));
        else
            QCOMPARE(events.first().bytes, QByteArray("last sample"));
    }

    // The header beside the file: written at the start, again with the
    // radar's identity, and completed with the counts at the end.
    void headerFollowsTheRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.log"));
        LinkSettings settings;
        // Non-default link values, so the header visibly carries what it was given.
        settings.canKbps = 1000;
        settings.canChannel = 1;
        LinkRecorder recorder;
        recorder.setTool(QStringLiteral("orvane-test"), QStringLiteral("9.8.7"));
        QString error;
        QVERIFY(recorder.start(path, settings, &error));

        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QCOMPARE(header.tool, QStringLiteral("orvane-test"));
        QCOMPARE(header.toolVersion, QStringLiteral("9.8.7"));
        QCOMPARE(header.link.canKbps, 1000);
        QCOMPARE(header.link.canChannel, DWORD(1));
        QCOMPARE(header.interfaceName, QStringLiteral("can1")); // the virtual bus's channel
        // The start time must be within five seconds of now, in microseconds.
        QVERIFY(qAbs(header.startUs - nowUs()) < 5000000);
        QVERIFY(!header.identified);
        // stopUs stays zero while the recording runs.
        QCOMPARE(header.stopUs, qint64(0));

        RecordingIdentity identity;
        identity.identification = QStringLiteral("UAV_V0302T200");
        identity.serialNumber = QStringLiteral("SN-7");
        identity.radarId = 3;
        identity.family = 2;
        identity.mode = 25;
        // The header is read back before any stop, so noting the identity must rewrite it at once.
        recorder.noteIdentity(identity);
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.identified);
        QCOMPARE(header.identity.identification, identity.identification);
        QCOMPARE(header.identity.serialNumber, QStringLiteral("SN-7"));
        QCOMPARE(header.identity.radarId, 3);
        QCOMPARE(header.identity.mode, 25);

        VCI_CAN_OBJ frame {};
        frame.ID = 0x7FF;
        frame.DataLen = 1;
        // One received frame and two sent ones go straight to the recorder without a link. The
        // final header must show exactly these counts.
        recorder.recordCanFrames(&frame, 1);
        recorder.recordCanSent(frame);
        recorder.recordCanSent(frame);
        QVERIFY(recorder.stop(&error));
        QVERIFY(RecordingHeader::read(path, &header));
        QCOMPARE(header.received, quint64(1));
        QCOMPARE(header.sent, quint64(2));
        QCOMPARE(header.dropped, quint64(0));
        QVERIFY(header.stopUs >= header.startUs);
        QVERIFY(header.error.isEmpty());

        // Any other JSON beside a log is not taken for a header.
        QVERIFY(writeFile(RecordingHeader::sidecarPath(path), "{\"format\":\"other\"}"));
        QVERIFY(!RecordingHeader::read(path, &header));
    }

    void startFailsWithTheReason()
    {
        QTemporaryDir dir;
        LinkRecorder recorder;
        QString error;
        // Two missing parent folders make the open fail. The error must quote the path and the
        // system's text.
        const QString path = dir.filePath(QStringLiteral("missing/folder/run.log"));
        QVERIFY(!recorder.start(path, LinkSettings(), &error));
        QVERIFY2(error.contains(path) && error.contains(QLatin1String("No such file")),
                 qPrintable(error));
        QVERIFY(!recorder.isRecording());
    }

    // A disk that takes nothing more: the recording ends, failed() names
    // the file and the system's reason, and the header says why.
    void fullDiskEndsTheRecording_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("cause");
        QTest::newRow("disk full") << true << "No space left";
        QTest::newRow("file size limit reached") << false << "File too large";
    }
    void fullDiskEndsTheRecording()
    {
        QFETCH(bool, device);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full.log"));
        if (device && !makeFullDevice(path))
            QSKIP("creating a device node takes root; the file size limit row stands in");
        // The header fits; a hundred frames do not.
        std::unique_ptr<FileSizeLimit> limit;
        if (!device)
            limit = std::make_unique<FileSizeLimit>(1024);
        LinkRecorder recorder;
        QSignalSpy failed(&recorder, &LinkRecorder::failed);
        QString error;
        QVERIFY2(recorder.start(path, LinkSettings(), &error), qPrintable(error));
        VCI_CAN_OBJ frames[100] {};
        for (VCI_CAN_OBJ &frame : frames) {
            frame.ID = 0x123;
            frame.DataLen = 8;
        }
        recorder.recordCanFrames(frames, 100);
        // The failure arrives as a signal with the reason as its first argument, so the test waits
        // for it.
        QVERIFY(failed.wait(5000));
        const QString reason = failed.first().first().toString();
        QVERIFY2(reason.contains(path) && reason.contains(cause), qPrintable(reason));
        QVERIFY(!recorder.isRecording());
        RecordingHeader header;
        // The header is still readable after the failure and records the same reason.
        QVERIFY(RecordingHeader::read(path, &header));
        QCOMPARE(header.error, reason);
        // After a failure, stop returns false and hands back that same reason.
        QVERIFY(!recorder.stop(&error));
        QCOMPARE(error, reason);
    }

    // A writer that cannot keep up (a pipe nobody reads): lines that find no
    // room are dropped, counted and reported; every line is either in the
    // file or counted, none lost silently.
    void fullQueueCountsWhatItDrops()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.log"));
        const QByteArray name = QFile::encodeName(path);
        // A named pipe serves as the file. Once its buffer fills and nothing reads it, writes stop
        // making progress and the queue backs up.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        // Opened for reading without blocking first, because opening a FIFO for writing blocks
        // until a reader exists.
        const int readEnd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(readEnd >= 0);

        LinkRecorder recorder;
        // A queue of only two blocks overflows quickly.
        recorder.setQueueLimitBytes(LinkRecorder::kBlockBytes * 2);
        QSignalSpy overflowed(&recorder, &LinkRecorder::overflowed);
        QString error;
        QVERIFY(recorder.start(path, LinkSettings(), &error));
        VCI_CAN_OBJ frame {};
        frame.ID = 0x7FF;
        frame.DataLen = 8;
        frame.TimeFlag = 1;
        quint64 recorded = 0;
        // At most 400 rounds of 1000 frames, ending after the first round in which overflow is
        // reported. recorded counts every frame offered.
        for (int round = 0; round < 400 && overflowed.isEmpty(); ++round) {
            for (int i = 0; i < 1000; ++i) {
                frame.Data[0] = quint8(i);
                recorder.recordCanFrames(&frame, 1);
                ++recorded;
            }
        }
        QVERIFY(!overflowed.isEmpty());
        QVERIFY(recorder.stats().dropped > 0);
        // The last overflowed signal carries the dropped total so far, which must match the stats.
        QCOMPARE(overflowed.last().first().toULongLong(), recorder.stats().dropped);

        // Drain the pipe so that the writer can finish.
        std::atomic<bool> done {false};
        QByteArray drained;
        // Runs on its own thread so draining continues while stop blocks on this one.
        std::thread reader([&]() {
            char buffer[65536];
            for (;;) {
                // On an empty pipe with a writer still open, the non-blocking read returns -1 and
                // the thread sleeps 1 ms. A return of 0 means no writer is left, and it ends the
                // loop only once stop has returned.
                const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
                if (n > 0)
                    drained.append(buffer, int(n));
                else if (n == 0 && done)
                    break;
                else
                    ::usleep(1000);
            }
        });
        QVERIFY(recorder.stop(&error));
        done = true;
        reader.join();
        ::close(readEnd);
        // Each written line ends in a newline, so counting newlines counts the frames that reached
        // the pipe.
        const quint64 lines = quint64(drained.count('\n'));
        // Every offered frame is either written or counted as dropped.
        QCOMPARE(lines + recorder.stats().dropped, recorded);
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QCOMPARE(header.dropped, recorder.stats().dropped);
    }

    // --- Replay ---

    void replayRefusesWhatItCannotPlay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("reason");
        // Each reason must appear as a fragment of the refusal message, which must also contain
        // the path.
        QTest::newRow("missing file") << "none.log" << QByteArray() << "no such file";
        QTest::newRow("empty file") << "empty.log" << QByteArray("") << "empty";
        QTest::newRow("nothing readable")
            << "junk.log" << QByteArray("junk\nmore junk\n") << "unreadable lines";
        // A file of only sent lines has nothing to play.
        QTest::newRow("only what the tool sent")
            << "sent.log" << canLine(1000000, 0x200, "KELO", Direction::Sent)
            << "nothing in it was received";
        QTest::newRow("a folder") << "folder" << QByteArray() << "is a folder";
    }
    void replayRefusesWhatItCannotPlay()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // A null content means no file is created. The empty-file row passes an empty but non-null
        // array, so its file does exist.
        if (name == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (!content.isNull())
            QVERIFY(writeFile(path, content));
        ReplayLink link(path);
        const LinkOpenResult result = link.open();
        QVERIFY(!result.ok());
        QVERIFY2(result.reason.contains(path) && result.reason.contains(reason),
                 qPrintable(result.reason));
        QVERIFY(!link.isOpen());
    }

    // Frames 300 ms apart come 300 ms apart at 1x and 75 ms apart at 4x;
    // never sooner. What the tool sent is not played; sends are taken and dropped.
    void replayKeepsTheRecordedPace_data()
    {
        QTest::addColumn<double>("speed");
        QTest::newRow("recorded pace") << 1.0;
        QTest::newRow("four times as fast") << 4.0;
    }
    void replayKeepsTheRecordedPace()
    {
        QFETCH(double, speed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("paced.log"));
        // Received frames are 300 ms apart. Each is followed 10 µs later by a sent KELO line,
        // which must not be played.
        constexpr qint64 kGapUs = 300000;
        constexpr qint64 t0 = 1700000000000000;
        QByteArray text;
        for (int i = 0; i < 4; ++i) {
            text += canLine(t0 + i * kGapUs, 0x700 + quint32(i), QByteArray(1, char(i)),
                            Direction::Received);
            text += canLine(t0 + i * kGapUs + 10, 0x200, "KELO", Direction::Sent);
        }
        QVERIFY(writeFile(path, text));

        ReplayLink link(path);
        QCOMPARE(link.kind(), RadarLink::Kind::Can);
        link.setSpeed(speed);
        QVector<qint64> arrivalsMs;
        QVector<quint32> ids;
        QElapsedTimer clock;
        connect(&link, &RadarLink::canFramesReceived, this, [&](VCI_CAN_OBJ *frames, DWORD n) {
            for (DWORD i = 0; i < n; ++i) {
                arrivalsMs << clock.elapsed();
                ids << frames[i].ID;
            }
        });
        QSignalSpy finished(&link, &ReplayLink::finished);
        clock.start();
        QVERIFY(link.open().ok());
        // A send during replay is accepted and counted as dropped.
        QVERIFY(link.sendFrame(0x200, "KELO"));
        QVERIFY(finished.wait(10000));
        QCOMPARE(ids, (QVector<quint32> {0x700, 0x701, 0x702, 0x703}));
        // Three gaps between four frames: 900 ms at 1x and 225 ms at 4x. Playback may lag by up to
        // 1.5 s but must not come more than 5% early.
        const double spanMs = 3 * kGapUs / 1000.0 / speed;
        const qint64 took = arrivalsMs.last() - arrivalsMs.first();
        QVERIFY2(took >= spanMs * 0.95, QByteArray::number(took).constData());
        QVERIFY2(took <= spanMs + 1500, QByteArray::number(took).constData());
        QCOMPARE(link.sendsDropped(), quint64(1));
        // Progress is exactly 1.0 once finished.
        QCOMPARE(link.progress(), 1.0);
    }

    // Paused: nothing comes; each step plays exactly the next received item
    // (a serial read as it was read); resume plays the rest.
    void replayPausesAndSteps()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("steps.log"));
        QByteArray text;
        // Reads of different lengths check that each one is replayed as one chunk, neither merged
        // nor split.
        const QVector<QByteArray> reads = {QByteArray("first"), QByteArray("second read"),
                                           QByteArray("3"), QByteArray("fourth")};
        for (int i = 0; i < reads.size(); ++i) {
            // Received reads are 1 ms apart. Each is followed 1 µs later by a sent poll, which
            // replay skips.
            RecordingFormat::appendSerialLine(text, 1700000000000000 + i * 1000,
                                              Direction::Received, reads.at(i));
            RecordingFormat::appendSerialLine(text, 1700000000000000 + i * 1000 + 1,
                                              Direction::Sent, "poll");
        }
        QVERIFY(writeFile(path, text));
        ReplayLink link(path);
        QCOMPARE(link.kind(), RadarLink::Kind::Serial);
        QSignalSpy chunks(&link, &RadarLink::serialBytesReceived);
        QSignalSpy finished(&link, &ReplayLink::finished);
        // Paused before open, so opening plays nothing.
        link.pause();
        QVERIFY(link.open().ok());
        // 300 ms with no chunk confirms that the pause holds.
        QVERIFY(!chunks.wait(300));
        // The count is checked right after step with no waiting, so step must deliver its chunk
        // before it returns.
        QVERIFY(link.step());
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(chunks.at(0).first().toByteArray(), reads.at(0));
        QVERIFY(link.step());
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks.at(1).first().toByteArray(), reads.at(1));
        // Stepping leaves the link paused.
        QVERIFY(link.isPaused());
        link.setSpeed(0);
        link.resume();
        QVERIFY(finished.wait(5000));
        QCOMPARE(chunks.size(), reads.size());
        QCOMPARE(chunks.at(3).first().toByteArray(), reads.at(3));
        // With everything played, step has nothing left and returns false.
        QVERIFY(!link.step());
    }

    // A recording of an altimeter through the replay link: the session
    // identifies the radar from the recorded attribute record and decodes
    // the recorded samples, as over the live link.
    void sessionIdentifiesAndDecodesFromAReplay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("altimeter.log"));
        const QString model = QStringLiteral("UAV_V0302T200");
        // Attribute record for the model with radar id 3 and serial number SN-REPLAY, built by the
        // simulator helpers.
        const QByteArray record = SimIdentity::attributeRecord(
            SimIdentity::versionText(model, QStringLiteral("V1.0.3")),
            QByteArray::fromHex("01000003"), 3, "SN-REPLAY");
        qint64 t = 1700000000000000;
        QByteArray text;
        // One sent poll, then the record's fragments received on 0x400, 100 µs apart.
        text += canLine(t, 0x200, "KELO", Direction::Sent);
        for (const QByteArray &fragment : SimEncode::fragments(record))
            text += canLine(t += 100, 0x400, fragment, Direction::Received);

        const SimIdentity::Identification id = SimIdentity::identify(model);
        // The catalogue row for the model's family and mode gives the sample layout. Together with
        // radar id 3, it also gives the identifier the samples use.
        const ModeCatalogue::CanMode *row
            = ModeCatalogue::findCanMode(ModeCatalogue::tableForFamily(id.family), id.mode);
        QVERIFY(row);
        SimEncode::CanLayoutContext ctx;
        ctx.layout = row->layout;
        ctx.id = ModeCatalogue::expectedIdentifier(*row, 3);
        QVector<SimEncode::Sample> carried;
        for (int i = 0; i < 5; ++i) {
            SimEncode::Sample in;
            // Distances differ from sample to sample, so a mix-up between samples would show.
            in.distances[0] = 1.5 + i;
            in.distances[1] = 2.25 + i;
            in.distances[2] = 3.75 + i;
            SimEncode::Sample out;
            for (const SimEncode::CanFrame &f : SimEncode::encodeCanSample(ctx, in, &out))
                text += canLine(t += 10000, f.id, f.data, Direction::Received, f.extended);
            // The values the encoder reports it carried are kept as the reference, rather than the
            // inputs.
            carried << out;
        }
        QVERIFY(writeFile(path, text));

        ReplayLink link(path);
        link.setSpeed(0);
        RadarSession session;
        QSignalSpy identified(&session, &RadarSession::identified);
        QVector<TargetDecoder::Sample> samples;
        connect(&session, &RadarSession::sample, this,
                [&](quint32, const TargetDecoder::Sample &s) { samples << s; });
        QSignalSpy finished(&link, &ReplayLink::finished);
        // Connecting opens the replay link, and the test then waits for the whole file to play.
        QVERIFY(session.connectLink(&link).ok());
        QVERIFY(finished.wait(5000));
        // Identified exactly once, from the recorded attribute record alone.
        QCOMPARE(identified.size(), 1);
        const RadarIdentity identity = identified.first().first().value<RadarIdentity>();
        QCOMPARE(identity.deviceType, id.family);
        QCOMPARE(identity.protocolMode, id.mode);
        QCOMPARE(identity.serialNumber, QStringLiteral("SN-REPLAY"));
        QCOMPARE(samples.size(), carried.size());
        for (int i = 0; i < samples.size(); ++i) {
            for (int d = 0; d < 3; ++d)
                QVERIFY(qAbs(samples.at(i).distances[d] - carried.at(i).distances[d]) < 1e-3);
        }
        session.disconnectLink();
    }
};

// Creates a non-GUI event loop, which the signal spies and replay timing rely on.
QTEST_GUILESS_MAIN(tst_Recording)
#include "tst_recording.moc"
