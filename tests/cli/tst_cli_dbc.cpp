// orvane-cli dbc as a user checks it: the DBC the built program writes is read
// by canmatrix (python3-canmatrix, a CAN database library that shares nothing
// with this tool), which decodes frames made by the simulated radar's encoders;
// its values must be those `orvane-cli decode` prints for the same frames, and
// those the encoders put in.
#include "clirun.h"
#include "modecatalogue.h"
#include "recordingformat.h"
#include "simencoders.h"
#include "simidentity.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

using ModeCatalogue::Layout;

// Outcome of one child process; the defaults stand when it never finished.
struct Run
{
    // Stays -1 after a timeout or a crash, so neither can pass for a real exit status such as 0 or
    // 2.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Starts the program, waits up to 120 seconds, and returns its exit code and both output streams.
// On a timeout it kills the child and returns a Run that still holds exit code -1 and empty
// output, so every caller's exit-code check fails instead of hanging. Standard output stays as raw
// bytes so that DBC text can be compared byte for byte. Standard error is read as UTF-8 because it
// is only searched for reasons and shown in failure messages.
Run run(const QString &program, const QStringList &args)
{
    Run result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits again after the kill so that the child has ended before the QProcess object is
        // destroyed.
        process.waitForFinished();
        return result;
    }
    // A crash is turned into -1 rather than kept as whatever exitCode() holds for an abnormal
    // exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Runs the orvane-cli binary whose path ORVANE_CLI_PATH names at build time.
Run cli(const QStringList &args)
{
    return run(QStringLiteral(ORVANE_CLI_PATH), args);
}

// Keeps only lines that parse as JSON objects; blank pieces, DBC text and any other output are
// dropped silently. For example, "{\"event\":\"dbc\"}\nVERSION\n" gives one object, so callers'
// counts cover only JSON lines.
QVector<QJsonObject> jsonLines(const QByteArray &out)
{
    QVector<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            lines << doc.object();
    }
    return lines;
}

