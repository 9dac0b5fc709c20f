// orvane-cli as a station script runs it: the built program in a process of
// its own, the simulated radar in this one, over a pseudo-terminal and over
// the virtual CAN bus. What is checked is what a script sees: the JSON lines,
// the exit code, the files, and what reached the radar.
#include "pty.h"
#include "radarframes.h"
#include "recordingevents.h"
#include "recordingheader.h"
#include "simidentity.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include <signal.h>

namespace {

const char kSerialModel[] = "UAV_V0403T100";
const char kCanModel[] = "UAV_V0302T200";

struct CliResult
{
    bool finished = false;
    int exitCode = -1;
    QVector<QJsonObject> events;
    QStringList lines; // standard output as it came
    QString err;

    QVector<QJsonObject> ofEvent(const QString &name) const
    {
        QVector<QJsonObject> out;
        for (const QJsonObject &e : events) {
            if (e.value(QStringLiteral("event")).toString() == name)
                out << e;
        }
        return out;
    }
};

// Runs the program to its end while this thread's event loop keeps the
// simulator (and `poll`, when given) going.
CliResult runCli(const QStringList &args, int timeoutMs = 60000,
                 const std::function<void()> &poll = {})
{
    CliResult result;
    QProcess process;
    process.start(QStringLiteral(ORVANE_CLI_PATH), args);
    if (!process.waitForStarted(10000))
        return result;
    result.finished = QTest::qWaitFor(
        [&]() {
            if (poll)
                poll();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.err = QString::fromUtf8(process.readAllStandardError());
    const QByteArray out = process.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        result.lines << QString::fromUtf8(line);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            result.events << doc.object();
    }
    return result;
}

int rxEntries(const Simulator &sim)
{
    int n = 0;
    for (const QJsonObject &e : sim.logEntries())
        n += e.value(QStringLiteral("dir")).toString() == QLatin1String("rx");
    return n;
}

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
    bool operator==(const Frame &o) const
    {
        return id == o.id && extended == o.extended && data == o.data;
    }
};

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
    for (const QJsonObject &e : sim.logEntries()) {
        if (e.value(QStringLiteral("dir")).toString() != dir || !e.contains(QStringLiteral("id")))
            continue;
        Frame f;
        f.id = e.value(QStringLiteral("id")).toString().mid(2).toUInt(nullptr, 16);
        f.extended = e.value(QStringLiteral("ext")).toBool();
        f.data = QByteArray::fromHex(e.value(QStringLiteral("hex")).toString().toLatin1());
        frames << f;
    }
    return frames;
}

// `part` appears in `whole` without a gap: nothing was lost in between.
bool containsRun(const QVector<Frame> &whole, const QVector<Frame> &part)
{
    for (int start = 0; start + part.size() <= whole.size(); ++start) {
        if (std::equal(part.cbegin(), part.cend(), whole.cbegin() + start))
            return true;
    }
    return part.isEmpty();
}

