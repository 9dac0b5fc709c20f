// The station database on real SQLite files: schema and migration, commit
// and read back, the hash chain and verify, yield, and what the operator
// is told when the file is corrupt, unwritable, full or locked.

#include "fulldisk.h"
#include "recordsfixtures.h"
#include "stationdatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

using namespace Records;

Q_DECLARE_METATYPE(Records::Bucket)
Q_DECLARE_METATYPE(Records::RowFilter)

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Raw SQL on a file, beside the database under test (as a script would).
class RawSql
{
public:
    explicit RawSql(const QString &path) : name(QStringLiteral("raw-%1").arg(++counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawSql()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return false;
        }
        return true;
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    static inline int counter = 0;
    QString name;
};

QString describe(const YieldBucket &y)
{
    QStringList reasons;
    for (const NgReason &r : y.ngReasons)
        reasons << QStringLiteral("%1:%2").arg(r.reason).arg(r.count);
    return QStringLiteral("%1 units=%2 first=%3 final=%4 fpy=%5 ng=[%6]")
        .arg(y.bucket)
        .arg(y.units)
        .arg(y.firstPass)
        .arg(y.finalPass)
        .arg(y.fpy)
        .arg(reasons.join(QLatin1String(", ")));
}

} // namespace

class TestStationDatabase : public QObject
{
    Q_OBJECT

private slots:
    void canonicalFormExample();
    void schemaAndMigration_data();
    void schemaAndMigration();
    void newerSchemaLeftAlone();
    void commitAndReadBack_data();
    void commitAndReadBack();
    void verifyNamesFirstBadRow_data();
    void verifyNamesFirstBadRow();
    void yieldByBucket_data();
    void yieldByBucket();
    void corruptFileMovedAside_data();
    void corruptFileMovedAside();
    void unwritableReportedNotSaved_data();
    void unwritableReportedNotSaved();
    void fullDiskReportedNotSaved();
    void lockedPastTimeoutReportedNotSaved();

private:
    QTemporaryDir dir;
    int files = 0;
    QString freshPath() { return dir.filePath(QStringLiteral("db%1/records.sqlite").arg(++files)); }
};

// The example documented in runrow.h, byte for byte; the hash was worked
// out with Python's hashlib from the text alone.
void TestStationDatabase::canonicalFormExample()
{
    RunRow row;
    row.id = QStringLiteral("0b7e4a86-2f8e-4c57-9d0b-3f6e2a1c9b10");
    row.station = QStringLiteral("line1-pc3");
    row.seq = 1;
    row.finishedAt = isoUtc(QDateTime(QDate(2026, 12, 13), QTime(8, 15, 2, 250), Qt::UTC));
    row.serialNumber = QStringLiteral("SN0001");
    row.hardwareVersion = QStringLiteral("HW1.2");
    row.softwareVersion = QStringLiteral("SW3.4");
    row.link = QStringLiteral("CAN Channel1 500K");
    row.testAngleDeg = 30;
    row.testDistanceM = 2.5;
    row.frames = 100;
    row.goodFrames = 97;
    row.verdict = QStringLiteral("NG");
    row.reason = QStringLiteral("angle out of range\nsecond line");
    row.resultFile = QStringLiteral("/data/fail/SN0001.txt");
    row.resultSha256
        = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    row.prevHash = QString::fromLatin1(kGenesisHash);
    const QByteArray expected
        = "id=0b7e4a86-2f8e-4c57-9d0b-3f6e2a1c9b10\n"
          "station=line1-pc3\n"
          "seq=1\n"
          "finished_at=2026-12-13T08:15:02.250Z\n"
          "serial_number=SN0001\n"
          "hardware_version=HW1.2\n"
          "software_version=SW3.4\n"
          "link=CAN Channel1 500K\n"
          "test_angle_deg=30\n"
          "test_distance_m=2.5\n"
          "frames=100\n"
          "good_frames=97\n"
          "verdict=NG\n"
          "reason=angle out of range\\nsecond line\n"
          "result_file=/data/fail/SN0001.txt\n"
          "result_sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
          "prev_hash=0000000000000000000000000000000000000000000000000000000000000000\n";
    QCOMPARE(row.canonicalForm(), expected);
    QCOMPARE(row.computeHash(),
             QStringLiteral("7aea22dde966ab684ef534b2ca30db83684b52d8c17c56ad35b5a7abad1b8c6c"));
    // A backslash before an n must not hash like a line feed.
    RunRow other = row;
    other.reason = QStringLiteral("angle out of range\\nsecond line");
    QVERIFY(other.computeHash() != row.computeHash());
}

