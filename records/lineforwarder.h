#pragma once

#include "lineurl.h"

#include <QAtomicInteger>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

class QSqlError;

// Forwards the station database's rows to a line database (PostgreSQL,
// Qt's QPSQL driver, Debian libqt5sql5-psql): every run is committed in the
// station database first, and the forwarder sends what waits, in the order
// of the local commits, in batches, each batch one transaction on the server
// (INSERT ... ON CONFLICT (id) DO NOTHING, so a batch sent twice after a
// crash lands once). Only after the server's commit does the station
// database mark the batch forwarded (table forward_state, per line URL).
// While the server cannot be reached the rows wait in the station database
// and go out when it answers again; a refused login is reported with the
// server's reason and the rows keep waiting.
//
// On the server the table `shipment_runs` is made when missing, with the
// columns of runrow.h plus `arrival` (bigserial, the order rows came in).
// The password comes from libpq: PGPASSFILE or ~/.pgpass, or PGPASSWORD.
namespace Records {

class ForwardEngine;

// The statements that make the server's table and its indexes when missing
// (CREATE ... IF NOT EXISTS), in order.
const QStringList &lineServerSchema();

// Adds Qt's connection `name` (driver QPSQL) to the line database at `url`
// and opens it, libpq giving up after `connectTimeoutS`. False with "line
// database URL: …" and the reason when Qt has no PostgreSQL driver or the
// server does not take the login; what was added stays for
// closeLineConnection() either way.
bool openLineConnection(const LineUrl &url, const QString &name, int connectTimeoutS,
                        QString *problem);
// Closes Qt's connection `name` and removes it; nothing when there is none.
void closeLineConnection(const QString &name);
// The server's own words for `error`, else Qt's.
QString sqlReason(const QSqlError &error);

class LineForwarder : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int retryMs = 2000; // after a failure: the next try
        int pollMs = 1000; // looking for new rows when not woken
        int batchRows = 1000; // rows per server transaction
        int connectTimeoutS = 5;
    };

    // What one call of forwardFor() did.
    struct Report
    {
        qint64 sent = 0; // rows the server took in this call
        qint64 waiting = -1; // rows still waiting; -1 when unknown
        QStringList problems; // each failure, with the server's reason
        bool allSent() const { return waiting == 0; }
    };

    LineForwarder(const QString &databasePath, const LineUrl &url, QObject *parent = nullptr);
    LineForwarder(const QString &databasePath, const LineUrl &url, const Options &options,
                  QObject *parent = nullptr);
    ~LineForwarder() override;

    // Rows waiting for the server as last counted, from any thread; -1
    // before the first count.
    qint64 waiting() const { return waitingRows.loadAcquire(); }
    // From any thread: one more run committed since the last count.
    void countCommitted()
    {
        if (waitingRows.loadAcquire() >= 0)
            waitingRows.fetchAndAddOrdered(1);
    }

    // For a command line that must exit: forwards on the calling thread
    // until nothing waits or `seconds` have passed, trying again after a
    // failure while time is left.
    static Report forwardFor(const QString &databasePath, const LineUrl &url, int seconds,
                             const Options &options);
    static Report forwardFor(const QString &databasePath, const LineUrl &url, int seconds);

public slots:
    // Call on the forwarder's own thread (connect it to QThread::started):
    // a first pass at once, then passes on wake() and every pollMs.
    void start();
    // A run was committed: forward soon.
    void wake();

signals:
    void waitingChanged(qint64 waiting);
    void forwarded(qint64 rows);
    // A failure, once until something changes: the URL and the reason.
    void problem(const QString &text);
    // The server takes rows again after a problem.
    void recovered();

private:
    void pass();
    void schedule(int ms);

    QString path;
    LineUrl line;
    Options opts;
    std::unique_ptr<ForwardEngine> engine;
    QTimer *timer = nullptr;
    QAtomicInteger<qint64> waitingRows {-1};
    QString lastProblem;
};

// A forwarder on a thread of its own, for as long as this object lives; the
// destructor stops the thread (a batch under way finishes first).
class LineForwarderThread
{
public:
    LineForwarderThread(const QString &databasePath, const LineUrl &url,
                        const LineForwarder::Options &options = LineForwarder::Options());
    ~LineForwarderThread();
    LineForwarderThread(const LineForwarderThread &) = delete;
    LineForwarderThread &operator=(const LineForwarderThread &) = delete;

    // For connecting its signals (queued: it lives on the other thread)
    // before start(), so that the first pass's are not missed.
    LineForwarder *forwarder() const { return worker; }
    // Starts the thread; its first pass runs at once.
    void start();
    qint64 waiting() const { return worker->waiting(); }
    // Tells the forwarder a run was committed: counted as waiting at once
    // (waiting() is exact again after the forwarder's next pass), forwarded
    // soon. Does not wait.
    void wake();

private:
    QThread thread;
    LineForwarder *worker;
    bool started = false; // else the worker is deleted here, not by its thread's end
};

} // namespace Records
