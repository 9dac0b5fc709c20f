/*
 * Sends station databases' waiting runs to a line database and opens named connections for reading
 * runs back. forward() repeats LineForwarder passes, summing what was sent and keeping the last
 * count still waiting; forwardedEvent() turns such a report into the JSON event. forwardAtExit()
 * adds each committed database to one process-wide AtExit. On its first call it connects
 * forwardPending() to aboutToQuit, which forwards every recorded path once the event loop has
 * ended. Each Connection gets its own connection name from a shared atomic counter.
 */
#include "lineforwarding.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>

namespace CliLine {

namespace {

// A server that does not answer a reading command within this is reported.
constexpr int kReadConnectTimeoutS = 10;

// Each Connection takes the next number, so two live connections never share a QSqlDatabase
// connection name.
QAtomicInt connectionCounter;

// What test forwards when the event loop ends.
struct AtExit
{
    bool armed = false;
    Records::LineUrl line;
    int seconds = 0;
    bool quiet = false;
    QStringList paths; // the station databases committed to
};

AtExit &atExit()
{
    // A function-local static: one pending set for the whole process, built on first use.
    static AtExit pending;
    return pending;
}

void forwardPending()
{
    const AtExit &pending = atExit();
    CliOut out(pending.quiet);
    const QString line = pending.line.text();
    for (const QString &path : pending.paths) {
        out.message(QStringLiteral("Forwarding to the line database %1…").arg(line));
        const Records::LineForwarder::Report report
            = forward(path, pending.line, pending.seconds, false);
        out.event(forwardedEvent(pending.line, report));
        if (report.allSent()) {
            out.message(
                QStringLiteral("%1 sent to %2; nothing waits.").arg(runs(report.sent), line));
            continue;
        }
        // A waiting count above zero is named; otherwise the message only says runs may still
        // wait.
        QString text = report.waiting > 0
            ? QStringLiteral("%1 still waiting in %2 for %3")
                  .arg(runs(report.waiting), QDir::toNativeSeparators(path), line)
            : QStringLiteral("Runs may still wait in %1 for %2")
                  .arg(QDir::toNativeSeparators(path), line);
        if (!report.problems.isEmpty())
            text += QStringLiteral(" (%1)").arg(report.problems.join(QStringLiteral("; ")));
        text += QStringLiteral("; they go with the next run or with orvane-cli records sync.");
        out.message(text);
    }
}

} // namespace

QString runs(qint64 n)
{
    // Example: 1 gives "1 run", while 0 and 3 give "0 runs" and "3 runs".
    return n == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(n);
}

Records::LineForwarder::Report forward(const QString &databasePath, const Records::LineUrl &url,
                                       int seconds, bool whileProgress)
{
    Records::LineForwarder::Report total;
    for (;;) {
        const Records::LineForwarder::Report pass
            = Records::LineForwarder::forwardFor(databasePath, url, seconds);
        total.sent += pass.sent;
        // sent adds up over passes while waiting is the latest pass's count; for example, 500 sent
        // with 200 left, then 200 sent with 0 left, totals 700 sent and 0 waiting.
        total.waiting = pass.waiting;
        for (const QString &problem : pass.problems) {
            if (!total.problems.contains(problem))
                total.problems << problem;
        }
        // A pass that sent nothing ends the loop even with whileProgress, which is how a stalled
        // server stops it.
        if (!whileProgress || pass.waiting == 0 || pass.sent == 0)
            break;
    }
    return total;
}

QJsonObject forwardedEvent(const Records::LineUrl &url,
                           const Records::LineForwarder::Report &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("forwarded"));
    object.insert(QStringLiteral("line"), url.text());
    object.insert(QStringLiteral("sent"), report.sent);
    // A negative waiting count becomes JSON null rather than a number.
    object.insert(QStringLiteral("waiting"),
                  report.waiting >= 0 ? QJsonValue(report.waiting) : QJsonValue());
    if (!report.problems.isEmpty())
        object.insert(QStringLiteral("problem"), report.problems.join(QStringLiteral("; ")));
    return object;
}

void forwardAtExit(const CliRequest &request, const QString &databasePath)
{
    if (!request.hasLine || databasePath.isEmpty())
        return;
    AtExit &pending = atExit();
    // Duplicate paths are skipped, so a database is forwarded once even after several verdicts.
    if (!pending.paths.contains(databasePath))
        pending.paths << databasePath;
    // Only the first call sets the line, wait and quiet, and connects once, so forwardPending runs
    // once.
    if (pending.armed)
        return;
    pending.armed = true;
    pending.line = request.line;
    pending.seconds = request.lineWaitS;
    pending.quiet = request.quiet;
    // Forwarding blocks: not while another radar of the command is testing.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), &forwardPending);
}

Connection::Connection(const Records::LineUrl &url)
    : m_url(url),
      m_name(QStringLiteral("orvane-cli-line-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{ }

Connection::~Connection()
{
    // Connection names are unique, so this closes only this object's connection.
    Records::closeLineConnection(m_name);
}

bool Connection::open(QString *error)
{
    if (!Records::openLineConnection(m_url, m_name, kReadConnectTimeoutS, error))
        return false;
    QSqlQuery query(database());
    // to_regclass yields NULL for a table that does not exist, so the single boolean column is
    // true exactly when shipment_runs is missing.
    if (!query.exec(QStringLiteral("SELECT to_regclass('shipment_runs') IS NULL"))
        || !query.next()) {
        *error = QStringLiteral("line database %1: %2")
                     .arg(m_url.text(), Records::sqlReason(query.lastError()));
        return false;
    }
    m_tableMissing = query.value(0).toBool();
    // The yield queries walk indexes, yet their cost estimates on a million
    // runs cross PostgreSQL's JIT thresholds: compiling them took longer
    // (about a second) than running them. A server without JIT refuses the
    // setting, which changes nothing then.
    query.exec(QStringLiteral("SET jit = off"));
    return true;
}

QSqlDatabase Connection::database() const
{
    // With false, the named connection is returned without being opened.
    return QSqlDatabase::database(m_name, false);
}

} // namespace CliLine