void TestStationDatabase::schemaAndMigration_data()
{
    QTest::addColumn<bool>("fromVersion1");
    QTest::newRow("new file") << false;
    QTest::newRow("file of version 1 with a row") << true;
}

// A file of the first version (the table alone, as the first release wrote
// it) is brought up to date and keeps its rows and chain.
void TestStationDatabase::schemaAndMigration()
{
    QFETCH(bool, fromVersion1);
    const QString path = freshPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    RunRow old;
    if (fromVersion1) {
        old = RunRow::fromInput(makeRun(QStringLiteral("SN-OLD"), QStringLiteral("PASS"),
                                        QStringLiteral("2026-11-30T10:00:00.000Z")),
                                QStringLiteral("st"));
        old.seq = 1;
        old.prevHash = QString::fromLatin1(kGenesisHash);
        old.rowHash = old.computeHash();
        RawSql raw(path);
        QVERIFY(raw.exec(QStringLiteral(
            "CREATE TABLE shipment_runs (entry INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
            " station TEXT NOT NULL, seq INTEGER NOT NULL, finished_at TEXT NOT NULL,"
            " serial_number TEXT NOT NULL, hardware_version TEXT NOT NULL,"
            " software_version TEXT NOT NULL, link TEXT NOT NULL, test_angle_deg REAL NOT NULL,"
            " test_distance_m REAL NOT NULL, frames INTEGER NOT NULL, good_frames INTEGER NOT NULL,"
            " verdict TEXT NOT NULL, reason TEXT NOT NULL, result_file TEXT NOT NULL,"
            " result_sha256 TEXT NOT NULL, prev_hash TEXT NOT NULL, row_hash TEXT NOT NULL,"
            " UNIQUE (station, seq))")));
        QStringList values;
        for (const QVariant &v : old.values())
            values << (v.type() == QVariant::String ? QStringLiteral("'%1'").arg(v.toString())
                                                    : v.toString());
        QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO shipment_runs (%1) VALUES (%2)")
                .arg(columnNames().join(QLatin1String(", ")), values.join(QLatin1String(", ")))));
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 1")));
    }

    StationDatabase db(path, {QStringLiteral("st")});
    QVERIFY2(db.open(), qPrintable(db.problems().join('\n')));
    QCOMPARE(db.schemaVersion(), kSchemaVersion);
    QSqlQuery query(db.connection());
    QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(query.exec(QStringLiteral("PRAGMA synchronous")) && query.next());
    QCOMPARE(query.value(0).toInt(), 2); // FULL
    QVERIFY(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"
                                      " AND name LIKE 'shipment_runs_%' ORDER BY name")));
    QStringList indexes;
    while (query.next())
        indexes << query.value(0).toString();
    QCOMPARE(
        indexes,
        QStringList({QStringLiteral("shipment_runs_day"), QStringLiteral("shipment_runs_failed"),
                     QStringLiteral("shipment_runs_serial")}));
    // The query plan for a serial number uses the index, not a scan.
    QVERIFY(query.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM shipment_runs"
                                      " WHERE serial_number = 'x'"))
            && query.next());
    QVERIFY2(query.value(3).toString().contains(QLatin1String("shipment_runs_serial")),
             qPrintable(query.value(3).toString()));
    query = QSqlQuery();

    const CommitOutcome outcome
        = db.commit(makeRun(QStringLiteral("SN-NEW"), QStringLiteral("PASS"),
                            QStringLiteral("2026-12-01T10:00:00.000Z")));
    QVERIFY2(outcome.saved, qPrintable(commitOutcomeText(outcome)));
    QCOMPARE(outcome.seq, fromVersion1 ? 2 : 1);
    QString error;
    const QVector<RunRow> rows = db.rows({}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), fromVersion1 ? 2 : 1);
    if (fromVersion1) {
        QCOMPARE(rows.first().id, old.id);
        QCOMPARE(rows.last().prevHash, old.rowHash);
    }
    const VerifyReport report = db.verify();
    QVERIFY2(report.ok(), qPrintable(verifyText(report)));
}

