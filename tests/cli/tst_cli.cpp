// orvane-cli as a station script runs it: the built program in a process of
// its own, the simulated radar in this one, over a pseudo-terminal and over
// the virtual CAN bus. What is checked is what a script sees: the JSON lines,
// the exit code, the files, and what reached the radar.
#include "clirun.h"
#include "fulldisk.h"
#include "pty.h"
#include "pythoncan.h"
#include "radarframes.h"
#include "recordingevents.h"
#include "recordingheader.h"
#include "scopedenvironment.h"
#include "simidentity.h"
#include "simradar.h"
#include "simulator.h"
#include "stationdatabase.h"
#include "virtualcan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The simulator's model strings for each link; identify's reported software version starts with
// one of them, and decode's --model takes them.
const auto &kSerialModel = kSimSerialModel;
const auto &kCanModel = kSimCanModel;

// Reads the whole file, or returns an empty array when it cannot be opened, so an unreadable file
// and an empty one compare alike.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the open, the full write and the flush all succeed; WriteOnly truncates a file
// that is already there.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Counts newline characters, so a last line without one is not counted; -1 when the file cannot be
// opened. Results and recordings are compared to frame counts this way.
int lineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count('\n');
}

// A CAN frame as the simulator's log and the readers name it.
struct Frame
{
    quint32 id = 0;
    bool extended = false;
    QByteArray data;
    // All three fields must match, which containsRun and QCOMPARE on frame vectors rely on.
    bool operator==(const Frame &o) const
    {
        return id == o.id && extended == o.extended && data == o.data;
    }
};

// Keeps the CAN events of one direction from a parsed recording, copying `length` bytes of each
// payload; serial events are dropped.
QVector<Frame> recordedFrames(const QVector<RecordingFormat::Event> &events,
                              RecordingFormat::Direction direction)
{
    QVector<Frame> frames;
    for (const RecordingFormat::Event &e : events) {
        if (e.kind == RecordingFormat::Kind::Can && e.direction == direction)
            frames.append(
                {e.id, e.extended, QByteArray(reinterpret_cast<const char *>(e.data), e.length)});
    }
    return frames;
}

// What the simulated radar logged as sent ("tx") or received ("rx").
QVector<Frame> simFrames(const Simulator &sim, const QString &dir)
{
    QVector<Frame> frames;
    // Entries of the other direction, and entries without an id, are skipped.
    for (const QJsonObject &e : sim.logEntries()) {
        if (e.value(QStringLiteral("dir")).toString() != dir || !e.contains(QStringLiteral("id")))
            continue;
        Frame f;
        // The id is logged as text with a two-character prefix, e.g. "0x200" → "200" → 512; toUInt
        // yields 0 if the rest is not hex.
        f.id = e.value(QStringLiteral("id")).toString().mid(2).toUInt(nullptr, 16);
        f.extended = e.value(QStringLiteral("ext")).toBool();
        // The payload is logged as hex digits, e.g. "a1b2" → the two bytes 0xA1 0xB2.
        f.data = QByteArray::fromHex(e.value(QStringLiteral("hex")).toString().toLatin1());
        frames << f;
    }
    return frames;
}

// `part` appears in `whole` without a gap: nothing was lost in between.
bool containsRun(const QVector<Frame> &whole, const QVector<Frame> &part)
{
    // Slides a window of part.size() frames over whole: with 5 frames in whole and 3 in part, it
    // tries starts 0, 1 and 2, and only a contiguous, in-order match counts.
    for (int start = 0; start + part.size() <= whole.size(); ++start) {
        if (std::equal(part.cbegin(), part.cend(), whole.cbegin() + start))
            return true;
    }
    return part.isEmpty();
}

// Frames the radar sent between the first and the last printed sample that
// are not among the printed ones, matched in order by their distances to the
// centimetre; -1 when a printed sample is not one the radar sent.
int framesSkipped(const QVector<QJsonObject> &printed, const Simulator &sim)
{
    // Only distance samples count; other kinds the simulator sent are neither matched nor counted
    // as skipped.
    QVector<SimSentSample> sent;
    for (const SimSentSample &one : sim.sentSamples()) {
        if (one.kind == SimSentSample::Kind::Distances)
            sent << one;
    }
    // Compares each printed distance with the sent one within 0.011 m; the output is printed to
    // the centimetre, so rounding alone leaves at most half a centimetre.
    auto same = [](const QJsonObject &line, const SimSentSample &one) {
        const QJsonArray d = line.value(QStringLiteral("distances")).toArray();
        for (int i = 0; i < d.size(); ++i) {
            if (std::abs(d.at(i).toDouble() - one.sample.distances[i]) >= 0.011)
                return false;
        }
        return true;
    };
    // With nothing printed there is no first sample to anchor on, so the result is -1.
    if (printed.isEmpty())
        return -1;
    // Finds the first printed sample among those sent without counting: anything the radar sent
    // before it is not a skip.
    int at = 0;
    while (at < sent.size() && !same(printed.first(), sent.at(at)))
        ++at;
    int skipped = 0;
    // Each printed line consumes the next matching sent sample; the unmatched ones stepped over
    // are the skips. Sent A B C D E and printed A C E give B and D, so 2; frames after the last
    // printed one are not counted.
    for (const QJsonObject &line : printed) {
        while (at < sent.size() && !same(line, sent.at(at))) {
            ++at;
            ++skipped;
        }
        // The sent list ran out, so this line is not one the radar sent, or lines came out of
        // order.
        if (at == sent.size())
            return -1;
        ++at;
    }
    return skipped;
}

// Microseconds as seconds with six decimals, e.g. 1765650000000005 → "1765650000.000005"; the zero
// padding keeps small remainders in place. Meant for values that are not negative.
QString usText(qint64 us)
{
    return QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

// True only when the system python3 imports can and exits with 0 within 30 s; a timeout counts as
// not installed.
bool pythonCanInstalled()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import can")});
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0;
}

} // namespace

// Each test starts the built CLI through runCli and checks its JSON events, exit code and files,
// and what the simulator logged.
class tst_Cli : public QObject
{
    Q_OBJECT

private:
    // The virtual bus port shared by the whole run; channel 0 is the simulated radar's interface,
    // and channel 1 serves as the fake vendor adapter's bus where a test needs one.
    quint16 port = 0;
    // The radar of the current row; cleanup destroys it after every row.
    std::unique_ptr<Simulator> sim;

    // A simulated radar on a fresh link; `can` picks the bus, else a pty.
    bool startRadar(bool can, SimOptions o = SimOptions())
    {
        // The previous radar is destroyed before the new one starts, so only one simulated radar
        // is ever on the link at a time.
        sim.reset();
        // startSimulator returns null when the radar could not start, which makes startRadar
        // return false for the caller's QVERIFY.
        sim = startSimulator(simOnLink(can, virtualCanInterface(port, 0), o));
        return sim != nullptr;
    }

    // The options that point the CLI at the current radar's pty or bus channel; sim must be set,
    // since it is dereferenced.
    QStringList linkArgs() const { return cliLinkArgs(*sim, virtualCanInterface(port, 0)); }

private slots:
    // One bus for the whole run: the virtual bus keeps one hub per process.
    void initTestCase() { port = testCanPort(7); }
    // Runs after every row, including a row that stopped early on a failed check, so no radar
    // outlives its row.
    void cleanup() { sim.reset(); }

