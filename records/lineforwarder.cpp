/*
 * Forwards runs committed in the station database to the PostgreSQL line server in batches. A
 * ForwardEngine keeps one StationDatabase and one named Qt connection across passes; each run()
 * counts the rows waiting for this URL, opens the server and makes its table, then loops: fetch a
 * batch, insert it in one server transaction, mark it forwarded locally, until the deadline passes
 * or nothing is left. LineForwarder drives an engine from a single-shot timer on its own thread,
 * publishing the waiting count and reporting each distinct problem once. forwardFor runs an engine
 * on the caller's thread, and LineForwarderThread owns the thread and the worker.
 */
#include "lineforwarder.h"

#include "runrow.h"
#include "stationdatabase.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <cmath>

// Only warnings and above show by default; the per-batch debug line needs this category enabled.
Q_LOGGING_CATEGORY(lcForward, "orvane.records.forward", QtWarningMsg)

namespace Records {

namespace {

// Any constant: serialises the table's creation between stations.
constexpr qint64 kCreateLockKey = 0x6f7276616e65;

// Qt keys connections by name per process, so each engine takes the next number, and a thread's
// engine and a forwardFor engine alive at once never share a connection.
QAtomicInt engineCounter;

} // namespace

// databaseText is the server's own message; when it is empty, Qt's combined text is used instead.
QString sqlReason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

bool openLineConnection(const LineUrl &url, const QString &name, int connectTimeoutS,
                        QString *problem)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *problem = QStringLiteral("line database %1: Qt's PostgreSQL driver QPSQL is not "
                                  "installed (Debian package libqt5sql5-psql)")
                       .arg(url.text());
        return false;
    }
    // The connection is registered under `name` before open(), so after a failed open it still
    // exists and the caller must remove it with closeLineConnection().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(url.host);
    db.setPort(url.port);
    db.setDatabaseName(url.database);
    if (!url.user.isEmpty())
        db.setUserName(url.user);
    // connect_timeout is a libpq option in seconds; it bounds how long open() blocks on a host
    // that does not answer.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(connectTimeoutS));
    if (!db.open()) {
        *problem = QStringLiteral("line database %1: cannot connect: %2")
                       .arg(url.text(), sqlReason(db.lastError()));
        return false;
    }
    return true;
}

void closeLineConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

const QStringList &lineServerSchema()
{
    // Built once and returned by reference; openServer runs these in this order inside one
    // transaction, and because each is IF NOT EXISTS, every new connection can run them again.
    static const QStringList sql {
        QStringLiteral("CREATE TABLE IF NOT EXISTS shipment_runs ("
                       " id text PRIMARY KEY,"
                       " station text NOT NULL,"
                       " seq bigint NOT NULL,"
                       " finished_at text NOT NULL,"
                       " serial_number text NOT NULL,"
                       " hardware_version text NOT NULL,"
                       " software_version text NOT NULL,"
                       " link text NOT NULL,"
                       " test_angle_deg double precision NOT NULL,"
                       " test_distance_m double precision NOT NULL,"
                       " frames bigint NOT NULL,"
                       " good_frames bigint NOT NULL,"
                       " verdict text NOT NULL,"
                       " reason text NOT NULL,"
                       " result_file text NOT NULL,"
                       " result_sha256 text NOT NULL,"
                       " prev_hash text NOT NULL,"
                       " row_hash text NOT NULL,"
                       " arrival bigserial NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS shipment_runs_station_seq"
                       " ON shipment_runs (station, seq)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS shipment_runs_serial"
                       " ON shipment_runs (serial_number, finished_at)"),
        // With finished_at in it, PostgreSQL counts units from the index alone.
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS shipment_runs_day"
            " ON shipment_runs ((substr(finished_at, 1, 10)), serial_number, finished_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS shipment_runs_failed ON shipment_runs"
                       " (finished_at, serial_number, verdict, station, reason)"
                       " WHERE verdict <> 'PASS'"),
        // The units of yield by hour and by station, from the index alone:
        // grouping a million rows by hashing spills to disk.
        QStringLiteral("CREATE INDEX IF NOT EXISTS shipment_runs_hour"
                       " ON shipment_runs ((substr(finished_at, 1, 13)), serial_number)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS shipment_runs_station_units"
                       " ON shipment_runs (station, serial_number)"),
    };
    return sql;
}

