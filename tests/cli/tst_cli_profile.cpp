// orvane-cli config dump, diff and apply as a service script runs them: the
// built program against the simulated radar in this process, over a
// pseudo-terminal and over the virtual CAN bus. What is checked is what the
// script sees (the JSON lines, the exit code, the profile file) and what
// reached the radar (its log and its settings).
#include "clirun.h"
#include "radarprofile.h"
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
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Short aliases for the model names the simulator reports on each link: a dump's identification
// must equal the one for its link, and the other-model error must name the CAN one.
const auto &kSerialModel = kSimSerialModel;
const auto &kCanModel = kSimCanModel;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Short-circuits, so nothing is written when open fails; a short write or a failed flush also
    // gives false. WriteOnly truncates, so an existing file is replaced whole.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The configuration commands the radar took, by code ("config 0x88" on CAN,
// "config 0x0888" on serial in its log).
QVector<int> configCommands(const Simulator &sim)
{
    // Codes are kept in log order, because diffSendsOnlyQueries compares the exact sequence and
    // not just the set.
    QVector<int> codes;
    // Only entries the radar received ("rx") count, so its answers never add codes.
    for (const QJsonObject &e : sim.logEntries()) {
        // mid(9) skips the nine characters of "config 0x". For example, "config 0x0888" parses as
        // hex 888 and "config 0x88" as hex 88. A tail that is not hex yields 0.
        const QString what = e.value(QStringLiteral("what")).toString();
        if (e.value(QStringLiteral("dir")).toString() == QLatin1String("rx")
            && what.startsWith(QLatin1String("config 0x")))
            codes << what.mid(9).toInt(nullptr, 16);
    }
    return codes;
}

// Setting commands: CAN 81 to 84 and 88, serial 0x0888 (sensitivity) and
// 0x0007 (baud rate).
int settingCommands(const Simulator &sim)
{
    // Serial and CAN codes fit in one set because the leading zeros are gone once parsed: serial
    // 0x0888 is 0x888, so it cannot collide with CAN 0x88.
    int n = 0;
    // Each bool adds 0 or 1, so the result counts setting commands; queries are left out.
    for (const int code : configCommands(sim))
        n += (code >= 0x81 && code <= 0x84) || code == 0x88 || code == 0x0888 || code == 0x0007;
    return n;
}

} // namespace

