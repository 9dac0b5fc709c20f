// The station database and the line forwarder, measured:
//   - committing one run (WAL, synchronous FULL): p50 / p99 / max
//   - a station database of --rows runs (default 1,000,000): yield by day,
//     by station, rows of one serial number
//   - the same rows on PostgreSQL 15 (a server of the bench's own,
//     tests/common/pgserver.h): yield by day, rows of one serial number, and
//     `orvane-cli yield --line` over them as a station script runs it (the
//     program's start, login, query and output)
//   - forwarding a backlog of --backlog rows (default 100,000): rows/s
// Set-up inserts go in one transaction each; the measured parts use the
// library as a station does. Files go to a temporary folder under the
// working directory (a real disk, not tmpfs, for the fsyncs).

#include "lineforwarder.h"
#include "pgserver.h"
#include "stationdatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Records;

namespace {

// Every figure and every error message goes through this one stream, so lines from all parts come
// out in the order they happen.
QTextStream out(stdout);

// syntheticRun draws from these. Indexes 0 to 3 become the reason beside an "NG" verdict. The last
// entry becomes the verdict itself, with no reason.
const QString kReasons[] = {QStringLiteral("no target"), QStringLiteral("angle out of range"),
                            QStringLiteral("distance out of range"),
                            QStringLiteral("too few frames"), QStringLiteral("PCB板装反")};

// Run n of a data set of `total` over 100 days, four stations; one unit in
// ten is tested again, 8 % of runs fail.
RunInput syntheticRun(qint64 n, qint64 total, QRandomGenerator &random)
{
    constexpr qint64 kDays = 100;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    RunInput run;
    // A run whose number ends in 9 takes the unit of the run before it. For example, n = 19 gives
    // unit 18, so SN00000018 has two rows: runs 18 and 19.
    const qint64 unit = n % 10 == 9 ? n - 1 : n;
    run.serialNumber = QStringLiteral("SN%1").arg(unit, 8, 10, QLatin1Char('0'));
    run.hardwareVersion = QStringLiteral("HW1.2");
    run.softwareVersion = QStringLiteral("SW3.4");
    run.link = QStringLiteral("CAN Channel1 500K");
    run.testAngleDeg = 30;
    run.testDistanceM = 2.5;
    run.frames = 100;
    // bounded(100) yields 0 to 99, so the values 0 to 7 fail: 8 runs in 100.
    const bool fail = random.bounded(100) < 8;
    run.goodFrames = fail ? 40 : 100;
    // This draw happens for passing runs too. Every run therefore takes exactly two values from
    // the generator, and a given seed always gives the same data set.
    const int reason = random.bounded(5);
    // A failing run with reason 4 gets kReasons[4] as its verdict and an empty reason. Other
    // failing runs get "NG" with kReasons[reason]. Passing runs get "PASS" and an empty reason.
    run.verdict
        = fail ? (reason == 4 ? kReasons[4] : QStringLiteral("NG")) : QStringLiteral("PASS");
    run.reason = fail && reason != 4 ? kReasons[reason] : QString();
    // The spacing comes from integer division. 100 × 86,400,000 = 8,640,000,000 ms, and for total
    // = 1,000,000 runs are 8,640 ms apart. The last run then lands just short of day 100.
    run.finishedAt = start.addMSecs(n * (kDays * 86400000 / total));
    return run;
}

// `count` runs into the station database at `path`, chained, in one
// transaction.
bool fill(const QString &path, qint64 count)
{
    StationDatabase db(path, {QStringLiteral("bench-a")});
    if (!db.open()) {
        out << db.problems().join('\n') << Qt::endl;
        return false;
    }
    // These are raw SQL inserts on the database's own connection rather than commit(). That is why
    // seq, prevHash and rowHash are set by hand below.
    QSqlQuery query(db.connection());
    QStringList marks;
    // There is one placeholder per entry of columnNames(). row.values() must bind the same number
    // of values, in the same order.
    for (int i = 0; i < columnNames().size(); ++i)
        marks << QStringLiteral("?");
    // One transaction for the whole fill, so a million rows are not synced one by one.
    query.exec(QStringLiteral("BEGIN"));
    query.prepare(
        QStringLiteral("INSERT INTO shipment_runs (%1) VALUES (%2)")
            .arg(columnNames().join(QLatin1String(", ")), marks.join(QLatin1String(", "))));
    // The fixed seed makes every bench run build the same rows.
    QRandomGenerator random(42);
    const QStringList stations {QStringLiteral("bench-a"), QStringLiteral("bench-b"),
                                QStringLiteral("bench-c"), QStringLiteral("bench-d")};
    // Each of the four stations has its own chain. Its first row points at kGenesisHash, and each
    // later row points at that station's previous rowHash. seq counts from 1 per station: runs 0,
    // 4 and 8 become bench-a's rows 1, 2 and 3.
    QString last[4] = {kGenesisHash, kGenesisHash, kGenesisHash, kGenesisHash};
    qint64 seq[4] = {0, 0, 0, 0};
    for (qint64 n = 0; n < count; ++n) {
        const int s = int(n % 4);
        RunRow row = RunRow::fromInput(syntheticRun(n, count, random), stations.at(s));
        row.seq = ++seq[s];
        row.prevHash = last[s];
        row.rowHash = row.computeHash();
        last[s] = row.rowHash;
        for (const QVariant &value : row.values())
            query.addBindValue(value);
        // The first failing insert ends the fill and prints the driver's message.
        if (!query.exec()) {
            out << query.lastError().text() << Qt::endl;
            return false;
        }
    }
    return query.exec(QStringLiteral("COMMIT"));
}

// Returns the wall-clock time of one call of work, in milliseconds, with nanosecond resolution.
template<typename F> double timeMs(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Each run goes through StationDatabase::commit and is timed on its own. Its finishedAt is
// replaced with the current time instead of the synthetic spread.
void commitLatency(const QString &folder, int runs)
{
    StationDatabase db(QDir(folder).filePath(QStringLiteral("commit.sqlite")),
                       {QStringLiteral("bench")});
    QRandomGenerator random(7);
    QVector<double> ms;
    for (int i = 0; i < runs; ++i) {
        RunInput run = syntheticRun(i, runs, random);
        run.finishedAt = QDateTime::currentDateTimeUtc();
        bool saved = false;
        ms << timeMs([&] { saved = db.commit(run).saved; });
        if (!saved) {
            out << "commit failed" << Qt::endl;
            return;
        }
    }
    // After sorting, with the default of 2,000 runs, the p50 sits at index 1,000, the p99 at index
    // 1,980, and the max is the last entry. runs must be at least 1 for these indexes to exist.
    std::sort(ms.begin(), ms.end());
    out << QStringLiteral("commit one run (station, WAL, synchronous FULL), %1 runs: p50 %2 ms, "
                          "p99 %3 ms, max %4 ms (goal p99 < 5 ms)")
               .arg(runs)
               .arg(ms.at(runs / 2), 0, 'f', 2)
               .arg(ms.at(runs * 99 / 100), 0, 'f', 2)
               .arg(ms.last(), 0, 'f', 2)
        << Qt::endl;
}

// This takes any QSqlDatabase, so the same three measurements run against the SQLite file and
// against PostgreSQL.
void readBack(const QString &label, const QSqlDatabase &db, qint64 total)
{
    QString error;
    QVector<YieldBucket> days;
    const double dayMs = timeMs([&] { days = yieldBy(db, Bucket::Day, {}, &error); });
    qint64 units = 0;
    // Adds up the units of every day bucket to give the unit count printed beside the day count.
    for (const YieldBucket &y : days)
        units += y.units;
    out << QStringLiteral("%1: yield by day (%2 days, %3 units): %4 ms (goal < 1000 ms)")
               .arg(label)
               .arg(days.size())
               .arg(units)
               .arg(dayMs, 0, 'f', 1)
        << (error.isEmpty() ? QString() : QStringLiteral(" ERROR ") + error) << Qt::endl;
    QVector<YieldBucket> stations;
    const double stationMs = timeMs([&] { stations = yieldBy(db, Bucket::Station, {}, &error); });
    out << QStringLiteral("%1: yield by station (%2 stations): %3 ms")
               .arg(label)
               .arg(stations.size())
               .arg(stationMs, 0, 'f', 1)
        << Qt::endl;
    QRandomGenerator random(3);
    QVector<double> ms;
    qint64 found = 0;
    // Each draw gives a serial ending in 8: a draw of 1,234 gives SN00012348. By syntheticRun's
    // rule such a unit is retested by the run ending in 9, so it usually has two rows.
    for (int i = 0; i < 100; ++i) {
        RowFilter filter;
        filter.serialNumber = QStringLiteral("SN%1").arg(
            qint64(random.bounded(int(total / 10))) * 10 + 8, 8, 10, QLatin1Char('0'));
        ms << timeMs([&] { found += selectRows(db, filter, &error).size(); });
    }
    // There are 100 sorted samples, and index 50 is taken as the median.
    std::sort(ms.begin(), ms.end());
    out << QStringLiteral(
               "%1: rows of one serial number (100 serials, %2 rows): median %3 ms, max %4 ms "
               "(goal < 50 ms)")
               .arg(label)
               .arg(found)
               .arg(ms.at(50), 0, 'f', 2)
               .arg(ms.last(), 0, 'f', 2)
        << Qt::endl;
}

// `orvane-cli yield --line URL --by BUCKET` from start to exit, five times
// each: median and slowest, and the buckets it printed.
void cliYield(const QString &cli, const QString &url, qint64 total)
{
    // Without the program this part prints a hint and is skipped. The backlog figure after it
    // still runs.
    if (!QFileInfo::exists(cli)) {
        out << "orvane-cli yield --line: no program at " << cli << " (--cli PATH)" << Qt::endl;
        return;
    }
    for (const QString &by :
         {QStringLiteral("day"), QStringLiteral("hour"), QStringLiteral("station")}) {
        QVector<double> ms;
        int buckets = 0;
        for (int i = 0; i < 5; ++i) {
            QProcess process;
            // The timer wraps both the start and the wait, so process launch and exit are part of
            // each figure.
            ms << timeMs([&] {
                process.start(cli,
                              {QStringLiteral("yield"), QStringLiteral("--by"), by,
                               QStringLiteral("--line"), url});
                // Waits at most 600,000 ms for each run.
                process.waitForFinished(600000);
            });
            // One failed run ends the CLI figures for all remaining bucket kinds, not only this
            // one.
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                out << "orvane-cli yield --line failed: " << process.readAllStandardError()
                    << Qt::endl;
                return;
            }
            // Counts the lines carrying "event":"yield" in standard output. Only the last of the
            // five runs' counts is printed.
            buckets = process.readAllStandardOutput().count("\"event\":\"yield\"");
        }
        // There are five sorted samples, and index 2 is the median.
        std::sort(ms.begin(), ms.end());
        out << QStringLiteral("orvane-cli yield --by %1 --line, %2 runs (%3 buckets), start to "
                              "exit: median %4 ms, max %5 ms (goal < 1000 ms)")
                   .arg(by)
                   .arg(total)
                   .arg(buckets)
                   .arg(ms.at(2), 0, 'f', 1)
                   .arg(ms.last(), 0, 'f', 1)
            << Qt::endl;
    }
}

// The same data set made on the server by SQL (not chained: yield and
// look-ups do not read the hashes).
bool fillServer(PgServer &pg, const QString &database, qint64 count)
{
    QString error;
    // The schema statements run one by one, in the order lineServerSchema() returns them. The
    // first failure stops the fill.
    for (const QString &statement : lineServerSchema()) {
        if (!pg.psql(database, statement, &error)) {
            out << error << Qt::endl;
            return false;
        }
    }
    // The whole data set is built by a single INSERT … SELECT over generate_series on the server.
    // Stations and serials follow syntheticRun's rules: n = 5 gives bench-b with seq 5/4 + 1 = 2.
    // Failure depends on hashtext(n), so which runs fail differs from the SQLite set, and all
    // failures carry the reason "no target". finished_at is stored as ISO text with milliseconds
    // and Z.
    const QString sql
        = QStringLiteral(
              "INSERT INTO shipment_runs (id, station, seq, finished_at, serial_number,"
              " hardware_version, software_version, link, test_angle_deg, test_distance_m, frames,"
              " good_frames, verdict, reason, result_file, result_sha256, prev_hash, row_hash)"
              " SELECT md5(n::text), 'bench-' || (n %% 4), n / 4 + 1,"
              " to_char(timestamp '2026-01-01' + n * (interval '100 days' / %1),"
              " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
              " 'SN' || lpad((CASE WHEN n %% 10 = 9 THEN n - 1 ELSE n END)::text, 8, '0'),"
              " 'HW1.2', 'SW3.4', 'CAN Channel1 500K', 30, 2.5, 100, 100,"
              " CASE WHEN hashtext(n::text) %% 100 BETWEEN 0 AND 7 THEN 'NG' ELSE 'PASS' END,"
              " CASE WHEN hashtext(n::text) %% 100 BETWEEN 0 AND 7 THEN 'no target' ELSE '' END,"
              " '', '', '', '' FROM generate_series(0, %1 - 1) AS n")
              .arg(count)
              .replace(QLatin1String("%%"), QLatin1String("%"));
    // VACUUM ANALYZE gives the planner fresh statistics before the timed read-backs.
    if (!pg.psql(database, sql, &error)
        || !pg.psql(database, QStringLiteral("VACUUM ANALYZE shipment_runs"), &error)) {
        out << error << Qt::endl;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Station database and line forwarder figures"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Runs in the big database."),
                                        QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption backlogOption(QStringLiteral("backlog"),
                                           QStringLiteral("Rows to forward."), QStringLiteral("n"),
                                           QStringLiteral("100000"));
    const QCommandLineOption commitsOption(QStringLiteral("commits"),
                                           QStringLiteral("Runs committed one by one."),
                                           QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption noPgOption(QStringLiteral("no-postgres"),
                                        QStringLiteral("Skip the PostgreSQL figures."));
    const QCommandLineOption onlyPgOption(QStringLiteral("only-postgres"),
                                          QStringLiteral("Only the PostgreSQL figures."));
    // The default comes from ORVANE_CLI_PATH, a macro set at build time.
    const QCommandLineOption cliOption(QStringLiteral("cli"),
                                       QStringLiteral("The orvane-cli to time yield --line with."),
                                       QStringLiteral("path"), QStringLiteral(ORVANE_CLI_PATH));
    parser.addOptions(
        {rowsOption, backlogOption, commitsOption, noPgOption, onlyPgOption, cliOption});
    parser.process(app);
    // toLongLong() gives 0 for text that is not a number.
    const qint64 rows = parser.value(rowsOption).toLongLong();
    const qint64 backlog = parser.value(backlogOption).toLongLong();

    // QTemporaryDir replaces XXXXXX with random characters. The folder and its files are removed
    // when folder goes out of scope at the end of main.
    QTemporaryDir folder(QDir::current().filePath(QStringLiteral("records_bench-XXXXXX")));
    if (!folder.isValid()) {
        out << "no temporary folder in " << QDir::currentPath() << Qt::endl;
        return 1;
    }
    // --only-postgres skips the SQLite figures, and --no-postgres returns just after them. With
    // both options set, nothing is measured.
    if (!parser.isSet(onlyPgOption)) {
        commitLatency(folder.path(), parser.value(commitsOption).toInt());
        const QString big = folder.filePath(QStringLiteral("big.sqlite"));
        // The set-up is timed apart from the read-backs that follow.
        const double fillMs = timeMs([&] { fill(big, rows); });
        out << QStringLiteral("set-up: %1 runs inserted in one transaction in %2 s")
                   .arg(rows)
                   .arg(fillMs / 1000, 0, 'f', 1)
            << Qt::endl;
        // fill's StationDatabase was destroyed when fill returned, so the file is opened again
        // here.
        StationDatabase db(big, {QStringLiteral("bench-a")});
        db.open();
        readBack(QStringLiteral("station database, %1 runs").arg(rows), db.connection(), rows);
    }

    if (parser.isSet(noPgOption))
        return 0;
    PgServer pg;
    QString error;
    if (!pg.init(&error)) {
        out << "no PostgreSQL server: " << error << Qt::endl;
        return 1;
    }
    // libpq in this process, and in the CLI processes started later, which inherit the
    // environment, reads the server's password file from here. The QSqlDatabase below sets no
    // password.
    qputenv("PGPASSFILE", QFile::encodeName(pg.passFile()));
    // Errors from these statements are not checked. "big" holds the measured rows; "line" is the
    // empty target for forwarding.
    pg.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE big"), &error);
    pg.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE line"), &error);
    const double serverFillMs = timeMs([&] { fillServer(pg, QStringLiteral("big"), rows); });
    out << QStringLiteral("set-up: %1 runs made on PostgreSQL in %2 s")
               .arg(rows)
               .arg(serverFillMs / 1000, 0, 'f', 1)
        << Qt::endl;
    {
        // Scoping db here means no QSqlDatabase handle still refers to the "bench" connection when
        // removeDatabase runs below, as Qt requires.
        const LineUrl url = parseLineUrl(pg.url(QStringLiteral("big"))).url;
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setUserName(url.user);
        db.setDatabaseName(url.database);
        // A failed open only prints the error; readBack still runs and reports each query's error.
        if (!db.open())
            out << db.lastError().text() << Qt::endl;
        readBack(QStringLiteral("PostgreSQL, %1 runs").arg(rows), db, rows);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    cliYield(parser.value(cliOption), pg.url(QStringLiteral("big")), rows);

    const QString station = folder.filePath(QStringLiteral("backlog.sqlite"));
    // The backlog is built with the same fill as the big database: four chained stations.
    fill(station, backlog);
    LineForwarder::Report report;
    // The whole forwardFor call is timed. Rows per second is sent divided by seconds, so 100,000
    // rows sent in 12.5 s prints 8,000.
    const double forwardMs = timeMs([&] {
        report = LineForwarder::forwardFor(station,
                                           parseLineUrl(pg.url(QStringLiteral("line"))).url, 600);
    });
    out << QStringLiteral(
               "forwarding a backlog of %1 rows: %2 sent in %3 s, %4 rows/s (goal >= 5000)%5")
               .arg(backlog)
               .arg(report.sent)
               .arg(forwardMs / 1000, 0, 'f', 1)
               .arg(qRound(report.sent / (forwardMs / 1000)))
               .arg(report.problems.isEmpty() ? QString()
                                              : QStringLiteral(" ") + report.problems.join(' '))
        << Qt::endl;
    return 0;
}