// One pass of forwarding, on the thread that calls it (connections are
// made there).
class ForwardEngine
{
public:
    ForwardEngine(const QString &databasePath, const LineUrl &url,
                  const LineForwarder::Options &options)
        : path(databasePath),
          line(url),
          key(url.text()),
          opts(options),
          connectionName(QStringLiteral("orvane-line-%1").arg(engineCounter.fetchAndAddRelaxed(1)))
    { }
    ~ForwardEngine()
    {
        local.reset();
        closeServer();
    }

    // waiting is 0 when the station file does not exist yet, and -1 when the local count failed,
    // so callers keep their last known count.
    struct Pass
    {
        qint64 sent = 0;
        qint64 waiting = -1;
        QString problem;
    };

    Pass run(const QDeadlineTimer &deadline, int connectTimeoutS);

private:
    bool openLocal(QString *problem);
    bool openServer(int connectTimeoutS, QString *problem);
    void closeServer();
    bool sendBatch(const QVector<RunRow> &rows, QString *problem);
    QString serverProblem(const QString &what, const QSqlError &error) const
    {
        return QStringLiteral("line database %1: %2: %3").arg(key, what, sqlReason(error));
    }

    QString path;
    LineUrl line;
    QString key;
    LineForwarder::Options opts;
    QString connectionName;
    std::unique_ptr<StationDatabase> local;
    bool tableReady = false;
};

// Reuses the open local database; otherwise opens a new one with moveAsideCorrupt off. On failure
// the object is dropped, so the next pass opens it again.
bool ForwardEngine::openLocal(QString *problem)
{
    if (local && local->isOpen())
        return true;
    StationDatabase::Options options;
    options.moveAsideCorrupt = false;
    local = std::make_unique<StationDatabase>(path, options);
    if (local->open())
        return true;
    *problem
        = QStringLiteral("station database: %1").arg(local->problems().join(QLatin1String("; ")));
    local.reset();
    return false;
}

void ForwardEngine::closeServer()
{
    tableReady = false;
    closeLineConnection(connectionName);
}

// The fast path needs both an open connection and a made table; anything less tears the connection
// down and rebuilds both, so a lost connection or a failed schema step starts over.
bool ForwardEngine::openServer(int connectTimeoutS, QString *problem)
{
    if (QSqlDatabase::contains(connectionName)
        && QSqlDatabase::database(connectionName, false).isOpen() && tableReady)
        return true;
    closeServer();
    if (!openLineConnection(line, connectionName, connectTimeoutS, problem)) {
        closeServer();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(db);
    // Quiet "already exists" notices of CREATE ... IF NOT EXISTS.
    query.exec(QStringLiteral("SET client_min_messages = warning"));
    // The advisory lock is transaction-scoped: PostgreSQL releases it at COMMIT, or when the
    // connection closes after a failure.
    bool ok = query.exec(QStringLiteral("BEGIN"))
        && query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLockKey));
    // After the first failing statement, ok stays false, the rest and the COMMIT are skipped, and
    // lastError() names that statement's error.
    for (const QString &sql : lineServerSchema()) {
        if (!ok)
            break;
        ok = query.exec(sql);
    }
    ok = ok && query.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        *problem
            = serverProblem(QStringLiteral("cannot make table shipment_runs"), query.lastError());
        // The query and the handle are cleared before closeServer(), so no copy of the connection
        // is left when it is removed; closing it also ends the open transaction.
        query = QSqlQuery();
        db = QSqlDatabase();
        closeServer();
        return false;
    }
    tableReady = true;
    return true;
}

