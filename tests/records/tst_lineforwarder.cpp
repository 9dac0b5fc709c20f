// Forwarding the station database to a real PostgreSQL 15 server started by
// the test (one for the whole program, a database per test): order and
// exactly once, a server stopped and started again, a station killed
// between its commit and forwarding, two stations at once, a refused login.

#include "lineforwarder.h"
#include "pgserver.h"
#include "recordsfixtures.h"
#include "stationdatabase.h"
#include "stationrows.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Records;

class TestLineForwarder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void forwardsInOrderOnce();
    void serverCommitWithoutLocalMark();
    void serverStoppedWhileRunsComplete();
    void killedBetweenCommitAndForwarding();
    void twoStationsAtOnce();
    void refusedLoginNamesReason();

private:
    // A new database on the server for the test; its URL.
    LineUrl newLine();
    // The server's rows as "station seq id", in the order they arrived.
    QStringList serverRows(const LineUrl &line);
    QSqlDatabase server(const LineUrl &line);

    PgServer pg;
    QTemporaryDir dir;
    int lines = 0;
    QStringList connections;
};

void TestLineForwarder::initTestCase()
{
    QVERIFY2(PgServer::installed(), "PostgreSQL 15 is not installed (scripts/install-deps.sh)");
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
             "Qt's QPSQL driver is not installed (libqt5sql5-psql)");
    QString error;
    QVERIFY2(pg.init(&error), qPrintable(error));
    // As a station finds its password: libpq's password file.
    qputenv("PGPASSFILE", QFile::encodeName(pg.passFile()));
}

void TestLineForwarder::cleanup()
{
    for (const QString &name : qAsConst(connections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    connections.clear();
}

LineUrl TestLineForwarder::newLine()
{
    const QString name = QStringLiteral("line%1").arg(++lines);
    QString error;
    if (!pg.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name),
                 &error))
        qWarning() << error;
    return parseLineUrl(pg.url(name)).url;
}

QSqlDatabase TestLineForwarder::server(const LineUrl &line)
{
    const QString name = QStringLiteral("check-%1").arg(line.database);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(line.host);
        db.setPort(line.port);
        db.setUserName(line.user);
        db.setDatabaseName(line.database);
        connections << name;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && !db.open())
        qWarning() << db.lastError().text();
    return db;
}

QStringList TestLineForwarder::serverRows(const LineUrl &line)
{
    return pg.rows(line.database,
                   QStringLiteral("SELECT station, seq, id FROM shipment_runs ORDER BY arrival"));
}