void TestStationDatabase::newerSchemaLeftAlone()
{
    const QString path = freshPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        RawSql raw(path);
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE future (x)")));
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    const QByteArray before = readAll(path);
    StationDatabase db(path, {QStringLiteral("st")});
    const CommitOutcome outcome = db.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                                                    QStringLiteral("2026-12-01T10:00:00.000Z")));
    QVERIFY(!outcome.saved);
    QVERIFY(outcome.movedAside.isEmpty());
    QVERIFY2(commitOutcomeText(outcome).contains(QLatin1String("schema version 99")),
             qPrintable(commitOutcomeText(outcome)));
    QCOMPARE(readAll(path), before);
}

void TestStationDatabase::commitAndReadBack_data()
{
    QTest::addColumn<RowFilter>("filter");
    QTest::addColumn<QStringList>("serials"); // expected, oldest first
    QTest::newRow("no filter") << RowFilter() << QStringList {"SN1", "SN2", "SN1", "SN3"};
    RowFilter bySerial;
    bySerial.serialNumber = QStringLiteral("SN1");
    QTest::newRow("serial SN1") << bySerial << QStringList {"SN1", "SN1"};
    RowFilter since;
    since.since = utc(QStringLiteral("2026-12-01T10:00:00"));
    QTest::newRow("since 10:00") << since << QStringList {"SN1", "SN3"};
    RowFilter station;
    station.station = QStringLiteral("st-b");
    QTest::newRow("station st-b") << station << QStringList {"SN2", "SN3"};
    RowFilter ng;
    ng.verdict = QStringLiteral("NG");
    QTest::newRow("verdict NG") << ng << QStringList {"SN1"};
    RowFilter both;
    both.serialNumber = QStringLiteral("SN1");
    both.verdict = QStringLiteral("PASS");
    QTest::newRow("serial SN1 and PASS") << both << QStringList {"SN1"};
}

void TestStationDatabase::commitAndReadBack()
{
    QFETCH(RowFilter, filter);
    QFETCH(QStringList, serials);
    const QString path = freshPath();
    StationDatabase a(path, {QStringLiteral("st-a")});
    StationDatabase b(path, {QStringLiteral("st-b")});
    // Committed out of time order: reading back sorts by finished_at.
    RunInput first
        = makeRun(QStringLiteral("SN1"), QStringLiteral("NG"),
                  QStringLiteral("2026-12-01T08:00:00.125"), QStringLiteral("no target"));
    first.resultFile = QStringLiteral("/results/fail/SN1.txt");
    first.resultSha256 = QString(64, QLatin1Char('a'));
    QVERIFY(a.commit(first).saved);
    QVERIFY(b.commit(makeRun(QStringLiteral("SN3"), QStringLiteral("PCB板装反"),
                             QStringLiteral("2026-12-01T11:00:00")))
                .saved);
    QVERIFY(b.commit(makeRun(QStringLiteral("SN2"), QStringLiteral("PASS"),
                             QStringLiteral("2026-12-01T09:00:00")))
                .saved);
    QVERIFY(a.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                             QStringLiteral("2026-12-01T10:00:00")))
                .saved);

    QString error;
    const QVector<RunRow> rows = a.rows(filter, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList got;
    for (const RunRow &row : rows)
        got << row.serialNumber;
    QCOMPARE(got, serials);

    // Every field comes back as committed.
    const QVector<RunRow> all = b.rows({}, &error);
    const RunRow &r = all.first();
    QCOMPARE(r.station, QStringLiteral("st-a"));
    QCOMPARE(r.seq, 1);
    QCOMPARE(r.finishedAt, QStringLiteral("2026-12-01T08:00:00.125Z"));
    QCOMPARE(r.hardwareVersion, first.hardwareVersion);
    QCOMPARE(r.softwareVersion, first.softwareVersion);
    QCOMPARE(r.link, first.link);
    QCOMPARE(r.testAngleDeg, 30.0);
    QCOMPARE(r.testDistanceM, 2.5);
    QCOMPARE(r.frames, 100);
    QCOMPARE(r.goodFrames, 40);
    QCOMPARE(r.verdict, QStringLiteral("NG"));
    QCOMPARE(r.reason, QStringLiteral("no target"));
    QCOMPARE(r.resultFile, first.resultFile);
    QCOMPARE(r.resultSha256, first.resultSha256);
    QCOMPARE(r.prevHash, QString::fromLatin1(kGenesisHash));
    QCOMPARE(r.rowHash, r.computeHash());
    QVERIFY(!QUuid::fromString(r.id).isNull());
    QCOMPARE(all.at(3).verdict, QStringLiteral("PCB板装反"));
}