bool ForwardEngine::sendBatch(const QVector<RunRow> &rows, QString *problem)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const QSqlDriver *driver = db.driver();
    QSqlField textField(QString(), QVariant::String);
    // Values are written into the SQL as literals. Non-finite doubles become PostgreSQL's quoted
    // special values, e.g. NaN gives 'NaN'; finite ones use the shortest text that reads back to
    // the same double, e.g. 0.1 gives 0.1; integers are plain digits; anything else is quoted and
    // escaped by the driver as text.
    const auto literal = [&](const QVariant &value) -> QString {
        if (value.type() == QVariant::Double) {
            const double v = value.toDouble();
            if (!std::isfinite(v))
                return std::isnan(v)
                    ? QStringLiteral("'NaN'")
                    : (v > 0 ? QStringLiteral("'Infinity'") : QStringLiteral("'-Infinity'"));
            return QString::number(v, 'g', QLocale::FloatingPointShortest);
        }
        if (value.type() == QVariant::LongLong || value.type() == QVariant::Int)
            return QString::number(value.toLongLong());
        textField.setValue(value.toString());
        return driver->formatValue(textField);
    };
    QString sql = QStringLiteral("INSERT INTO shipment_runs (%1) VALUES ")
                      .arg(columnNames().join(QLatin1String(", ")));
    // About 600 characters per row is only an allocation estimate; longer rows just grow the
    // string.
    sql.reserve(rows.size() * 600);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            sql += QLatin1Char(',');
        sql += QLatin1Char('(');
        // values() must list a row's values in the same order as columnNames(), or values land in
        // the wrong columns.
        const QVariantList values = rows.at(i).values();
        for (int c = 0; c < values.size(); ++c) {
            if (c > 0)
                sql += QLatin1Char(',');
            sql += literal(values.at(c));
        }
        sql += QLatin1Char(')');
    }
    // A row whose id is already on the server is skipped without error, so a batch sent twice is
    // taken once.
    sql += QStringLiteral(" ON CONFLICT (id) DO NOTHING");
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN")) || !query.exec(sql)
        || !query.exec(QStringLiteral("COMMIT"))) {
        *problem = serverProblem(QStringLiteral("rows not taken"), query.lastError());
        query = QSqlQuery();
        db = QSqlDatabase();
        // The connection may be gone; the next pass makes a new one.
        closeServer();
        return false;
    }
    return true;
}

ForwardEngine::Pass ForwardEngine::run(const QDeadlineTimer &deadline, int connectTimeoutS)
{
    Pass pass;
    // With no file nothing is opened, and nothing waits.
    if (!QFileInfo::exists(path)) {
        pass.waiting = 0; // no run committed yet
        return pass;
    }
    if (!openLocal(&pass.problem))
        return pass;
    QString error;
    // Progress is kept per line URL, so forwarders to different servers each send every row.
    pass.waiting = local->waitingCount(key, &error);
    if (pass.waiting < 0) {
        pass.problem = QStringLiteral("station database %1: %2").arg(path, error);
        local.reset();
        return pass;
    }
    // The server is not contacted while nothing waits, so an unreachable server raises no problem
    // while the station is idle.
    if (pass.waiting == 0)
        return pass;
    if (!openServer(connectTimeoutS, &pass.problem))
        return pass;
    // The deadline is checked only between batches, so a pass can overrun it by one batch's time.
    while (!deadline.hasExpired()) {
        qint64 lastEntry = 0;
        // lastEntry receives the local entry of the batch's last row; markForwarded() then marks
        // everything up to it.
        const QVector<RunRow> rows = local->waitingRows(key, opts.batchRows, &lastEntry, &error);
        if (!error.isEmpty()) {
            pass.problem = QStringLiteral("station database %1: %2").arg(path, error);
            // Dropping the local database makes the next pass open it again.
            local.reset();
            break;
        }
        if (rows.isEmpty())
            break;
        if (!sendBatch(rows, &pass.problem))
            break;
        // Should this fail, the batch goes again and the server keeps one copy.
        if (!local->markForwarded(key, lastEntry, &error)) {
            pass.problem = QStringLiteral("station database %1: %2").arg(path, error);
            local.reset();
            break;
        }
        pass.sent += rows.size();
        qCDebug(lcForward) << key << "took" << rows.size() << "rows up to entry" << lastEntry;
    }
    // A fresh count replaces the one taken before sending, including runs committed meanwhile.
    // With 2,500 waiting, batchRows 1,000 and time for two batches, the pass reports sent 2,000
    // and waiting 500. If the local database was dropped, the first count stands.
    if (local) {
        const qint64 left = local->waitingCount(key, &error);
        if (left >= 0)
            pass.waiting = left;
    }
    return pass;
}

LineForwarder::LineForwarder(const QString &databasePath, const LineUrl &url, QObject *parent)
    : LineForwarder(databasePath, url, Options(), parent)
{ }

LineForwarder::LineForwarder(const QString &databasePath, const LineUrl &url,
                             const Options &options, QObject *parent)
    : QObject(parent), path(databasePath), line(url), opts(options)
{ }

LineForwarder::~LineForwarder() = default;

void LineForwarder::start()
{
    // The timer is made on the first call, which runs on the forwarder's thread, and is parented
    // to the forwarder, so it fires there.
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &LineForwarder::pass);
    }
    schedule(0);
}