// True only when /usr/bin/python3 runs and imports canmatrix.formats with exit status 0; a missing
// interpreter also gives -1 through run().
bool canmatrixInstalled()
{
    return run(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import canmatrix.formats")})
               .exitCode
        == 0;
}

// What a row expects.
enum class Expected { Describable, MultiFrame, TwoForms, Serial, NoSuchMode };

// Serial tables are checked first, so they are refused as serial whatever their layout. Otherwise
// DroneCan is refused as multi-frame and O2 as two forms, and any other layout, Layout::None
// included, counts as describable.
Expected expectedFor(ModeCatalogue::Table table, Layout layout)
{
    if (table == ModeCatalogue::Table::AltimeterSerial
        || table == ModeCatalogue::Table::ObstacleSerial)
        return Expected::Serial;
    if (layout == Layout::DroneCan)
        return Expected::MultiFrame;
    if (layout == Layout::O2)
        return Expected::TwoForms;
    return Expected::Describable;
}

// One frame as the encoders made it, with the values it carries.
struct Sent
{
    // Every frame the encoders built for this one item, in sending order; the reader later yields
    // one line per frame, consumed in this order.
    QVector<SimEncode::CanFrame> frames;
    // Filled by encodeCanSample with the values the frames actually carry, after clamping, so
    // comparisons use what was sent rather than what was asked for.
    SimEncode::Sample sample; // distance layouts
    // Filled by encodeObjects with the objects as encoded; it may differ in size or value from the
    // input list.
    QVector<SimEncode::Object> objects; // point cloud and tracking
    // Written into the header frame; it is checked against both canmatrix's FrameNumber and
    // decode's "n".
    quint16 frameNumber = 0;
};

// Values across each layout's range, its ends and signs included (the
// encoders clamp them to what the layout carries, and say what that is).
QVector<Sent> encode(const ModeCatalogue::CanMode &row, quint8 radarId, quint32 id, bool extended)
{
    // Point cloud and tracking take whole object lists per frame; every other layout takes one
    // distance sample per item.
    QVector<Sent> sent;
    if (row.layout == Layout::PointCloud || row.layout == Layout::Tracking) {
        // Four object lists: one with a single object, one with coordinates of both signs at and
        // past the ends, an empty one, and one with mixed values. The empty list checks that a
        // header announcing zero targets still gives decode a "targets" item.
        const QVector<QVector<SimEncode::Object>> frames = {
            {{1.5, 2.5, 0, 0}},
            {{-51.2, -102.4, -1.5, 0}, {51.1, 102.3, 0, 2.5}, {-0.1, 0.1, 0.3, -0.4}},
            {},
            {{7.7, -33.3, 0, 0}, {-12.3, 45.6, 12.5, -3.1}},
        };
        for (int i = 0; i < frames.size(); ++i) {
            Sent one;
            // Frame numbers run 100, 101, 102, 103, one per object list.
            one.frameNumber = quint16(100 + i);
            one.frames = SimEncode::encodeObjects(row.layout, radarId, extended, one.frameNumber,
                                                  frames.at(i), &one.objects);
            sent << one;
        }
        return sent;
    }
    const double angles[] = {0, -45.5, 12.34, -300, 300, 180.2, -0.01, 650};
    const double distances[] = {0.01, 12.34, 655.34, 3.3, 0, 100.05, 42, 327.67};
    // Eight samples, one per angle; the distances table has the same length, which the modulo
    // below relies on.
    constexpr int kValues = int(std::size(angles));
    for (int k = 0; k < kValues; ++k) {
        SimEncode::Sample in;
        in.angle = angles[k];
        for (int i = 0; i < 5; ++i)
            in.distances[i] = distances[(k + i) % kValues];
        SimEncode::CanLayoutContext context;
        context.layout = row.layout;
        context.id = id;
        context.extended = extended;
        context.sideByte = row.sideByte;
        // Each sample gets its own index k in the context the encoder receives.
        context.frameIndex = k;
        Sent one;
        one.frames = SimEncode::encodeCanSample(context, in, &one.sample);
        sent << one;
    }
    return sent;
}

// Writes every frame of every item, in order, as received lines on can0, each timestamp 1000 later
// than the one before. An empty list gives an empty file. It returns false if open, the full write
// or flush fails.
bool writeLog(const QString &path, const QVector<Sent> &sent)
{
    QByteArray text;
    qint64 us = 1700000000000000;
    for (const Sent &one : sent) {
        for (const SimEncode::CanFrame &frame : one.frames) {
            RecordingFormat::appendCanLine(text, us, "can0", frame.id, frame.extended, false,
                                           reinterpret_cast<const quint8 *>(frame.data.constData()),
                                           frame.data.size(), RecordingFormat::Direction::Received);
            us += 1000;
        }
    }
    QFile file(path);
    // A short write counts as failure, as does a failed open or flush.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

// Half a step of the signal's factor: a raw value one off is caught, the
// printed rounding is not.
bool near(double a, double b, double factor)
{
    // Allows half the signal's factor plus 1e-9 for floating error. With factor 0.01 the tolerance
    // is 0.005: 12.345 against 12.34 passes, while a raw value one off (12.35) fails.
    return std::abs(a - b) <= factor / 2 + 1e-9;
}

} // namespace

// Each slot runs orvane-cli and the canmatrix reader script as separate processes and checks their
// outputs against each other and against the simulated radar's encoders.
class tst_CliDbc : public QObject
{
    Q_OBJECT

private slots:
    // The filter rule turns off virtualcan's info messages. A missing canmatrix fails the whole
    // run here rather than in each test.
    void initTestCase()
    {
        // Every program joining the virtual bus is news to its hub.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
        QVERIFY2(canmatrixInstalled(),
                 "python3-canmatrix is not installed (scripts/install-deps.sh installs it)");
    }

    // Every family and each of its modes: the DBC of a describable one reads
    // the encoders' frames to the values decode prints; the others are
    // refused with the reason, nothing on standard output.
    void everyMode_data()
    {
        // Family, mode and the Expected value are stored as plain ints; Expected is cast back in
        // everyMode.
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        // Every pair some identification text reaches, as the simulated
        // radar's own tables work them out.
        for (const SimIdentity::ModelRow &radar : SimIdentity::allModels()) {
            // Each model row's family picks the table; the mode is then looked up in that table's
            // CAN modes and serial modes.
            const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(radar.family);
            const ModeCatalogue::CanMode *can = ModeCatalogue::findCanMode(table, radar.mode);
            const ModeCatalogue::SerialMode *serial
                = ModeCatalogue::findSerialMode(table, radar.mode);
            // A CAN mode's layout takes precedence over a serial one; with neither, the layout is
            // None.
            const Layout layout = can ? can->layout : serial ? serial->layout : Layout::None;
            QTest::addRow("family %d mode %d", radar.family, radar.mode)
                << radar.family << radar.mode << int(expectedFor(table, layout));
        }
        // Two rows that no model row reaches; the CLI must refuse both as having no such mode.
        QTest::newRow("family 5 has no modes") << 5 << 25 << int(Expected::NoSuchMode);
        QTest::newRow("family 2 has no mode 24") << 2 << 24 << int(Expected::NoSuchMode);
    }

    // For a refused mode: exit 2, nothing on standard output, no file, and the reason on standard
    // error. For a describable mode: writes the DBC, checks the "dbc" event, encodes sample frames
    // into a log, reads them with canmatrix through the DBC, and compares those values with
    // decode's output and with what was sent.
    void everyMode()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dbcPath = dir.filePath(QStringLiteral("radar.dbc"));
        const QStringList which = {QStringLiteral("--family"), QString::number(family),
                                   QStringLiteral("--mode"), QString::number(mode)};

        // --out makes the DBC go to the file, leaving standard output for the single "dbc" event
        // line.
        const Run written = cli(QStringList {QStringLiteral("dbc")} + which
                                + QStringList {QStringLiteral("--out"), dbcPath});
        if (Expected(expected) != Expected::Describable) {
            QCOMPARE(written.exitCode, 2);
            QVERIFY2(written.out.isEmpty(), written.out.constData());
            // A refused mode must not leave even an empty file behind.
            QVERIFY(!QFile::exists(dbcPath));
            const char *reason = "";
            switch (Expected(expected)) {
            case Expected::MultiFrame:
                reason = "multi-frame transfer";
                break;
            case Expected::TwoForms:
                reason = "2 forms on one identifier, told apart only by their length (4 or 2 "
                         "bytes)";
                break;
            case Expected::Serial:
                reason = "serial link";
                break;
            case Expected::NoSuchMode:
                // Only a fragment of the refusal text for a missing mode is checked.
                reason = "has mode";
                break;
            case Expected::Describable:
                break;
            }
            QVERIFY2(written.err.contains(QLatin1String(reason)), qPrintable(written.err));
            return;
        }

        QVERIFY2(written.exitCode == 0, qPrintable(written.err));
        const QVector<QJsonObject> events = jsonLines(written.out);
        // Exactly one JSON object may appear on standard output when --out is given.
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.first();
        QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("dbc"));
        QCOMPARE(event.value(QStringLiteral("file")).toString(), dbcPath);
        QCOMPARE(event.value(QStringLiteral("family")).toInt(), family);
        QCOMPARE(event.value(QStringLiteral("mode")).toInt(), mode);
        // "bytes" must equal the file's size on disk.
        QCOMPARE(event.value(QStringLiteral("bytes")).toInt(), int(QFileInfo(dbcPath).size()));
        // The radar ID comes from the CLI's own event, so the identifier below follows whatever ID
        // the DBC was written for when none was given.
        const quint8 radarId = quint8(event.value(QStringLiteral("radar_id")).toInt());

        // The same DBC on standard output.
        const Run printed = cli(QStringList {QStringLiteral("dbc")} + which);
        QCOMPARE(printed.exitCode, 0);
        QFile file(dbcPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(printed.out, file.readAll());

        // Frames in this mode, as the simulated radar sends them.
        const ModeCatalogue::CanMode *row
            = ModeCatalogue::findCanMode(ModeCatalogue::tableForFamily(family), mode);
        QVERIFY(row);
        // The identifier the encoders use is worked out from the catalogue row and the same radar
        // ID, so the log's frames should match the DBC's messages.
        const quint32 id = ModeCatalogue::outputIdentifier(*row, radarId);
        const bool extended = row->frame == ModeCatalogue::FrameRule::Extended;
        const QVector<Sent> sent = encode(*row, radarId, id, extended);
        const QString logPath = dir.filePath(QStringLiteral("radar.log"));
        QVERIFY(writeLog(logPath, sent));

        // canmatrix's reading: the messages, then one line per frame.
        const Run read = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(ORVANE_DBC_READER), dbcPath, logPath});
        QVERIFY2(read.exitCode == 0, qPrintable(read.err));
        const QVector<QJsonObject> reader = jsonLines(read.out);
        QVERIFY(!reader.isEmpty());
        const QJsonObject messages = reader.first().value(QStringLiteral("messages")).toObject();
        // canmatrix must find as many messages as the CLI reports writing.
        QCOMPARE(messages.size(), event.value(QStringLiteral("messages")).toInt());
        int signalCount = 0;
        // Factors are keyed by signal name only; a name shared by two messages keeps the factor of
        // the one listed last.
        QHash<QString, double> factors;
        for (const QJsonValue &message : messages) {
            const QJsonObject m = message.toObject();
            const QJsonObject signalFactors = m.value(QStringLiteral("signals")).toObject();
            signalCount += signalFactors.size();
            for (auto it = signalFactors.begin(); it != signalFactors.end(); ++it)
                factors.insert(it.key(), it.value().toDouble());
        }
        QCOMPARE(signalCount, event.value(QStringLiteral("signals")).toInt());

        // What decode prints for the same frames.
        QStringList decodeArgs = {QStringLiteral("decode"), logPath};
        decodeArgs += which;
        // Modes at 1000 kbit/s are decoded with --bitrate 1000; other modes pass no bitrate.
        if (row->baudKbps == 1000)
            decodeArgs += {QStringLiteral("--bitrate"), QStringLiteral("1000")};
        const Run decoded = cli(decodeArgs);
        QVERIFY2(decoded.exitCode == 0, qPrintable(decoded.err));
        QVector<QJsonObject> items;
        // Only "sample" and "targets" events are items; there must be exactly one per encoded
        // item, the empty point-cloud frame included.
        for (const QJsonObject &line : jsonLines(decoded.out)) {
            const QString name = line.value(QStringLiteral("event")).toString();
            if (name == QLatin1String("sample") || name == QLatin1String("targets"))
                items << line;
        }
        QCOMPARE(items.size(), sent.size());

        int frameLine = 1;
        for (int i = 0; i < sent.size(); ++i) {
            const Sent &one = sent.at(i);
            const QJsonObject &item = items.at(i);
            // The reader's values of this item's frames, by signal, in order.
            QVector<QJsonObject> frames;
            for (int f = 0; f < one.frames.size(); ++f, ++frameLine) {
                const QJsonObject frame = reader.value(frameLine);
                // A frame that canmatrix matched to no message is expected to have a null message;
                // the failure names the item and the identifier in hex.
                QVERIFY2(!frame.value(QStringLiteral("message")).isNull(),
                         qPrintable(QStringLiteral("item %1: no message for identifier %2")
                                        .arg(i)
                                        .arg(one.frames.at(f).id, 0, 16)));
                frames << frame.value(QStringLiteral("signals")).toObject();
            }
            const QString where = QStringLiteral("item %1").arg(i);
            if (row->layout == Layout::PointCloud || row->layout == Layout::Tracking) {
                // The first frame of a scatter item is the header; target p is frame p + 1.
                const QJsonObject header = frames.first();
                QCOMPARE(header.value(QStringLiteral("Count")).toInt(), one.objects.size());
                QCOMPARE(header.value(QStringLiteral("FrameNumber")).toInt(), int(one.frameNumber));
                QCOMPARE(item.value(QStringLiteral("announced")).toInt(), one.objects.size());
                QCOMPARE(item.value(QStringLiteral("n")).toInt(), int(one.frameNumber));
                const QJsonArray points = item.value(QStringLiteral("points")).toArray();
                QCOMPARE(points.size(), one.objects.size());
                for (int p = 0; p < points.size(); ++p) {
                    const QJsonObject target = frames.at(p + 1);
                    const QJsonObject point = points.at(p).toObject();
                    const SimEncode::Object &object = one.objects.at(p);
                    const double x = target.value(QStringLiteral("X")).toDouble();
                    const double y = target.value(QStringLiteral("Y")).toDouble();
                    // The tolerance is the DBC's own factor for X and Y. If a name were missing,
                    // QHash's operator[] would give 0, and only a 1e-9 difference would be
                    // allowed.
                    QVERIFY2(near(x, point.value(QStringLiteral("x")).toDouble(), factors["X"]),
                             qPrintable(where));
                    QVERIFY2(near(y, point.value(QStringLiteral("y")).toDouble(), factors["Y"]),
                             qPrintable(where));
                    QVERIFY2(near(x, object.x, factors["X"]) && near(y, object.y, factors["Y"]),
                             qPrintable(where));
                    const bool moving = target.value(QStringLiteral("Speed")).toDouble() != 0
                        || target.value(QStringLiteral("Speed1")).toDouble() != 0
                        || target.value(QStringLiteral("Speed2")).toDouble() != 0;
                    QCOMPARE(moving, point.value(QStringLiteral("moving")).toBool());
                    QCOMPARE(moving, object.moving());
                }
                continue;
            }
            // Merges the signals of all of an item's frames into one object; a name repeated in a
            // later frame overwrites the earlier value.
            QJsonObject values;
            for (const QJsonObject &frame : qAsConst(frames))
                for (auto it = frame.begin(); it != frame.end(); ++it)
                    values.insert(it.key(), it.value());
            const QJsonArray shown = item.value(QStringLiteral("distances")).toArray();
            const double angle = item.value(QStringLiteral("angle")).toDouble();
            // Angle is compared only when the DBC carries one; otherwise decode must print an
            // angle of exactly 0.
            if (values.contains(QStringLiteral("Angle"))) {
                const double read = values.value(QStringLiteral("Angle")).toDouble();
                QVERIFY2(
                    near(read, angle, factors["Angle"]),
                    qPrintable(
                        QStringLiteral("%1: angle %2, decode %3").arg(where).arg(read).arg(angle)));
                QVERIFY2(near(read, one.sample.angle, factors["Angle"]),
                         qPrintable(QStringLiteral("%1: angle %2, sent %3")
                                        .arg(where)
                                        .arg(read)
                                        .arg(one.sample.angle)));
            } else {
                QCOMPARE(angle, 0.0);
            }
            int compared = 0;
            // Each Distance slot the DBC carries is checked against the value sent. It is checked
            // against decode's value only when decode printed that many distances.
            for (int slot = 0; slot < 5; ++slot) {
                const QString name = QStringLiteral("Distance%1").arg(slot + 1);
                if (!values.contains(name))
                    continue;
                const double read = values.value(name).toDouble();
                QVERIFY2(near(read, one.sample.distances[slot], factors[name]),
                         qPrintable(QStringLiteral("%1: %2 %3, sent %4")
                                        .arg(where, name)
                                        .arg(read)
                                        .arg(one.sample.distances[slot])));
                if (slot >= shown.size())
                    continue;
                QVERIFY2(near(read, shown.at(slot).toDouble(), factors[name]),
                         qPrintable(QStringLiteral("%1: %2 %3, decode %4")
                                        .arg(where, name)
                                        .arg(read)
                                        .arg(shown.at(slot).toDouble())));
                ++compared;
            }
            // At least one distance per item must also have matched decode, so an item with no
            // comparable slot fails.
            QVERIFY2(compared > 0, qPrintable(where));
        }
        // Every reader line after the listing must have been consumed by some item, with none left
        // over.
        QCOMPARE(frameLine, reader.size());
    }

    // A recording of the simulated radar made with orvane-cli record, as a
    // user would make one: the reader's values of the radar's frames are the
    // samples and targets decode prints, item for item (decode's items start
    // once the recording has identified the radar, so the last ones pair up).
    void recordedRadar_data()
    {
        // Each row is a family and mode the simulator can be started as, covering one plain
        // layout, CRC and extended identifiers at 1000 kbit/s, a side byte, five zone frames,
        // point cloud and tracking.
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::newRow("altimeter, any identifier (A1)") << 2 << 25;
        QTest::newRow("obstacle, CRC, extended, 1000 kbit/s (O4)") << 0 << 6;
        QTest::newRow("obstacle, 0x60B or radar ID, 13-bit fields (O6)") << 0 << 17;
        QTest::newRow("obstacle, checksum and side byte (O3)") << 0 << 4;
        QTest::newRow("inclined altimeter, five zone frames (A9)") << 2 << 92;
        QTest::newRow("point cloud") << 2 << 93;
        QTest::newRow("tracking") << 0 << 94;
    }

    // Runs the simulator on a virtual CAN interface and records two seconds of its traffic with
    // orvane-cli record. It then reads the log through the mode's DBC with canmatrix and decodes
    // it with no family or mode given. The last reader items are paired with decode's items, since
    // decode only starts printing after identifying the radar.
    void recordedRadar()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        const quint16 port = testCanPort(3);
        SimOptions options;
        options.model = SimIdentity::modelFor(family, mode);
        QVERIFY(!options.model.isEmpty());
        options.link = SimOptions::Link::Can;
        // The simulator and the recording CLI join the same virtual interface, which is derived
        // from the port.
        options.canInterface = virtualCanInterface(port, 0);
        // At 40 items a second, two seconds leave room for the ten or more decoded items required
        // below.
        options.rateHz = 40;
        auto radar = std::make_unique<Simulator>(options);
        QString error;
        QVERIFY2(radar->start(&error), qPrintable(error));

        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("radar.log"));
        const ModeCatalogue::CanMode *row
            = ModeCatalogue::findCanMode(ModeCatalogue::tableForFamily(family), mode);
        QVERIFY(row);
        QStringList link = {QStringLiteral("--can"), virtualCanInterface(port, 0),
                            QStringLiteral("--can-plugin"), QStringLiteral("virtualcan")};
        // The recording is made at 1000 kbit/s for modes that run at that rate.
        if (row->baudKbps == 1000)
            link += {QStringLiteral("--bitrate"), QStringLiteral("1000")};
        const CliResult recorded
            = runCli(link
                         + QStringList {QStringLiteral("record"), logPath,
                                        QStringLiteral("--seconds"), QStringLiteral("2")},
                     60000);
        QVERIFY2(recorded.exitCode == 0, qPrintable(recorded.err));
        // The simulator is destroyed here, once the recording it fed has ended.
        radar.reset();

        const QString dbcPath = dir.filePath(QStringLiteral("radar.dbc"));
        const Run written = cli({QStringLiteral("dbc"), QStringLiteral("--family"),
                                 QString::number(family), QStringLiteral("--mode"),
                                 QString::number(mode), QStringLiteral("--out"), dbcPath});
        QVERIFY2(written.exitCode == 0, qPrintable(written.err));
        const Run read = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(ORVANE_DBC_READER), dbcPath, logPath});
        QVERIFY2(read.exitCode == 0, qPrintable(read.err));
        const QVector<QJsonObject> reader = jsonLines(read.out);
        QVERIFY(!reader.isEmpty());
        // Same name-keyed factor table as in everyMode, built from the reader's first line.
        QHash<QString, double> factors;
        for (const QJsonValue &message :
             reader.first().value(QStringLiteral("messages")).toObject()) {
            const QJsonObject signalFactors
                = message.toObject().value(QStringLiteral("signals")).toObject();
            for (auto it = signalFactors.begin(); it != signalFactors.end(); ++it)
                factors.insert(it.key(), it.value().toDouble());
        }

        // The reader's items: a frame each, the five zones together, a
        // header and the targets after it.
        const bool scatter = row->layout == Layout::PointCloud || row->layout == Layout::Tracking;
        // One entry per reader item, each a list of signal objects: a single frame, the five
        // merged zones, or a header followed by its targets.
        QVector<QVector<QJsonObject>> items;
        QJsonObject zones;
        for (int i = 1; i < reader.size(); ++i) {
            const QString message = reader.at(i).value(QStringLiteral("message")).toString();
            // Lines whose message name is empty, such as frames the DBC has no message for, are
            // skipped.
            if (message.isEmpty())
                continue;
            const QJsonObject values = reader.at(i).value(QStringLiteral("signals")).toObject();
            if (scatter) {
                // A header opens a new item. Targets seen before the first header are dropped,
                // since the recording can begin partway through a frame's targets.
                if (message.endsWith(QLatin1String("Header")))
                    items.append({values});
                else if (!items.isEmpty())
                    items.last().append(values);
            } else if (row->layout == Layout::A9) {
                // Zones are never cleared, so once five signal names are known, every Zone5 frame
                // closes an item built from the latest value of each zone.
                for (auto it = values.begin(); it != values.end(); ++it)
                    zones.insert(it.key(), it.value());
                if (message == QLatin1String("Zone5") && zones.size() == 5)
                    items.append({zones});
            } else {
                items.append({values});
            }
        }

        // No --family or --mode is given, so decode identifies the radar from the recording
        // itself.
        const Run decoded = cli({QStringLiteral("decode"), logPath});
        QVERIFY2(decoded.exitCode == 0, qPrintable(decoded.err));
        QVector<QJsonObject> printed;
        for (const QJsonObject &line : jsonLines(decoded.out)) {
            const QString name = line.value(QStringLiteral("event")).toString();
            if (name == QLatin1String("sample") || name == QLatin1String("targets"))
                printed << line;
        }
        // At least ten items must be decoded for the pairing to mean something.
        QVERIFY2(printed.size() >= 10, qPrintable(decoded.err));
        QVERIFY(items.size() >= printed.size());
        // Reader items from before decode began are skipped. For example, with 80 reader items and
        // 75 printed items, skip is 5 and printed[0] pairs with items[5].
        const int skip = items.size() - printed.size();
        for (int i = 0; i < printed.size(); ++i) {
            const QVector<QJsonObject> &frames = items.at(skip + i);
            const QJsonObject &item = printed.at(i);
            const QString where = QStringLiteral("item %1 of %2").arg(i).arg(printed.size());
            if (scatter) {
                QCOMPARE(item.value(QStringLiteral("n")).toInt(),
                         frames.first().value(QStringLiteral("FrameNumber")).toInt());
                QCOMPARE(item.value(QStringLiteral("announced")).toInt(),
                         frames.first().value(QStringLiteral("Count")).toInt());
                const QJsonArray points = item.value(QStringLiteral("points")).toArray();
                // The header is not a target, so there is one fewer target than frames.
                QCOMPARE(points.size(), frames.size() - 1);
                for (int p = 0; p < points.size(); ++p) {
                    const QJsonObject point = points.at(p).toObject();
                    const QJsonObject &target = frames.at(p + 1);
                    QVERIFY2(near(target.value(QStringLiteral("X")).toDouble(),
                                  point.value(QStringLiteral("x")).toDouble(), factors["X"])
                                 && near(target.value(QStringLiteral("Y")).toDouble(),
                                         point.value(QStringLiteral("y")).toDouble(), factors["Y"]),
                             qPrintable(where));
                }
                continue;
            }
            const QJsonObject &values = frames.first();
            if (values.contains(QStringLiteral("Angle")))
                QVERIFY2(near(values.value(QStringLiteral("Angle")).toDouble(),
                              item.value(QStringLiteral("angle")).toDouble(), factors["Angle"]),
                         qPrintable(where));
            const QJsonArray shown = item.value(QStringLiteral("distances")).toArray();
            int compared = 0;
            // Unlike everyMode, only the slots decode printed are visited; there are no sent
            // values here to check the other slots against.
            for (int slot = 0; slot < shown.size(); ++slot) {
                const QString name = QStringLiteral("Distance%1").arg(slot + 1);
                if (!values.contains(name))
                    continue;
                const double value = values.value(name).toDouble();
                QVERIFY2(near(value, shown.at(slot).toDouble(), factors[name]),
                         qPrintable(QStringLiteral("%1: %2 %3, decode %4")
                                        .arg(where, name)
                                        .arg(value)
                                        .arg(shown.at(slot).toDouble())));
                ++compared;
            }
            QVERIFY2(compared > 0, qPrintable(where));
        }
    }

    // The identifiers follow the radar ID where the protocol says so; a mode
    // read from one radar ID only refuses another. Read back by canmatrix.
    void radarIds_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // On success, a sorted, space-separated list of name=hex identifier, with a trailing e for
        // extended frames. On refusal, text the error must contain.
        QTest::addColumn<QString>("messages"); // name=id, e for extended; or the reason
        // A radarId of -1 leaves --radar-id off, so the CLI's default ID applies.
        const auto row = [](const char *name, int family, int mode, int radarId, int code,
                            const char *messages) {
            QStringList args = {QStringLiteral("--family"), QString::number(family),
                                QStringLiteral("--mode"), QString::number(mode)};
            if (radarId >= 0)
                args += {QStringLiteral("--radar-id"), QString::number(radarId)};
            QTest::newRow(name) << args << code << QString::fromLatin1(messages);
        };
        row("point cloud, altimeter's radar ID 3 by default", 2, 93, -1, 0,
            "PointCloudHeader=63a PointCloudTarget=63b");
        row("point cloud, radar ID 5", 2, 93, 5, 0, "PointCloudHeader=65a PointCloudTarget=65b");
        row("tracking, radar ID 2", 0, 94, 2, 0, "TrackHeader=72a TrackTarget=72b");
        // 0x70C + 16 × 5 = 0x70C + 0x50 = 0x75C, the identifier the row expects.
        row("NL altimeter, radar ID 5 on 0x70C + 16 x 5", 2, 32, 5, 0, "Altitude=75c");
        row("new general altimeter, its radar ID 3", 2, 30, -1, 0, "Altitude=73c");
        row("new general altimeter refuses radar ID 4", 2, 30, 4, 2,
            "mode 30 is read from radar ID 3 only, not 4");
        row("V7 front obstacle, extended identifier", 0, 0, -1, 0, "Obstacle=eff11e");
        row("inclined altimeter, five zones", 2, 92, 7, 0,
            "Zone1=511 Zone2=512 Zone3=513 Zone4=514 Zone5=515");
    }

    // Writes the DBC for the given options and checks the exit code. A refusal must explain itself
    // on standard error and print nothing. Otherwise canmatrix reads the DBC with an empty log, so
    // its only line is the message listing.
    void radarIds()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, messages);
        QTemporaryDir dir;
        const QString dbcPath = dir.filePath(QStringLiteral("radar.dbc"));
        const Run written = cli(QStringList {QStringLiteral("dbc")} + args
                                + QStringList {QStringLiteral("--out"), dbcPath});
        QCOMPARE(written.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY2(written.err.contains(messages), qPrintable(written.err));
            QVERIFY(written.out.isEmpty());
            return;
        }
        const QString logPath = dir.filePath(QStringLiteral("empty.log"));
        QVERIFY(writeLog(logPath, {}));
        const Run read = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(ORVANE_DBC_READER), dbcPath, logPath});
        QVERIFY2(read.exitCode == 0, qPrintable(read.err));
        const QJsonObject listed
            = jsonLines(read.out).value(0).value(QStringLiteral("messages")).toObject();
        QStringList found;
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            const QJsonObject m = it.value().toObject();
            // The identifier is printed in lowercase hex without a prefix, for example 0x63A as
            // "63a", followed by e when extended.
            found << QStringLiteral("%1=%2%3")
                         .arg(it.key())
                         .arg(m.value(QStringLiteral("id")).toInt(), 0, 16)
                         .arg(m.value(QStringLiteral("extended")).toBool() ? "e" : "");
        }
        // Sorted so that the order of canmatrix's listing cannot affect the comparison with the
        // expected text.
        found.sort();
        QCOMPARE(found.join(QLatin1Char(' ')), messages);
    }

    // --out: the file is replaced whole or not at all, and only once it is on
    // disk does the "dbc" line say so.
    void outFile_data()
    {
        // A nested target whose folder does not exist checks that no folder is created.
        QTest::addColumn<QString>("target"); // relative to a scratch folder
        QTest::addColumn<QString>("setUp"); // "old": an older file there; "link": a link there
        QTest::addColumn<int>("exitCode");
        QTest::newRow("new file") << "radar.dbc"
                                  << "" << 0;
        QTest::newRow("older file replaced") << "radar.dbc"
                                             << "old" << 0;
        QTest::newRow("folder missing") << "missing/radar.dbc"
                                        << "" << 3;
        QTest::newRow("symbolic link not written through") << "radar.dbc"
                                                           << "link" << 3;
    }

    // Runs dbc --out against the prepared target, expecting exactly one JSON line either way: the
    // "dbc" event on success, or an error with kind dbc_write that names the path. On success the
    // file must equal the DBC printed to standard output. On failure a link must still be a link
    // and the file it points to must be unchanged, and a missing folder must stay missing.
    void outFile()
    {
        QFETCH(QString, target);
        QFETCH(QString, setUp);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString path = dir.filePath(target);
        // The file the symbolic link points to; its contents must survive a refused write.
        const QString other = dir.filePath(QStringLiteral("someone-else.txt"));
        const QByteArray old("old contents\n");
        if (setUp == QLatin1String("old")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        if (setUp == QLatin1String("link")) {
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
            file.close();
            // Makes path a symbolic link to other before the CLI runs.
            QVERIFY(QFile::link(other, path));
        }
        const Run written
            = cli({QStringLiteral("dbc"), QStringLiteral("--family"), QStringLiteral("2"),
                   QStringLiteral("--mode"), QStringLiteral("25"), QStringLiteral("--out"), path});
        QCOMPARE(written.exitCode, exitCode);
        const QVector<QJsonObject> events = jsonLines(written.out);
        QCOMPARE(events.size(), 1);
        // Reference DBC taken from standard output; it is also checked on failure, to show the
        // mode itself is describable.
        const Run printed
            = cli({QStringLiteral("dbc"), QStringLiteral("--family"), QStringLiteral("2"),
                   QStringLiteral("--mode"), QStringLiteral("25")});
        QCOMPARE(printed.exitCode, 0);
        // The DBC text begins with its VERSION keyword.
        QVERIFY(printed.out.startsWith("VERSION"));
        if (exitCode == 0) {
            QCOMPARE(events.first().value(QStringLiteral("event")).toString(),
                     QStringLiteral("dbc"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), printed.out);
        } else {
            QCOMPARE(events.first().value(QStringLiteral("kind")).toString(),
                     QStringLiteral("dbc_write"));
            QVERIFY2(events.first().value(QStringLiteral("message")).toString().contains(path),
                     qPrintable(written.err));
            if (setUp == QLatin1String("link")) {
                QVERIFY(QFileInfo(path).isSymLink());
                QFile file(other);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), old);
            } else {
                QVERIFY(!QFileInfo::exists(path));
            }
        }
        // No temporary file is left beside the target.
        const QStringList left = QDir(QFileInfo(path).absolutePath())
                                     .entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : left)
            QVERIFY2(!name.startsWith(QLatin1String("radar.dbc.")), qPrintable(name));
    }

    // Each row gives dbc arguments that must be rejected, with the reason expected on standard
    // error.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no radar named") << QStringList {} << "dbc wants --family F --mode M";
        QTest::newRow("family without mode")
            << QStringList {QStringLiteral("--family"), QStringLiteral("2")}
            << "--family and --mode go together";
        // --out is given an empty value rather than left without one.
        QTest::newRow("empty --out")
            << QStringList {QStringLiteral("--family"), QStringLiteral("2"),
                            QStringLiteral("--mode"),   QStringLiteral("25"),
                            QStringLiteral("--out"),    QString()}
            << "--out wants a file";
        // 256 is one past the largest radar ID the CLI accepts.
        QTest::newRow("radar ID out of range")
            << QStringList {QStringLiteral("--family"),   QStringLiteral("2"),
                            QStringLiteral("--mode"),     QStringLiteral("93"),
                            QStringLiteral("--radar-id"), QStringLiteral("256")}
            << "--radar-id wants 0 to 255";
    }

    // Every bad usage must exit with status 2 and write nothing to standard output.
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Run result = cli(QStringList {QStringLiteral("dbc")} + args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
    }
};

// Runs the tests under a QCoreApplication with no GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_CliDbc)
#include "tst_cli_dbc.moc"