void TestStationDatabase::verifyNamesFirstBadRow_data()
{
    // SQL applied to the file after four runs on station "st" (seq 1..4,
    // each with a result file) and two on "other"; the row named, and words
    // of the reason.
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<qint64>("badSeq"); // 0: the chain is intact
    QTest::addColumn<QString>("why");
    QTest::newRow("intact") << QString() << qint64(0) << QString();
    QTest::newRow("serial number edited") << QStringLiteral(
        "UPDATE shipment_runs SET serial_number = 'SN-X' WHERE station = 'st' AND seq = 2")
                                          << qint64(2) << QStringLiteral("row was edited");
    QTest::newRow("verdict edited and row_hash recomputed by hand")
        << QStringLiteral("UPDATE shipment_runs SET verdict = 'PASS', row_hash = '%1' WHERE "
                          "station = 'st' AND seq = 2")
        << qint64(3) << QStringLiteral("prev_hash is not the row_hash of seq 2");
    QTest::newRow("middle row removed")
        << QStringLiteral("DELETE FROM shipment_runs WHERE station = 'st' AND seq = 2") << qint64(3)
        << QStringLiteral("seq 3 follows seq 1");
    QTest::newRow("first row removed")
        << QStringLiteral("DELETE FROM shipment_runs WHERE station = 'st' AND seq = 1") << qint64(2)
        << QStringLiteral("chain starts at seq 2");
    QTest::newRow("result file changed")
        << QStringLiteral("file") << qint64(3) << QStringLiteral("file was changed");
}

