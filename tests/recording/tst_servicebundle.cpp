// Service bundles: what goes in comes out whole, a damaged or cut-short
// bundle is refused with its name and where reading stopped, member names
// are never paths, a failed write leaves the old bundle; the ring of a link's
// last seconds keeps within its time and byte bounds; a bundle plays as a
// recording.
#include "fulldisk.h"
#include "linkring.h"
#include "recordingevents.h"
#include "recordingformat.h"
#include "replaylink.h"
#include "servicebundle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>

namespace {

using RecordingFormat::Direction;

// Base time in microseconds; every line these tests write or add to a ring is timed as an offset
// from it.
constexpr qint64 kStartUs = 1765600000000000LL;

// Returns an empty array when the file cannot be opened, so a missing bundle compares as empty
// rather than failing here.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opens, the whole array is written and the flush succeeds; a short write
// counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A serial session of `reads` radar reads 50 ms apart, each answered.
QByteArray serialRecording(int reads)
{
    QByteArray lines;
    for (int i = 0; i < reads; ++i) {
        // Read i is sent at i × 50000 µs after the start, and its answer follows 1000 µs later;
        // for example, read 2 is sent at +100000 and answered at +101000.
        const qint64 at = kStartUs + qint64(i) * 50000;
        RecordingFormat::appendSerialLine(lines, at, Direction::Sent, QByteArray("KELO"));
        // Each answer is the fixed 8-byte reply plus one byte holding the read's index, so the
        // answers of different reads differ.
        RecordingFormat::appendSerialLine(lines, at + 1000, Direction::Received,
                                          QByteArray::fromHex("5555010082082600") + char(i));
    }
    return lines;
}

ServiceBundle::Sources sampleSources()
{
    ServiceBundle::Sources s;
    s.tool = QStringLiteral("orvane-cli");
    s.toolVersion = QStringLiteral("9.8.7");
    // The header spans 5000000 µs, matching seconds = 5, and the bundle is stamped at the moment
    // the header stops.
    s.createdUs = kStartUs + 5000000;
    s.seconds = 5;
    s.header.tool = s.tool;
    s.header.toolVersion = s.toolVersion;
    s.header.startUs = kStartUs;
    s.header.stopUs = kStartUs + 5000000;
    s.header.link.kind = LinkSettings::Kind::Serial;
    s.header.link.portName = QStringLiteral("/dev/ttyUSB0");
    s.header.link.baud = 921600;
    s.header.identified = true;
    s.header.identity.identification = QStringLiteral("UAV_V0403T100");
    s.header.identity.versionText = QStringLiteral("UAV_V0403T100-V1.0.3");
    s.header.identity.hardwareText = QStringLiteral("1.0.0.3");
    s.header.identity.serialNumber = QStringLiteral("SN-7");
    s.header.identity.radarId = 3;
    s.header.identity.family = 1;
    s.header.identity.mode = 20;
    // Forty reads end at +1.95 s, inside the header's 5 s span.
    s.recording = serialRecording(40);
    s.config = QByteArrayLiteral("{\"sensitivity\": 42}\n");
    // Rows for two serial numbers are mixed here: two for SN-7 and one for SN-8. roundTrip expects
    // only the SN-7 rows under the header to survive.
    s.stationRecord = QByteArrayLiteral(
        "finished,sn,hw,sw,link,angle,distance,frames,good,verdict,file,sha256\n"
        "2026-12-01T08:00:00+08:00,SN-7,1.0.0.3,V1.0.3,Serial,0,5,100,100,PASS,a.json,ab\n"
        "2026-12-01T08:05:00+08:00,SN-8,1.0.0.3,V1.0.3,Serial,0,5,100,100,PASS,b.json,cd\n"
        "2026-12-02T09:00:00+08:00,SN-7,1.0.0.3,V1.0.3,Serial,0,5,100,90,NG,c.json,ef\n");
    return s;
}

// A tar.gz written member by member as given, for bundles no tool of ours
// would write.
QByteArray craftedArchive(const QVector<QPair<QByteArray, QByteArray>> &members)
{
    // The archive is written into this preallocated buffer. archive_write_open_memory reports the
    // bytes actually used through `used`, and the buffer is cut to that at the end.
    QByteArray out(4 * 1024 * 1024, '\0');
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // Entries are written in the given order with no checks on their names, so duplicates,
    // absolute paths and ".." names all reach the archive unchanged.
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const auto &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.first.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, m.second.size());
        archive_write_header(a, e);
        archive_write_data(a, m.second.constData(), size_t(m.second.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    // Trims the 4 MiB buffer to the gzip stream's real length.
    out.resize(int(used));
    return out;
}

QVector<QPair<QByteArray, QByteArray>> membersOf(const ServiceBundle::Contents &c)
{
    QVector<QPair<QByteArray, QByteArray>> list;
    // Each member's bytes come from Contents through its pointer-to-member field, in the order
    // members() gives. The damage cases below index into this list by position.
    for (const ServiceBundle::Member &m : ServiceBundle::members())
        list.append({QByteArray(m.name), c.*(m.field)});
    return list;
}

} // namespace

// Every test builds its bundle in a QTemporaryDir, so files vanish when the test ends.
// memberNamesAreNotPaths also changes the process's current directory.
class tst_ServiceBundle : public QObject
{
    Q_OBJECT

private slots:
    // Written, read back equal; any tar lists the fixed member names; the
    // station record keeps only this serial number's rows under its header.
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.tar.gz"));
        // assemble derives the member contents from Sources, including the station rows filtered
        // to the header's serial number.
        const ServiceBundle::Contents written = ServiceBundle::assemble(sampleSources());
        QString error;
        QVERIFY2(ServiceBundle::write(path, written, &error), qPrintable(error));
        ServiceBundle::Contents read;
        QVERIFY2(ServiceBundle::read(path, &read, &error), qPrintable(error));
        for (const ServiceBundle::Member &m : ServiceBundle::members())
            QCOMPARE(read.*(m.field), written.*(m.field));
        // The SN-8 row is dropped and the header line kept. The two SN-7 rows stay in their
        // original order.
        QCOMPARE(read.stationRows,
                 QByteArray("finished,sn,hw,sw,link,angle,distance,frames,good,verdict,file,"
                            "sha256\n"
                            "2026-12-01T08:00:00+08:00,SN-7,1.0.0.3,V1.0.3,Serial,0,5,100,100,"
                            "PASS,a.json,ab\n"
                            "2026-12-02T09:00:00+08:00,SN-7,1.0.0.3,V1.0.3,Serial,0,5,100,90,NG,"
                            "c.json,ef\n"));
        // identity.json parses back into the same identity fields that sampleSources set.
        RecordingIdentity identity;
        QVERIFY(ServiceBundle::identityFromJson(read.identity, &identity));
        QCOMPARE(identity.versionText, QStringLiteral("UAV_V0403T100-V1.0.3"));
        QCOMPARE(identity.serialNumber, QStringLiteral("SN-7"));
        QCOMPARE(identity.radarId, 3);
        const QJsonObject bundle = QJsonDocument::fromJson(read.bundle).object();
        QCOMPARE(bundle.value(QStringLiteral("tool_version")).toString(), QStringLiteral("9.8.7"));
        QCOMPARE(
            bundle.value(QStringLiteral("link")).toObject().value(QStringLiteral("baud")).toInt(),
            921600);
        QVERIFY(read.readme.contains("identity.json"));

