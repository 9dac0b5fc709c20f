// orvane-cli test with several radars at once, as a station with two fixtures
// runs it: the built program in a process of its own, one simulated radar per
// link in this process, on pseudo-terminals and on the two channels of the
// fake vendor adapter. What is checked is what a script sees: each radar's
// verdict line with its device, the exit code, the result files and the
// station database's rows, and how often the adapter was opened and closed.
#include "clirun.h"
#include "pty.h"
#include "scopedenvironment.h"
#include "simradar.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Counts newline bytes, so a result file with one newline-terminated line per frame gives the
// frame count. An unreadable file gives -1, which never matches a "frames" value of zero or more,
// so a missing file fails the comparison instead of passing it.
int lineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
}

// Builds the device label the CLI uses for a serial link, e.g. "/dev/pts/5" becomes "/dev/pts/5
// (115200 baud)", so expected labels match the events' "device" values exactly.
QString serialDevice(const QString &path)
{
    return QStringLiteral("%1 (115200 baud)").arg(path);
}

// The keys of an event without "device".
QStringList keysBesideDevice(QJsonObject event)
{
    // The event is taken by value, so removing "device" leaves the caller's object untouched.
    // Sorting makes the result independent of key order; the expected key lists in the data rows
    // are written in sorted order to match.
    event.remove(QStringLiteral("device"));
    QStringList keys = event.keys();
    keys.sort();
    return keys;
}

// A radar's expected outcome: "PASS", "NG", or the kind of its error event.
struct Expected
{
    // The label this radar's events must carry in "device"; it also keys the lookups in
    // checkRadars.
    QString device;
    // Compared with the verdict's "sn" and required to appear in the result file's path.
    QString serialNumber;
    // Graded outcomes ("PASS"/"NG") expect a verdict event; any other string is compared with the
    // "kind" of the radar's error event.
    QString outcome;
};

} // namespace