void TestStationDatabase::verifyNamesFirstBadRow()
{
    QFETCH(QString, tamper);
    QFETCH(qint64, badSeq);
    QFETCH(QString, why);
    const QString path = freshPath();
    const QString results = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(results));
    QString ids[5];
    {
        StationDatabase st(path, {QStringLiteral("st")});
        StationDatabase other(path, {QStringLiteral("other")});
        for (int seq = 1; seq <= 4; ++seq) {
            RunInput run = makeRun(QStringLiteral("SN%1").arg(seq), QStringLiteral("NG"),
                                   QStringLiteral("2026-12-01T0%1:00:00").arg(seq),
                                   QStringLiteral("no target"));
            run.resultFile = QDir(results).filePath(QStringLiteral("SN%1.txt").arg(seq));
            const QByteArray content = QByteArray("0.0 2.5\n").repeated(seq);
            QVERIFY(writeAll(run.resultFile, content));
            run.resultSha256 = QString::fromLatin1(
                QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
            const CommitOutcome outcome = st.commit(run);
            QVERIFY(outcome.saved);
            ids[seq] = outcome.id;
            QVERIFY(other
                        .commit(makeRun(QStringLiteral("SO%1").arg(seq), QStringLiteral("PASS"),
                                        QStringLiteral("2026-12-01T0%1:30:00").arg(seq)))
                        .saved);
        }
        QVERIFY(st.verify().ok());
    }
    if (tamper == QLatin1String("file")) {
        QVERIFY(writeAll(QDir(results).filePath(QStringLiteral("SN3.txt")), "0.0 9.9\n"));
    } else if (!tamper.isEmpty()) {
        StationDatabase reader(path, {QStringLiteral("st")});
        QString error;
        RowFilter filter;
        filter.serialNumber = QStringLiteral("SN2");
        RunRow edited = reader.rows(filter, &error).value(0);
        edited.verdict = QStringLiteral("PASS");
        reader.close();
        RawSql raw(path);
        QVERIFY(raw.exec(tamper.contains(QLatin1String("%1")) ? tamper.arg(edited.computeHash())
                                                              : tamper));
    }

    StationDatabase db(path, {QStringLiteral("st")});
    const VerifyReport report = db.verify();
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.stations, QStringList({QStringLiteral("other"), QStringLiteral("st")}));
    if (badSeq == 0) {
        QVERIFY2(report.ok(), qPrintable(verifyText(report)));
        QCOMPARE(report.filesChecked, 4);
        return;
    }
    // Only the first bad row of the station; the other station stays clean.
    QCOMPARE(report.breaks.size(), 1);
    const ChainBreak &b = report.breaks.first();
    QCOMPARE(b.station, QStringLiteral("st"));
    QCOMPARE(b.seq, badSeq);
    QCOMPARE(b.id, ids[badSeq]);
    QVERIFY2(b.why.contains(why), qPrintable(b.why));
    const QString text = verifyText(report);
    QVERIFY2(text.contains(ids[badSeq]) && text.contains(QLatin1String("other: ok")),
             qPrintable(text));
}

void TestStationDatabase::yieldByBucket_data()
{
    // The data set (worked out by hand below):
    //   station s1: A 12-01 08:00 NG "angle out of range", A 12-01 09:00 PASS,
    //               C 12-01 10:00 NG "no target", C 12-01 11:00 NG "angle out of range"
    //   station s2: B 12-01 08:30 PASS, D 12-01 12:00 PCB板装反 (no reason),
    //               A 12-02 08:00 PASS, E 12-02 09:00 PASS, E 12-02 10:00 NG "no target"
    QTest::addColumn<Bucket>("bucket");
    QTest::addColumn<RowFilter>("filter");
    QTest::addColumn<QStringList>("expected");
    // 12-01: units A B C D; first runs A NG, B PASS, C NG, D NG -> 1;
    // last runs A PASS, B PASS, C NG, D NG -> 2. 12-02: A and E both start
    // with a pass; E ends NG.
    QTest::newRow("by day")
        << Bucket::Day << RowFilter()
        << QStringList {"2026-12-01 units=4 first=1 final=2 fpy=0.25 ng=[angle out of range:2, "
                        "PCB板装反:1, no target:1]",
                        "2026-12-02 units=2 first=2 final=1 fpy=1 ng=[no target:1]"};
    // s1: A (NG then PASS), C (NG, NG). s2: B, D, A, E -> first B A E, last B A.
    QTest::newRow("by station")
        << Bucket::Station << RowFilter()
        << QStringList {"s1 units=2 first=0 final=1 fpy=0 ng=[angle out of range:2, no target:1]",
                        "s2 units=4 first=3 final=2 fpy=0.75 ng=[PCB板装反:1, no target:1]"};
    // Each hour holds one run of s1: a unit's first run is its first in the bucket.
    RowFilter s1;
    s1.station = QStringLiteral("s1");
    QTest::newRow("by hour, station s1")
        << Bucket::Hour << s1
        << QStringList {"2026-12-01T08 units=1 first=0 final=0 fpy=0 ng=[angle out of range:1]",
                        "2026-12-01T09 units=1 first=1 final=1 fpy=1 ng=[]",
                        "2026-12-01T10 units=1 first=0 final=0 fpy=0 ng=[no target:1]",
                        "2026-12-01T11 units=1 first=0 final=0 fpy=0 ng=[angle out of range:1]"};
    RowFilter since;
    since.since = utc(QStringLiteral("2026-12-01T10:00:00"));
    QTest::newRow("by day since 12-01 10:00")
        << Bucket::Day << since
        << QStringList {
               "2026-12-01 units=2 first=0 final=0 fpy=0 ng=[PCB板装反:1, angle out of range:1, "
               "no target:1]",
               "2026-12-02 units=2 first=2 final=1 fpy=1 ng=[no target:1]"};
}

