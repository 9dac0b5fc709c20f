// Service bundles end to end: orvane-cli bundle against the simulated radar,
// the simulator made that radar again from the bundle (orvane-sim --bundle),
// and decode of a recording of that replay against decode of the bundle;
// serial over a pseudo-terminal, CAN over the virtual bus.
#include "clirun.h"
#include "servicebundle.h"
#include "simbundle.h"
#include "simoptions.h"
#include "simradar.h"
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

#include <memory>

namespace {

// What decode printed of the radar, without what names the link it came
// from and decode's clock.
QVector<QJsonObject> withoutLinkAndTime(const QVector<QJsonObject> &events)
{
    QVector<QJsonObject> out;
    for (QJsonObject e : events) {
        e.remove(QStringLiteral("device"));
        e.remove(QStringLiteral("t"));
        e.remove(QStringLiteral("n"));
        out << e;
    }
    return out;
}

// Where `part` appears in `whole` without a gap; -1 when it does not.
int runAt(const QVector<QJsonObject> &whole, const QVector<QJsonObject> &part)
{
    for (int start = 0; start + part.size() <= whole.size(); ++start) {
        if (std::equal(part.cbegin(), part.cend(), whole.cbegin() + start))
            return start;
    }
    return -1;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_CliBundle : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;
    std::unique_ptr<Simulator> sim;

    // The simulator from its command line, on a fresh pseudo-terminal or
    // the test's virtual bus.
    bool startSim(bool can, QStringList args)
    {
        sim.reset();
        args.prepend(QStringLiteral("orvane-sim"));
        if (can)
            args << QStringLiteral("--can") << virtualCanInterface(port, 0)
                 << QStringLiteral("--can-plugin") << QStringLiteral("virtualcan");
        else
            args << QStringLiteral("--pty");
        SimOptions o;
        QString error;
        if (SimCommandLine::parse(args, &o, &error) != SimCommandLine::Result::Run) {
            qWarning() << error;
            return false;
        }
        sim = startSimulator(o);
        return sim != nullptr;
    }

    QStringList linkArgs() const { return cliLinkArgs(*sim, virtualCanInterface(port, 0)); }

private slots:
    void initTestCase() { port = testCanPort(11); }
    void cleanup() { sim.reset(); }

    void bundleReplaysOnTheBench_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("model");
        QTest::newRow("serial altimeter over a pty") << false << "UAV_V0403T100";
        QTest::newRow("CAN altimeter over the virtual bus") << true << "UAV_V0302T200";
    }
    // A bundle of a live session: the radar's identity, configuration,
    // traffic and station rows in it; the simulator made that radar from it;
    // decode of a recording of the replay prints what decode of the bundle
    // prints, sample for sample.
    void bundleReplaysOnTheBench()
    {
        QFETCH(bool, can);
        QFETCH(QString, model);
        QVERIFY(startSim(can,
                         {"--model", model, "--sn", "SN-FIELD-9", "--sensitivity", "61", "--rate",
                          "20", "--sw-version", "V2.4.1"}));
        QTemporaryDir dir;
        const QString stationFolder = dir.filePath(QStringLiteral("station"));
        QVERIFY(QDir().mkpath(stationFolder));
        const QByteArray header = "finished,sn,hw,sw,link,angle,distance,frames,good,verdict,file,"
                                  "sha256\n";
        const QByteArray ours = "2026-12-01T08:00:00+08:00,SN-FIELD-9,1.0.0.3,V2.4.1,x,0,5,100,"
                                "100,PASS,a.json,ab\n";
        QVERIFY(writeBytes(stationFolder + QStringLiteral("/stationrecord.csv"),
                           header + ours
                               + "2026-12-01T08:05:00+08:00,SN-OTHER,1.0.0.3,V2.4.1,x,0,5,100,"
                                 "100,PASS,b.json,cd\n"));
        const QString bundle = dir.filePath(QStringLiteral("field.tar.gz"));
        const auto temporaryRecordings = []() {
            return QDir::temp().entryList({QStringLiteral("orvane-bundle-*.log*")}, QDir::Files);
        };
        const QStringList before = temporaryRecordings();
        const CliResult made
            = runCli(linkArgs() << QStringLiteral("bundle") << bundle << QStringLiteral("--seconds")
                                << QStringLiteral("2") << QStringLiteral("--out") << stationFolder);
        QVERIFY(made.finished);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        const QVector<QJsonObject> done = made.ofEvent(QStringLiteral("bundle"));
        QCOMPARE(done.size(), 1);
        QVERIFY(done.first().value(QStringLiteral("identified")).toBool());
        QCOMPARE(done.first().value(QStringLiteral("config")).toString(), QStringLiteral("read"));
        QCOMPARE(done.first().value(QStringLiteral("station_rows")).toInt(), 1);

        ServiceBundle::Contents contents;
        QString error;
        QVERIFY2(ServiceBundle::read(bundle, &contents, &error), qPrintable(error));
        QCOMPARE(contents.stationRows, header + ours);
        const QJsonObject config = QJsonDocument::fromJson(contents.config).object();
        QCOMPARE(config.value(QStringLiteral("sensitivity")).toInt(), 61);
        QCOMPARE(config.value(QStringLiteral("serial_number")).toString(),
                 QStringLiteral("SN-FIELD-9"));
        // No temporary recording left behind.
        QCOMPARE(temporaryRecordings(), before);

        // The factory's bench: the same radar from the bundle alone.
        sim.reset();
        QVERIFY(startSim(can, {"--bundle", bundle}));
        QCOMPARE(sim->onCan(), can);
        QCOMPARE(sim->sensitivity(), 61);
        const QString replayed = dir.filePath(QStringLiteral("bench.log"));
        const CliResult bench
            = runCli(linkArgs() << QStringLiteral("record") << replayed
                                << QStringLiteral("--seconds") << QStringLiteral("6"));
        QVERIFY(bench.finished);
        QCOMPARE(bench.exitCode, 0);
        // Its answers are the bundle's configuration.
        const CliResult asked
            = runCli(linkArgs() << QStringLiteral("config") << QStringLiteral("get"));
        QCOMPARE(asked.exitCode, 0);
        const QJsonObject answered = asked.ofEvent(QStringLiteral("config")).value(0);
        QCOMPARE(answered.value(QStringLiteral("sensitivity")).toInt(), 61);
        QCOMPARE(answered.value(QStringLiteral("sn")).toString(), QStringLiteral("SN-FIELD-9"));

        const CliResult field = runCli({QStringLiteral("decode"), bundle});
        const CliResult factory = runCli({QStringLiteral("decode"), replayed});
        QCOMPARE(field.exitCode, 0);
        QCOMPARE(factory.exitCode, 0);
        QCOMPARE(withoutLinkAndTime(factory.ofEvent(QStringLiteral("identified"))),
                 withoutLinkAndTime(field.ofEvent(QStringLiteral("identified"))));
        const QVector<QJsonObject> a = withoutLinkAndTime(field.ofEvent(QStringLiteral("sample")));
        const QVector<QJsonObject> b
            = withoutLinkAndTime(factory.ofEvent(QStringLiteral("sample")));
        // Two seconds at 20 a second; six seconds of the loop hold one whole.
        QVERIFY2(a.size() >= 30, QByteArray::number(a.size()).constData());
        QVERIFY2(runAt(b, a) >= 0,
                 qPrintable(QStringLiteral("%1 samples of the bundle not found in order among %2 "
                                           "of the bench")
                                .arg(a.size())
                                .arg(b.size())));
    }