        // An external tar checks that the bundle is a plain gzip tar that standard tools can list.
        // The exact list also pins the member order and shows there are no directory entries.
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), path});
        QVERIFY(tar.waitForFinished(30000));
        QCOMPARE(tar.exitCode(), 0);
        QStringList names = QString::fromUtf8(tar.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(names,
                 QStringList({"README.txt", "bundle.json", "identity.json", "config.json",
                              "recording.log", "recording.log.json", "stationrecord.csv"}));
        // Nothing left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"field.tar.gz"});
    }

    void damagedBundlesAreRefused_data()
    {
        // `damage` selects how good bytes are spoiled. `expected` is a substring the error must
        // contain after the "path:" prefix.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cut at half") << "half"
                                     << "at byte";
        QTest::newRow("last 12 bytes cut") << "tail"
                                           << "at byte";
        QTest::newRow("byte flipped in the compressed stream") << "flip"
                                                               << "at byte";
        // An empty expectation matches any message, so for text and empty input only the path
        // prefix is checked.
        QTest::newRow("a text file") << "text"
                                     << "";
        QTest::newRow("empty file") << "empty"
                                    << "";
        // Per the tar listing order, position 4 of membersOf() is recording.log, 2 is
        // identity.json and 1 is bundle.json; the crafted rows below rely on that.
        QTest::newRow("no recording.log in it") << "missing"
                                                << "no recording.log";
        QTest::newRow("identity.json over its limit") << "huge"
                                                      << "larger than";
        QTest::newRow("a member twice") << "twice"
                                        << "twice";
    }
    // Refused whole: the message names the file (and where reading stopped),
    // and nothing of it is handed out as read.
    void damagedBundlesAreRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.tar.gz"));
        const ServiceBundle::Contents contents = ServiceBundle::assemble(sampleSources());
        QString error;
        QVERIFY(ServiceBundle::write(good, contents, &error));
        QByteArray bytes = fileBytes(good);
        // The bundle must be big enough that cutting it in half or chopping 12 bytes still leaves
        // part of a stream to misread.
        QVERIFY(bytes.size() > 200);
        if (damage == QLatin1String("half")) {
            bytes.truncate(bytes.size() / 2);
        } else if (damage == QLatin1String("tail")) {
            bytes.chop(12);
        } else if (damage == QLatin1String("flip")) {
            // XOR with 0x5A always changes the byte, so the compressed stream at its midpoint is
            // certainly corrupt.
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5A);
        } else if (damage == QLatin1String("text")) {
            // A plain recording with no archive framing.
            bytes = serialRecording(3);
        } else if (damage == QLatin1String("empty")) {
            bytes.clear();
        } else {
            auto members = membersOf(contents);
            // "missing" drops recording.log. "huge" makes identity.json 1048577 bytes, one past 1
            // MiB. Otherwise bundle.json is appended a second time.
            if (damage == QLatin1String("missing"))
                members.removeAt(4);
            else if (damage == QLatin1String("huge"))
                members[2].second = QByteArray(1024 * 1024 + 1, ' ');
            else
                members.append(members.at(1));
            bytes = craftedArchive(members);
        }
        const QString path = dir.filePath(QStringLiteral("bad.tar.gz"));
        QVERIFY(writeBytes(path, bytes));
        ServiceBundle::Contents read;
        // A sentinel: if read() filled Contents partly before failing, this value would be
        // overwritten.
        read.recording = "untouched";
        QVERIFY(!ServiceBundle::read(path, &read, &error));
        QVERIFY2(error.startsWith(path + QLatin1Char(':')), qPrintable(error));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(read.recording, QByteArray("untouched"));
        // The in-memory reader must refuse the same bytes as the file reader.
        QVERIFY(!ServiceBundle::readBytes(bytes, QStringLiteral("mem"), &read, &error));

        // Played as a recording: refused at open, naming it. (Text is read as
        // a recording, not as a bundle.)
        if (damage == QLatin1String("text"))
            return;
        // ReplayLink recognises bundles by their contents, so a broken bundle must fail at open()
        // with the path at the start of its reason.
        ReplayLink replay(path);
        const LinkOpenResult opened = replay.open();
        QVERIFY(!opened.ok());
        QVERIFY2(opened.reason.startsWith(path), qPrintable(opened.reason));
    }

    // Names in the archive are never paths: a member "../recording.log" or
    // "/abs/identity.json" is no member of ours and is not read.
    void memberNamesAreNotPaths()
    {
        const ServiceBundle::Contents contents = ServiceBundle::assemble(sampleSources());
        auto members = membersOf(contents);
        // Bogus members come before the real ones. A reader that took the first name ending in
        // recording.log or identity.json would pick the wrong bytes.
        members.prepend({QByteArray("../recording.log"), QByteArray("(1.000000) rx 00\n")});
        members.prepend({QByteArray("/abs/identity.json"), QByteArray("{}")});
        members.append({QByteArray("sub/config.json"), QByteArray("{\"x\":1}")});
        const QByteArray bytes = craftedArchive(members);
        QTemporaryDir dir;
        // The current directory is an empty temporary one, so anything written by following a
        // member name relative to it would show up in the listing below.
        QVERIFY(QDir::setCurrent(dir.path()));
        ServiceBundle::Contents read;
        QString error;
        QVERIFY2(ServiceBundle::readBytes(bytes, QStringLiteral("crafted"), &read, &error),
                 qPrintable(error));
        QCOMPARE(read.recording, contents.recording);
        QCOMPARE(read.identity, contents.identity);
        QCOMPARE(read.config, contents.config);
        // Reading must extract nothing to disk: the directory stays empty.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A write that fails (the disk full past a few kilobytes) leaves the
    // bundle there before as it was, and no temporary file.
    void failedWriteKeepsTheOldBundle()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.tar.gz"));
        ServiceBundle::Sources small = sampleSources();
        // The old bundle holds only two reads, so it stays far under the size limit applied later.
        small.recording = serialRecording(2);
        QString error;
        QVERIFY(ServiceBundle::write(path, ServiceBundle::assemble(small), &error));
        const QByteArray before = fileBytes(path);

        ServiceBundle::Sources large = sampleSources();
        // Random bytes do not compress.
        QRandomGenerator random(7);
        // Seeded with 7, the 262144 random bytes are the same every run, and gzip cannot shrink
        // them below the 64 KiB limit.
        QByteArray noise(256 * 1024, '\0');
        for (char &c : noise)
            c = char(random.bounded(256));
        large.recording.clear();
        RecordingFormat::appendSerialLine(large.recording, kStartUs, Direction::Received, noise);
        bool written = true;
        {
            // The limit object lives only inside this block. limit.isSet() guards against the test
            // passing without a limit ever being set.
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.isSet());
            written = ServiceBundle::write(path, ServiceBundle::assemble(large), &error);
        }
        // The error must name the target path, the old bytes must be unchanged, and no temporary
        // file may be left beside them.
        QVERIFY(!written);
        QVERIFY2(error.startsWith(path + QLatin1Char(':')), qPrintable(error));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"field.tar.gz"});

        // Nor is it written through a symbolic link.
        const QString link = dir.filePath(QStringLiteral("link.tar.gz"));
        // Creates a symbolic link to the existing bundle; write must refuse the link path and
        // leave its target's bytes as they were.
        QVERIFY(QFile::link(path, link));
        QVERIFY(!ServiceBundle::write(link, ServiceBundle::assemble(small), &error));
        QVERIFY2(error.contains(QLatin1String("symbolic link")), qPrintable(error));
        QCOMPARE(fileBytes(path), before);
    }

    // A bundle is played as its recording: the same events, the header's
    // link, the bundle's name on the link.
    void bundlePlaysAsItsRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.tar.gz"));
        const ServiceBundle::Sources sources = sampleSources();
        QString error;
        QVERIFY(ServiceBundle::write(path, ServiceBundle::assemble(sources), &error));
        const QString plain = dir.filePath(QStringLiteral("plain.log"));
        // The same recording is saved as a plain log to serve as the reference for what replay
        // should emit.
        QVERIFY(writeBytes(plain, sources.recording));

        ReplayLink replay(path);
        QVERIFY(replay.isBundle());
        QVERIFY(replay.hasHeader());
        QCOMPARE(replay.settings().baud, 921600);
        QCOMPARE(replay.header().identity.serialNumber, QStringLiteral("SN-7"));
        QVERIFY(replay.deviceName().contains(QLatin1String("field.tar.gz")));
        replay.setSpeed(0);
        QByteArray played;
        connect(&replay, &RadarLink::serialBytesReceived, this,
                [&played](const QByteArray &bytes) { played += bytes; });
        // finished.wait() runs the event loop for up to 10 s, which lets replay deliver bytes to
        // the lambda above.
        QSignalSpy finished(&replay, &ReplayLink::finished);
        QVERIFY(replay.open().ok());
        QVERIFY(finished.wait(10000));
        QByteArray expected;
        // Only Received events are played back as serialBytesReceived, so the expected stream
        // joins just those, in file order.
        for (const RecordingFormat::Event &e : readRecording(plain)) {
            if (e.direction == Direction::Received)
                expected += e.bytes;
        }
        QCOMPARE(played, expected);
    }

    void ringBounds_data()
    {
        QTest::addColumn<qint64>("windowUs");
        QTest::addColumn<qint64>("maxBytes");
        // Each line's text is 23 + 200 + 1 = 224 bytes: the 100 bytes appear as 200 characters.
        QTest::addColumn<int>("reads"); // one every 10 ms, 100 bytes each
        QTest::addColumn<int>("kept");
        // 2 s of reads 10 ms apart: the last 2 s and the read on its edge.
        QTest::newRow("time bound 2 s") << qint64(2000000) << qint64(1 << 30) << 1000 << 201;
        // A line costs its text (23 + 200 + 1) and the bookkeeping.
        QTest::newRow("byte bound 10 lines")
            << qint64(3600LL * 1000000) << qint64(10 * (224 + LinkRing::kLineOverheadBytes)) << 1000
            << 10;
        // Fifty reads span 0.49 s and about 11 KiB, well under both limits, so nothing is dropped.
        QTest::newRow("below both bounds") << qint64(60000000) << qint64(1 << 30) << 50 << 50;
    }
    // The ring drops its oldest lines at either bound, and a snapshot holds
    // the newest ones, in order, readable as a recording.
    void ringBounds()
    {
        QFETCH(qint64, windowUs);
        QFETCH(qint64, maxBytes);
        QFETCH(int, reads);
        QFETCH(int, kept);
        LinkRing ring;
        // Time and byte limits apply together; whichever is reached first drops the oldest lines.
        ring.setLimits(windowUs, maxBytes);
        ring.noteIdentity(RecordingIdentity());
        for (int i = 0; i < reads; ++i)
            ring.addSerial(kStartUs + qint64(i) * 10000, QByteArray(100, char(i)), true);
        QVERIFY(ring.bytesKept() <= maxBytes);
        // Dropped count is exact: for the 2 s row, 1000 − 201 = 799.
        QCOMPARE(ring.linesDropped(), quint64(reads - kept));
        // "Now" is the last read's time, so the window reaches back from the newest line. In the 2
        // s row it covers reads 799 through 999, the edge included.
        const qint64 now = kStartUs + qint64(reads - 1) * 10000;
        const LinkRing::Snapshot shot = ring.snapshot(windowUs, now);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ring.log"));
        QVERIFY(writeBytes(path, shot.lines));
        const QVector<RecordingFormat::Event> events = readRecording(path);
        QCOMPARE(events.size(), kept);
        // Kept lines are the newest ones, oldest first: event i is read (reads − kept + i), e.g.
        // read 990 first in the byte-bound row.
        for (int i = 0; i < kept; ++i)
            QCOMPARE(events.at(i).bytes, QByteArray(100, char(reads - kept + i)));
        // The snapshot header counts only the received lines it holds and stops at the requested
        // time.
        QCOMPARE(shot.header.received, quint64(kept));
        QCOMPARE(shot.header.stopUs, now);
    }

    // The radar's first answer (its identification) is kept aside: a
    // snapshot of the last seconds long after it starts with it, moved to
    // just before those seconds, with its own pace.
    void ringKeepsTheOpening()
    {
        LinkRing ring;
        // One-second window with a byte limit of 1 GiB, so only time drops lines.
        ring.setLimits(1000000, 1 << 30);
        // These two lines come before noteIdentity and form the opening that the ring keeps aside.
        ring.addSerial(kStartUs, QByteArray("request"), false);
        ring.addSerial(kStartUs + 3000, QByteArray("attribute reply"), true);
        RecordingIdentity identity;
        identity.serialNumber = QStringLiteral("SN-R");
        ring.noteIdentity(identity);
        // Reads come 100 ms apart from +0.1 s to +60 s, long after the 1 s window has passed the
        // opening.
        for (int i = 1; i <= 600; ++i)
            ring.addSerial(kStartUs + qint64(i) * 100000, QByteArray(1, char(i)), true);
        const qint64 now = kStartUs + 600 * 100000;
        // The window from +59 s to +60 s holds reads 590 through 600, eleven lines with the edge
        // included. The opening adds two more, giving 13.
        const LinkRing::Snapshot shot = ring.snapshot(1000000, now);
        QVERIFY(shot.openingMoved);
        QCOMPARE(shot.header.identity.serialNumber, QStringLiteral("SN-R"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ring.log"));
        QVERIFY(writeBytes(path, shot.lines));
        const QVector<RecordingFormat::Event> events = readRecording(path);
        QCOMPARE(events.size(), 2 + 11);
        QCOMPARE(events.at(0).bytes, QByteArray("request"));
        QCOMPARE(events.at(0).direction, Direction::Sent);
        QCOMPARE(events.at(1).bytes, QByteArray("attribute reply"));
        QCOMPARE(events.at(1).timeUs - events.at(0).timeUs, qint64(3000));
        // The opening is shifted as a block so that the attribute reply shares read 590's time,
        // and the request stays 3000 µs before it.
        QCOMPARE(events.at(1).timeUs, events.at(2).timeUs);
        // A replay starts with the first line, not at the window's edge.
        QCOMPARE(shot.header.startUs, events.first().timeUs);
        // The first windowed line is read 590, the one exactly on the window's edge.
        QCOMPARE(events.at(2).bytes, QByteArray(1, char(590)));
        QCOMPARE(events.last().bytes, QByteArray(1, char(600)));
    }

    void stationRows_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<QByteArray>("rows");
        const QByteArray head = "t,sn,v\n";
        // With no matching row the result is empty, header included.
        QTest::newRow("none of it") << head + "1,A,PASS\n"
                                    << "B" << QByteArray();
        // The serial number field is quoted and holds a comma and a line break. The whole two-line
        // record is matched and kept, while the B row is left out.
        QTest::newRow("quoted field with a comma and a line break")
            << head + "1,\"X,\n1\",PASS\n2,B,NG\n"
            << "X,\n1" << head + "1,\"X,\n1\",PASS\n";
        // A stored value written as '-5 still matches the serial number -5.
        QTest::newRow("formula guard apostrophe") << head + "1,'-5,NG\n"
                                                  << "-5" << head + "1,'-5,NG\n";
        // A last row with no line end is returned ending in one.
        QTest::newRow("no line end at the end") << head + "1,B,PASS"
                                                << "B" << head + "1,B,PASS\n";
        // Fields are compared whole: B1 does not match B12.
        QTest::newRow("prefix is not the number") << head + "1,B12,PASS\n"
                                                  << "B1" << QByteArray();
    }
    void stationRows()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, sn);
        QFETCH(QByteArray, rows);
        QCOMPARE(ServiceBundle::stationRowsFor(csv, sn), rows);
    }
};

// No GUI is needed; a core application's event loop is enough to drive QSignalSpy::wait in
// bundlePlaysAsItsRecording.
QTEST_GUILESS_MAIN(tst_ServiceBundle)
#include "tst_servicebundle.moc"