void TestStationDatabase::yieldByBucket()
{
    QFETCH(Bucket, bucket);
    QFETCH(RowFilter, filter);
    QFETCH(QStringList, expected);
    const QString path = freshPath();
    StationDatabase s1(path, {QStringLiteral("s1")});
    StationDatabase s2(path, {QStringLiteral("s2")});
    const QString ng = QStringLiteral("NG");
    const QString pass = QStringLiteral("PASS");
    const QString angle = QStringLiteral("angle out of range");
    const QString noTarget = QStringLiteral("no target");
    QVERIFY(s1.commit(makeRun("A", ng, "2026-12-01T08:00:00", angle)).saved);
    QVERIFY(s2.commit(makeRun("B", pass, "2026-12-01T08:30:00")).saved);
    QVERIFY(s1.commit(makeRun("A", pass, "2026-12-01T09:00:00")).saved);
    QVERIFY(s1.commit(makeRun("C", ng, "2026-12-01T10:00:00", noTarget)).saved);
    QVERIFY(s1.commit(makeRun("C", ng, "2026-12-01T11:00:00", angle)).saved);
    QVERIFY(s2.commit(makeRun("D", QStringLiteral("PCB板装反"), "2026-12-01T12:00:00")).saved);
    QVERIFY(s2.commit(makeRun("A", pass, "2026-12-02T08:00:00")).saved);
    QVERIFY(s2.commit(makeRun("E", pass, "2026-12-02T09:00:00")).saved);
    QVERIFY(s2.commit(makeRun("E", ng, "2026-12-02T10:00:00", noTarget)).saved);

    QString error;
    const QVector<YieldBucket> buckets = s1.yield(bucket, filter, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList got;
    for (const YieldBucket &y : buckets)
        got << describe(y);
    QCOMPARE(got, expected);
}

void TestStationDatabase::corruptFileMovedAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("text instead of a database") << QStringLiteral("text");
    QTest::newRow("table pages overwritten") << QStringLiteral("pages");
}

void TestStationDatabase::corruptFileMovedAside()
{
    QFETCH(QString, damage);
    const QString path = freshPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (damage == QLatin1String("text")) {
        QVERIFY(writeAll(path, QByteArray("serial,verdict\n").repeated(500)));
    } else {
        {
            StationDatabase db(path, {QStringLiteral("st")});
            for (int i = 0; i < 50; ++i)
                QVERIFY(db.commit(makeRun(QStringLiteral("SN%1").arg(i), QStringLiteral("PASS"),
                                          QStringLiteral("2026-12-01T08:00:00")))
                            .saved);
        } // the last connection folds the WAL into the file
        QByteArray bytes = readAll(path);
        QVERIFY(bytes.size() > 8 * 4096);
        bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, '\xa5'));
        QVERIFY(writeAll(path, bytes));
    }
    const QByteArray damaged = readAll(path);

    StationDatabase db(path, {QStringLiteral("st")});
    const CommitOutcome outcome
        = db.commit(makeRun(QStringLiteral("SN-NEW"), QStringLiteral("NG"),
                            QStringLiteral("2026-12-02T08:00:00"), QStringLiteral("no target")));
    const QString text = commitOutcomeText(outcome);
    QVERIFY2(outcome.saved, qPrintable(text));
    QVERIFY(!outcome.movedAside.isEmpty());
    QVERIFY2(text.contains(path) && text.contains(outcome.movedAside), qPrintable(text));
    QCOMPARE(readAll(outcome.movedAside), damaged);
    QString error;
    const QVector<RunRow> rows = db.rows({}, &error);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().serialNumber, QStringLiteral("SN-NEW"));
    QCOMPARE(rows.first().seq, 1);
    // And the next run goes on in the new file as usual.
    const CommitOutcome next = db.commit(makeRun(QStringLiteral("SN-NEXT"), QStringLiteral("PASS"),
                                                 QStringLiteral("2026-12-02T09:00:00")));
    QVERIFY(next.saved && next.movedAside.isEmpty() && next.problems.isEmpty());
    QVERIFY(db.verify().ok());
}

