// The shipment-test run as a step machine, driven as its views drive it:
// test frames and clock ticks with times handed in, no link and no waiting.
#include "resultfile.h"
#include "shipmentrun.h"
#include "stationdatabase.h"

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
        run.setRecords(QString(), QString());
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
        QCOMPARE(files.size(), 3);
        QVERIFY2(files.first().startsWith(folder + QLatin1Char('/')), qPrintable(files.first()));
        QCOMPARE(files.at(1), QString::fromLatin1(Records::kDatabaseFileName));
        QCOMPARE(files.last(), QStringLiteral("stationrecord.csv"));
        // Frames after the verdict belong to no run.
        sendFrames(5, range);
        QCOMPARE(graded.count(), 100);
    }

    // Every verdict is committed to the station database, by default beside
    // the station record; the verdict is plain only once the row is on disk.
    // A corrupt file is moved aside and a new one takes the row (plain, the
    // text naming both files); a database that cannot be written leaves the
    // verdict marked, saying where the row went and why not.
    void verdictCommittedToTheStationDatabase_data()
    {
        QTest::addColumn<QString>("database"); // relative to the result folder; empty: default
        QTest::addColumn<QByteArray>("before"); // the file's bytes before the run; empty: none
        QTest::addColumn<bool>("blocked"); // a plain file where the database's folder should be
        QTest::addColumn<bool>("plain");
        QTest::newRow("default: records.sqlite beside the station record")
            << QString() << QByteArray() << false << true;
        QTest::newRow("a file of one's own") << "db/line1.sqlite" << QByteArray() << false << true;
        QTest::newRow("corrupt file moved aside, the new one takes the row: plain")
            << "db/line1.sqlite" << QByteArray(4096, 'x') << false << true;
        QTest::newRow("folder cannot be made: not plain")
            << "db/line1.sqlite" << QByteArray() << true << false;
    }
    void verdictCommittedToTheStationDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QByteArray, before);
        QFETCH(bool, blocked);
        QFETCH(bool, plain);
        const QString path = database.isEmpty()
            ? dir.filePath(QString::fromLatin1(Records::kDatabaseFileName))
            : dir.filePath(database);
        if (blocked) {
            QFile blocker(dir.filePath(QStringLiteral("db")));
            QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("not a folder") > 0);
        }
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        }
        run.setRecords(database.isEmpty() ? QString() : path, QStringLiteral("line1-pc3"));

        QVERIFY(run.begin(radar(), now));
        QSignalSpy finished(&run, &ShipmentRun::finished);
        sendFrames(100, 5.0f); // a metre off: NG
        QCOMPARE(finished.count(), 1);
        const TestRunReport report = finished.first().at(0).value<TestRunReport>();
        QCOMPARE(report.verdict, TestVerdict::Fail);
        QCOMPARE(report.plain, plain);
        QCOMPARE(report.commit.saved, plain);
        QCOMPARE(QFileInfo(report.commit.path), QFileInfo(path));
        QCOMPARE(run.lastRecordsPath(), report.commit.path);
        // The station record and the result file are there whatever the database does.
        QVERIFY(report.record.written);
        QVERIFY(report.result.saved);

        if (!plain) {
            QVERIFY2(report.text.startsWith(QStringLiteral("NG — ")), qPrintable(report.text));
            QVERIFY2(report.text.contains(QDir::toNativeSeparators(path)), qPrintable(report.text));
            QVERIFY2(report.text.contains(QDir::toNativeSeparators(report.record.path)),
                     qPrintable(report.text));
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        if (before.isEmpty()) {
            QCOMPARE(report.text, QStringLiteral("NG"));
            QVERIFY(report.commit.movedAside.isEmpty());
        } else {
            QVERIFY(!report.commit.movedAside.isEmpty());
            QVERIFY2(report.text.startsWith(QStringLiteral("NG\n")), qPrintable(report.text));
            QVERIFY2(report.text.contains(QDir::toNativeSeparators(path)), qPrintable(report.text));
            QVERIFY2(report.text.contains(QDir::toNativeSeparators(report.commit.movedAside)),
                     qPrintable(report.text));
            QFile aside(report.commit.movedAside);
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), before);
        }

        Records::StationDatabase readBack(path, {QStringLiteral("line1-pc3")});
        QString error;
        const QVector<Records::RunRow> rows = readBack.rows(Records::RowFilter(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        const Records::RunRow &row = rows.first();
        QCOMPARE(row.id, report.commit.id);
        QCOMPARE(row.station, QStringLiteral("line1-pc3"));
        QCOMPARE(row.serialNumber, QStringLiteral("KL0701"));
        QCOMPARE(row.link, QStringLiteral("CAN channel 1 (test)"));
        QCOMPARE(row.verdict, QStringLiteral("NG"));
        QCOMPARE(row.reason, QStringLiteral("Good frames 0/100 (at least 96 needed)"));
        QCOMPARE(row.frames, 100);
        QCOMPARE(row.goodFrames, 0);
        QCOMPARE(row.testDistanceM, 6.0);
        QCOMPARE(QFileInfo(row.resultFile), QFileInfo(report.result.path));
        QString hashError;
        QCOMPARE(row.resultSha256, StationRecord::fileSha256(report.result.path, &hashError));
        QVERIFY(readBack.verify().ok());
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