// Drives the CLI as a separate process against simulated radars, on pseudo-terminals or on CAN
// interfaces derived from one test port, and checks its events, exit code, files and database
// rows.
class tst_CliMulti : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and shared by the CAN tests, which derive the virtual interface of
    // each channel from it.
    quint16 port = 0;

    // Takes the options by value so the caller's copy keeps its settings, then forces a short test
    // interval on every radar. The tests treat a null result as a failed start.
    static std::unique_ptr<Simulator> startRadar(SimOptions o)
    {
        o.testIntervalMs = 20;
        return startSimulator(o);
    }

    // Each radar's verdict (with its own result file and row) or error, each
    // naming its device; every event names one of the radars' devices; the
    // station database holds one row per verdict, numbered in turn.
    static void checkRadars(const CliResult &r, const QVector<Expected> &radars, const QString &out,
                            const QString &database)
    {
        // Every event must name a known radar; a stray event is printed in compact JSON in the
        // failure message.
        QSet<QString> devices;
        for (const Expected &radar : radars)
            devices << radar.device;
        for (const QJsonObject &e : r.events)
            QVERIFY2(devices.contains(e.value(QStringLiteral("device")).toString()),
                     QJsonDocument(e).toJson(QJsonDocument::Compact).constData());

        QSet<QString> files;
        QSet<QString> ids;
        for (const Expected &radar : radars) {
            // A graded radar must have a verdict event and an ungraded one must not; for the
            // ungraded case only the error kind is checked, and the file and database checks are
            // skipped.
            const bool graded
                = radar.outcome == QLatin1String("PASS") || radar.outcome == QLatin1String("NG");
            const QJsonObject verdict = r.about(QStringLiteral("verdict"), radar.device);
            QCOMPARE(verdict.isEmpty(), !graded);
            if (!graded) {
                const QJsonObject error = r.about(QStringLiteral("error"), radar.device);
                QCOMPARE(error.value(QStringLiteral("kind")).toString(), radar.outcome);
                continue;
            }
            QCOMPARE(verdict.value(QStringLiteral("verdict")).toString(), radar.outcome);
            QCOMPARE(verdict.value(QStringLiteral("sn")).toString(), radar.serialNumber);
            const QString file = verdict.value(QStringLiteral("file")).toString();
            // Passing results go under out/pass/ and NG results under out/fail/; e.g. an NG radar
            // with out "/tmp/x" needs a path beginning "/tmp/x/fail/".
            QVERIFY2(file.startsWith(out + (radar.outcome == "PASS" ? "/pass/" : "/fail/")),
                     qPrintable(file));
            QVERIFY(file.contains(radar.serialNumber));
            QCOMPARE(lineCount(file), verdict.value(QStringLiteral("frames")).toInt());
            files << file;
            QCOMPARE(verdict.value(QStringLiteral("records")).toString(), database);
            ids << verdict.value(QStringLiteral("record_id")).toString();
        }
        // Files and ids are sets, so a duplicate path or record id shrinks one below the verdict
        // count and fails; an empty record id is refused separately.
        const int verdicts = r.ofEvent(QStringLiteral("verdict")).size();
        QCOMPARE(files.size(), verdicts);
        QCOMPARE(ids.size(), verdicts);
        QVERIFY(!ids.contains(QString()));

        // A second CLI run reads the station database back through the "records" command; it must
        // list one "run" per verdict.
        const CliResult rows
            = runCli({QStringLiteral("--records"), database, QStringLiteral("records")});
        QCOMPARE(rows.exitCode, 0);
        const QVector<QJsonObject> runs = rows.ofEvent(QStringLiteral("run"));
        QCOMPARE(runs.size(), verdicts);
        QSet<QString> rowIds;
        QSet<int> seqs;
        for (const QJsonObject &run : runs) {
            rowIds << run.value(QStringLiteral("id")).toString();
            seqs << run.value(QStringLiteral("seq")).toInt();
            // Rows read from the database carry no device, because the records command opens no
            // radar link.
            QVERIFY(!run.contains(QStringLiteral("device"))); // records has no link
        }
        QCOMPARE(rowIds, ids);
        // Sequence numbers must be exactly 1 to the verdict count, e.g. {1, 2} after two verdicts
        // and {1} when one radar ended in an error.
        QSet<int> expectedSeqs;
        for (int seq = 1; seq <= verdicts; ++seq)
            expectedSeqs << seq;
        QCOMPARE(seqs, expectedSeqs);
    }