// Rows reach the server in commit order, once however often the forwarder
// runs; the server's copy keeps its chain, and reads back as the station's.
void TestLineForwarder::forwardsInOrderOnce()
{
    const LineUrl line = newLine();
    const QString path = dir.filePath(QStringLiteral("order/records.sqlite"));
    {
        StationDatabase db(path, {QStringLiteral("st")});
        QVERIFY(db.commit(makeRun("A", "NG", "2026-12-01T08:00:00", "angle out of range")).saved);
        QVERIFY(db.commit(makeRun("A", "PASS", "2026-12-01T09:00:00")).saved);
        QVERIFY(db.commit(makeRun("B", "PASS", "2026-12-01T07:00:00")).saved);
        QVERIFY(db.commit(makeRun("C", "PCB板装反", "2026-12-02T08:00:00")).saved);
        QVERIFY(
            db.commit(makeRun("C", "NG", "2026-12-02T09:00:00", "it's \"quoted\" \\ and\nsplit"))
                .saved);
    }
    LineForwarder::Options small;
    small.batchRows = 2; // three batches
    LineForwarder::Report report = LineForwarder::forwardFor(path, line, 30, small);
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join('\n')));
    QCOMPARE(report.sent, 5);
    QCOMPARE(report.waiting, 0);
    QCOMPARE(serverRows(line), stationRows(path));

    report = LineForwarder::forwardFor(path, line, 30);
    QCOMPARE(report.sent, 0);
    QCOMPARE(report.waiting, 0);
    QCOMPARE(serverRows(line).size(), 5);

    const VerifyReport verify = verifyChains(server(line));
    QVERIFY2(verify.ok(), qPrintable(verifyText(verify)));
    QCOMPARE(verify.rows, 5);
    StationDatabase local(path, {QStringLiteral("st")});
    QString error;
    const QVector<RunRow> localRows = local.rows({}, &error);
    const QVector<RunRow> serverCopy = selectRows(server(line), {}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(serverCopy.size(), localRows.size());
    for (int i = 0; i < localRows.size(); ++i) {
        QCOMPARE(serverCopy.at(i).canonicalForm(), localRows.at(i).canonicalForm());
        QCOMPARE(serverCopy.at(i).rowHash, localRows.at(i).rowHash);
    }
    // The same yield SQL on both databases.
    for (Bucket bucket : {Bucket::Day, Bucket::Station, Bucket::Hour}) {
        const QVector<YieldBucket> a = local.yield(bucket, {}, &error);
        const QVector<YieldBucket> b = yieldBy(server(line), bucket, {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(b.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(b.at(i).bucket, a.at(i).bucket);
            QCOMPARE(b.at(i).units, a.at(i).units);
            QCOMPARE(b.at(i).firstPass, a.at(i).firstPass);
            QCOMPARE(b.at(i).finalPass, a.at(i).finalPass);
            QCOMPARE(b.at(i).ngReasons.size(), a.at(i).ngReasons.size());
        }
    }
}

// A crash after the server's commit and before the station marked the rows
// sent: they go again, and the server keeps one of each.
void TestLineForwarder::serverCommitWithoutLocalMark()
{
    const LineUrl line = newLine();
    const QString path = dir.filePath(QStringLiteral("nomark/records.sqlite"));
    {
        StationDatabase db(path, {QStringLiteral("st")});
        for (int i = 0; i < 4; ++i)
            QVERIFY(db.commit(makeRun(QStringLiteral("SN%1").arg(i), "PASS", "2026-12-01T08:00:00"))
                        .saved);
    }
    QCOMPARE(LineForwarder::forwardFor(path, line, 30).sent, 4);
    {
        StationDatabase db(path, {QStringLiteral("st")});
        QVERIFY(db.open());
        QSqlQuery query(db.connection());
        QVERIFY(query.exec(QStringLiteral("UPDATE forward_state SET last_entry = 0")));
        QString error;
        QCOMPARE(db.waitingCount(line.text(), &error), 4);
    }
    const LineForwarder::Report again = LineForwarder::forwardFor(path, line, 30);
    QCOMPARE(again.waiting, 0);
    QCOMPARE(serverRows(line), stationRows(path));
}

void TestLineForwarder::serverStoppedWhileRunsComplete()
{
    const LineUrl line = newLine();
    const QString path = dir.filePath(QStringLiteral("stopped/records.sqlite"));
    StationDatabase db(path, {QStringLiteral("st")});
    LineForwarder::Options options;
    options.retryMs = 200;
    options.pollMs = 100;
    options.connectTimeoutS = 2;
    LineForwarderThread forwarder(path, line, options);
    QStringList problems;
    int recovered = 0;
    connect(forwarder.forwarder(), &LineForwarder::problem, this,
            [&](const QString &text) { problems << text; });
    connect(forwarder.forwarder(), &LineForwarder::recovered, this, [&] { ++recovered; });
    forwarder.start();

    int serial = 0;
    const auto commit = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const CommitOutcome outcome = db.commit(
                makeRun(QStringLiteral("SN%1").arg(++serial), "PASS", "2026-12-01T08:00:00"));
            if (!outcome.saved)
                return false;
            forwarder.wake();
        }
        return true;
    };
    QVERIFY(commit(10));
    QTRY_COMPARE_WITH_TIMEOUT(serverRows(line).size(), 10, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.waiting(), 0, 30000);
    cleanup(); // our own check connection, so that the server stops at once

    QString error;
    QVERIFY2(pg.stop(&error), qPrintable(error));
    QVERIFY(commit(10));
    QTRY_VERIFY_WITH_TIMEOUT(!problems.isEmpty(), 30000);
    QVERIFY2(problems.first().contains(line.text()), qPrintable(problems.first()));
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.waiting(), 10, 30000);
    QVERIFY(commit(5)); // more runs while the server is away

    QTRY_COMPARE_WITH_TIMEOUT(forwarder.waiting(), 15, 30000);

    QVERIFY2(pg.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(recovered, 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(serverRows(line).size(), 25, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(forwarder.waiting(), 0, 30000);
    QCOMPARE(serverRows(line), stationRows(path));
}

// The station process dies (SIGKILL) after its commit and before any
// forwarding: the next start sends the row, once.
void TestLineForwarder::killedBetweenCommitAndForwarding()
{
    const LineUrl line = newLine();
    const QString path = dir.filePath(QStringLiteral("killed/records.sqlite"));
    QProcess station;
    station.start(QStringLiteral(ORVANE_RECORDS_STATION),
                  {QStringLiteral("hold"), path, QStringLiteral("st")});
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(station.canReadLine() || station.state() != QProcess::Running, 30000);
    const QString said = QString::fromUtf8(station.readLine()).trimmed();
    QVERIFY2(said.startsWith(QLatin1String("committed ")),
             qPrintable(said + station.readAllStandardError()));
    const QString id = said.mid(10);
    ::kill(pid_t(station.processId()), SIGKILL);
    QVERIFY(station.waitForFinished());
    QCOMPARE(station.exitStatus(), QProcess::CrashExit);

    const LineForwarder::Report first = LineForwarder::forwardFor(path, line, 30);
    QVERIFY2(first.problems.isEmpty(), qPrintable(first.problems.join('\n')));
    QCOMPARE(first.sent, 1);
    QCOMPARE(LineForwarder::forwardFor(path, line, 30).sent, 0);
    QCOMPARE(serverRows(line), QStringList {QStringLiteral("st 1 ") + id});
}

// Two stations, two processes, one server, at the same time.
void TestLineForwarder::twoStationsAtOnce()
{
    constexpr int kRuns = 300;
    const LineUrl line = newLine();
    QProcess a;
    QProcess b;
    const QString pathA = dir.filePath(QStringLiteral("two-a/records.sqlite"));
    const QString pathB = dir.filePath(QStringLiteral("two-b/records.sqlite"));
    a.start(QStringLiteral(ORVANE_RECORDS_STATION),
            {QStringLiteral("station"), pathA, QStringLiteral("st-a"), line.text(),
             QString::number(kRuns)});
    b.start(QStringLiteral(ORVANE_RECORDS_STATION),
            {QStringLiteral("station"), pathB, QStringLiteral("st-b"), line.text(),
             QString::number(kRuns)});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());

    const QStringList rows = serverRows(line);
    QCOMPARE(rows.size(), 2 * kRuns);
    QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), 2 * kRuns);
    // Each station's rows arrived in its own order.
    QStringList fromA;
    QStringList fromB;
    for (const QString &row : rows)
        (row.startsWith(QLatin1String("st-a ")) ? fromA : fromB) << row;
    QCOMPARE(fromA, stationRows(pathA));
    QCOMPARE(fromB, stationRows(pathB));
    const VerifyReport verify = verifyChains(server(line));
    QVERIFY2(verify.ok(), qPrintable(verifyText(verify)));
    QCOMPARE(verify.stations, QStringList({QStringLiteral("st-a"), QStringLiteral("st-b")}));
}