void LineForwarder::wake()
{
    // While the server is away, the retry period holds.
    if (timer && lastProblem.isEmpty())
        schedule(0);
}

void LineForwarder::schedule(int ms)
{
    timer->start(ms);
}

void LineForwarder::pass()
{
    // Short slices keep the thread answering wake-ups and its end.
    constexpr int kSliceMs = 1000;
    // The engine is made on the first pass, so its connections belong to the forwarder's thread.
    if (!engine)
        engine = std::make_unique<ForwardEngine>(path, line, opts);
    const ForwardEngine::Pass result = engine->run(QDeadlineTimer(kSliceMs), opts.connectTimeoutS);
    // countCommitted() may have raised the count from another thread; the fresh count replaces it,
    // and the signal fires only when the number changes.
    if (result.waiting >= 0 && result.waiting != waitingRows.loadAcquire()) {
        waitingRows.storeRelease(result.waiting);
        emit waitingChanged(result.waiting);
    }
    if (result.sent > 0)
        emit forwarded(result.sent);
    if (!result.problem.isEmpty()) {
        // The same problem text on every retry is warned about and signalled once; only a
        // different text is reported again.
        if (result.problem != lastProblem) {
            lastProblem = result.problem;
            qCWarning(lcForward).noquote() << result.problem;
            emit problem(result.problem);
        }
        schedule(opts.retryMs);
        return;
    }
    if (!lastProblem.isEmpty()) {
        lastProblem.clear();
        emit recovered();
    }
    // While rows still wait, the next slice starts at once; otherwise the forwarder polls every
    // pollMs.
    schedule(result.waiting > 0 ? 0 : opts.pollMs);
}

LineForwarder::Report LineForwarder::forwardFor(const QString &databasePath, const LineUrl &url,
                                                int seconds)
{
    return forwardFor(databasePath, url, seconds, Options());
}

LineForwarder::Report LineForwarder::forwardFor(const QString &databasePath, const LineUrl &url,
                                                int seconds, const Options &options)
{
    Report report;
    ForwardEngine engine(databasePath, url, options);
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    // libpq waits at least 2 s for a connection.
    constexpr int kMinConnectS = 2;
    for (;;) {
        // Whole seconds left, rounded down. qBound keeps the connect timeout between 2 s and
        // connectTimeoutS: with 30 s left and the default 5 it is 5, with 1 s left it is 2.
        const int left = int(deadline.remainingTime() / 1000);
        const ForwardEngine::Pass pass
            = engine.run(deadline, qBound(kMinConnectS, left, options.connectTimeoutS));
        report.sent += pass.sent;
        if (pass.waiting >= 0)
            report.waiting = pass.waiting;
        if (!pass.problem.isEmpty() && !report.problems.contains(pass.problem))
            report.problems << pass.problem;
        // report.waiting stays -1 while no count succeeds, so the loop then runs until the
        // deadline.
        if (report.waiting == 0 || deadline.hasExpired())
            break;
        // Only a failure waits retryMs, cut to the time left; a pass that ended for another reason
        // is followed by the next at once.
        if (!pass.problem.isEmpty())
            QThread::msleep(static_cast<unsigned long>(
                qMin<qint64>(options.retryMs, deadline.remainingTime())));
    }
    return report;
}

LineForwarderThread::LineForwarderThread(const QString &databasePath, const LineUrl &url,
                                         const LineForwarder::Options &options)
    : worker(new LineForwarder(databasePath, url, options))
{
    thread.setObjectName(QStringLiteral("line forwarder"));
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, &LineForwarder::start);
    // Once the thread has run, its end deletes the worker on that thread.
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
}

void LineForwarderThread::start()
{
    started = true;
    thread.start();
}

LineForwarderThread::~LineForwarderThread()
{
    // quit() takes effect when the event loop gets control back, so a pass under way finishes
    // first; wait() then blocks until the thread has ended.
    thread.quit();
    thread.wait();
    // A thread never started never emits finished, so the worker is deleted here.
    if (!started)
        delete worker;
}

void LineForwarderThread::wake()
{
    // The count is raised at once on the caller's thread through the atomic; the wake-up itself is
    // queued to run on the worker's thread.
    worker->countCommitted();
    QMetaObject::invokeMethod(worker, &LineForwarder::wake, Qt::QueuedConnection);
}

} // namespace Records