private slots:
    // Resolved once, before any test function runs, so every CAN row shares the same port.
    void initTestCase() { port = testCanPort(3); }

    void twoSerialRadars_data()
    {
        // A radar is tested for a target at 6 m, so 6.0 grades PASS and 3.0 grades NG in these
        // rows.
        QTest::addColumn<double>("rangeA"); // where radar A sees the target; tested at 6 m
        QTest::addColumn<QString>("snA");
        QTest::addColumn<bool>("missingA"); // A's device does not exist
        QTest::addColumn<double>("rangeB");
        QTest::addColumn<QString>("outcomeA");
        QTest::addColumn<QString>("outcomeB");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("both on the mark: two PASS, exit 0")
            << 6.0 << "SN-FIXTURE-A" << false << 6.0 << "PASS"
            << "PASS" << 0;
        QTest::newRow("one PASS one NG: exit of the NG")
            << 6.0 << "SN-FIXTURE-A" << false << 3.0 << "PASS"
            << "NG" << 1;
        // With A reporting "Null" as its serial number, A ends in a no_serial_number error while B
        // is still tested; the error sets the exit code to 3.
        QTest::newRow("one radar without serial number: the other is tested, exit 3")
            << 6.0 << "Null" << false << 6.0 << "no_serial_number"
            << "PASS" << 3;
        // Exit 3 here, beside B's NG, shows that a radar's error outranks another radar's NG,
        // which alone exits 1.
        QTest::newRow("one device missing: the other is tested, exit 3")
            << 6.0 << "SN-FIXTURE-A" << true << 3.0 << "link_open"
            << "NG" << 3;
    }
    void twoSerialRadars()
    {
        QFETCH(double, rangeA);
        QFETCH(QString, snA);
        QFETCH(bool, missingA);
        QFETCH(double, rangeB);
        QFETCH(QString, outcomeA);
        QFETCH(QString, outcomeB);
        QFETCH(int, exitCode);
        SimOptions a;
        a.link = SimOptions::Link::Pty;
        a.model = QStringLiteral("UAV_V0403T100");
        a.serialNumber = snA;
        a.testRange = rangeA;
        // B copies A's link and model, and differs only in serial number and target range.
        SimOptions b = a;
        b.serialNumber = QStringLiteral("SN-FIXTURE-B");
        b.testRange = rangeB;
        const std::unique_ptr<Simulator> simA = startRadar(a);
        const std::unique_ptr<Simulator> simB = startRadar(b);
        QVERIFY(simA && simB);
        // When A's device is missing, the CLI is given a path that does not exist; A's simulator
        // still runs but is never opened, and A's expected label is built from the bogus path.
        const QString portA
            = missingA ? QStringLiteral("/dev/orvane-no-such-port") : simA->serialPath();

        // Results and the database live in this temporary directory, so each data row starts with
        // no rows and no files.
        QTemporaryDir out;
        const QString database = out.filePath(QStringLiteral("station.sqlite"));
        const CliResult r
            = runCli({QStringLiteral("--serial"), portA, QStringLiteral("--serial"),
                      simB->serialPath(), QStringLiteral("test"), QStringLiteral("--angle"),
                      QStringLiteral("0"), QStringLiteral("--distance"), QStringLiteral("6"),
                      QStringLiteral("--out"), out.path(), QStringLiteral("--records"), database});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        checkRadars(r,
                    {{serialDevice(portA), snA, outcomeA},
                     {serialDevice(simB->serialPath()), b.serialNumber, outcomeB}},
                    out.path(), database);
        // A failed check inside checkRadars only returns from the helper, so the test must stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        // Messages say which radar they are about.
        QVERIFY2(r.err.contains(serialDevice(simB->serialPath()) + QStringLiteral(": Opened")),
                 qPrintable(r.err));
    }

    // The adapter's two channels, a radar on each: one vendor device, opened
    // once and closed once, after the last channel's verdict. With channel 1's
    // radar refused at once, channel 2 is still tested to its verdict.
    void bothChannelsOfTheVendorAdapter_data()
    {
        QTest::addColumn<QString>("snA");
        QTest::addColumn<QString>("outcomeA");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("both channels PASS") << "SN-CHANNEL-1"
                                            << "PASS" << 0;
        QTest::newRow("channel 1 ends first, channel 2 goes on") << "Null"
                                                                 << "no_serial_number" << 3;
    }
    void bothChannelsOfTheVendorAdapter()
    {
        QFETCH(QString, snA);
        QFETCH(QString, outcomeA);
        QFETCH(int, exitCode);
        SimOptions a;
        a.link = SimOptions::Link::Can;
        // Simulator interfaces 0 and 1 back the CLI's channels 1 and 2.
        a.canInterface = virtualCanInterface(port, 0);
        a.serialNumber = snA;
        SimOptions b = a;
        b.canInterface = virtualCanInterface(port, 1);
        b.serialNumber = QStringLiteral("SN-CHANNEL-2");
        const std::unique_ptr<Simulator> simA = startRadar(a);
        const std::unique_ptr<Simulator> simB = startRadar(b);
        QVERIFY(simA && simB);

        QTemporaryDir out;
        const QString database = out.filePath(QStringLiteral("station.sqlite"));
        const QString calls = out.filePath(QStringLiteral("calls.log"));
        // Selects the controlcan plugin for the CLI, points it at the fake library, maps its
        // channels to the two virtual interfaces in order, and names the call log read at the end.
        const ScopedEnvironment vendorAdapter(
            {{"ORVANE_CAN_PLUGIN", "controlcan"},
             {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
             {"ORVANE_FAKECAN_INTERFACES",
              (virtualCanInterface(port, 0) + QLatin1Char(',') + virtualCanInterface(port, 1))
                  .toUtf8()},
             {"ORVANE_FAKECAN_CALL_LOG", calls.toUtf8()}});
        const CliResult r
            = runCli({QStringLiteral("--channel"), QStringLiteral("1"), QStringLiteral("--channel"),
                      QStringLiteral("2"), QStringLiteral("test"), QStringLiteral("--angle"),
                      QStringLiteral("0"), QStringLiteral("--distance"), QStringLiteral("6"),
                      QStringLiteral("--out"), out.path(), QStringLiteral("--records"), database});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        // %1 takes the channel number and %2 the library path, filled by the chained arg calls
        // below.
        const QString device = QStringLiteral("CAN channel %1 (controlcan %2, 500 kbit/s)");
        checkRadars(r,
                    {{device.arg(1).arg(QStringLiteral(ORVANE_FAKE_CONTROLCAN)), snA, outcomeA},
                     {device.arg(2).arg(QStringLiteral(ORVANE_FAKE_CONTROLCAN)), b.serialNumber,
                      QStringLiteral("PASS")}},
                    out.path(), database);
        if (QTest::currentTestFailed())
            return;
        // Each simulator must have received traffic, so both channels were really driven.
        QVERIFY(rxEntries(*simA) > 0 && rxEntries(*simB) > 0);

        QFile log(calls);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The whole log must be one open line followed by one close line: the device was opened
        // once for both channels and closed once, even when channel 1 ended early.
        QCOMPARE(QString::fromUtf8(log.readAll()),
                 QStringLiteral("VCI_OpenDevice 4 0 1\nVCI_CloseDevice 4 0 1\n"));
    }

    // One link prints what it always printed, each event with its device
    // added, and its messages as they were.
    void singleLinkGainsOnlyItsDevice_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("keys"); // of that event, beside "device"
        // Keys of an identify event besides "device", listed in sorted order as keysBesideDevice
        // returns them.
        const QStringList identified {"event", "family",   "frame",    "hw", "link",
                                      "mode",  "protocol", "radar_id", "sn", "sw"};
        QTest::newRow("serial identify")
            << false << QStringList {"identify"} << "identified" << identified;
        QTest::newRow("can identify")
            << true << QStringList {"identify"} << "identified" << identified;
        QTest::newRow("serial test verdict")
            << false << QStringList {"test", "--angle", "0", "--distance", "6"} << "verdict"
            << QStringList {"event",     "file",    "frames", "good",
                            "record_id", "records", "sn",     "verdict"};
        QTest::newRow("can monitor sample")
            << true << QStringList {"monitor", "--count", "3"} << "sample"
            << QStringList {"angle", "distances", "event", "n", "t"};
    }
    void singleLinkGainsOnlyItsDevice()
    {
        QFETCH(bool, can);
        QFETCH(QStringList, command);
        QFETCH(QString, event);
        QFETCH(QStringList, keys);
        SimOptions o;
        // Sample rate for the radar, which sets how fast monitor receives its three samples.
        o.rateHz = 50;
        if (can) {
            o.link = SimOptions::Link::Can;
            o.canInterface = virtualCanInterface(port, 0);
        } else {
            o.link = SimOptions::Link::Pty;
            o.model = QStringLiteral("UAV_V0403T100");
        }
        const std::unique_ptr<Simulator> sim = startRadar(o);
        QVERIFY(sim);
        QTemporaryDir out;
        // A CAN run names its interface and the virtualcan plugin directly; a serial run names the
        // pseudo-terminal.
        QStringList args = can
            ? QStringList {QStringLiteral("--can"), o.canInterface, QStringLiteral("--can-plugin"),
                           QStringLiteral("virtualcan")}
            : QStringList {QStringLiteral("--serial"), sim->serialPath()};
        args << command;
        // Only test writes result files and rows, so only test is sent to the temporary directory
        // and database.
        if (command.first() == QLatin1String("test"))
            args << QStringLiteral("--out") << out.path() << QStringLiteral("--records")
                 << out.filePath(QStringLiteral("station.sqlite"));
        const CliResult r = runCli(args);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // A single CAN link is labelled channel 1.
        const QString device = can
            ? QStringLiteral("CAN channel 1 (virtualcan %1, 500 kbit/s)").arg(o.canInterface)
            : serialDevice(sim->serialPath());
        QVERIFY(!r.events.isEmpty());
        // Every event, not just the one checked below, must carry this run's device.
        for (const QJsonObject &e : r.events)
            QCOMPARE(e.value(QStringLiteral("device")).toString(), device);
        const QVector<QJsonObject> those = r.ofEvent(event);
        QVERIFY(!those.isEmpty());
        // Exact key equality shows that a single link adds only "device" to the event and nothing
        // else.
        for (const QJsonObject &e : those)
            QCOMPARE(keysBesideDevice(e), keys);
        // Messages start as they did, without the device in front.
        const QRegularExpression opened(QStringLiteral("^Opened "),
                                        QRegularExpression::MultilineOption);
        QVERIFY2(r.err.contains(opened), qPrintable(r.err));
        // No message on stderr carries the device prefix that multi-link runs add.
        QVERIFY2(!r.err.contains(device + QStringLiteral(": ")), qPrintable(r.err));
    }

    // Several links are for test only, each device once, and a CAN interface
    // named on the command line is one channel: refused before anything is sent.
    void severalLinksRefused_data()
    {
        // "PTY" in a row is replaced by the path of a pseudo-terminal opened in the test.
        QTest::addColumn<QStringList>("args"); // "PTY": the pseudo-terminal's path
        QTest::addColumn<QString>("problem");
        QTest::newRow("identify on two serial links")
            << QStringList {"--serial", "PTY", "--serial", "/dev/orvane-other", "identify"}
            << "only test runs several radars";
        QTest::newRow("monitor on two channels")
            << QStringList {"--channel", "1", "--channel", "2", "monitor"}
            << "only test runs several radars";
        // The same pseudo-terminal is given twice, so the duplicate is one real device.
        QTest::newRow("test on one serial device twice")
            << QStringList {"--serial", "PTY", "--serial",   "PTY", "test",
                            "--angle",  "0",   "--distance", "6"}
            << "is given twice";
        QTest::newRow("test on channel 1 twice")
            << QStringList {"--channel", "1", "--channel",  "1", "test",
                            "--angle",   "0", "--distance", "6"}
            << "--channel 1 is given twice";
        // The named interface carries two channels, which is refused before any link is opened.
        QTest::newRow("test on two channels of one named interface")
            << QStringList {"--can", "orvanenone0", "--channel", "1",          "--channel", "2",
                            "test",  "--angle",     "0",         "--distance", "6"}
            << "--can names one interface";
    }
    void severalLinksRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        // Opened so that serial links point at a real terminal; reading it afterwards shows
        // whether the CLI wrote anything to it.
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        // The anchors limit the replacement to arguments that are exactly "PTY".
        args.replaceInStrings(QRegularExpression(QStringLiteral("^PTY$")), pty.slavePath());
        const CliResult r = runCli(args, 30000);
        QVERIFY(r.finished);
        // Each refusal exits 2 with the given problem on stderr and no events.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(problem), qPrintable(r.err));
        QVERIFY(r.events.isEmpty());
        // An empty read shows that nothing was sent to the device before the refusal.
        QCOMPARE(pty.readAvailable(), QByteArray());
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(tst_CliMulti)
#include "tst_cli_multi.moc"