    void damagedBundleIsRefused_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the bundle kept; -1 a byte flipped
        QTest::newRow("cut to 300 bytes") << 300;
        QTest::newRow("a byte flipped") << -1;
    }
    // decode and the simulator refuse it whole, naming the file and where
    // reading stopped; decode prints no sample of it.
    void damagedBundleIsRefused()
    {
        QFETCH(int, keep);
        QVERIFY(startSim(false, {"--model", "UAV_V0403T100", "--rate", "20"}));
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("field.tar.gz"));
        const CliResult made
            = runCli(linkArgs() << QStringLiteral("bundle") << bundle << QStringLiteral("--seconds")
                                << QStringLiteral("1"));
        QCOMPARE(made.exitCode, 0);
        QByteArray bytes = fileBytes(bundle);
        if (keep >= 0)
            bytes.truncate(keep);
        else
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x10);
        const QString damaged = dir.filePath(QStringLiteral("damaged.tar.gz"));
        QVERIFY(writeBytes(damaged, bytes));

        const CliResult decoded = runCli({QStringLiteral("decode"), damaged});
        QCOMPARE(decoded.exitCode, 3);
        QVERIFY(decoded.ofEvent(QStringLiteral("sample")).isEmpty());
        QVERIFY(decoded.ofEvent(QStringLiteral("identified")).isEmpty());
        QVERIFY2(decoded.err.contains(damaged) && decoded.err.contains(QLatin1String("at byte")),
                 qPrintable(decoded.err));

        SimOptions o;
        QString error;
        QCOMPARE(SimCommandLine::parse({"orvane-sim", "--bundle", damaged}, &o, &error),
                 SimCommandLine::Result::Error);
        QVERIFY2(error.contains(damaged) && error.contains(QLatin1String("at byte")),
                 qPrintable(error));
    }

    // Nothing is sent to the radar when the bundle could not be written
    // without replacing one (exit 2); a bundle that cannot be written is an
    // error (exit 3) and leaves no file.
    void bundleFailures()
    {
        QVERIFY(startSim(false, {"--model", "UAV_V0403T100"}));
        QTemporaryDir dir;
        const QString taken = dir.filePath(QStringLiteral("taken.tar.gz"));
        QVERIFY(writeBytes(taken, "keep me"));
        const CliResult refused = runCli(linkArgs() << QStringLiteral("bundle") << taken);
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(rxEntries(*sim), 0);
        QCOMPARE(fileBytes(taken), QByteArray("keep me"));

        const QString nowhere = dir.filePath(QStringLiteral("missing/field.tar.gz"));
        const CliResult failed
            = runCli(linkArgs() << QStringLiteral("bundle") << nowhere
                                << QStringLiteral("--seconds") << QStringLiteral("1"));
        QCOMPARE(failed.exitCode, 3);
        QCOMPARE(failed.ofEvent(QStringLiteral("error")).size(), 1);
        QVERIFY2(failed.err.contains(nowhere), qPrintable(failed.err));
        QVERIFY(!QFile::exists(nowhere));
        QVERIFY(failed.ofEvent(QStringLiteral("bundle")).isEmpty());

        const CliResult replaced
            = runCli(linkArgs() << QStringLiteral("bundle") << taken << QStringLiteral("--seconds")
                                << QStringLiteral("1") << QStringLiteral("--force"));
        QCOMPARE(replaced.exitCode, 0);
        ServiceBundle::Contents contents;
        QVERIFY(ServiceBundle::read(taken, &contents, nullptr));
    }
};

QTEST_GUILESS_MAIN(tst_CliBundle)
#include "tst_clibundle.moc"