// A wrong password: the server's own words, and the rows stay queued.
void TestLineForwarder::refusedLoginNamesReason()
{
    const LineUrl good = newLine();
    LineUrl intruder = good;
    intruder.user = QStringLiteral("intruder");
    QFile pass(pg.passFile());
    QVERIFY(pass.open(QIODevice::Append));
    pass.write(QStringLiteral("127.0.0.1:%1:*:intruder:guess\n").arg(pg.port()).toUtf8());
    pass.close();

    const QString path = dir.filePath(QStringLiteral("refused/records.sqlite"));
    {
        StationDatabase db(path, {QStringLiteral("st")});
        for (int i = 0; i < 3; ++i)
            QVERIFY(db.commit(makeRun(QStringLiteral("SN%1").arg(i), "PASS", "2026-12-01T08:00:00"))
                        .saved);
    }
    LineForwarder::Options options;
    options.retryMs = 500;
    const LineForwarder::Report refused = LineForwarder::forwardFor(path, intruder, 2, options);
    QCOMPARE(refused.sent, 0);
    QCOMPARE(refused.waiting, 3);
    QCOMPARE(refused.problems.size(), 1);
    QVERIFY2(refused.problems.first().contains(
                 QLatin1String("password authentication failed for user \"intruder\""))
                 && refused.problems.first().contains(intruder.text()),
             qPrintable(refused.problems.first()));

    const LineForwarder::Report sent = LineForwarder::forwardFor(path, good, 30);
    QCOMPARE(sent.sent, 3);
    QCOMPARE(sent.waiting, 0);
}

QTEST_GUILESS_MAIN(TestLineForwarder)
#include "tst_lineforwarder.moc"