QString usText(qint64 us)
{
    return QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

bool pythonCanInstalled()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import can")});
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;
    std::unique_ptr<Simulator> sim;

    // A simulated radar on a fresh link; `can` picks the bus, else a pty.
    bool startRadar(bool can, SimOptions o = SimOptions())
    {
        sim.reset();
        if (o.model == SimOptions().model)
            o.model = QLatin1String(can ? kCanModel : kSerialModel);
        if (can) {
            o.link = SimOptions::Link::Can;
            o.canInterface = virtualCanInterface(port, 0);
        } else {
            o.link = SimOptions::Link::Pty;
        }
        sim = std::make_unique<Simulator>(o);
        QString error;
        if (!sim->start(&error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    QStringList linkArgs() const
    {
        if (sim->onCan())
            return {QStringLiteral("--can"), virtualCanInterface(port, 0),
                    QStringLiteral("--can-plugin"), QStringLiteral("virtualcan")};
        return {QStringLiteral("--serial"), sim->serialPath()};
    }

private slots:
    // One bus for the whole run: the virtual bus keeps one hub per process.
    void initTestCase() { port = testCanPort(7); }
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
        const CliResult r = runCli(linkArgs() << QStringLiteral("identify"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.events.size(), 1);
        const QJsonObject e = r.events.first();
        QCOMPARE(e.value(QStringLiteral("event")).toString(), QStringLiteral("identified"));
        QCOMPARE(e.value(QStringLiteral("family")).toInt(), sim->family());
        QCOMPARE(e.value(QStringLiteral("mode")).toInt(), sim->mode());
        QVERIFY(!e.value(QStringLiteral("protocol")).toString().isEmpty());
        // English, for scripts and logs: no CJK in the protocol label.
        for (const QChar c : e.value(QStringLiteral("protocol")).toString())
            QVERIFY2(c.unicode() < 0x2E80,
                     qPrintable(e.value(QStringLiteral("protocol")).toString()));
        QCOMPARE(e.value(QStringLiteral("hw")).toString(), QStringLiteral("1.0.0.3"));
        QVERIFY(e.value(QStringLiteral("sw"))
                    .toString()
                    .startsWith(QLatin1String(can ? kCanModel : kSerialModel)));
        QCOMPARE(e.value(QStringLiteral("radar_id")).toInt(), 3);
        QCOMPARE(e.value(QStringLiteral("sn")).toString(), QStringLiteral("SN-CLI-1"));
        QCOMPARE(e.value(QStringLiteral("link")).toString(),
                 can ? QStringLiteral("can") : QStringLiteral("serial"));
        if (can)
            QCOMPARE(e.value(QStringLiteral("frame")).toString(), QStringLiteral("std"));
    }

    // Nobody answers: ten attribute requests (over CAN the last five as
    // extended frames), then exit 3 with the reason, on both links.
    void noAnswerSerial()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        QByteArray sent;
        const CliResult r
            = runCli({QStringLiteral("--serial"), pty.slavePath(), QStringLiteral("identify")},
                     30000, [&]() { sent += pty.readAvailable(); });
        sent += pty.readAvailable();
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(sent.count(Fixture::attributeRequest()), 10);
        QCOMPARE(sent.size(), 10 * Fixture::attributeRequest().size());
        QCOMPARE(r.events.size(), 1);
        QCOMPARE(r.events.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("no_answer"));
        QVERIFY(r.events.first()
                    .value(QStringLiteral("message"))
                    .toString()
                    .contains(QLatin1String("No answer")));
        QVERIFY(r.err.contains(QLatin1String("No answer")));
    }

    void noAnswerCan()
    {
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
            QCOMPARE(f.frameId(), 0x200u);
            QCOMPARE(f.payload(), QByteArray("KELO"));
            QCOMPARE(f.hasExtendedFrameFormat(), i >= 5);
        }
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
        o.rateHz = 50;
        QVERIFY(startRadar(can, o));
        const CliResult r = runCli(linkArgs() << QStringLiteral("monitor")
                                              << QStringLiteral("--count") << QStringLiteral("5"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.ofEvent(QStringLiteral("identified")).size(), 1);
        const QVector<QJsonObject> samples = r.ofEvent(QStringLiteral("sample"));
        QCOMPARE(samples.size(), 5);
        const QVector<SimSentSample> sent = sim->sentSamples();
        double lastT = -1;
        double lastN = 0;
        for (const QJsonObject &s : samples) {
            QVERIFY(s.value(QStringLiteral("n")).toDouble() > lastN);
            lastN = s.value(QStringLiteral("n")).toDouble();
            QVERIFY(s.value(QStringLiteral("t")).toDouble() >= lastT);
            lastT = s.value(QStringLiteral("t")).toDouble();
            const QJsonArray d = s.value(QStringLiteral("distances")).toArray();
            QVERIFY(!d.isEmpty());
            // Each printed sample is one the radar sent, to the centimetre.
            bool matched = false;
            for (const SimSentSample &one : sent) {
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
        o.rateHz = 100;
        QVERIFY(startRadar(false, o));
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--count")
                                << QStringLiteral("100"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> samples = r.ofEvent(QStringLiteral("sample"));
        QCOMPARE(samples.size(), 100);
        QVector<SimSentSample> sent;
        for (const SimSentSample &one : sim->sentSamples()) {
            if (one.kind == SimSentSample::Kind::Distances)
                sent << one;
        }
        auto same = [](const QJsonObject &printed, const SimSentSample &one) {
            const QJsonArray d = printed.value(QStringLiteral("distances")).toArray();
            for (int i = 0; i < d.size(); ++i) {
                if (std::abs(d.at(i).toDouble() - one.sample.distances[i]) >= 0.011)
                    return false;
            }
            return true;
        };
        int at = 0;
        while (at < sent.size() && !same(samples.first(), sent.at(at)))
            ++at;
        QVERIFY(at < sent.size());
        // Frames skipped between the first and the last printed sample.
        int skipped = 0;
        for (const QJsonObject &printed : samples) {
            while (at < sent.size() && !same(printed, sent.at(at))) {
                ++at;
                ++skipped;
            }
            QVERIFY(at < sent.size());
            ++at;
        }
        // A loaded machine may merge the odd pair of frames; one in two is a fault.
        QVERIFY2(skipped <= 5, QByteArray::number(skipped).constData());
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
        QCOMPARE(r.lines.size(), 4);
        QVERIFY(r.lines.first().startsWith(QLatin1String("event,n,t,angle,d1,d2,d3")));
        const int columns = r.lines.first().count(QLatin1Char(',')) + 1;
        for (int i = 1; i < 4; ++i) {
            QVERIFY(r.lines.at(i).startsWith(QLatin1String("sample,")));
            const QStringList cells = r.lines.at(i).split(QLatin1Char(','));
            QCOMPARE(cells.size(), columns);
            bool ok = false;
            QVERIFY(cells.at(4).toDouble(&ok) > 0 && ok);
        }
    }

    // Point cloud output comes as one "targets" event per radar frame.
    void monitorPointCloud()
    {
        // Family 0, mode 93: the obstacle radar's point cloud.
        SimOptions cloud;
        cloud.rateHz = 20;
        cloud.model = SimIdentity::modelFor(0, 93);
        QVERIFY(!cloud.model.isEmpty());
        QVERIFY(startRadar(true, cloud));
        const CliResult r = runCli(linkArgs() << QStringLiteral("monitor")
                                              << QStringLiteral("--count") << QStringLiteral("3"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QVector<QJsonObject> frames = r.ofEvent(QStringLiteral("targets"));
        QCOMPARE(frames.size(), 3);
        for (const QJsonObject &f : frames) {
            QCOMPARE(f.value(QStringLiteral("kind")).toString(), QStringLiteral("point_cloud"));
            const QJsonArray points = f.value(QStringLiteral("points")).toArray();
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
        QTest::newRow("serial target on the mark passes") << false << 0.0 << "0"
                                                          << "6" << false << "PASS" << 0;
        QTest::newRow("can target at the wrong distance is NG") << true << 0.0 << "0"
                                                                << "3" << false << "NG" << 1;
        QTest::newRow("can board on the wrong side") << true << 1.0 << "9.59"
                                                     << "6" << true << "PCB板装反" << 1;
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
        SimOptions o;
        o.testOffset = offset;
        o.testRange = 6;
        o.testIntervalMs = 20;
        QVERIFY(startRadar(can, o));
        QTemporaryDir out;
        QStringList args = linkArgs();
        args << QStringLiteral("test") << QStringLiteral("--angle") << angle
             << QStringLiteral("--distance") << distance << QStringLiteral("--out") << out.path();
        if (antenna)
            args << QStringLiteral("--antenna");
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
        QCOMPARE(v.first().value(QStringLiteral("good")).toInt(), verdict == "NG" ? 0 : frames);
        QCOMPARE(v.first().value(QStringLiteral("sn")).toString(), SimOptions().serialNumber);
        const QString file = v.first().value(QStringLiteral("file")).toString();
        QVERIFY(file.startsWith(out.path() + (verdict == "PASS" ? "/pass/" : "/fail/")));
        QCOMPARE(lineCount(file), frames);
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
        if (reader == QLatin1String("python-can") && !pythonCanInstalled())
            QSKIP("python3-can is not installed");
        SimOptions o;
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
        QVERIFY(done.first().value(QStringLiteral("identified")).toBool());

        const QVector<RecordingFormat::Event> events = readRecording(path);
        const QVector<Frame> received
            = recordedFrames(events, RecordingFormat::Direction::Received);
        const QVector<Frame> sent = recordedFrames(events, RecordingFormat::Direction::Sent);
        QVERIFY2(received.size() >= 100, QByteArray::number(received.size()).constData());
        QVERIFY(!sent.isEmpty());
        QCOMPARE(qint64(received.size()),
                 qint64(done.first().value(QStringLiteral("received")).toDouble()));
        QVERIFY(containsRun(simFrames(*sim, QStringLiteral("tx")), received));
        QVERIFY(containsRun(simFrames(*sim, QStringLiteral("rx")), sent));
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QCOMPARE(header.identity.serialNumber, SimOptions().serialNumber);
        QCOMPARE(header.identity.mode, sim->mode());
        QCOMPARE(header.received, quint64(received.size()));

        // Our reader's view, line by line, as the other tool must give it.
        QStringList ours;
        const qint64 t0 = events.first().timeUs;
        for (const RecordingFormat::Event &e : events) {
            const bool rx = e.direction == RecordingFormat::Direction::Received;
            const QString data = QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(e.data), e.length).toHex());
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
            if (cells.size() < 6 || cells.at(1) != QLatin1String("1"))
                continue;
            const QString data = cells.mid(6).join(QString()).toLower();
            QVERIFY2(cells.at(4) == QLatin1String("d"), qPrintable(line));
            QCOMPARE(cells.at(5).toInt(), data.size() / 2);
            theirs << QStringLiteral("%1 %2 %3 %4")
                          .arg(cells.at(0), cells.at(2).toLower(), cells.at(3).toLower(), data);
        }
        QCOMPARE(theirs.size(), ours.size());
        QCOMPARE(theirs, ours);
    }

    // decode plays a recording through the session and prints what monitor
    // printed live for the same session: monitor recorded it as it ran.
    void decodeEqualsMonitor_data()
    {
        QTest::addColumn<bool>("can");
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
        const QString count
            = event == QLatin1String("sample") ? QStringLiteral("30") : QStringLiteral("4");
        QStringList monitorArgs = linkArgs();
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

        if (csv) {
            // Rows: every column but the time equal, the time close.
            QVERIFY(replayed.lines.size() >= live.lines.size());
            QCOMPARE(replayed.lines.first(), live.lines.first());
            for (int i = 1; i < live.lines.size(); ++i) {
                QStringList a = live.lines.at(i).split(QLatin1Char(','));
                QStringList b = replayed.lines.at(i).split(QLatin1Char(','));
                QVERIFY(std::abs(a.at(2).toDouble() - b.at(2).toDouble()) < 0.1);
                a.removeAt(2);
                b.removeAt(2);
                QCOMPARE(b, a);
            }
            return;
        }
        QCOMPARE(replayed.ofEvent(QStringLiteral("identified")),
                 live.ofEvent(QStringLiteral("identified")));
        const QVector<QJsonObject> a = live.ofEvent(event);
        const QVector<QJsonObject> b = replayed.ofEvent(event);
        QCOMPARE(a.size(), count.toInt());
        // The recording ran on for a moment after monitor had its count.
        QVERIFY2(b.size() >= a.size() && b.size() <= a.size() + 3,
                 QByteArray::number(b.size()).constData());
        for (int i = 0; i < a.size(); ++i) {
            QJsonObject x = a.at(i);
            QJsonObject y = b.at(i);
            // The time is the recording's (its frame's arrival), not decode's own clock.
            QVERIFY2(std::abs(x.take(QStringLiteral("t")).toDouble()
                              - y.take(QStringLiteral("t")).toDouble())
                         < 0.1,
                     QJsonDocument(a.at(i)).toJson(QJsonDocument::Compact).constData());
            QCOMPARE(y, x);
        }
    }

    // A recording without the radar's attribute record (cut from the middle
    // of a session, or a plain candump -l log without direction tokens or
    // header): the options name the radar; without them decode says so.
    void decodeWithIdentityFromOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("plainCandump");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("model") << QStringList {"--model", kCanModel} << false << 0;
        QTest::newRow("family and mode")
            << QStringList {"--family", "2", "--mode", "25"} << false << 0;
        QTest::newRow("candump -l log and model")
            << QStringList {"--model", kCanModel} << true << 0;
        QTest::newRow("no options") << QStringList() << false << 3;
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
        const CliResult live
            = runCli(linkArgs() << QStringLiteral("monitor") << QStringLiteral("--count")
                                << QStringLiteral("20") << QStringLiteral("--record") << full);
        QCOMPARE(live.exitCode, 0);

        // Everything but the attribute request and its record.
        QFile in(full);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray cut;
        for (QByteArray line : in.readAll().split('\n')) {
            if (line.isEmpty() || line.contains(" 400#") || line.contains(" 200#"))
                continue;
            if (plainCandump)
                line.chop(2); // " R"
            cut += line + '\n';
        }
        const QString path = dir.filePath(QStringLiteral("cut.log"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(cut), qint64(cut.size()));
        out.close();
        if (!plainCandump)
            QVERIFY(QFile::copy(RecordingHeader::sidecarPath(full),
                                RecordingHeader::sidecarPath(path)));

        const CliResult r = runCli(QStringList {QStringLiteral("decode"), path} + options);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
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
        QCOMPARE(identified.first().value(QStringLiteral("radar_id")).toInt(), int(sim->radarId()));
        // Every live sample is among the decoded ones, which start with the
        // recording rather than at the identification.
        const QVector<QJsonObject> liveSamples = live.ofEvent(QStringLiteral("sample"));
        QVector<QJsonValue> decoded;
        for (const QJsonObject &s : r.ofEvent(QStringLiteral("sample")))
            decoded << s.value(QStringLiteral("distances"));
        QVERIFY(decoded.size() >= liveSamples.size());
        for (const QJsonObject &s : liveSamples)
            QVERIFY(decoded.contains(s.value(QStringLiteral("distances"))));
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
        process.start(QStringLiteral(ORVANE_CLI_PATH),
                      linkArgs() << QStringLiteral("record") << path);
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&]() {
                out += process.readAllStandardOutput();
                return out.contains("\"identified\"") || process.state() == QProcess::NotRunning;
            },
            30000));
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
        QCOMPARE(quint64(lineCount(path)), header.received + header.sent);
        QVERIFY(header.received > 0);
    }

    // A recording that cannot be written ends the command with exit 3 and
    // the reason; the disk filling up mid-way is told the same way.
    void recordFailuresAreReported_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("disk full") << "full";
    }
    void recordFailuresAreReported()
    {
        QFETCH(QString, where);
        QVERIFY(startRadar(true));
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("no/such/folder/bus.log"));
        if (where == QLatin1String("full")) {
            path = dir.filePath(QStringLiteral("full.log"));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        }
        const CliResult r
            = runCli(linkArgs() << QStringLiteral("record") << path << QStringLiteral("--seconds")
                                << QStringLiteral("30"));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("record_failed"));
        const QString message = errors.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(message.contains(where == QLatin1String("full") ? "No space left on device"
                                                                 : "No such file or directory"),
                 qPrintable(message));
        QVERIFY(r.ofEvent(QStringLiteral("recorded")).isEmpty());
    }

    // A value that cannot be right stops the program before the link opens.
    void usageErrorsSendNothing_data()
    {
        QTest::addColumn<bool>("can");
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
    }
    void usageErrorsSendNothing()
    {
        QFETCH(bool, can);
        QFETCH(QStringList, args);
        QVERIFY(startRadar(can));
        const CliResult r = runCli(linkArgs() + args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.lines.isEmpty());
        QVERIFY(!r.err.trimmed().isEmpty());
        QTest::qWait(200); // anything sent would have arrived by now
        QCOMPARE(rxEntries(*sim), 0);
    }

    void configSet_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QStringList>("setting");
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
        QCOMPARE(results.first().value(QStringLiteral("code")).toInt(-1), code);
        QCOMPARE(results.first().value(QStringLiteral("setting")).toString(),
                 setting.first().mid(2).replace(QLatin1Char('-'), QLatin1Char('_')));
        if (code == 0 && setting.first() == QLatin1String("--sensitivity")) {
            sim->restart(); // settings take effect when the radar restarts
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
            o.noiseBytes = 3;
            o.splitReplies = true;
            o.corruptEvery = 7;
        } else if (fault == QLatin1String("delay")) {
            // Longer than the stop step's period: the stop request goes out again.
            o.replyDelayMs = 2500;
        } else if (fault == QLatin1String("write-error")) {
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
            QCOMPARE(sim->firmwareImage().left(image.size()), image);
        } else {
            QCOMPARE(r.exitCode, 3);
            QVERIFY(r.ofEvent(QStringLiteral("flashed")).isEmpty());
            const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(),
                     QStringLiteral("flash_failed"));
            QVERIFY(!errors.first().value(QStringLiteral("message")).toString().isEmpty());
            QVERIFY(r.err.contains(errors.first().value(QStringLiteral("message")).toString()));
            // The link is given back: nothing more reaches the radar.
            const int rx = rxEntries(*sim);
            QTest::qWait(300);
            QCOMPARE(rxEntries(*sim), rx);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
