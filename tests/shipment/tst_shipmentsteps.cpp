// The shipment-test run as a step machine, driven as its views drive it:
// test frames and clock ticks with times handed in, no link and no waiting.
#include "resultfile.h"
#include "shipmentrun.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 kStart = 1'700'000'000'000;
constexpr qint64 kGapMs = 100; // a slow radar: runs of 100 frames

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

TestedRadar radar()
{
    return {QStringLiteral("KL0701"), QStringLiteral("1.2.3.4"), QStringLiteral("V2.1.0"),
            QStringLiteral("CAN channel 1 (test)")};
}

} // namespace

class tst_ShipmentSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ShipmentRun run;
    qint64 now = kStart;

    // `count` frames at the target (angle 0, 6 m), `kGapMs` apart.
    void sendFrames(int count, float range = 6.0f)
    {
        for (int i = 0; i < count; ++i) {
            now += kGapMs;
            run.frame(TestSample {0.0f, range}, now);
        }
    }

private slots:
    void init()
    {
        QVERIFY(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
        run.setResultFolder(dir.path());
        run.setTargetSource([]() { return AntennaRun::Target {0.0, 6.0, false}; });
        now = kStart;
    }

    // Every frame graded and numbered; at the run's length the verdict, plain
    // only with the file in its verdict folder and the station record's row.
    void verdictAtTheRunLength_data()
    {
        QTest::addColumn<float>("range");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("folder");
        QTest::newRow("on the mark: PASS into pass/") << 6.0f << "PASS"
                                                      << "pass";
        QTest::newRow("a metre off: NG into fail/") << 5.0f << "NG"
                                                    << "fail";
    }
    void verdictAtTheRunLength()
    {
        QFETCH(float, range);
        QFETCH(QString, verdict);
        QFETCH(QString, folder);
        QVERIFY(run.begin(radar(), now));
        QSignalSpy graded(&run, &ShipmentRun::graded);
        QSignalSpy finished(&run, &ShipmentRun::finished);
        sendFrames(99, range);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(run.gradedFrames(), 99u);
        sendFrames(1, range);
        QCOMPARE(graded.count(), 100);
        QCOMPARE(graded.last().at(0).toUInt(), 100u);
        QCOMPARE(finished.count(), 1);
        const TestRunReport report = finished.first().at(0).value<TestRunReport>();
        QCOMPARE(verdictName(report.verdict), verdict);
        QCOMPARE(report.frames, 100u);
        QVERIFY(report.plain);
        QCOMPARE(report.text, verdictText(report.verdict));
        QVERIFY(!run.isRunning());
        const QStringList files = filesUnder(dir.path());
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.first().startsWith(folder + QLatin1Char('/')), qPrintable(files.first()));
        QCOMPARE(files.last(), QStringLiteral("stationrecord.csv"));
        // Frames after the verdict belong to no run.
        sendFrames(5, range);
        QCOMPARE(graded.count(), 100);
    }

    // A radar that goes quiet: nothing before the silence is up, then the run
    // ends without a verdict and its lines are set aside as unfinished.
    void quietRadarStallsTheRun()
    {
        QVERIFY(run.begin(radar(), now));
        QSignalSpy stalled(&run, &ShipmentRun::stalled);
        QSignalSpy finished(&run, &ShipmentRun::finished);
        sendFrames(10);
        run.tick(now + ShipmentRun::kTestSilenceMs - 1);
        QCOMPARE(stalled.count(), 0);
        QVERIFY(run.isRunning());
        run.tick(now + ShipmentRun::kTestSilenceMs);
        QCOMPARE(stalled.count(), 1);
        QCOMPARE(stalled.first().at(0).toLongLong(), ShipmentRun::kTestSilenceMs);
        const QString leftover = stalled.first().at(1).toString();
        QVERIFY2(leftover.endsWith(QStringLiteral(".txt.unfinished")), qPrintable(leftover));
        QCOMPARE(filesUnder(dir.path()), QStringList {QFileInfo(leftover).fileName()});
        QVERIFY(!run.isRunning());
        QCOMPARE(finished.count(), 0);
        // A run that never got a frame leaves no file at all.
        QVERIFY(run.begin(radar(), now));
        run.tick(now + ShipmentRun::kTestSilenceMs);
        QCOMPARE(stalled.count(), 2);
        QVERIFY(stalled.last().at(1).toString().isEmpty());
        QCOMPARE(filesUnder(dir.path()), QStringList {QFileInfo(leftover).fileName()});
    }

    // The link closes under the run: no verdict, the file stays where it is.
    void cutOffKeepsTheFile()
    {
        QVERIFY(run.begin(radar(), now));
        sendFrames(3);
        const QString path = run.resultFilePath();
        run.cutOff();
        QVERIFY(!run.isRunning());
        QCOMPARE(run.resultFilePath(), path);
        QCOMPARE(filesUnder(dir.path()), QStringList {QFileInfo(path).fileName()});
    }

    // A radar without a serial number is not tested.
    void serialNumberMissing_data()
    {
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<bool>("missing");
        QTest::newRow("Null") << "Null" << true;
        QTest::newRow("a number") << "KL0701" << false;
        QTest::newRow("null in lower case is a number") << "null" << false;
    }
    void serialNumberMissing()
    {
        QFETCH(QString, serialNumber);
        QFETCH(bool, missing);
        QCOMPARE(ShipmentRun::serialNumberMissing(serialNumber), missing);
    }
};

QTEST_GUILESS_MAIN(tst_ShipmentSteps)
#include "tst_shipmentsteps.moc"