// Each test function starts its own simulated radar and runs the built CLI as a separate process
// against it. It then checks both the process's output and the simulator's log and state.
class tst_CliProfile : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase. The simulator and the CLI arguments both derive the same virtual
    // CAN interface from it, which puts them on one bus.
    quint16 port = 0;
    // Owned here. It is replaced by startRadar and dropped in cleanup.
    std::unique_ptr<Simulator> sim;
    // One scratch folder for the whole run. Files whose content differs per row carry a row
    // suffix; the fixed names such as link.json are simply overwritten by the next row.
    QTemporaryDir dir;

    bool startRadar(bool can, SimOptions o = SimOptions())
    {
        // Resetting before starting means the previous simulator is destroyed before the next one
        // is built on the same interface, so two never exist at once.
        sim.reset();
        sim = startSimulator(simOnLink(can, virtualCanInterface(port, 0), o));
        // false when startSimulator returned null. Callers wrap this in QVERIFY, so the row stops
        // there.
        return sim != nullptr;
    }

    // Dereferences sim, so it is only valid after a successful startRadar.
    QStringList linkArgs() const { return cliLinkArgs(*sim, virtualCanInterface(port, 0)); }

    QString profileFile(const QString &name, const QByteArray &json)
    {
        const QString path = dir.filePath(name);
        // Returns an empty path when the file could not be written fully.
        return writeFile(path, json) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        // The CAN port is fixed for every test in this class before any simulator starts.
        port = testCanPort(11);
        QVERIFY(dir.isValid());
    }
    // Runs after every test function, including one that a failed QVERIFY left early, so no radar
    // outlives its test.
    void cleanup() { sim.reset(); }

    void dumpApplyRoundTrip_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    // The full cycle dump → save → apply → dump → apply again, on both links, against one radar
    // whose values are known.
    void dumpApplyRoundTrip()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.sensitivity = 42;
        o.hwVersion = QByteArray::fromHex("02010009");
        o.serialNumber = QStringLiteral("SN-PROFILE-1");
        QVERIFY(startRadar(can, o));

        // The dump on standard output is the profile itself.
        const CliResult printed = runCli(linkArgs() << "config"
                                                    << "dump");
        QVERIFY(printed.finished);
        QCOMPARE(printed.exitCode, 0);
        // Exactly one line: without --out the profile is printed as a single JSON document and
        // nothing else.
        QCOMPARE(printed.lines.size(), 1);
        RadarProfile shown;
        RadarProfileDocument::Problem problem;
        // On failure, the message names the field and the parser's reason.
        QVERIFY2(RadarProfileDocument::fromJson(printed.lines.first().toUtf8(), &shown, &problem),
                 qPrintable(problem.field + QLatin1Char(' ') + problem.text));
        QCOMPARE(shown.identification.value_or(QString()),
                 QLatin1String(can ? kCanModel : kSerialModel));
        QCOMPARE(shown.hardwareVersion.value_or(QString()), QStringLiteral("2.1.0.9"));
        QCOMPARE(shown.sensitivity.value_or(-1), 42);
        // Compared with whatever ID the simulator started with, as no radar ID was set in the
        // options.
        QCOMPARE(shown.radarId.value_or(-1), int(sim->radarId()));
        QVERIFY(shown.softwareVersion && !shown.softwareVersion->isEmpty());
        QVERIFY(shown.serialNumber && !shown.serialNumber->isEmpty());

        // --out: the same document in the file, and a line naming it.
        const QString out = dir.filePath(QStringLiteral("dump-%1.json").arg(can));
        const CliResult dumped = runCli(linkArgs() << "config"
                                                   << "dump"
                                                   << "--out" << out);
        QCOMPARE(dumped.exitCode, 0);
        QCOMPARE(dumped.ofEvent(QStringLiteral("dumped")).size(), 1);
        QCOMPARE(dumped.ofEvent(QStringLiteral("dumped")).first().value("file").toString(), out);
        RadarProfile before;
        QString error;
        QVERIFY2(RadarProfileDocument::load(out, &before, &error), qPrintable(error));
        // The file written by --out must equal what was printed, field for field.
        QVERIFY(before == shown);

        // Apply the dump with another sensitivity: one setting changed and
        // read back, and the next dump is the profile applied.
        RadarProfile wanted = before;
        // Only sensitivity differs from the radar. Every other field, the radar ID included,
        // matches what it reported.
        wanted.sensitivity = 77;
        const QString path = dir.filePath(QStringLiteral("wanted-%1.json").arg(can));
        QVERIFY(RadarProfileDocument::save(path, wanted, &error));
        const CliResult applied = runCli(linkArgs() << "config"
                                                    << "apply" << path);
        QVERIFY(applied.finished);
        QCOMPARE(applied.exitCode, 0);
        // One setting line per settable field in the profile, even when unchanged: here radar ID
        // and sensitivity.
        QCOMPARE(applied.ofEvent(QStringLiteral("setting")).size(), 2); // radar ID, sensitivity
        const QJsonObject sensitivity = applied.setting(QStringLiteral("sensitivity"));
        QCOMPARE(sensitivity.value("from").toInt(), 42);
        QCOMPARE(sensitivity.value("to").toInt(), 77);
        QCOMPARE(sensitivity.value("result").toString(), QStringLiteral("changed"));
        QCOMPARE(applied.setting(QStringLiteral("radar_id")).value("result").toString(),
                 QStringLiteral("unchanged"));
        // The summary counts only the settings actually changed; the unchanged radar ID is not
        // included.
        QCOMPARE(applied.ofEvent(QStringLiteral("applied")).first().value("changed").toInt(), 1);
        // Checked on the simulator itself, not only in the tool's report.
        QCOMPARE(sim->sensitivity(), 77);

        const CliResult after = runCli(linkArgs() << "config"
                                                  << "dump");
        QCOMPARE(after.exitCode, 0);
        RadarProfile now;
        QVERIFY(RadarProfileDocument::fromJson(after.lines.value(0).toUtf8(), &now, &problem));
        // After the apply, the radar dumps exactly the profile that was applied.
        QVERIFY(now == wanted);

        // Applied again: nothing differs, nothing is set.
        const int setBefore = settingCommands(*sim);
        const CliResult again = runCli(linkArgs() << "config"
                                                  << "apply" << path);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.setting(QStringLiteral("sensitivity")).value("result").toString(),
                 QStringLiteral("unchanged"));
        QCOMPARE(settingCommands(*sim), setBefore);
    }

    // A profile that cannot be written is an error naming the file; one that
    // was there before stays as it was, and nothing half written is left.
    void dumpThatCannotBeWritten_data()
    {
        // Each row names a file relative to the scratch folder.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before"); // empty: no file there
        QTest::addColumn<qint64>("fileSizeLimit");
        // The folder is never created, so opening the file fails and no size limit is needed.
        QTest::newRow("folder that is not there")
            << "missing/folder/p.json" << QByteArray() << -1LL;
        // A 120-byte limit on the CLI process lets the 18-byte older file stand while making the
        // full dump's write fail, as on a full disk.
        QTest::newRow("disk full, an older profile there")
            << "full/p.json" << QByteArray(R"({"sensitivity": 9})") << 120LL;
    }
    void dumpThatCannotBeWritten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(qint64, fileSizeLimit);
        QVERIFY(startRadar(false));
        const QString out = dir.filePath(name);
        // Only the disk-full row prepares a folder and an older profile. The missing-folder row
        // must find no folder at all.
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(out).absolutePath()));
            QVERIFY(writeFile(out, before));
        }
        CliRun limited;
        limited.fileSizeLimit = fileSizeLimit;
        const CliResult r = runCli(linkArgs() << "config"
                                              << "dump"
                                              << "--out" << out,
                                   limited);
        QVERIFY(r.finished);
        // 3 is the exit code for a file that could not be written, in contrast to 2 for a bad
        // profile.
        QCOMPARE(r.exitCode, 3);
        QVERIFY(r.ofEvent(QStringLiteral("dumped")).isEmpty());
        // value(0) yields an empty object when no error line came, so the comparison fails instead
        // of crashing.
        QCOMPARE(r.ofEvent(QStringLiteral("error")).value(0).value("kind").toString(),
                 QStringLiteral("write_failed"));
        QVERIFY2(r.err.contains(out), qPrintable(r.err));
        if (before.isEmpty()) {
            // Without an older file, not even an empty or partial file may be left.
            QVERIFY(!QFile::exists(out));
            return;
        }
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        // Only the older p.json may remain in the folder, so no temporary file from the failed
        // dump was left beside it.
        QCOMPARE(QDir(QFileInfo(out).absolutePath()).entryList(QDir::Files),
                 QStringList {QStringLiteral("p.json")});
    }

    // A link setting is proven by identifying the radar again over the link
    // as the setting makes it; a radar that takes it only when it next
    // starts still answers as before.
    void linkSetting_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("why");
        // An empty why matches any text, because contains("") is true, so rows that change the
        // setting only check the result.
        QTest::newRow("can bit rate, taken at once")
            << true << true << QByteArray(R"({"can_bitrate": 1000})") << "can_bitrate"
            << "changed"
            << "";
        QTest::newRow("can radar id, taken at once")
            << true << true << QByteArray(R"({"radar_id": 5})") << "radar_id"
            << "changed"
            << "";
        QTest::newRow("can frame type, taken at once")
            << true << true << QByteArray(R"({"can_frame": "extended"})") << "can_frame"
            << "changed"
            << "";
        // With settingsAtOnce false, the radar stores the new value but keeps answering with the
        // old one until it restarts.
        QTest::newRow("can radar id, taken at power-up")
            << true << false << QByteArray(R"({"radar_id": 5})") << "radar_id"
            << "not verified"
            << "still reports radar ID 3: it takes the new one at its next "
               "power-up";
        QTest::newRow("can frame type, taken at power-up")
            << true << false << QByteArray(R"({"can_frame": "extended"})") << "can_frame"
            << "not verified"
            << "still answers in standard frames";
        QTest::newRow("serial baud, taken at once")
            << false << true << QByteArray(R"({"serial_baud": 921600})") << "serial_baud"
            << "changed"
            << "";
        QTest::newRow("serial baud, taken at power-up")
            << false << false << QByteArray(R"({"serial_baud": 921600})") << "serial_baud"
            << "not verified"
            << "no answer at 921600 baud; the radar still answers at 115200 baud: it takes "
               "the new rate at its next power-up";
    }
    void linkSetting()
    {
        QFETCH(bool, can);
        QFETCH(bool, atOnce);
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(QString, result);
        QFETCH(QString, why);
        SimOptions o;
        o.radarId = 3;
        o.frameType = 0;
        o.canKbps = 500;
        // Decides whether the radar switches to the new link setting at once or only at its next
        // power-up.
        o.settingsAtOnce = atOnce;
        // Makes the simulator check the line rate, so an answer at the wrong serial baud fails as
        // it would on a real line.
        o.checkLineRate = true;
        QVERIFY(startRadar(can, o));
        const QString path = profileFile(QStringLiteral("link.json"), json);
        const CliResult r = runCli(linkArgs() << "config"
                                              << "apply" << path);
        QVERIFY(r.finished);
        // Each profile here holds a single field, so exactly one setting line is expected.
        QCOMPARE(r.ofEvent(QStringLiteral("setting")).size(), 1);
        const QJsonObject line = r.setting(name);
        QCOMPARE(line.value("result").toString(), result);
        QVERIFY2(line.value("why").toString().contains(why), qPrintable(r.lines.join('\n')));
        // A setting that could not be verified fails the run with exit 1, even though the radar
        // accepted it.
        QCOMPARE(r.exitCode, result == QLatin1String("changed") ? 0 : 1);
        // The tool went back to the radar after the setting.
        QVERIFY2(r.err.contains(QStringLiteral("identifying it again")), qPrintable(r.err));
        const bool taken = result == QLatin1String("changed");
        // Each link setting is read back from the simulator. can_frame has no branch here, so it
        // is checked only through its result line.
        if (name == QLatin1String("can_bitrate"))
            QCOMPARE(sim->canKbps(), taken ? 1000 : 500);
        else if (name == QLatin1String("radar_id"))
            QCOMPARE(int(sim->radarId()), taken ? 5 : 3);
        else if (name == QLatin1String("serial_baud"))
            QCOMPARE(sim->serialBaud(), taken ? 921600 : 115200);
    }

    // The CAN bit rate over the vendor's adapter (the fake library), which
    // tells the simulated radar the rate its bus runs at: the radar hears the
    // tool only at its own rate, as on a real bus.
    void canBitRateOverTheAdapter_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("why");
        QTest::newRow("taken at once") << true << "changed"
                                       << "";
        QTest::newRow("taken at power-up")
            << false << "not verified"
            << "no answer at 1000 kbit/s; the radar still answers at 500 kbit/s: it takes the new "
               "rate at its next power-up";
    }
    void canBitRateOverTheAdapter()
    {
        QFETCH(bool, atOnce);
        QFETCH(QString, result);
        QFETCH(QString, why);
        // The simulator and the fake adapter library get the same path, which is how the radar
        // learns the rate the adapter's bus is running at.
        const QString rateFile = dir.filePath(QStringLiteral("bus-rate"));
        SimOptions o;
        o.canKbps = 500;
        o.settingsAtOnce = atOnce;
        o.busRateFile = rateFile;
        QVERIFY(startRadar(true, o));
        // The variables hold only while vendorAdapter lives, that is, for this function. The CLI
        // process inherits them, so no link arguments are passed.
        const ScopedEnvironment vendorAdapter(
            {{"ORVANE_CAN_PLUGIN", "controlcan"},
             {"ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN},
             {"ORVANE_FAKECAN_INTERFACES", virtualCanInterface(port, 0).toUtf8()},
             {"ORVANE_FAKECAN_RATE_FILE", rateFile.toUtf8()}});
        const QString path
            = profileFile(QStringLiteral("rate.json"), QByteArray(R"({"can_bitrate": 1000})"));
        const CliResult r = runCli({QStringLiteral("config"), QStringLiteral("apply"), path});
        QVERIFY(r.finished);
        const QJsonObject line = r.setting(QStringLiteral("can_bitrate"));
        QCOMPARE(line.value("result").toString(), result);
        QVERIFY2(line.value("why").toString().contains(why), qPrintable(r.lines.join('\n')));
        // Exit 0 only when the new rate was taken and confirmed; a rate kept until power-up gives
        // 1.
        QCOMPARE(r.exitCode, atOnce ? 0 : 1);
        QCOMPARE(sim->canKbps(), atOnce ? 1000 : 500);
        // Over the adapter: the tool went back at the new rate, and the radar
        // heard nothing of it when that was not its own.
        QVERIFY2(r.err.contains(QStringLiteral("1000 kbit/s")), qPrintable(r.err));
        int unheard = 0;
        for (const QJsonObject &e : sim->logEntries())
            unheard += e.value("what").toString() == QLatin1String("at another bit rate");
        // Frames are unheard exactly when the radar kept 500 kbit/s while the tool went on at
        // 1000.
        QCOMPARE(unheard > 0, !atOnce);
    }

    // The radar refuses: the line keeps its result code, the radar stays
    // as it was, and the exit code says not everything holds.
    void refusedSettingKeepsTheRadarsCode_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    void refusedSettingKeepsTheRadarsCode()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.sensitivity = 42;
        // The simulator answers every configuration command with result code 5. The tool must pass
        // that code through, not replace it.
        o.configResult = 5;
        QVERIFY(startRadar(can, o));
        const QString path
            = profileFile(QStringLiteral("refused.json"), QByteArray(R"({"sensitivity": 77})"));
        const CliResult r = runCli(linkArgs() << "config"
                                              << "apply" << path);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        const QJsonObject line = r.setting(QStringLiteral("sensitivity"));
        QCOMPARE(line.value("result").toString(), QStringLiteral("refused"));
        QCOMPARE(line.value("code").toInt(-1), 5);
        // The summary counts the refusal. value(0) gives an empty object, and so a failed
        // comparison, if no summary line came.
        QCOMPARE(r.ofEvent(QStringLiteral("applied")).value(0).value("refused").toInt(), 1);
        // A refused setting leaves the simulator's value unchanged.
        QCOMPARE(sim->sensitivity(), 42);
    }

    void otherModelsProfile_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("refused, nothing set") << false;
        QTest::newRow("applied with --force") << true;
    }
    void otherModelsProfile()
    {
        QFETCH(bool, force);
        SimOptions o;
        o.sensitivity = 42;
        QVERIFY(startRadar(true, o));
        const QString path
            = profileFile(QStringLiteral("other.json"),
                          QByteArray(R"({"identification": "UAV_T0409T100", "sensitivity": 77})"));
        QStringList args = linkArgs() << "config"
                                      << "apply" << path;
        if (force)
            args << QStringLiteral("--force");
        const CliResult r = runCli(args);
        QVERIFY(r.finished);
        if (!force) {
            // Exit 2: the profile is rejected as a whole, before any setting is tried.
            QCOMPARE(r.exitCode, 2);
            QVERIFY(r.ofEvent(QStringLiteral("setting")).isEmpty());
            QCOMPARE(r.ofEvent(QStringLiteral("error")).value(0).value("kind").toString(),
                     QStringLiteral("other_model"));
            QVERIFY2(r.err.contains(QLatin1String("UAV_T0409T100"))
                         && r.err.contains(QLatin1String(kCanModel)),
                     qPrintable(r.err));
            // The log holds no setting command, only queries at most.
            QCOMPARE(settingCommands(*sim), 0);
            QCOMPARE(sim->sensitivity(), 42);
            return;
        }
        // --force skips the model check, and the rest of the profile is applied as usual.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.setting(QStringLiteral("sensitivity")).value("result").toString(),
                 QStringLiteral("changed"));
        QCOMPARE(sim->sensitivity(), 77);
    }

    void badProfile_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QByteArray>("json");
        // An empty field means the error is about the file as a whole, so no field name is
        // expected in the message.
        QTest::addColumn<QString>("field"); // empty: the file as a whole
        QTest::addColumn<QString>("command");
        // Not JSON at all, so parsing fails before any field is looked at.
        QTest::newRow("not JSON") << false << QByteArray("sensitivity = 50\n") << ""
                                  << "apply";
        QTest::newRow("unknown field")
            << true << QByteArray(R"({"sensitivty": 50})") << "sensitivty"
            << "apply";
        QTest::newRow("sensitivity out of range")
            << false << QByteArray(R"({"sensitivity": 101})") << "sensitivity"
            << "apply";
        QTest::newRow("radar id out of range")
            << true << QByteArray(R"({"radar_id": 9})") << "radar_id"
            << "apply";
        QTest::newRow("can bit rate out of range")
            << true << QByteArray(R"({"can_bitrate": 250})") << "can_bitrate"
            << "apply";
        // diff validates the profile the same way apply does, so these rows use diff.
        QTest::newRow("serial baud out of range")
            << false << QByteArray(R"({"serial_baud": 9600})") << "serial_baud"
            << "diff";
        QTest::newRow("can setting on a serial link")
            << false << QByteArray(R"({"can_frame": "extended"})") << "can_frame"
            << "apply";
        QTest::newRow("serial setting on a can link")
            << true << QByteArray(R"({"serial_baud": 115200})") << "serial_baud"
            << "diff";
    }
    void badProfile()
    {
        QFETCH(bool, can);
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, command);
        QVERIFY(startRadar(can));
        const QString path = profileFile(QStringLiteral("bad.json"), json);
        const CliResult r = runCli(linkArgs() << "config" << command << path);
        QVERIFY(r.finished);
        // Every invalid profile exits 2, for diff as well as for apply.
        QCOMPARE(r.exitCode, 2);
        // Nothing goes to standard output; the error is on stderr and names the file.
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.err.contains(path), qPrintable(r.err));
        if (!field.isEmpty())
            QVERIFY2(r.err.contains(QStringLiteral("field \"%1\"").arg(field)), qPrintable(r.err));
        QTest::qWait(200); // anything sent would have arrived by now
        // Not even a query reached the radar, so the profile is rejected before the tool talks to
        // it.
        QCOMPARE(rxEntries(*sim), 0);
    }

    void diffSendsOnlyQueries_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    void diffSendsOnlyQueries()
    {
        QFETCH(bool, can);
        SimOptions o;
        o.sensitivity = 42;
        o.radarId = 3;
        QVERIFY(startRadar(can, o));
        // A link rate that differs from the radar's: 1000 against 500 kbit/s on CAN, 921600
        // against 115200 baud on serial.
        const QByteArray rate = can ? R"("can_bitrate": 1000)" : R"("serial_baud": 921600)";
        // For example, on CAN this yields {"identification": "<CAN model>", "sensitivity": 77,
        // "radar_id": 3, "can_bitrate": 1000}.
        const QString path
            = profileFile(QStringLiteral("diff.json"),
                          R"({"identification": ")" + QByteArray(can ? kCanModel : kSerialModel)
                              + R"(", "sensitivity": 77, "radar_id": 3, )" + rate + "}");
        const CliResult r = runCli(linkArgs() << "config"
                                              << "diff" << path);
        QVERIFY(r.finished);
        // Exit 1 means diff ran and found at least one difference.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.setting(QStringLiteral("identification")).value("result").toString(),
                 QStringLiteral("same"));
        QCOMPARE(r.setting(QStringLiteral("radar_id")).value("result").toString(),
                 QStringLiteral("same"));
        const QJsonObject sensitivity = r.setting(QStringLiteral("sensitivity"));
        QCOMPARE(sensitivity.value("result").toString(), QStringLiteral("differs"));
        QCOMPARE(sensitivity.value("from").toInt(), 42);
        QCOMPARE(sensitivity.value("to").toInt(), 77);
        const QJsonObject link = r.setting(can ? "can_bitrate" : "serial_baud");
        QCOMPARE(link.value("result").toString(), QStringLiteral("differs"));
        // The from values are the simulator's default link rates, as none were set in the options.
        QCOMPARE(link.value("from").toInt(), can ? 500 : 115200);

        // Only the five queries reached the radar, and it is as it was.
        const QVector<int> queries = can ? QVector<int> {0x01, 0x02, 0x80, 0x85, 0x87}
                                         : QVector<int> {0x0001, 0x0002, 0x0880, 0x0885, 0x0887};
        // The exact order and set of five queries; any setting command would add codes and fail
        // this.
        QCOMPARE(configCommands(*sim), queries);
        QCOMPARE(sim->sensitivity(), 42);

        // The radar's own dump: no difference, exit 0.
        const QString same = dir.filePath(QStringLiteral("same.json"));
        // A fresh dump of the radar, used as a profile that must match it exactly.
        QCOMPARE(runCli(linkArgs() << "config"
                                   << "dump"
                                   << "--out" << same)
                     .exitCode,
                 0);
        const CliResult none = runCli(linkArgs() << "config"
                                                 << "diff" << same);
        // Exit 0 only when every field is the same.
        QCOMPARE(none.exitCode, 0);
        for (const QJsonObject &line : none.ofEvent(QStringLiteral("setting")))
            QCOMPARE(line.value("result").toString(), QStringLiteral("same"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_CliProfile)
#include "tst_cli_profile.moc"