void TestStationDatabase::unwritableReportedNotSaved_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("its folder is a file") << QStringLiteral("folder is a file");
    QTest::newRow("its path is a folder") << QStringLiteral("path is a folder");
    QTest::newRow("read-only file (not as root)") << QStringLiteral("read-only");
}

void TestStationDatabase::unwritableReportedNotSaved()
{
    QFETCH(QString, obstacle);
    QString path = freshPath();
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    if (obstacle == QLatin1String("folder is a file")) {
        QVERIFY(writeAll(QDir(folder).filePath(QStringLiteral("blocker")), "x"));
        path = QDir(folder).filePath(QStringLiteral("blocker/records.sqlite"));
    } else if (obstacle == QLatin1String("path is a folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes read-only files");
        {
            StationDatabase db(path, {QStringLiteral("st")});
            QVERIFY(db.open());
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    StationDatabase db(path, {QStringLiteral("st")});
    const CommitOutcome outcome = db.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                                                    QStringLiteral("2026-12-01T08:00:00")));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString text = commitOutcomeText(outcome);
    QVERIFY2(!outcome.saved, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("NOT saved")) && text.contains(path), qPrintable(text));
    QVERIFY(outcome.problems.size() >= 1);
    QVERIFY(outcome.movedAside.isEmpty());
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files), QStringList());
}

void TestStationDatabase::fullDiskReportedNotSaved()
{
    const QString path = freshPath();
    StationDatabase db(path, {QStringLiteral("st")});
    QVERIFY(db.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                              QStringLiteral("2026-12-01T08:00:00")))
                .saved);
    CommitOutcome full;
    {
        // No file of this process may grow past 1 KiB: the WAL cannot take a page.
        FileSizeLimit limit(1024);
        QVERIFY(limit.isSet());
        full = db.commit(makeRun(QStringLiteral("SN2"), QStringLiteral("NG"),
                                 QStringLiteral("2026-12-01T09:00:00"),
                                 QStringLiteral("no target")));
    }
    const QString text = commitOutcomeText(full);
    QVERIFY2(!full.saved, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("NOT saved")) && text.contains(path), qPrintable(text));
    QVERIFY(full.movedAside.isEmpty());
    // With room again, the next run takes the next place in the chain.
    const CommitOutcome next = db.commit(makeRun(QStringLiteral("SN3"), QStringLiteral("PASS"),
                                                 QStringLiteral("2026-12-01T10:00:00")));
    QVERIFY2(next.saved, qPrintable(commitOutcomeText(next)));
    QCOMPARE(next.seq, 2);
    QString error;
    QCOMPARE(db.rows({}, &error).size(), 2);
    QVERIFY(db.verify().ok());
}

void TestStationDatabase::lockedPastTimeoutReportedNotSaved()
{
    const QString path = freshPath();
    StationDatabase::Options options;
    options.station = QStringLiteral("st");
    options.busyTimeoutMs = 300;
    StationDatabase db(path, options);
    QVERIFY(db.open());
    CommitOutcome locked;
    {
        RawSql other(path);
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        locked = db.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                                   QStringLiteral("2026-12-01T08:00:00")));
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    const QString text = commitOutcomeText(locked);
    QVERIFY2(!locked.saved, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("locked")) && text.contains(path), qPrintable(text));
    QVERIFY(locked.movedAside.isEmpty());
    QVERIFY(db.commit(makeRun(QStringLiteral("SN1"), QStringLiteral("PASS"),
                              QStringLiteral("2026-12-01T08:00:00")))
                .saved);
}

QTEST_GUILESS_MAIN(TestStationDatabase)
#include "tst_stationdatabase.moc"