    void identify_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    void identify()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.serialNumber = QStringLiteral("SN-CLI-1");
        o.radarId = 3;
        QVERIFY(startRadar(can, o));
        // The link options come first, then the command.
        const CliResult r = runCli(linkArgs() << QStringLiteral("identify"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // identify prints one event only, with no samples after it.
        QCOMPARE(r.events.size(), 1);
        const QJsonObject e = r.events.first();
        QCOMPARE(e.value(QStringLiteral("event")).toString(), QStringLiteral("identified"));
        // Family and mode come from the simulator's attribute record as the CLI decoded it.
        QCOMPARE(e.value(QStringLiteral("family")).toInt(), sim->family());
        QCOMPARE(e.value(QStringLiteral("mode")).toInt(), sim->mode());
        QVERIFY(!e.value(QStringLiteral("protocol")).toString().isEmpty());
        // English, for scripts and logs: no CJK in the protocol label.
        for (const QChar c : e.value(QStringLiteral("protocol")).toString())
            QVERIFY2(c.unicode() < 0x2E80,
                     qPrintable(e.value(QStringLiteral("protocol")).toString()));
        // The simulator's default hardware version, printed as dotted decimal bytes; configGet
        // shows the same rule with other bytes.
        QCOMPARE(e.value(QStringLiteral("hw")).toString(), QStringLiteral("1.0.0.3"));
        // The software version must begin with the model of the link the radar is on.
        QVERIFY(e.value(QStringLiteral("sw"))
                    .toString()
                    .startsWith(QLatin1String(can ? kCanModel : kSerialModel)));
        // The radar id and serial number given to the simulator come back unchanged.
        QCOMPARE(e.value(QStringLiteral("radar_id")).toInt(), 3);
        QCOMPARE(e.value(QStringLiteral("sn")).toString(), QStringLiteral("SN-CLI-1"));
        QCOMPARE(e.value(QStringLiteral("link")).toString(),
                 can ? QStringLiteral("can") : QStringLiteral("serial"));
        // Only a CAN answer has a frame format; the simulated radar answered in standard frames.
        if (can)
            QCOMPARE(e.value(QStringLiteral("frame")).toString(), QStringLiteral("std"));
    }

    // Nobody answers: ten attribute requests (over CAN the last five as
    // extended frames), then exit 3 with the reason, on both links.
    void noAnswerSerial()
    {
        // A pty with no radar on it: whatever the CLI writes lands on the master side, where the
        // test reads it.
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        QByteArray sent;
        // The callback drains the master side into `sent` while the CLI runs; the read after
        // runCli collects what was left.
        const CliResult r
            = runCli({QStringLiteral("--serial"), pty.slavePath(), QStringLiteral("identify")},
                     30000, [&]() { sent += pty.readAvailable(); });
        sent += pty.readAvailable();
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        // Exactly ten requests, and a total size of ten request lengths: no byte other than the
        // requests was written.
        QCOMPARE(sent.count(Fixture::attributeRequest()), 10);
        QCOMPARE(sent.size(), 10 * Fixture::attributeRequest().size());
        QCOMPARE(r.events.size(), 1);
        QCOMPARE(r.events.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("no_answer"));
        QVERIFY(r.events.first()
                    .value(QStringLiteral("message"))
                    .toString()
                    .contains(QLatin1String("No answer")));
        // The reason is printed on standard error as text as well as in the JSON error event.
        QVERIFY(r.err.contains(QLatin1String("No answer")));
    }

    void noAnswerCan()
    {
        // A bus member that records frames without ever answering.
        TestCanPeer silent(port);
        QVERIFY(silent.isConnected());
        const CliResult r = runCli({QStringLiteral("--can"), virtualCanInterface(port, 0),
                                    QStringLiteral("--can-plugin"), QStringLiteral("virtualcan"),
                                    QStringLiteral("identify")},
                                   30000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(silent.received().size(), 10);
        for (int i = 0; i < 10; ++i) {
            const QCanBusFrame &f = silent.received().at(i);
            // Every request uses the same id and payload; only the frame format changes, standard
            // for i 0 to 4 and extended from i 5 on.
            QCOMPARE(f.frameId(), 0x200u);
            QCOMPARE(f.payload(), QByteArray("KELO"));
            QCOMPARE(f.hasExtendedFrameFormat(), i >= 5);
        }
        // A single error, and it is the first event: nothing else was printed before it.
        QCOMPARE(r.ofEvent(QStringLiteral("error")).size(), 1);
        QCOMPARE(r.events.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("no_answer"));
    }

    void monitorJson_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    void monitorJson()
    {
        QFETCH(bool, can);
        SimOptions o;
        // At 50 frames/s, five samples arrive within a fraction of a second after identification.
        o.rateHz = 50;
        QVERIFY(startRadar(can, o));
        const CliResult r = runCli(linkArgs() << QStringLiteral("monitor")
                                              << QStringLiteral("--count") << QStringLiteral("5"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // The identification is printed once, before the samples.
        QCOMPARE(r.ofEvent(QStringLiteral("identified")).size(), 1);
        const QVector<QJsonObject> samples = r.ofEvent(QStringLiteral("sample"));
        QCOMPARE(samples.size(), 5);
        const QVector<SimSentSample> sent = sim->sentSamples();
        double lastT = -1;
        double lastN = 0;
        for (const QJsonObject &s : samples) {
            // The sample number strictly increases and the time never goes back.
            QVERIFY(s.value(QStringLiteral("n")).toDouble() > lastN);
            lastN = s.value(QStringLiteral("n")).toDouble();
            QVERIFY(s.value(QStringLiteral("t")).toDouble() >= lastT);
            lastT = s.value(QStringLiteral("t")).toDouble();
            const QJsonArray d = s.value(QStringLiteral("distances")).toArray();
            QVERIFY(!d.isEmpty());
            // Each printed sample is one the radar sent, to the centimetre.
            bool matched = false;
            for (const SimSentSample &one : sent) {
                // Only distance samples can match, each distance within a centimetre.
                bool same = one.kind == SimSentSample::Kind::Distances;
                for (int i = 0; same && i < d.size(); ++i)
                    same = std::abs(d.at(i).toDouble() - one.sample.distances[i]) < 0.011;
                matched = matched || same;
            }
            QVERIFY2(matched, QJsonDocument(s).toJson(QJsonDocument::Compact).constData());
        }
    }

    // A serial radar at 100 frames/s: every frame reaches the output, none is
    // skipped because two arrived in one read.
    void monitorSerialAtFullRate()
    {
        SimOptions o;
        // At 100 frames/s the frames are 10 ms apart, so one read of the port often holds two of
        // them.
        o.rateHz = 100;
        QVERIFY(startRadar(false, o));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--count")
                                << QStringLiteral("100"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> samples = r.ofEvent(QStringLiteral("sample"));
        QCOMPARE(samples.size(), 100);
        // Frames skipped between the first and the last printed sample.
        const int skipped = framesSkipped(samples, *sim);
        // -1 would mean a printed sample the radar never sent, or samples printed out of order.
        QVERIFY(skipped >= 0);
        // A loaded machine may merge the odd pair of frames; one in two is a fault.
        QVERIFY2(skipped <= 5, QByteArray::number(skipped).constData());
    }

    // The same radar recorded (the recording keeps each 20 ms read of the
    // port, two or three frames) and decoded: every frame the radar sent
    // while the recording ran comes out, not the first of each read.
    void decodeSerialAtFullRate()
    {
        SimOptions o;
        o.rateHz = 100;
        QVERIFY(startRadar(false, o));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fast.log"));
        const CliResult recorded
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("4"));
        QVERIFY(recorded.finished);
        QCOMPARE(recorded.exitCode, 0);
        const QVector<QJsonObject> done = recorded.ofEvent(QStringLiteral("recorded"));
        QCOMPARE(done.size(), 1);
        // The number of reads the recording kept, used only in the failure message below.
        const int reads = done.first().value(QStringLiteral("received")).toInt();

        // decode needs no link: it reads the recording alone.
        const CliResult decoded = runCli({QStringLiteral("decode"), path});
        QVERIFY(decoded.finished);
        QCOMPARE(decoded.exitCode, 0);
        const QVector<QJsonObject> samples = decoded.ofEvent(QStringLiteral("sample"));
        // The radar is still alive, so its sent list covers everything sent while the recording
        // ran.
        const int skipped = framesSkipped(samples, *sim);
        QVERIFY(skipped >= 0);
        const QByteArray figures = QStringLiteral("%1 samples from %2 reads, %3 frames skipped")
                                       .arg(samples.size())
                                       .arg(reads)
                                       .arg(skipped)
                                       .toUtf8();
        // About 3.5 s of frames after the identification, at 100 frames/s.
        QVERIFY2(samples.size() >= 250, figures.constData());
        // The same bound as for monitor: the odd merged pair is tolerated, while losing one frame
        // in two is not.
        QVERIFY2(skipped <= 5, figures.constData());
    }

    void monitorCsv()
    {
        SimOptions o;
        o.rateHz = 50;
        QVERIFY(startRadar(false, o));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--csv")
                                << QStringLiteral("--count") << QStringLiteral("3"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // A header line and three rows, with no line for the identification in CSV output.
        QCOMPARE(r.lines.size(), 4);
        QVERIFY(r.lines.first().startsWith(QLatin1String("event,n,t,angle,d1,d2,d3")));
        // The column count is taken from the header; every row must have exactly as many cells.
        const int columns = r.lines.first().count(QLatin1Char(',')) + 1;
        for (int i = 1; i < 4; ++i) {
            QVERIFY(r.lines.at(i).startsWith(QLatin1String("sample,")));
            const QStringList cells = r.lines.at(i).split(QLatin1Char(','));
            QCOMPARE(cells.size(), columns);
            bool ok = false;
            // Cell 4 is d1 after event, n, t and angle; && converts the cell before `ok` is read.
            QVERIFY(cells.at(4).toDouble(&ok) > 0 && ok);
        }
    }

    // Point cloud output comes as one "targets" event per radar frame.
    void monitorPointCloud()
    {
        // Family 0, mode 93: the obstacle radar's point cloud.
        SimOptions cloud;
        cloud.rateHz = 20;
        // modelFor returns an empty string when it knows no model for the pair, hence the check.
        cloud.model = SimIdentity::modelFor(0, 93);
        QVERIFY(!cloud.model.isEmpty());
        QVERIFY(startRadar(true, cloud));
        const CliResult r = runCli(linkArgs() << QStringLiteral("monitor")
                                              << QStringLiteral("--count") << QStringLiteral("3"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> frames = r.ofEvent(QStringLiteral("targets"));
        // Here --count counts radar frames: three frames, three targets events.
        QCOMPARE(frames.size(), 3);
        for (const QJsonObject &f : frames) {
            QCOMPARE(f.value(QStringLiteral("kind")).toString(), QStringLiteral("point_cloud"));
            const QJsonArray points = f.value(QStringLiteral("points")).toArray();
            // `announced` is the point count the frame declared; equal lengths mean no point was
            // lost.
            QCOMPARE(points.size(), f.value(QStringLiteral("announced")).toInt());
            for (const QJsonValue &p : points) {
                QVERIFY(p.toObject().contains(QStringLiteral("x")));
                QVERIFY(p.toObject().value(QStringLiteral("moving")).isBool());
            }
        }
    }

    void shipmentTest_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("angle");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<bool>("antenna");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("intervalMs"); // between the radar's test frames
        QTest::addColumn<int>("radarFrames"); // test frames the radar sends; 0: no end
        // Columns in order: link, offset, angle, distance, antenna, verdict, exit code, frame
        // interval and frame count. Exit code 0 goes with PASS, and 1 with NG or the antenna
        // verdict.
        QTest::newRow("serial target on the mark passes") << false << 0.0 << "0"
                                                          << "6" << false << "PASS" << 0 << 20 << 0;
        // The simulated target stands at the test range of 6 set below, so asking for 3 grades
        // every frame bad.
        QTest::newRow("can target at the wrong distance is NG")
            << true << 0.0 << "0"
            << "3" << false << "NG" << 1 << 20 << 0;
        // With --antenna, an offset of 1.0 and an angle of 9.59, the verdict is the text the
        // translation test keeps untranslated, not PASS or NG.
        QTest::newRow("can board on the wrong side") << true << 1.0 << "9.59"
                                                     << "6" << true << "PCB板装反" << 1 << 20 << 0;
        // Four lines to a read of the port: each is graded, or the 200 lines
        // the radar sends would never make a run.
        QTest::newRow("serial lines 5 ms apart, 200 sent, all graded")
            << false << 0.0 << "0"
            << "6" << false << "PASS" << 0 << 5 << 200;
    }
    void shipmentTest()
    {
        QFETCH(bool, can);
        QFETCH(double, offset);
        QFETCH(QString, angle);
        QFETCH(QString, distance);
        QFETCH(bool, antenna);
        QFETCH(QString, verdict);
        QFETCH(int, exitCode);
        QFETCH(int, intervalMs);
        QFETCH(int, radarFrames);
        SimOptions o;
        // testRange 6 matches the distance of the passing rows; radarFrames 0 lets the radar send
        // test frames without end.
        o.testOffset = offset;
        o.testRange = 6;
        o.testIntervalMs = intervalMs;
        o.testFrames = radarFrames;
        QVERIFY(startRadar(can, o));
        QTemporaryDir out;
        QStringList args = linkArgs();
        args << QStringLiteral("test") << QStringLiteral("--angle") << angle
             << QStringLiteral("--distance") << distance << QStringLiteral("--out") << out.path();
        if (antenna)
            args << QStringLiteral("--antenna");
        // 90 s leaves room for the long run of 200 frames plus the link's start.
        const CliResult r = runCli(args, 90000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        const QVector<QJsonObject> v = r.ofEvent(QStringLiteral("verdict"));
        QCOMPARE(v.size(), 1);
        QCOMPARE(v.first().value(QStringLiteral("verdict")).toString(), verdict);
        const int frames = v.first().value(QStringLiteral("frames")).toInt();
        // Frames 20 ms apart make the long run of 200; a stall of the shared
        // machine over 70 ms at the end switches to the short run of 100.
        QVERIFY2(frames == 200 || (frames >= 100 && frames < 200),
                 QByteArray::number(frames).constData());
        // An NG run has no good frames; the other rows count every graded frame as good.
        QCOMPARE(v.first().value(QStringLiteral("good")).toInt(), verdict == "NG" ? 0 : frames);
        // The default serial number, since this row gave the simulator none.
        QCOMPARE(v.first().value(QStringLiteral("sn")).toString(), SimOptions().serialNumber);
        const QString file = v.first().value(QStringLiteral("file")).toString();
        // Results are filed under pass/ only for PASS, so the antenna row lands in fail/ too.
        QVERIFY(file.startsWith(out.path() + (verdict == "PASS" ? "/pass/" : "/fail/")));
        // The result file holds one line per graded frame.
        QCOMPARE(lineCount(file), frames);
    }

    // A test's run is committed to the station database named by --records
    // (after the command here, before it for records) under --station; records
    // prints it back with every column, and its filters narrow the rows.
    void testRunShowsInRecords()
    {
        QVERIFY(startRadar(false));
        QTemporaryDir out;
        // The db folder does not exist beforehand, so committing the run has to make it.
        const QString database = out.filePath(QStringLiteral("db/station.sqlite"));
        const CliResult test = runCli(
            linkArgs() << QStringLiteral("test") << QStringLiteral("--angle") << QStringLiteral("0")
                       << QStringLiteral("--distance") << QStringLiteral("6")
                       << QStringLiteral("--out") << out.path() << QStringLiteral("--records")
                       << database << QStringLiteral("--station") << QStringLiteral("line1-pc3"),
            90000);
        QVERIFY(test.finished);
        QCOMPARE(test.exitCode, 0);
        const QVector<QJsonObject> v = test.ofEvent(QStringLiteral("verdict"));
        QCOMPARE(v.size(), 1);
        const QString id = v.first().value(QStringLiteral("record_id")).toString();
        QVERIFY2(!id.isEmpty(), qPrintable(test.err));
        // The verdict names the database it wrote to.
        QCOMPARE(v.first().value(QStringLiteral("records")).toString(), database);
        // The default database beside the station record was not touched.
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("records.sqlite"))));

        // --records before the command, where the test run above had it after.
        const CliResult all
            = runCli({QStringLiteral("--records"), database, QStringLiteral("records")});
        QVERIFY(all.finished);
        QCOMPARE(all.exitCode, 0);
        const QVector<QJsonObject> runs = all.ofEvent(QStringLiteral("run"));
        QCOMPARE(runs.size(), 1);
        const QJsonObject &run = runs.first();
        QCOMPARE(run.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(run.value(QStringLiteral("station")).toString(), QStringLiteral("line1-pc3"));
        // The first run committed to this database.
        QCOMPARE(run.value(QStringLiteral("seq")).toInt(), 1);
        QCOMPARE(run.value(QStringLiteral("serial_number")).toString(), SimOptions().serialNumber);
        QCOMPARE(run.value(QStringLiteral("verdict")).toString(), QStringLiteral("PASS"));
        QCOMPARE(run.value(QStringLiteral("reason")).toString(), QString());
        QCOMPARE(run.value(QStringLiteral("frames")).toInt(),
                 v.first().value(QStringLiteral("frames")).toInt());
        QCOMPARE(run.value(QStringLiteral("result_file")).toString(),
                 v.first().value(QStringLiteral("file")).toString());
        // A SHA-256 written as hex is 64 characters, 4 bits each.
        QCOMPARE(run.value(QStringLiteral("result_sha256")).toString().size(), 64);

        struct Filtered
        {
            QStringList args;
            int runs;
        };
        // Each filter and the run count it must leave: a wrong verdict, serial number or station
        // gives none, and a start far before the run keeps it while one far after drops it;
        // --since takes a plain date or a full UTC time.
        const QVector<Filtered> filters = {
            {{"--verdict", "NG"}, 0},
            {{"--verdict", "PASS"}, 1},
            {{"--sn", "SOMEONE-ELSE"}, 0},
            {{"--sn", SimOptions().serialNumber}, 1},
            {{"--station", "line2-pc1"}, 0},
            {{"--since", "2000-01-01"}, 1},
            {{"--since", "2999-01-01T00:00:00Z"}, 0},
        };
        for (const Filtered &f : filters) {
            // The filter options go after the command and the database last, another order again.
            const CliResult r = runCli(QStringList {QStringLiteral("records")} + f.args
                                       + QStringList {QStringLiteral("--records"), database});
            QVERIFY(r.finished);
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.ofEvent(QStringLiteral("run")).size() == f.runs,
                     qPrintable(f.args.join(QLatin1Char(' '))));
        }

        const CliResult csv = runCli({QStringLiteral("records"), QStringLiteral("--csv"),
                                      QStringLiteral("--records"), database});
        QCOMPARE(csv.exitCode, 0);
        // The CSV header and the one run.
        QCOMPARE(csv.lines.size(), 2);
        QVERIFY(csv.lines.first().startsWith(QStringLiteral("id,station,seq,finished_at,")));
        // The row begins with the id, station and sequence number, in the header's order.
        QVERIFY(csv.lines.last().startsWith(id + QStringLiteral(",line1-pc3,1,")));

        // Reading never makes a database.
        const QString missing = out.filePath(QStringLiteral("none.sqlite"));
        const CliResult none
            = runCli({QStringLiteral("records"), QStringLiteral("--records"), missing});
        // A database that does not exist is a usage error, and the command must not create it.
        QCOMPARE(none.exitCode, 2);
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Yield of runs committed straight into a database, for exact numbers:
    // a unit is a serial number, first pass its first run, final pass its
    // last; the NG reasons of every bucket ranked, most frequent first.
    void yieldOfCommittedRuns_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QStringList>("buckets");
        // Three figures per bucket in order, so bucket i reads indexes 3i to 3i+2.
        QTest::addColumn<QList<int>>("figures"); // units, first pass, final pass per bucket
        // The later day has SN1 (NG then PASS), SN3 (NG) and SN2 (PASS): 3 units, 1 first pass
        // (SN2), 2 final passes (SN1, SN2); the earlier day has only SN4's NG.
        QTest::newRow("by day") << "day" << QStringList {"2026-12-12", "2026-12-13"}
                                << QList<int> {1, 0, 0, 3, 1, 2};
        // Units are counted within each bucket: in the last hour SN1's only run is its PASS, so
        // SN1 counts as a first pass there, although its first run of the day was NG.
        QTest::newRow("by hour") << "hour"
                                 << QStringList {"2026-12-12T23", "2026-12-13T08", "2026-12-13T09"}
                                 << QList<int> {1, 0, 0, 2, 0, 0, 2, 2, 2};
        // Station buckets: line1-pc3 has the later day's three units, 3, 1, 2; line2-pc1 has SN4
        // alone.
        QTest::newRow("by station")
            << "station" << QStringList {"line1-pc3", "line2-pc1"} << QList<int> {3, 1, 2, 1, 0, 0};
    }
    void yieldOfCommittedRuns()
    {
        QFETCH(QString, by);
        QFETCH(QStringList, buckets);
        QFETCH(QList<int>, figures);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records.sqlite"));
        struct Run
        {
            const char *station;
            const char *sn;
            const char *at;
            const char *verdict;
            const char *reason;
        };
        const Run runs[] = {
            {"line2-pc1", "SN4", "2026-12-12T23:10:00Z", "NG",
             "Good frames 50/100 (at least 96 needed)"},
            {"line1-pc3", "SN1", "2026-12-13T08:00:00Z", "NG",
             "Good frames 0/100 (at least 96 needed)"},
            {"line1-pc3", "SN3", "2026-12-13T08:30:00Z", "NG",
             "Good frames 0/100 (at least 96 needed)"},
            {"line1-pc3", "SN1", "2026-12-13T09:00:00Z", "PASS", ""},
            {"line1-pc3", "SN2", "2026-12-13T09:05:00Z", "PASS", ""},
        };
        for (const Run &run : runs) {
            // Runs go straight into the database, one database object per run, opened with that
            // run's station, so the yield figures do not depend on the simulator.
            Records::StationDatabase database(path, {QString::fromLatin1(run.station)});
            Records::RunInput input;
            input.serialNumber = QString::fromLatin1(run.sn);
            // ISO text ending in Z gives a UTC time, which places each run in its day and hour
            // bucket.
            input.finishedAt = QDateTime::fromString(QString::fromLatin1(run.at), Qt::ISODate);
            input.verdict = QString::fromLatin1(run.verdict);
            input.reason = QString::fromLatin1(run.reason);
            QVERIFY(database.commit(input).saved);
        }
        const CliResult r = runCli({QStringLiteral("yield"), QStringLiteral("--by"), by,
                                    QStringLiteral("--records"), path});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> yields = r.ofEvent(QStringLiteral("yield"));
        QCOMPARE(yields.size(), buckets.size());
        for (int i = 0; i < yields.size(); ++i) {
            const QJsonObject &y = yields.at(i);
            QCOMPARE(y.value(QStringLiteral("bucket")).toString(), buckets.at(i));
            const int units = figures.at(3 * i);
            QCOMPARE(y.value(QStringLiteral("units")).toInt(), units);
            QCOMPARE(y.value(QStringLiteral("first_pass")).toInt(), figures.at(3 * i + 1));
            QCOMPARE(y.value(QStringLiteral("final_pass")).toInt(), figures.at(3 * i + 2));
            // The first-pass yield is first passes over units, e.g. 1/3 for the later day; the
            // same double division makes an exact compare possible.
            QCOMPARE(y.value(QStringLiteral("fpy")).toDouble(),
                     double(figures.at(3 * i + 1)) / units);
        }
        const QVector<QJsonObject> reasons = r.ofEvent(QStringLiteral("ng_reason"));
        // "0/100" was given twice (SN1, SN3) and "50/100" once (SN4), so there are two reasons,
        // ranked by count.
        QCOMPARE(reasons.size(), 2);
        QCOMPARE(reasons.at(0).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Good frames 0/100 (at least 96 needed)"));
        QCOMPARE(reasons.at(0).value(QStringLiteral("count")).toInt(), 2);
        QCOMPARE(reasons.at(1).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Good frames 50/100 (at least 96 needed)"));
        QCOMPARE(reasons.at(1).value(QStringLiteral("count")).toInt(), 1);
        // The NG reasons come after every bucket.
        QCOMPARE(r.events.last().value(QStringLiteral("event")).toString(),
                 QStringLiteral("ng_reason"));
    }

    // The adapter vendor's library is installed, its adapter on a bus with a
    // radar of its own: a CAN interface named on the command line is still
    // the one used (identify, flash), and the vendor adapter is chosen only
    // when nothing was named.
    void namedCanInterfaceWinsOverTheVendorLibrary_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reaches");
        // named picks the link options: virtualcan names plugin and interface, socketcan names an
        // interface that does not exist, and empty names nothing. reaches says which radar must
        // hear the CLI.
        QTest::newRow("plugin and interface named: identify") << "virtualcan"
                                                              << "identify"
                                                              << "named";
        QTest::newRow("plugin and interface named: flash") << "virtualcan"
                                                           << "flash"
                                                           << "named";
        QTest::newRow("socketcan interface named but absent: nothing") << "socketcan"
                                                                       << "identify"
                                                                       << "none";
        QTest::newRow("nothing named: the vendor adapter") << ""
                                                           << "identify"
                                                           << "vendor";
    }
    void namedCanInterfaceWinsOverTheVendorLibrary()
    {
        QFETCH(QString, named);
        QFETCH(QString, command);
        QFETCH(QString, reaches);
        QTemporaryDir dir;
        SimOptions namedRadar;
        namedRadar.serialNumber = QStringLiteral("SIMNAMED01");
        // The simulator writes any image flashed to it into firmwareOut, so the files show which
        // radar was flashed.
        namedRadar.firmwareOut = dir.filePath(QStringLiteral("named.bin"));
        QVERIFY(startRadar(true, namedRadar));
        // Channel 0 of the vendor adapter is the bus's other channel.
        SimOptions vendorOptions;
        vendorOptions.model = QLatin1String(kCanModel);
        vendorOptions.link = SimOptions::Link::Can;
        vendorOptions.canInterface = virtualCanInterface(port, 1);
        vendorOptions.serialNumber = QStringLiteral("SIMVENDOR1");
        vendorOptions.firmwareOut = dir.filePath(QStringLiteral("vendor.bin"));
        // A second radar on the same bus port, on channel 1, which only the fake vendor adapter
        // reaches.
        Simulator vendorRadar(vendorOptions);
        QVERIFY(vendorRadar.start());

        // The CLI sees these variables: no plugin forced, the vendor library pointed at the fake
        // one, and the fake adapter placed on channel 1.
        const ScopedEnvironment vendorInstalled(
            {{"ORVANE_CAN_PLUGIN", QByteArray()},
             {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
             {"ORVANE_FAKECAN_INTERFACES", virtualCanInterface(port, 1).toUtf8()}});
        QStringList args;
        if (named == QLatin1String("virtualcan"))
            args << QStringLiteral("--can") << virtualCanInterface(port, 0)
                 << QStringLiteral("--can-plugin") << named;
        else if (named == QLatin1String("socketcan"))
            args << QStringLiteral("--can") << QStringLiteral("orvanenone0");
        args << command;
        if (command == QLatin1String("flash")) {
            const QString image = dir.filePath(QStringLiteral("radar.bin"));
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 800 bytes of one value; only the size is checked afterwards.
            QCOMPARE(f.write(QByteArray(800, '\x5A')), qint64(800));
            f.close();
            args << image;
        }
        const CliResult r = runCli(args, 90000);
        QVERIFY(r.finished);

        if (reaches == QLatin1String("none")) {
            QCOMPARE(r.exitCode, 3);
            const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
            QCOMPARE(errors.size(), 1);
            const QString message = errors.first().value(QStringLiteral("message")).toString();
            // The message names the missing interface and does not mention the vendor library: the
            // CLI did not turn to it.
            QVERIFY2(message.contains(QStringLiteral("orvanenone0"))
                         && !message.contains(QStringLiteral("controlcan")),
                     qPrintable(message));
        } else {
            QCOMPARE(r.exitCode, 0);
        }
        const bool toNamed = reaches == QLatin1String("named");
        const bool toVendor = reaches == QLatin1String("vendor");
        // What each radar heard: only the one meant was spoken to.
        QCOMPARE(rxEntries(*sim) > 0, toNamed);
        QCOMPARE(rxEntries(vendorRadar) > 0, toVendor);
        if (command == QLatin1String("identify") && reaches != QLatin1String("none")) {
            const QVector<QJsonObject> ids = r.ofEvent(QStringLiteral("identified"));
            QCOMPARE(ids.size(), 1);
            QCOMPARE(ids.first().value(QStringLiteral("sn")).toString(),
                     toNamed ? namedRadar.serialNumber : vendorOptions.serialNumber);
        }
        if (command == QLatin1String("flash")) {
            // The named radar got the whole image, and the vendor radar never had a firmware file
            // written.
            QCOMPARE(QFileInfo(namedRadar.firmwareOut).size(), qint64(800));
            QVERIFY(!QFileInfo::exists(vendorOptions.firmwareOut));
        }
    }

    // A link that cannot open is told once, naming the device and why, and
    // never after a line saying it opened.
    void linkOpenFailureIsToldOnce_data()
    {
        QTest::addColumn<QStringList>("link");
        QTest::addColumn<QString>("cause");
        QTest::newRow("virtual bus port nobody holds")
            << QStringList {"--can", virtualCanInterface(testCanPort(9), 0), "--can-plugin",
                            "virtualcan"}
            << "no virtual CAN bus runs on";
        QTest::newRow("serial device missing")
            << QStringList {"--serial", "/dev/orvane-no-such-port"} << "/dev/orvane-no-such-port";
    }
    void linkOpenFailureIsToldOnce()
    {
        QFETCH(QStringList, link);
        QFETCH(QString, cause);
        const CliResult r = runCli(link << QStringLiteral("identify"), 30000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("link_open"));
        QVERIFY2(errors.first().value(QStringLiteral("message")).toString().contains(cause),
                 qPrintable(r.err));
        // Exactly one "Cannot open" line, no line saying the link opened, and none of the other
        // text checked below.
        QCOMPARE(r.err.count(QStringLiteral("Cannot open")), 1);
        QVERIFY2(!r.err.contains(QStringLiteral("Opened"))
                     && !r.err.contains(QStringLiteral("orvane.")),
                 qPrintable(r.err));
    }

    // Bus trouble the adapter reports is said on standard error, as the
    // window shows it in red beside the link.
    void busTroubleIsToldOnStandardError_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("told");
        // state is handed to the fake vendor library, and told is the text standard error must
        // then carry.
        QTest::newRow("monitor, bus off") << "busoff"
                                          << "monitor"
                                          << "CAN bus off on";
        QTest::newRow("monitor, error-passive") << "passive"
                                                << "monitor"
                                                << "CAN error-passive on";
        QTest::newRow("record, error-passive") << "passive"
                                               << "record"
                                               << "CAN error-passive on";
        QTest::newRow("record, bus errors") << "buserror"
                                            << "record"
                                            << "CAN error frames on";
    }
    void busTroubleIsToldOnStandardError()
    {
        QFETCH(QString, state);
        QFETCH(QString, command);
        QFETCH(QString, told);
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        // The vendor adapter is forced on channel 0, the radar's, with the chosen error state.
        const ScopedEnvironment vendorAdapter(
            {{"ORVANE_CAN_PLUGIN", "controlcan"},
             {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
             {"ORVANE_FAKECAN_INTERFACES", virtualCanInterface(port, 0).toUtf8()},
             {"ORVANE_FAKECAN_ERROR", state.toUtf8()}});
        // No link options: the environment above picks the adapter. record also needs a file.
        QStringList args {command};
        if (command == QLatin1String("record"))
            args << dir.filePath(QStringLiteral("bus.log"));
        // Both commands run for 2 s, time enough to meet the bus trouble.
        args << QStringLiteral("--seconds") << QStringLiteral("2");
        const CliResult r = runCli(args, 60000);
        QVERIFY(r.finished);
        QVERIFY2(r.err.contains(told), qPrintable(r.err));
        // Standard error names the adapter the trouble came from.
        QVERIFY2(r.err.contains(QStringLiteral("controlcan ")), qPrintable(r.err));
    }

    // A radar that goes quiet mid-test with its link still up: the test ends
    // without a verdict after the documented silence, naming the device, and
    // what was graded is set aside as unfinished, never left as a result.
    void shipmentTestOfAQuietRadarEnds_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("can") << true;
        QTest::newRow("serial") << false;
    }
    void shipmentTestOfAQuietRadarEnds()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.testIntervalMs = 20;
        // After 30 test frames the radar goes quiet while its link stays up.
        o.testFrames = 30;
        QVERIFY(startRadar(can, o));
        QTemporaryDir out;
        QStringList args = linkArgs();
        args << QStringLiteral("test") << QStringLiteral("--angle") << QStringLiteral("0")
             << QStringLiteral("--distance") << QStringLiteral("6") << QStringLiteral("--out")
             << out.path();
        // 45 s leaves room for the silence limit to pass before the CLI gives up.
        const CliResult r = runCli(args, 45000);
        QVERIFY2(r.finished, "the test never ended");
        QCOMPARE(r.exitCode, 3);
        QVERIFY(r.ofEvent(QStringLiteral("verdict")).isEmpty());
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("test_stalled"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        // The device is the bus interface on CAN and the pty path on serial.
        QVERIFY2(message.contains(can ? virtualCanInterface(port, 0) : sim->serialPath())
                     && message.contains(QStringLiteral("sent no test data")),
                 qPrintable(message));
        // Exactly one file is left: the 30 graded lines, set aside under a name ending
        // .txt.unfinished that the message gives, and no pass folder.
        const QStringList left = QDir(out.path()).entryList(QDir::Files);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().endsWith(QStringLiteral(".txt.unfinished")),
                 qPrintable(left.first()));
        QVERIFY2(message.contains(left.first()), qPrintable(message));
        QCOMPARE(lineCount(QDir(out.path()).filePath(left.first())), 30);
        QVERIFY(!QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("pass"))));
    }

    // No byte reaches any disk (result folder and data folder alike): the
    // verdict is no PASS to a script, and no empty file is left anywhere.
    void shipmentResultThatReachesNoDisk()
    {
        SimOptions o;
        o.testIntervalMs = 20;
        // On CAN: a serial port's lock file could not be written either.
        QVERIFY(startRadar(true, o));
        QTemporaryDir out;
        QTemporaryDir data;
        // The data folder is pointed at a temporary one, so what the program writes there is
        // checked below too.
        const ScopedEnvironment dataFolder("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // The last argument is the file size limit, as in the recording failure tests: 0 lets no
        // byte be written.
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("test") << QStringLiteral("--angle")
                                << QStringLiteral("0") << QStringLiteral("--distance")
                                << QStringLiteral("6") << QStringLiteral("--out") << out.path(),
                     90000, {}, 0);
        QVERIFY(r.finished);
        // Exit 3 even though the radar passed, since the result is on no disk.
        QVERIFY2(r.exitCode == 3, qPrintable(r.err + r.lines.join('\n')));
        const QVector<QJsonObject> v = r.ofEvent(QStringLiteral("verdict"));
        QVERIFY2(v.size() == 1, qPrintable(r.err));
        // The verdict is printed but names no file.
        QVERIFY(v.first().value(QStringLiteral("file")).isNull());
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("result_file"));
        // Standard error still says PASS, but says too that the result was not saved.
        QVERIFY2(r.err.contains(QStringLiteral("PASS — result not saved")), qPrintable(r.err));
        // Both folders are walked with their subfolders and hidden files; any file found fails the
        // row and is named.
        for (const QString &folder : {out.path(), data.path()}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
        }
    }

    // --- record, decode ---

    // A recording of the simulated radar over the virtual bus, read back by
    // python-can's log reader and by can-utils' log2asc: both see the very
    // frames our reader sees, in order, with their direction and time; the
    // received ones are a gapless run of what the radar sent, the sent ones
    // what it received.
    void recordingReadByOtherTools_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("python-can CanutilsLogReader") << "python-can";
        QTest::newRow("can-utils log2asc") << "log2asc";
    }
    void recordingReadByOtherTools()
    {
        QFETCH(QString, reader);
        // Only the python-can row needs python; log2asc runs either way.
        if (reader == QLatin1String("python-can") && !pythonCanInstalled())
            QSKIP("python3-can is not installed");
        SimOptions o;
        // At 100 frames/s, 2 s gives plenty of frames to compare.
        o.rateHz = 100;
        QVERIFY(startRadar(true, o));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.log"));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("2"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.ofEvent(QStringLiteral("identified")).size(), 1);
        const QVector<QJsonObject> done = r.ofEvent(QStringLiteral("recorded"));
        QCOMPARE(done.size(), 1);
        // The recording holds the radar's identification.
        QVERIFY(done.first().value(QStringLiteral("identified")).toBool());

        const QVector<RecordingFormat::Event> events = readRecording(path);
        const QVector<Frame> received
            = recordedFrames(events, RecordingFormat::Direction::Received);
        const QVector<Frame> sent = recordedFrames(events, RecordingFormat::Direction::Sent);
        // At least 100 frames from about 2 s at 100 frames/s, once the link has opened.
        QVERIFY2(received.size() >= 100, QByteArray::number(received.size()).constData());
        QVERIFY(!sent.isEmpty());
        // The summary's received count, a JSON number read as a double, matches the frames read
        // back.
        QCOMPARE(qint64(received.size()),
                 qint64(done.first().value(QStringLiteral("received")).toDouble()));
        // What the radar sent and the recording holds as received must be a gapless run of the
        // radar's own log, and the same holds the other way round.
        QVERIFY(containsRun(simFrames(*sim, QStringLiteral("tx")), received));
        QVERIFY(containsRun(simFrames(*sim, QStringLiteral("rx")), sent));
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        // The header's identity is the radar's: default serial number and its mode.
        QCOMPARE(header.identity.serialNumber, SimOptions().serialNumber);
        QCOMPARE(header.identity.mode, sim->mode());
        QCOMPARE(header.received, quint64(received.size()));

        // Our reader's view, line by line, as the other tool must give it.
        QStringList ours;
        // log2asc prints times relative to the first frame and python-can prints absolute ones, so
        // both lines are built from here.
        const qint64 t0 = events.first().timeUs;
        for (const RecordingFormat::Event &e : events) {
            const bool rx = e.direction == RecordingFormat::Direction::Received;
            const QString data = QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(e.data), e.length).toHex());
            // The same layout as the python script below prints: time, hex id, ext or std, rx or
            // tx, payload hex.
            if (reader == QLatin1String("python-can"))
                ours << QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(usText(e.timeUs))
                            .arg(e.id, 0, 16)
                            .arg(e.extended ? "ext" : "std", rx ? "rx" : "tx", data);
            else
                ours << QStringLiteral("%1 %2%3 %4 %5")
                            .arg(usText(e.timeUs - t0))
                            .arg(e.id, 0, 16)
                            .arg(e.extended ? "x" : "", rx ? "rx" : "tx", data);
        }
        QProcess tool;
        if (reader == QLatin1String("python-can")) {
            tool.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"),
                        QStringLiteral("import sys, can\n"
                                       "for m in can.CanutilsLogReader(sys.argv[1]):\n"
                                       "    print('%.6f %x %s %s %s' % (m.timestamp, "
                                       "m.arbitration_id, 'ext' if m.is_extended_id else 'std', "
                                       "'rx' if m.is_rx else 'tx', bytes(m.data).hex()))\n"),
                        path});
        } else {
            // log2asc reads the file given with -I and writes can0's frames as ASC channel 1,
            // which the parsing below keeps.
            tool.start(QStringLiteral("log2asc"),
                       {QStringLiteral("-I"), path, QStringLiteral("can0")});
        }
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        QStringList theirs;
        for (const QByteArray &raw : tool.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (reader == QLatin1String("python-can")) {
                if (!line.isEmpty())
                    theirs << line;
                continue;
            }
            // "   0.000000 1  123             Rx   d 4 DE AD BE EF"
            const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Header lines and other channels have fewer cells or another channel number and are
            // skipped.
            if (cells.size() < 6 || cells.at(1) != QLatin1String("1"))
                continue;
            // Byte cells from the seventh on, joined and lower-cased to match QByteArray::toHex.
            const QString data = cells.mid(6).join(QString()).toLower();
            QVERIFY2(cells.at(4) == QLatin1String("d"), qPrintable(line));
            // The DLC must equal the byte count: 8 hex characters make 4.
            QCOMPARE(cells.at(5).toInt(), data.size() / 2);
            // The id keeps ASC's x suffix and lower case, as built in ours, and the direction is
            // lower-cased from Rx or Tx.
            theirs << QStringLiteral("%1 %2 %3 %4")
                          .arg(cells.at(0), cells.at(2).toLower(), cells.at(3).toLower(), data);
        }
        // Sizes first, so a count mismatch is reported plainly before the full list.
        QCOMPARE(theirs.size(), ours.size());
        QCOMPARE(theirs, ours);
    }

    // decode plays a recording through the session and prints what monitor
    // printed live for the same session: monitor recorded it as it ran.
    void decodeEqualsMonitor_data()
    {
        QTest::addColumn<bool>("can");
        // With family -1, mode is not used and the simulator keeps its default model.
        QTest::addColumn<int>("family"); // -1: the default altimeter
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("csv");
        QTest::newRow("can altimeter") << true << -1 << -1 << "sample" << false;
        QTest::newRow("serial altimeter") << false << -1 << -1 << "sample" << false;
        QTest::newRow("can point cloud") << true << 0 << 93 << "targets" << false;
        QTest::newRow("can altimeter as CSV") << true << -1 << -1 << "sample" << true;
    }
    void decodeEqualsMonitor()
    {
        QFETCH(bool, can);
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(QString, event);
        QFETCH(bool, csv);
        SimOptions o;
        o.rateHz = 50;
        if (family >= 0)
            o.model = SimIdentity::modelFor(family, mode);
        QVERIFY(startRadar(can, o));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.log"));
        // 30 samples, or 4 point-cloud frames.
        const QString count
            = event == QLatin1String("sample") ? QStringLiteral("30") : QStringLiteral("4");
        QStringList monitorArgs = linkArgs();
        // monitor records its own session while it prints, so decode replays the same frames.
        monitorArgs << QStringLiteral("monitor") << QStringLiteral("--count") << count
                    << QStringLiteral("--record") << path;
        QStringList decodeArgs {QStringLiteral("decode"), path};
        if (csv) {
            monitorArgs << QStringLiteral("--csv");
            decodeArgs << QStringLiteral("--csv");
        }
        const CliResult live = runCli(monitorArgs);
        QVERIFY(live.finished);
        QCOMPARE(live.exitCode, 0);
        const CliResult replayed = runCli(decodeArgs);
        QVERIFY(replayed.finished);
        QCOMPARE(replayed.exitCode, 0);

        // The header names the radar, so decode also decodes what came
        // before monitor's identification: the live samples are a run within
        // the decoded ones, `skip` samples in, numbered on from there.
        if (csv) {
            // Rows: every column but the time equal, the time close.
            QCOMPARE(replayed.lines.first(), live.lines.first());
            const QStringList firstLive = live.lines.at(1).split(QLatin1Char(','));
            int skip = 0;
            // Replayed row at+1, after the header, matches the first live row from column 3 on,
            // with its time within 0.1 s; the sample number is left out, since decode counts from
            // the recording's first frame.
            auto startsHere = [&](int at) {
                const QStringList row = replayed.lines.at(at + 1).split(QLatin1Char(','));
                return row.mid(3) == firstLive.mid(3)
                    && std::abs(row.at(2).toDouble() - firstLive.at(2).toDouble()) < 0.1;
            };
            // skip is the number of decoded rows before the first live row.
            while (skip + 1 < replayed.lines.size() && !startsHere(skip))
                ++skip;
            QVERIFY2(replayed.lines.size() >= live.lines.size() + skip,
                     qPrintable(replayed.lines.join('\n')));
            for (int i = 1; i < live.lines.size(); ++i) {
                QStringList a = live.lines.at(i).split(QLatin1Char(','));
                QStringList b = replayed.lines.at(i + skip).split(QLatin1Char(','));
                QVERIFY(std::abs(a.at(2).toDouble() - b.at(2).toDouble()) < 0.1);
                if (a.first() == QLatin1String("sample"))
                    QCOMPARE(b.at(1).toInt(), a.at(1).toInt() + skip);
                a = a.mid(3);
                b = b.mid(3);
                QCOMPARE(b, a);
            }
            return;
        }
        // The identification is the same down to every field.
        QCOMPARE(replayed.ofEvent(QStringLiteral("identified")),
                 live.ofEvent(QStringLiteral("identified")));
        const QVector<QJsonObject> a = live.ofEvent(event);
        const QVector<QJsonObject> b = replayed.ofEvent(event);
        QCOMPARE(a.size(), count.toInt());
        // Time and sample number are left out, so the remaining fields compare exactly.
        auto withoutTime = [](QJsonObject o) {
            o.remove(QStringLiteral("t"));
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("sample"))
                o.remove(QStringLiteral("n")); // numbered from the first frame
            return o;
        };
        auto startsHere = [&](int at) {
            return withoutTime(b.at(at)) == withoutTime(a.first())
                && std::abs(b.at(at).value(QStringLiteral("t")).toDouble()
                            - a.first().value(QStringLiteral("t")).toDouble())
                < 0.1;
        };
        int skip = 0;
        // skip counts the decoded events before the first live one.
        while (skip < b.size() && !startsHere(skip))
            ++skip;
        // The recording ran on for a moment after monitor had its count.
        QVERIFY2(b.size() >= a.size() + skip && b.size() <= a.size() + skip + 3,
                 QByteArray::number(b.size()).constData());
        for (int i = 0; i < a.size(); ++i) {
            const QJsonObject &x = a.at(i);
            const QJsonObject &y = b.at(i + skip);
            // The time is the recording's (its frame's arrival), not decode's own clock.
            QVERIFY2(std::abs(x.value(QStringLiteral("t")).toDouble()
                              - y.value(QStringLiteral("t")).toDouble())
                         < 0.1,
                     QJsonDocument(a.at(i)).toJson(QJsonDocument::Compact).constData());
            if (x.value(QStringLiteral("event")).toString() == QLatin1String("sample"))
                QCOMPARE(y.value(QStringLiteral("n")).toInt(),
                         x.value(QStringLiteral("n")).toInt() + skip);
            // Apart from time and number, every field is the same.
            QCOMPARE(withoutTime(y), withoutTime(x));
        }
    }

    // A recording without the radar's attribute record (cut from the middle
    // of a session, or a plain candump -l log without direction tokens or
    // header): the options or the header name the radar; without either
    // decode says so.
    void decodeWithIdentityFromOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("plainCandump");
        QTest::addColumn<int>("exitCode");
        // options names the radar to decode; plainCandump drops the direction tokens and the
        // header too.
        QTest::newRow("model") << QStringList {"--model", kCanModel} << false << 0;
        QTest::newRow("family and mode")
            << QStringList {"--family", "2", "--mode", "25"} << false << 0;
        QTest::newRow("candump -l log and model")
            << QStringList {"--model", kCanModel} << true << 0;
        // The header beside it names the radar: no option is needed.
        QTest::newRow("header, no options") << QStringList() << false << 0;
        QTest::newRow("no header, no options") << QStringList() << true << 3;
    }
    void decodeWithIdentityFromOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, plainCandump);
        QFETCH(int, exitCode);
        SimOptions o;
        o.rateHz = 50;
        QVERIFY(startRadar(true, o));
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full.log"));
        // A full monitored session, which is cut down below.
        const CliResult live
            = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--count")
                                << QStringLiteral("20") << QStringLiteral("--record") << full);
        QCOMPARE(live.exitCode, 0);

        // Everything but the attribute request and its record.
        QFile in(full);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray cut;
        for (QByteArray line : in.readAll().split('\n')) {
            // Lines for id 0x400 (the attribute record) and 0x200 (the request) are dropped, and
            // so are empty lines.
            if (line.isEmpty() || line.contains(" 400#") || line.contains(" 200#"))
                continue;
            if (plainCandump)
                line.chop(2); // " R"
            // Every kept line is written back with its newline.
            cut += line + '\n';
        }
        const QString path = dir.filePath(QStringLiteral("cut.log"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(cut), qint64(cut.size()));
        out.close();
        // Without the plain candump form, the full recording's header goes beside the cut one.
        if (!plainCandump)
            QVERIFY(QFile::copy(RecordingHeader::sidecarPath(full),
                                RecordingHeader::sidecarPath(path)));

        const CliResult r = runCli(QStringList {QStringLiteral("decode"), path} + options);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        // With neither header nor option there is no identity: one error, no_identity, printed
        // first.
        if (exitCode != 0) {
            QCOMPARE(r.ofEvent(QStringLiteral("error")).size(), 1);
            QCOMPARE(r.events.first().value(QStringLiteral("kind")).toString(),
                     QStringLiteral("no_identity"));
            return;
        }
        const QVector<QJsonObject> identified = r.ofEvent(QStringLiteral("identified"));
        QCOMPARE(identified.size(), 1);
        QCOMPARE(identified.first().value(QStringLiteral("family")).toInt(), sim->family());
        QCOMPARE(identified.first().value(QStringLiteral("mode")).toInt(), sim->mode());
        // The identity is complete even with the record cut away.
        QCOMPARE(identified.first().value(QStringLiteral("radar_id")).toInt(), int(sim->radarId()));
        // Every live sample is among the decoded ones, which start with the
        // recording rather than at the identification.
        const QVector<QJsonObject> liveSamples = live.ofEvent(QStringLiteral("sample"));
        // Only the distances are compared, since decode numbers and times samples from its own
        // start.
        QVector<QJsonValue> decoded;
        for (const QJsonObject &s : r.ofEvent(QStringLiteral("sample")))
            decoded << s.value(QStringLiteral("distances"));
        // decode starts at the recording's first frame, so it yields at least as many samples as
        // were live.
        QVERIFY(decoded.size() >= liveSamples.size());
        for (const QJsonObject &s : liveSamples)
            QVERIFY(decoded.contains(s.value(QStringLiteral("distances"))));
    }

    // When the header or the options name the radar, decode decodes from the
    // first recorded frame: its first sample comes with the recording's
    // first frames, and there are more samples than when the radar is only
    // learnt from the recorded attribute record (no header, no option), which
    // still starts at that record as before.
    void decodeFromFirstFrame_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<bool>("keepHeader");
        // model: decode gets --model with the simulator's model.
        QTest::addColumn<bool>("model"); // --model with the simulator's model
        QTest::newRow("CAN, the header names the radar") << true << true << false;
        QTest::newRow("serial, the header names the radar") << false << true << false;
        QTest::newRow("CAN, --model names it, no header") << true << false << true;
        QTest::newRow("serial, --model names it, no header") << false << false << true;
    }
    void decodeFromFirstFrame()
    {
        QFETCH(bool, can);
        QFETCH(bool, keepHeader);
        QFETCH(bool, model);
        SimOptions o;
        o.rateHz = 50;
        QVERIFY(startRadar(can, o));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.log"));
        const CliResult recorded
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("2"));
        QCOMPARE(recorded.exitCode, 0);
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.identified);
        // Frame times are taken from the header's start, in seconds, as decode's t is.
        const qint64 startUs = header.startUs;

        // The recording's first frame from the radar, and its attribute record.
        double firstFrameT = -1;
        double recordT = -1;
        for (const RecordingFormat::Event &e : readRecording(path)) {
            if (e.direction != RecordingFormat::Direction::Received)
                continue;
            const double t = double(e.timeUs - startUs) / 1e6;
            if (firstFrameT < 0)
                firstFrameT = t;
            // The attribute record is id 0x400 on CAN; on serial it is told apart by that marker
            // in its bytes.
            const bool record = can ? e.id == 0x400 : e.bytes.contains("UAV");
            if (record && recordT < 0)
                recordT = t;
        }
        // The record must come after the first frame, or there would be no difference to see.
        QVERIFY(firstFrameT >= 0 && recordT > firstFrameT);

        auto firstT = [](const CliResult &r) {
            const QVector<QJsonObject> samples = r.ofEvent(QStringLiteral("sample"));
            return samples.isEmpty() ? -1.0 : samples.first().value(QStringLiteral("t")).toDouble();
        };
        QStringList args {QStringLiteral("decode"), path};
        if (model)
            args << QStringLiteral("--model") << QLatin1String(can ? kCanModel : kSerialModel);
        // Without the header only --model names the radar.
        if (!keepHeader)
            QVERIFY(QFile::remove(RecordingHeader::sidecarPath(path)));
        const CliResult named = runCli(args);
        QCOMPARE(named.exitCode, 0);
        QCOMPARE(named.ofEvent(QStringLiteral("identified")).size(), 1);
        const QJsonObject identified = named.ofEvent(QStringLiteral("identified")).first();
        QCOMPARE(identified.value(QStringLiteral("family")).toInt(), sim->family());
        QCOMPARE(identified.value(QStringLiteral("mode")).toInt(), sim->mode());
        // The identification from the header equals the one recorded live, field for field.
        if (keepHeader) // the recording's own record: every field as the radar sent it
            QCOMPARE(identified, recorded.ofEvent(QStringLiteral("identified")).first());

        // Header removed now, so this run learns the radar only from the recorded record.
        if (keepHeader)
            QVERIFY(QFile::remove(RecordingHeader::sidecarPath(path)));
        const CliResult before = runCli({QStringLiteral("decode"), path});
        QCOMPARE(before.exitCode, 0);

        const int namedSamples = named.ofEvent(QStringLiteral("sample")).size();
        const int beforeSamples = before.ofEvent(QStringLiteral("sample")).size();
        const QByteArray figures
            = QStringLiteral("first frame %1 s, record %2 s; first sample %3 s (%4 samples), "
                             "as before %5 s (%6 samples)")
                  .arg(firstFrameT)
                  .arg(recordT)
                  .arg(firstT(named))
                  .arg(namedSamples)
                  .arg(firstT(before))
                  .arg(beforeSamples)
                  .toUtf8();
        qInfo("%s", figures.constData());
        // The radar answered late enough for the difference to show.
        QVERIFY2(recordT - firstFrameT > 0.15, figures.constData());
        QVERIFY2(std::abs(firstT(named) - firstFrameT) < 0.1, figures.constData());
        QVERIFY2(firstT(before) > recordT - 0.05, figures.constData());
        QVERIFY2(namedSamples > beforeSamples, figures.constData());
        // The samples after the identification are the same either way.
        const QVector<QJsonObject> a = before.ofEvent(QStringLiteral("sample"));
        const QVector<QJsonObject> b = named.ofEvent(QStringLiteral("sample"));
        // The extra samples the named run decoded before the record; from there on both runs must
        // agree.
        const int skip = b.size() - a.size();
        for (int i = 0; i < a.size(); ++i)
            QCOMPARE(b.at(i + skip).value(QStringLiteral("distances")),
                     a.at(i).value(QStringLiteral("distances")));
    }

    // A recording of ours converted by python-can into Vector ASC and BLF
    // logs decodes to the very samples of the recording itself.
    void decodeVectorLogs_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ASC") << "asc";
        QTest::newRow("BLF") << "blf";
    }
    void decodeVectorLogs()
    {
        QFETCH(QString, suffix);
        if (!PythonCan::installed())
            QSKIP("python3-can is not installed");
        SimOptions o;
        o.rateHz = 50;
        QVERIFY(startRadar(true, o));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.log"));
        const CliResult recorded
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("2"));
        QCOMPARE(recorded.exitCode, 0);
        // Both without a header: the radar is learnt from the recorded record.
        QVERIFY(QFile::remove(RecordingHeader::sidecarPath(path)));
        const QString log = dir.filePath(QStringLiteral("bus.") + suffix);
        QString error;
        // run returns a null value on failure, leaving the reason in error.
        QVERIFY2(!PythonCan::run(QLatin1String(PythonCan::writeLogScript()),
                                 {path, log, QStringLiteral("-1"), QStringLiteral("131072")},
                                 &error)
                      .isNull(),
                 qPrintable(error));

        const CliResult ours = runCli({QStringLiteral("decode"), path});
        const CliResult vector = runCli({QStringLiteral("decode"), log});
        QCOMPARE(ours.exitCode, 0);
        QVERIFY2(vector.exitCode == 0, qPrintable(vector.err));
        // The same radar; only the file named as the device differs.
        auto withoutDevice = [](QVector<QJsonObject> events) {
            for (QJsonObject &e : events)
                e.remove(QStringLiteral("device"));
            return events;
        };
        QCOMPARE(withoutDevice(vector.ofEvent(QStringLiteral("identified"))),
                 withoutDevice(ours.ofEvent(QStringLiteral("identified"))));
        const QVector<QJsonObject> a = withoutDevice(ours.ofEvent(QStringLiteral("sample")));
        const QVector<QJsonObject> b = withoutDevice(vector.ofEvent(QStringLiteral("sample")));
        // About 2 s at 50 frames/s gives 100; 50 leaves room for the link's start.
        QVERIFY(a.size() >= 50);
        QCOMPARE(b.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            QJsonObject x = a.at(i);
            QJsonObject y = b.at(i);
            // take removes the times as it reads them, so the remaining fields compare exactly
            // after a 1 ms tolerance on time.
            QVERIFY(std::abs(x.take(QStringLiteral("t")).toDouble()
                             - y.take(QStringLiteral("t")).toDouble())
                    < 0.001);
            QCOMPARE(y, x);
        }
    }

    // A damaged log ends decode and timing with exit 3 and the place of the
    // damage; timing prints no figures for a log it could not read whole.
    void damagedVectorLogsFail_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("where");
        // where is the place of the damage the message must give.
        QTest::newRow("decode, ASC cut short") << "decode"
                                               << "asc"
                                               << "ends after line 6";
        QTest::newRow("decode, BLF cut short") << "decode"
                                               << "blf"
                                               << "byte offset 144";
        QTest::newRow("timing, ASC cut short") << "timing"
                                               << "asc"
                                               << "ends after line 6";
        QTest::newRow("timing, BLF cut short") << "timing"
                                               << "blf"
                                               << "byte offset 144";
    }
    void damagedVectorLogsFail()
    {
        QFETCH(QString, command);
        QFETCH(QString, suffix);
        QFETCH(QString, where);
        if (!PythonCan::installed())
            QSKIP("python3-can is not installed");
        QTemporaryDir dir;
        QByteArray frames;
        // 200 frames 20 ms apart, id 123 standard, three data bytes: a counter byte, then 01 02;
        // i=10 gives "0a0102".
        for (int i = 0; i < 200; ++i)
            frames += QByteArray::number(1765650000.0 + i * 0.02, 'f', 6) + " 123 std data rx 1 "
                + QByteArray::number(i % 256, 16).rightJustified(2, '0') + "0102\n";
        const QString source = dir.filePath(QStringLiteral("frames.txt"));
        QVERIFY(writeBytes(source, frames));
        const QString log = dir.filePath(QStringLiteral("cut.") + suffix);
        QString error;
        QVERIFY2(!PythonCan::run(QLatin1String(PythonCan::writeLogScript()),
                                 {source, log, QStringLiteral("6"), QStringLiteral("131072")},
                                 &error)
                      .isNull(),
                 qPrintable(error));
        QByteArray bytes = fileBytes(log);
        if (suffix == QLatin1String("asc"))
            bytes.truncate(bytes.indexOf("\n", bytes.indexOf("Start of measurement")) + 6);
        else
            bytes.truncate(bytes.size() - 100);
        QVERIFY(writeBytes(log, bytes));

        QStringList args {command, log};
        if (command == QLatin1String("decode"))
            args << QStringLiteral("--model") << QLatin1String(kCanModel);
        const CliResult r = runCli(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        // timing printed no figures for the log it could not read whole.
        QCOMPARE(r.ofEvent(QStringLiteral("timing")).size(), 0);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("recording"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(log) && message.contains(where), qPrintable(message));
    }

    // timing against the simulated radar live: its output stream at the
    // rate it sends (the bus's own identifier, or the serial frame header),
    // the gaps its period, and the arrival stamps the adapter layer's.
    void timingLive_data()
    {
        QTest::addColumn<bool>("can");
        // The vendor rows reach the bus through the fake library and its own clock.
        QTest::addColumn<bool>("vendor"); // the fake vendor library, stamping on its own clock
        QTest::addColumn<int>("rateHz");
        QTest::newRow("virtual CAN bus, 50 frames/s") << true << false << 50;
        QTest::newRow("virtual CAN bus, 200 frames/s") << true << false << 200;
        QTest::newRow("vendor adapter library, 50 frames/s") << true << true << 50;
        QTest::newRow("serial pseudo-terminal, 50 frames/s") << false << false << 50;
    }
    void timingLive()
    {
        QFETCH(bool, can);
        QFETCH(bool, vendor);
        QFETCH(int, rateHz);
        SimOptions o;
        o.rateHz = rateHz;
        QVERIFY(startRadar(can, o));
        constexpr double kSeconds = 4;
        std::unique_ptr<ScopedEnvironment> vendorAdapter;
        QStringList args = linkArgs();
        if (vendor) {
            // The environment forces the vendor plugin onto channel 0, and the link options are
            // cleared so that the environment picks the adapter.
            vendorAdapter
                = std::make_unique<ScopedEnvironment>(QVector<QPair<const char *, QByteArray>> {
                    {"ORVANE_CAN_PLUGIN", "controlcan"},
                    {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
                    {"ORVANE_FAKECAN_INTERFACES", virtualCanInterface(port, 0).toUtf8()}});
            args.clear();
        }
        CliRun paced;
        paced.paced = true;
        const CliResult r = runCli(args << QStringLiteral("timing") << QStringLiteral("--seconds")
                                        << QString::number(kSeconds),
                                   paced);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QVector<QJsonObject> streams = r.ofEvent(QStringLiteral("timing"));
        QVERIFY2(!streams.isEmpty(), qPrintable(r.err));
        // The stream with the most frames is the radar's output.
        QJsonObject output;
        // output starts empty with 0 frames, so the first stream with any frames replaces it.
        for (const QJsonObject &s : streams) {
            if (s.value(QStringLiteral("frames")).toInt()
                > output.value(QStringLiteral("frames")).toInt())
                output = s;
        }
        const QByteArray text = QJsonDocument(output).toJson(QJsonDocument::Compact);
        qInfo("%s", text.constData());
        if (can) {
            // The identifier the simulator logged for most of what it sent.
            QHash<quint32, int> sent;
            for (const Frame &f : simFrames(*sim, QStringLiteral("tx")))
                ++sent[f.id];
            quint32 busiest = 0;
            // busiest starts at 0, whose count is 0 unless id 0 was sent; on a tie the first id
            // met in the hash is kept.
            for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
                if (it.value() > sent.value(busiest))
                    busiest = it.key();
            }
            // The stream id is printed as 0x and upper-case hex, padded to three digits: 0x70
            // gives "0x070", while 0x18FF0001 stays eight digits.
            QCOMPARE(
                output.value(QStringLiteral("id")).toString(),
                QStringLiteral("0x")
                    + QString::number(busiest, 16).toUpper().rightJustified(3, QLatin1Char('0')));
        } else {
            QVERIFY2(!output.value(QStringLiteral("header")).toString().isEmpty(),
                     text.constData());
        }
        const double rate = output.value(QStringLiteral("rate_hz")).toDouble();
        const double p50 = output.value(QStringLiteral("gap_p50_ms")).toDouble();
        const int frames = output.value(QStringLiteral("frames")).toInt();
        // 50 frames/s gives a 20 ms period; the rate must lie within 10 % and the median gap
        // within 25 %, i.e. 15 to 25 ms.
        const double period = 1000.0 / rateHz;
        QVERIFY2(std::abs(rate - rateHz) < 0.1 * rateHz, text.constData());
        QVERIFY2(std::abs(p50 - period) < 0.25 * period, text.constData());
        // Every frame of the watched time (the link opens within it).
        QVERIFY2(frames > 0.6 * kSeconds * rateHz && frames <= kSeconds * rateHz + 2,
                 text.constData());
        // The percentiles are ordered: median ≤ 99th ≤ maximum.
        QVERIFY(output.value(QStringLiteral("gap_p99_ms")).toDouble() >= p50);
        QVERIFY(output.value(QStringLiteral("gap_max_ms")).toDouble()
                >= output.value(QStringLiteral("gap_p99_ms")).toDouble());
    }

    // timing of recordings with gaps made by hand, exact to the microsecond:
    // the same frames as a candump log, an ASC and a BLF log, and serial reads.
    void timingFromRecording_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("candump log") << "candump";
        QTest::newRow("Vector ASC") << "asc";
        QTest::newRow("Vector BLF") << "blf";
        QTest::newRow("serial recording") << "serial";
    }
    void timingFromRecording()
    {
        QFETCH(QString, form);
        QTemporaryDir dir;
        // The start time in microseconds, so the rows' milliseconds add to it exactly.
        const qint64 t0 = 1765650000LL * 1000000;
        // 0x123: gaps 10 ms but one of 40; 0x18FF0001: 20 ms but one of 220;
        // a frame the tool sent (0x123 at 15 ms) is not the bus's timing.
        struct Row
        {
            int ms;
            quint32 id;
            bool extended;
            bool sent;
        };
        // 0x123 received at 0, 10, 20, 30, 40, 50, 60, 100 and 110 ms: 9 frames, gaps of 10 with
        // one of 40, rate 8/0.110 s = 72.727. 0x18FF0001 at 5, 25, 45, 65, 85 and 305: 6 frames,
        // 5/0.300 s = 16.667.
        const std::vector<Row> rows = {
            {0, 0x123, false, false},      {5, 0x18FF0001, true, false},
            {10, 0x123, false, false},     {15, 0x123, false, true},
            {20, 0x123, false, false},     {25, 0x18FF0001, true, false},
            {30, 0x123, false, false},     {40, 0x123, false, false},
            {45, 0x18FF0001, true, false}, {50, 0x123, false, false},
            {60, 0x123, false, false},     {65, 0x18FF0001, true, false},
            {85, 0x18FF0001, true, false}, {100, 0x123, false, false},
            {110, 0x123, false, false},    {305, 0x18FF0001, true, false},
        };
        QString path;
        if (form == QLatin1String("candump")) {
            path = dir.filePath(QStringLiteral("gaps.log"));
            QByteArray text;
            // Two data bytes per line; the direction marks the one sent frame.
            for (const Row &r : rows)
                RecordingFormat::appendCanLine(text, t0 + r.ms * 1000, "can0", r.id, r.extended,
                                               false, reinterpret_cast<const quint8 *>("\x01\x02"),
                                               2,
                                               r.sent ? RecordingFormat::Direction::Sent
                                                      : RecordingFormat::Direction::Received);
            QVERIFY(writeBytes(path, text));
        } else if (form == QLatin1String("serial")) {
            // S2 frames (FE FC, 11 bytes; one carries FE FC in its data) at
            // 0, 20, 40 and 100 ms, one whose header is cut between the reads
            // at 120 and 121 ms (it counts at 121), and a reply packet.
            const QByteArray frame = QByteArray::fromHex("FEFC0102030405060708AA");
            // Its data holds FE FC again, which must not count as a second frame.
            const QByteArray inner = QByteArray::fromHex("FEFC01FEFC0405060708AA");
            // A packet with its own header, counted as a stream of one.
            const QByteArray reply = QByteArray::fromHex("55550100820802004142CCAAAA");
            QByteArray text;
            auto read = [&](int ms, const QByteArray &bytes) {
                RecordingFormat::appendSerialLine(text, t0 + ms * 1000,
                                                  RecordingFormat::Direction::Received, bytes);
            };
            read(0, frame);
            read(20, inner);
            // A frame the tool sent, which must not count in the radar's timing.
            RecordingFormat::appendSerialLine(text, t0 + 30000, RecordingFormat::Direction::Sent,
                                              frame);
            read(40, frame);
            read(50, reply);
            // One frame plus the first byte of the next; the rest arrives at 121 ms, so that frame
            // counts at 121, when its header completes.
            read(100, frame + frame.left(1));
            read(121, frame.mid(1));
            path = dir.filePath(QStringLiteral("serial.log"));
            QVERIFY(writeBytes(path, text));
        } else {
            if (!PythonCan::installed())
                QSKIP("python3-can is not installed");
            QByteArray frames;
            // The same rows as python-can's text input, for the script to write as ASC or BLF.
            for (const Row &r : rows)
                frames += QByteArray::number(double(t0 + r.ms * 1000) / 1e6, 'f', 6) + ' '
                    + QByteArray::number(r.id, 16) + (r.extended ? " ext" : " std") + " data "
                    + (r.sent ? "tx" : "rx") + " 1 0102\n";
            const QString source = dir.filePath(QStringLiteral("frames.txt"));
            QVERIFY(writeBytes(source, frames));
            path = dir.filePath(QStringLiteral("gaps.") + form);
            QString error;
            QVERIFY2(!PythonCan::run(QLatin1String(PythonCan::writeLogScript()),
                                     {source, path, QStringLiteral("-1"), QStringLiteral("131072")},
                                     &error)
                          .isNull(),
                     qPrintable(error));
        }

        const CliResult r = runCli({QStringLiteral("timing"), path});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QStringList lines;
        for (const QJsonObject &e : r.ofEvent(QStringLiteral("timing")))
            lines << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
        QStringList expected;
        if (form == QLatin1String("serial")) {
            // The reply packet; then FE FC: gaps 20, 20, 60, and 21 to the
            // frame whose header was cut.
            expected
                << R"({"event":"timing","frames":1,"gap_max_ms":0,"gap_p50_ms":0,"gap_p99_ms":0,"header":"55 55","long_gaps":0,"rate_hz":0})"
                << R"({"event":"timing","frames":5,"gap_max_ms":60,"gap_p50_ms":20,"gap_p99_ms":60,"header":"FE FC","long_gaps":1,"rate_hz":33.058})";
        } else {
            expected
                << R"({"event":"timing","frames":9,"gap_max_ms":40,"gap_p50_ms":10,"gap_p99_ms":40,"id":"0x123","long_gaps":1,"rate_hz":72.727})"
                << R"({"event":"timing","frames":6,"gap_max_ms":220,"gap_p50_ms":20,"gap_p99_ms":220,"id":"0x18FF0001","long_gaps":1,"rate_hz":16.667})";
        }
        // The exact JSON text: QJsonObject keeps its keys sorted, so the compact form is stable.
        QCOMPARE(lines, expected);
    }

    // A Vector log with several channels: timing (as decode) reads the
    // channel of its first frame, or the one --channel names, beyond the two
    // an adapter has, and says what it left out.
    void vectorLogChannels_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("id"); // the one stream read; empty: none
        QTest::addColumn<QString>("said");
        // Seven frames in all: channel 1 has two, so 5 are left out; channel 2 has three (4 left
        // out); channel 7 has two (5 left out).
        QTest::newRow("default: the first frame's channel")
            << QStringList() << "0x100"
            << "Channel 1 of the log was read; 5 frames";
        QTest::newRow("--channel 2") << QStringList {"--channel", "2"} << "0x200"
                                     << "Channel 2 of the log was read; 4 frames";
        QTest::newRow("--channel 7, past an adapter's two")
            << QStringList {"--channel", "7"} << "0x700"
            << "Channel 7 of the log was read; 5 frames";
    }
    void vectorLogChannels()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, id);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("three.asc"));
        QVERIFY(writeBytes(path,
                           "date Sun Dec 13 07:00:00.000 PM 2026\n"
                           "base hex  timestamps absolute\n"
                           "Begin Triggerblock Sun Dec 13 07:00:00.000 PM 2026\n"
                           "   0.001000 1  100 Rx d 1 01\n"
                           "   0.002000 2  200 Rx d 1 02\n"
                           "   0.003000 7  700 Rx d 1 03\n"
                           "   0.004000 2  200 Rx d 1 04\n"
                           "   0.005000 7  700 Rx d 1 05\n"
                           "   0.011000 1  100 Rx d 1 06\n"
                           "   0.012000 2  200 Rx d 1 07\n"
                           "End TriggerBlock\n"));
        // timing of the ASC log below, with the row's options.
        const CliResult r = runCli(QStringList {QStringLiteral("timing"), path} + options);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> streams = r.ofEvent(QStringLiteral("timing"));
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams.first().value(QStringLiteral("id")).toString(), id);
        // The count of frames left out is said on standard error.
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
    }

    // On a terminal timing prints a table instead of JSON lines, with the
    // same figures.
    void timingTableOnTerminal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gaps.log"));
        QByteArray text;
        const qint64 t0 = 1765650000LL * 1000000;
        // The same 0x123 gaps as above: 9 frames, 72.727 Hz, median 10, maximum 40, one long gap.
        for (const int ms : {0, 10, 20, 30, 40, 50, 60, 100, 110})
            RecordingFormat::appendCanLine(text, t0 + ms * 1000, "can0", 0x123, false, false,
                                           reinterpret_cast<const quint8 *>("\x01"), 1,
                                           RecordingFormat::Direction::Received);
        QVERIFY(writeBytes(path, text));
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        QProcess process;
        // Standard output goes to the pty's slave, so the program sees a terminal; the test reads
        // the master side.
        process.setStandardOutputFile(terminal.slavePath());
        process.start(QStringLiteral(ORVANE_CLI_PATH), {QStringLiteral("timing"), path});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QByteArray shown;
        // Waits until two lines have come through the pty after the process has ended.
        QTRY_VERIFY((shown += terminal.readAvailable()).count('\n') >= 2);
        const QList<QByteArray> lines = shown.split('\n');
        // simplified collapses the table's padding to single spaces.
        QCOMPARE(lines.at(0).simplified(),
                 QByteArray("ID / header frames rate Hz p50 ms p99 ms max ms long gaps"));
        QCOMPARE(lines.at(1).simplified(), QByteArray("0x123 9 72.727 10.000 40.000 40.000 1"));
        // No JSON at all, not even alongside the table.
        QVERIFY(!shown.contains('{'));
    }

    // Interrupted with SIGINT or SIGTERM, record ends as when its time is
    // up: exit 0, the summary printed, the header complete.
    void recordEndsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void recordEndsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        QVERIFY(startRadar(false));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("serial.log"));
        QProcess process;
        // Started directly rather than through runCli, so that it can be signalled mid-run.
        process.start(QStringLiteral(ORVANE_CLI_PATH),
                      linkArgs() << QStringLiteral("record") << path);
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        // Waits until the identification is printed, or until the process has stopped on its own.
        QVERIFY(QTest::qWaitFor(
            [&]() {
                out += process.readAllStandardOutput();
                return out.contains("\"identified\"") || process.state() == QProcess::NotRunning;
            },
            30000));
        // The signal goes straight to the process id, as a shell would send it.
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(QTest::qWaitFor([&]() { return process.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        out += process.readAllStandardOutput();
        QVERIFY2(out.contains("\"event\":\"recorded\""), out.constData());
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.stopUs > 0);
        QVERIFY(header.identified);
        // The header's counts account for every line of the recording.
        QCOMPARE(quint64(lineCount(path)), header.received + header.sent);
        QVERIFY(header.received > 0);
    }

    // A recording that cannot be written ends the command with exit 3 and
    // the reason; the disk filling up mid-way is told the same way.
    void recordFailuresAreReported_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "missing"
                                        << "No such file or directory";
        QTest::newRow("disk full") << "full"
                                   << "No space left on device";
        QTest::newRow("file size limit reached") << "limit"
                                                 << "File too large";
    }
    void recordFailuresAreReported()
    {
        QFETCH(QString, where);
        QFETCH(QString, reason);
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        // The default row's path lies in folders that do not exist.
        QString path = dir.filePath(QStringLiteral("no/such/folder/bus.log"));
        qint64 limit = -1;
        if (where == QLatin1String("full")) {
            path = dir.filePath(QStringLiteral("full.log"));
            // makeFullDevice needs root; without it the row is skipped.
            if (!makeFullDevice(path))
                QSKIP("creating a device node takes root; the file size limit row stands in");
        } else if (where == QLatin1String("limit")) {
            path = dir.filePath(QStringLiteral("limit.log"));
            limit = 4096; // the header fits, the traffic soon does not
        }
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("30") << QStringLiteral("--force"),
                     60000, {}, limit);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("record_failed"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // A failed recording prints no summary.
        QVERIFY(r.ofEvent(QStringLiteral("recorded")).isEmpty());
        if (where == QLatin1String("limit")) {
            // The header says why the recording ended.
            RecordingHeader header;
            QVERIFY(RecordingHeader::read(path, &header));
            // The header records why the recording stopped.
            QVERIFY2(header.error.contains(reason), qPrintable(header.error));
        }
    }

    // A header that cannot be replaced (the disk takes no more) leaves the
    // one before it, and the recording beside it, exactly as they were; the
    // command says which file and why.
    void headerWriteFailureKeepsTheLastGood()
    {
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.log"));
        const QString sidecar = RecordingHeader::sidecarPath(path);
        const CliResult first
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("1"));
        QCOMPARE(first.exitCode, 0);
        const QByteArray goodHeader = fileBytes(sidecar);
        const QByteArray goodRecording = fileBytes(path);
        // The header is over 200 bytes, so the 100-byte limit below cannot hold its replacement.
        QVERIFY(goodHeader.size() > 200 && !goodRecording.isEmpty());

        // A 100-byte file size limit: the new header cannot be written in full.
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("1") << QStringLiteral("--force"),
                     60000, {}, 100);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("record_failed"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(sidecar) && message.contains(QLatin1String("File too large")),
                 qPrintable(message));
        // Both files are byte for byte what the first run left.
        QCOMPARE(fileBytes(sidecar), goodHeader);
        QCOMPARE(fileBytes(path), goodRecording);
        // No temporary file is left beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({QStringLiteral("kept.log"), QStringLiteral("kept.log.json")}));
    }

    // record never writes through a symbolic link it did not make: neither
    // the recording nor its header, with or without --force; the link's
    // target stays as it was.
    void recordRefusesSymbolicLinks_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<bool>("force");
        QTest::newRow("recording is a link") << "recording" << false;
        QTest::newRow("recording is a link, --force") << "recording" << true;
        QTest::newRow("header is a link, --force") << "header" << true;
    }
    void recordRefusesSymbolicLinks()
    {
        QFETCH(QString, linked);
        QFETCH(bool, force);
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("linked.log"));
        const QString target = dir.filePath(QStringLiteral("mine.txt"));
        const QByteArray mine = "mine, not a recording\n";
        QVERIFY(writeBytes(target, mine));
        // link is the name that becomes the symbolic link: the recording, or its header.
        const QString link
            = linked == QLatin1String("recording") ? path : RecordingHeader::sidecarPath(path);
        // QFile::link makes `link` point at target.
        QVERIFY(QFile::link(target, link));
        QStringList args = linkArgs() << QStringLiteral("record") << path
                                      << QStringLiteral("--seconds") << QStringLiteral("1");
        if (force)
            args << QStringLiteral("--force");
        const CliResult r = runCli(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("record_failed"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(link) && message.contains(QLatin1String("symbolic link")),
                 qPrintable(message));
        QCOMPARE(fileBytes(target), mine);
        QVERIFY(QFileInfo(link).isSymLink());
        // When the header is the link, the recording is not created either: the refusal comes
        // before any write.
        if (linked == QLatin1String("header"))
            QVERIFY(!QFileInfo::exists(path));
    }

    // A recording (or its header) already there is not replaced without
    // --force: a usage error naming the file, nothing sent to the radar.
    void recordRefusesToReplace_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("command");
        QTest::newRow("record over a recording") << "recording"
                                                 << "record";
        QTest::newRow("record over a header") << "header"
                                              << "record";
        QTest::newRow("monitor --record over a recording") << "recording"
                                                           << "monitor";
    }
    void recordRefusesToReplace()
    {
        QFETCH(QString, existing);
        QFETCH(QString, command);
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("there.log"));
        const QString file
            = existing == QLatin1String("recording") ? path : RecordingHeader::sidecarPath(path);
        // Any content will do; only that it stays the same is checked.
        const QByteArray before = "(1700000000.000000) can0 123#01 R\n";
        QVERIFY(writeBytes(file, before));
        QStringList args = linkArgs() << command;
        if (command == QLatin1String("record"))
            args << path << QStringLiteral("--seconds") << QStringLiteral("2");
        else
            args << QStringLiteral("--count") << QStringLiteral("1") << QStringLiteral("--record")
                 << path;
        CliResult r = runCli(args);
        QVERIFY(r.finished);
        // A usage error: exit 2 and nothing on standard output.
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.lines.isEmpty());
        // Standard error names the file and says --force would replace it.
        QVERIFY2(r.err.contains(file) && r.err.contains(QLatin1String("--force")),
                 qPrintable(r.err));
        QCOMPARE(fileBytes(file), before);
        QTest::qWait(200); // anything sent would have arrived by now
        QCOMPARE(rxEntries(*sim), 0);

        // --force replaces it.
        r = runCli(args << QStringLiteral("--force"));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(fileBytes(file) != before);
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.identified);
    }

    // decode reads only regular files: a FIFO or a link to a device is
    // refused at once (exit 3, naming the file and what it is); a header
    // that is one, or too large, is left aside with a message and the
    // recording plays exactly as with a broken header.
    void decodeRefusesSpecialFiles_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("made");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("cause");
        QTest::newRow("FIFO recording") << "recording"
                                        << "fifo" << 3 << "is a FIFO";
        QTest::newRow("recording linked to /dev/zero") << "recording"
                                                       << "zero" << 3 << "is a character device";
        QTest::newRow("FIFO header") << "header"
                                     << "fifo" << 0 << "is a FIFO";
        QTest::newRow("header linked to /dev/zero") << "header"
                                                    << "zero" << 0 << "is a character device";
        QTest::newRow("header over 1 MiB") << "header"
                                           << "large" << 0 << "too large";
    }
    void decodeRefusesSpecialFiles()
    {
        QFETCH(QString, broken);
        QFETCH(QString, made);
        QFETCH(int, exitCode);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("played.log"));
        const QString sidecar = RecordingHeader::sidecarPath(path);
        QVector<QJsonObject> expected;
        if (broken == QLatin1String("header")) {
            SimOptions o;
            o.rateHz = 50;
            QVERIFY(startRadar(true, o));
            // A real session with its header, so there are samples to compare.
            const CliResult live
                = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--count")
                                    << QStringLiteral("10") << QStringLiteral("--record") << path);
            QCOMPARE(live.exitCode, 0);
            // What decode makes of it with a header that is not one.
            const QByteArray header = fileBytes(sidecar);
            // What decode makes of a header that is not one becomes the expected output.
            QVERIFY(writeBytes(sidecar, "{ not a header"));
            const CliResult plain = runCli({QStringLiteral("decode"), path});
            QCOMPARE(plain.exitCode, 0);
            QVERIFY(plain.ofEvent(QStringLiteral("sample")).size() >= 10);
            expected = plain.events;
            QVERIFY(QFile::remove(sidecar));
            if (made == QLatin1String("large"))
                // A header of ours, grown past the limit.
                QVERIFY(writeBytes(sidecar,
                                   header + QByteArray(RecordingHeader::kMaxSidecarBytes, ' ')));
        }
        const QString target = broken == QLatin1String("recording") ? path : sidecar;
        if (made == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        else if (made == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));

        const CliResult r = runCli({QStringLiteral("decode"), path}, 30000);
        QVERIFY2(r.finished, "decode did not end");
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(target) && r.err.contains(cause), qPrintable(r.err));
        if (broken == QLatin1String("recording")) {
            const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                     QStringLiteral("recording"));
            const QString message = errors.first().value(QStringLiteral("message")).toString();
            QVERIFY2(message.contains(target) && message.contains(cause), qPrintable(message));
            return;
        }
        // Every event is the same as with a header that is not one.
        QCOMPARE(r.events, expected);
    }

    // A value that cannot be right stops the program before the link opens.
    void usageErrorsSendNothing_data()
    {
        QTest::addColumn<bool>("can");
        // Each row's args follow the link options; can picks the link they go over.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("test angle not a number")
            << false << QStringList {"test", "--angle", "abc", "--distance", "6"};
        QTest::newRow("test without distance") << true << QStringList {"test", "--angle", "0"};
        QTest::newRow("sensitivity above 100")
            << false << QStringList {"config", "set", "--sensitivity", "101"};
        QTest::newRow("can id not hex") << true << QStringList {"config", "set", "--can-id", "12G"};
        QTest::newRow("can id above 29 bits")
            << true << QStringList {"config", "set", "--can-id", "0x20000000"};
        QTest::newRow("radar id on a serial link")
            << false << QStringList {"config", "set", "--radar-id", "2"};
        QTest::newRow("two settings at once")
            << true << QStringList {"config", "set", "--radar-id", "2", "--frame", "ext"};
        QTest::newRow("bit rate 250") << true << QStringList {"--bitrate", "250", "identify"};
        QTest::newRow("unknown command") << true << QStringList {"erase"};
        QTest::newRow("monitor option on identify") << false << QStringList {"identify", "--csv"};
        QTest::newRow("firmware file missing")
            << true << QStringList {"flash", "/nonexistent/orvane.bin"};
        QTest::newRow("record without a file") << true << QStringList {"record"};
        QTest::newRow("record for no time")
            << false << QStringList {"record", "/tmp/orvane-none.log", "--seconds", "0"};
        QTest::newRow("decode with both model and family")
            << true << QStringList {"decode",   "x.log", "--model", kCanModel,
                                    "--family", "2",     "--mode",  "25"};
        QTest::newRow("decode with a family but no mode")
            << true << QStringList {"decode", "x.log", "--family", "2"};
        QTest::newRow("decode with an unknown model")
            << true << QStringList {"decode", "x.log", "--model", "XYZ"};
        QTest::newRow("decode of a log's channel 0")
            << true << QStringList {"decode", "x.blf", "--channel", "0"};
        QTest::newRow("decode of two channels of a log at once")
            << true << QStringList {"decode", "x.blf", "--channel", "1", "--channel", "2"};
        QTest::newRow("timing for no time") << true << QStringList {"timing", "--seconds", "0"};
        QTest::newRow("timing of a recording for a time")
            << false << QStringList {"timing", "x.log", "--seconds", "3"};
        QTest::newRow("records since not a date")
            << false << QStringList {"records", "--since", "yesterday"};
        QTest::newRow("records with an unknown verdict")
            << false << QStringList {"records", "--verdict", "FAIL"};
        QTest::newRow("yield by the week") << false << QStringList {"yield", "--by", "week"};
    }
    void usageErrorsSendNothing()
    {
        QFETCH(bool, can);
        QFETCH(QStringList, args);
        QVERIFY(startRadar(can));
        // Link options first, then the bad command.
        const CliResult r = runCli(linkArgs() + args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.lines.isEmpty());
        QVERIFY(!r.err.trimmed().isEmpty());
        QTest::qWait(200); // anything sent would have arrived by now
        // Nothing reached the radar: the check stops the program before the link opens.
        QCOMPARE(rxEntries(*sim), 0);
    }

    // --baud takes the rates a serial port can be set to; any other is
    // refused with the list before the link opens.
    void baudRates_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("115200, the radars' rate") << "115200" << true;
        QTest::newRow("921600, the radars' fast rate") << "921600" << true;
        QTest::newRow("1250000, offered by the window too") << "1250000" << true;
        QTest::newRow("4000000, the highest termios rate") << "4000000" << true;
        QTest::newRow("12345, between the rates") << "12345" << false;
        QTest::newRow("115201, next to a rate") << "115201" << false;
        QTest::newRow("100000000, beyond every rate") << "100000000" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("-9600") << "-9600" << false;
        QTest::newRow("9600.5") << "9600.5" << false;
    }
    void baudRates()
    {
        QFETCH(QString, baud);
        QFETCH(bool, accepted);
        QVERIFY(startRadar(false));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("--baud") << baud << QStringLiteral("identify"));
        QVERIFY(r.finished);
        if (accepted) {
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.ofEvent(QStringLiteral("identified")).size(), 1);
            // An accepted rate is echoed on standard error.
            QVERIFY2(r.err.contains(QStringLiteral("(%1 baud)").arg(baud)), qPrintable(r.err));
            return;
        }
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.lines.isEmpty());
        // The refusal lists the termios rates, starting with 50, 75, 110.
        QVERIFY2(r.err.contains(QStringLiteral("--baud wants a rate the serial port can be set "
                                               "to (50, 75, 110, ")),
                 qPrintable(r.err));
        for (const char *rate : {"9600", "115200", "921600", "1250000", "4000000"})
            QVERIFY2(r.err.contains(QLatin1String(rate)), qPrintable(r.err));
        // It quotes the value given.
        QVERIFY2(r.err.contains(QStringLiteral("not '%1'").arg(baud)), qPrintable(r.err));
        QTest::qWait(200); // anything sent would have arrived by now
        QCOMPARE(rxEntries(*sim), 0);
    }

    void configSet_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QStringList>("setting");
        // -1 lets the simulator judge the value; any other number is the code the radar answers
        // with.
        QTest::addColumn<int>("radarResult"); // -1: the simulator checks the value
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("serial sensitivity taken")
            << false << QStringList {"--sensitivity", "30"} << -1 << 0 << 0;
        QTest::newRow("serial sensitivity refused by the radar")
            << false << QStringList {"--sensitivity", "30"} << 5 << 5 << 3;
        QTest::newRow("can radar id refused by the radar")
            << true << QStringList {"--radar-id", "2"} << 7 << 7 << 3;
        QTest::newRow("can frame type taken")
            << true << QStringList {"--frame", "ext"} << -1 << 0 << 0;
        QTest::newRow("serial baud taken")
            << false << QStringList {"--serial-baud", "921600"} << -1 << 0 << 0;
    }
    void configSet()
    {
        QFETCH(bool, can);
        QFETCH(QStringList, setting);
        QFETCH(int, radarResult);
        QFETCH(int, code);
        QFETCH(int, exitCode);
        SimOptions o;
        o.configResult = radarResult;
        QVERIFY(startRadar(can, o));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("config") << QStringLiteral("set") << setting);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        const QVector<QJsonObject> results = r.ofEvent(QStringLiteral("config_result"));
        QCOMPARE(results.size(), 1);
        // toInt(-1) makes a missing code read as -1, which no row expects.
        QCOMPARE(results.first().value(QStringLiteral("code")).toInt(-1), code);
        // The setting name is the option without its dashes, with - as _: "--radar-id" gives
        // "radar_id".
        QCOMPARE(results.first().value(QStringLiteral("setting")).toString(),
                 setting.first().mid(2).replace(QLatin1Char('-'), QLatin1Char('_')));
        if (code == 0 && setting.first() == QLatin1String("--sensitivity")) {
            sim->restart(); // settings take effect when the radar restarts
            // The sensitivity row sets 30.
            QCOMPARE(sim->sensitivity(), 30);
        }
    }

    void configGet_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    void configGet()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.serialNumber = QStringLiteral("SN-GET-9");
        o.sensitivity = 42;
        o.hwVersion = QByteArray::fromHex("02010009");
        QVERIFY(startRadar(can, o));
        const CliResult r = runCli(linkArgs() << QStringLiteral("config") << QStringLiteral("get"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> c = r.ofEvent(QStringLiteral("config"));
        QCOMPARE(c.size(), 1);
        QCOMPARE(c.first().value(QStringLiteral("hw")).toString(), QStringLiteral("2.1.0.9"));
        QCOMPARE(c.first().value(QStringLiteral("sensitivity")).toInt(), 42);
        // The radar id the simulator reports.
        QCOMPARE(c.first().value(QStringLiteral("radar_id")).toInt(), int(sim->radarId()));
        QVERIFY(c.first().value(QStringLiteral("sn")).toString().contains(QLatin1String("SN-GET-9"))
                || can); // CAN carries the SN in its own binary form
        QVERIFY(!c.first().value(QStringLiteral("sw")).toString().isEmpty());
    }

    void flash_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("completes");
        QTest::newRow("serial through noise, split and broken replies") << false << "noise" << true;
        QTest::newRow("can") << true << "" << true;
        QTest::newRow("can with replies later than the step period") << true << "delay" << true;
        QTest::newRow("serial radar refuses every packet") << false << "write-error" << false;
        QTest::newRow("can radar rejects the image") << true << "result" << false;
        QTest::newRow("can flash cannot be erased") << true << "erase" << false;
    }
    void flash()
    {
        QFETCH(bool, can);
        QFETCH(QString, fault);
        QFETCH(bool, completes);
        QTemporaryDir dir;
        QByteArray image(5000, '\0');
        // (i·7+3) & 0xFF: 3, 10, 17 … with period 256, so a chunk written at the wrong place
        // shows.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 7 + 3) & 0xFF);
        const QString imagePath = dir.filePath(QStringLiteral("radar.bin"));
        {
            QFile f(imagePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(image), qint64(image.size()));
        }
        SimOptions o;
        o.firmwareOut = dir.filePath(QStringLiteral("received.bin"));
        if (fault == QLatin1String("noise")) {
            // Noise bytes, split replies and every seventh reply corrupted, and still the update
            // must complete.
            o.noiseBytes = 3;
            o.splitReplies = true;
            o.corruptEvery = 7;
        } else if (fault == QLatin1String("delay")) {
            // Longer than the stop step's period: the stop request goes out again.
            o.replyDelayMs = 2500;
        } else if (fault == QLatin1String("write-error")) {
            // The row's write-error and the three below stop the update.
            o.firmwareWriteError = 3;
        } else if (fault == QLatin1String("result")) {
            o.firmwareResult = 0x88;
        } else if (fault == QLatin1String("erase")) {
            o.eraseFails = true;
        }
        QVERIFY(startRadar(can, o));
        const CliResult r = runCli(linkArgs() << QStringLiteral("flash") << imagePath, 120000);
        QVERIFY(r.finished);
        if (completes) {
            QCOMPARE(r.exitCode, 0);
            const QVector<QJsonObject> done = r.ofEvent(QStringLiteral("flashed"));
            QCOMPARE(done.size(), 1);
            QCOMPARE(done.first().value(QStringLiteral("bytes")).toInt(), image.size());
            if (can)
                QCOMPARE(done.first().value(QStringLiteral("frames")).toInt(), 625);
            else
                QCOMPARE(done.first().value(QStringLiteral("packets")).toInt(), 27);
            // The simulator's image may be longer than what was sent, so only its start is
            // compared.
            QCOMPARE(sim->firmwareImage().left(image.size()), image);
        } else {
            QCOMPARE(r.exitCode, 3);
            QVERIFY(r.ofEvent(QStringLiteral("flashed")).isEmpty());
            const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                     QStringLiteral("flash_failed"));
            QVERIFY(!errors.first().value(QStringLiteral("message")).toString().isEmpty());
            // The message given in the event is also said on standard error.
            QVERIFY(r.err.contains(errors.first().value(QStringLiteral("message")).toString()));
            // The link is given back: nothing more reaches the radar.
            const int rx = rxEntries(*sim);
            // Nothing more arrives during 300 ms after the CLI has ended.
            QTest::qWait(300);
            QCOMPARE(rxEntries(*sim), rx);
        }
    }

    // The vendor adapter stops receiving 2,000 frames into the data: flash ends
    // at once on the link's own words, not after streaming the rest of the image.
    void flashEndsWhenTheAdapterFails()
    {
        QTemporaryDir dir;
        const QString imagePath = dir.filePath(QStringLiteral("large.bin"));
        // 200000 bytes, i.e. 25000 frames of 8 bytes.
        constexpr int kImageBytes = 25000 * 8; // 25 s of data frames
        {
            QFile f(imagePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(kImageBytes, '\x5A')), qint64(kImageBytes));
        }
        QVERIFY(startRadar(true));
        // The fake adapter's receive fails after 2000 frames.
        const ScopedEnvironment failingAdapter(
            {{"ORVANE_CAN_PLUGIN", "controlcan"},
             {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
             {"ORVANE_FAKECAN_INTERFACES", virtualCanInterface(port, 0).toUtf8()},
             {"ORVANE_FAKECAN_FAIL", "receive"},
             {"ORVANE_FAKECAN_FAIL_AFTER", "2000"}});
        const CliResult r = runCli({QStringLiteral("flash"), imagePath}, 120000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        QVERIFY(r.ofEvent(QStringLiteral("flashed")).isEmpty());
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("link_failed"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        // The message begins with the link's own words and gives the library call that failed.
        QVERIFY2(
            message.startsWith(QStringLiteral("The link failed during the update: CAN channel 1 ("))
                && message.contains(QStringLiteral("VCI_Receive failed")),
            qPrintable(message));
        // The radar got less than a quarter of the image: 50000 bytes, so the update stopped well
        // before its end.
        QVERIFY2(sim->firmwareImage().size() < kImageBytes / 4,
                 QByteArray::number(sim->firmwareImage().size()).constData());
    }
};

// The tests need no GUI, so a QCoreApplication runs them.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
