#pragma once

#include "recordqueries.h"
#include "runrow.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The station database: every finished shipment run, one row in table
// `shipment_runs` (see runrow.h for the columns and the hash chain), in an
// SQLite file, by default records.sqlite in the folder that holds
// stationrecord.csv. WAL journal, synchronous FULL: a run reported saved is
// on the disk. One transaction per run.
//
// Beside the columns of runrow.h the table has `entry`, the local commit
// number (1, 2, 3... in this file, whatever the station), which the line
// forwarder follows; it is neither hashed nor forwarded.
//
// The schema carries its version in PRAGMA user_version; opening a file of
// an older version brings it up to date step by step (version 1: the table;
// 2: the indexes for reading back and the line forwarder's progress), in
// one transaction. A file of a newer version is left untouched and refused.
//
// A file SQLite calls corrupt ("file is not a database", "database disk
// image is malformed") is moved aside, with its -wal and -shm files, to
// records.sqlite.corrupt-<UTC time>, and a new file is started that takes
// the run; the outcome names both files.
//
// Not thread-safe: one object per thread (each has its own connection).
namespace Records {

constexpr char kDatabaseFileName[] = "records.sqlite";
constexpr int kSchemaVersion = 2;
constexpr int kDefaultBusyTimeoutMs = 5000;

// records.sqlite in `stationRecordFolder`.
QString defaultDatabasePath(const QString &stationRecordFolder);
// The host name.
QString defaultStationId();

// Where a run's row went.
struct CommitOutcome
{
    bool saved = false; // the row is committed in `path`
    QString path; // the database file written, or the one tried
    QString id; // the row's id, when saved
    qint64 seq = 0; // its place in the station's chain, when saved
    QString movedAside; // a corrupt file moved here on the way, else empty
    // Every failure met on the way: the file and SQLite's reason.
    QStringList problems;
};

// For the operator: where the row went, or that it was not saved and why.
QString commitOutcomeText(const CommitOutcome &outcome);

class StationDatabase
{
public:
    struct Options
    {
        QString station; // empty: defaultStationId()
        int busyTimeoutMs = kDefaultBusyTimeoutMs; // waiting for another writer
        // Off for a reader beside the writer (the line forwarder): it must
        // never move the writer's file.
        bool moveAsideCorrupt = true;
    };

    explicit StationDatabase(const QString &path);
    StationDatabase(const QString &path, const Options &options);
    ~StationDatabase();
    StationDatabase(const StationDatabase &) = delete;
    StationDatabase &operator=(const StationDatabase &) = delete;

    const QString &path() const { return filePath; }
    const QString &station() const { return stationId; }

    // Opens the file (folder and file made when missing) and brings its
    // schema up to date. False with problems() saying why. commit() opens by
    // itself; a failed open is tried again at the next commit.
    bool open();
    bool isOpen() const;
    void close();
    const QStringList &problems() const { return issues; }
    // A corrupt file moved aside by the last open(), else empty.
    const QString &movedAside() const { return asidePath; }

    // Commits one run in a transaction of its own: chained to the station's
    // last row. An invalid finishedAt is taken as the time of the commit.
    CommitOutcome commit(const RunInput &run);

    // Reading back; see recordqueries.h.
    QVector<RunRow> rows(const RowFilter &filter, QString *error);
    QVector<YieldBucket> yield(Bucket bucket, const RowFilter &filter, QString *error);
    VerifyReport verify();

    // The forwarder's progress towards one line database (`line` is its URL
    // without a password), in the order of the local commits: the rows not
    // yet forwarded, at most `limit`, with `lastEntry` set to the last one's
    // local commit number; how many wait; and marking every row up to
    // `lastEntry` forwarded. -1 / false on a failed query, `error` saying why.
    QVector<RunRow> waitingRows(const QString &line, int limit, qint64 *lastEntry, QString *error);
    qint64 waitingCount(const QString &line, QString *error);
    bool markForwarded(const QString &line, qint64 lastEntry, QString *error);

    // The open connection (for queries of one's own), invalid when closed.
    QSqlDatabase connection() const;

    // PRAGMA user_version of the open file, -1 when closed or unreadable.
    int schemaVersion();

private:
    bool openFile(QString *reason, bool *corrupt);
    bool migrate(QString *reason, bool *corrupt);
    bool moveAside(QString *reason);
    bool tryCommit(RunRow *row, QString *reason, bool *corrupt);

    QString filePath;
    QString stationId;
    Options options;
    QString connectionName;
    QStringList issues;
    QString asidePath;
};

} // namespace Records
