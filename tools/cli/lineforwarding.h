#pragma once

#include "cliout.h"
#include "clirequest.h"
#include "lineforwarder.h"
#include "lineurl.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

// The line database from the command line: forwarding the station database's
// waiting runs (test before it exits, records sync) and a connection for
// reading the line's runs back (records, yield, records verify).
namespace CliLine {

// "1 run", "2 runs".
QString runs(qint64 n);

// Forwards what waits in `databasePath` to `url`. With `whileProgress` it
// goes on as long as the server keeps taking rows and gives up only after
// `seconds` without progress (records sync, however long the backlog);
// without, it stops after `seconds` at the latest (test).
Records::LineForwarder::Report forward(const QString &databasePath, const Records::LineUrl &url,
                                       int seconds, bool whileProgress);

// {"event":"forwarded","line":URL,"sent":N,"waiting":M} and, when the server
// could not be reached or refused, "problem" with its reason.
QJsonObject forwardedEvent(const Records::LineUrl &url,
                           const Records::LineForwarder::Report &report);

// test, at a verdict committed to `databasePath`: with --line, the runs
// waiting there (this one and any left from earlier) go to the line's server
// for at most --line-wait seconds once the event loop has ended, so after
// every radar of the command has its verdict and its link is closed, and
// before the program exits; one "forwarded" event says what went. What
// cannot go stays queued in the station database; the exit code is the
// verdicts'.
void forwardAtExit(const CliRequest &request, const QString &databasePath);

// A connection to a line's server for reading, closed with this object.
class Connection
{
public:
    explicit Connection(const Records::LineUrl &url);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // False with `error` naming the server and its reason.
    bool open(QString *error);
    QSqlDatabase database() const;
    // The server has no table shipment_runs yet (no station forwarded to
    // it): it holds no runs. Valid after open().
    bool tableMissing() const { return m_tableMissing; }

private:
    Records::LineUrl m_url;
    QString m_name;
    bool m_tableMissing = false;
};

} // namespace CliLine
