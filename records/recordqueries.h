#pragma once

#include "runrow.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// Reading `shipment_runs` back, the same SQL on the station database
// (SQLite) and on a line database (PostgreSQL). Every function reports a
// failed query in `error` (the database's own text) and returns nothing
// then; an empty result with an empty error is a true "no rows".
namespace Records {

// Every field that is set narrows the rows; empty ones do not.
struct RowFilter
{
    QString serialNumber;
    QDateTime since; // finished at or after
    QString station;
    QString verdict;
};

// The rows that pass `filter`, oldest first (by finished_at, then station
// and seq).
QVector<RunRow> selectRows(const QSqlDatabase &db, const RowFilter &filter, QString *error);

// How yield is grouped: by the hour or the day of finished_at (UTC; the
// bucket is "2026-12-13T08" or "2026-12-13"), or by station.
enum class Bucket { Hour, Day, Station };

struct NgReason
{
    QString reason; // the run's reason; its verdict when it gave none
    qint64 count = 0;
};

// One bucket's yield. A unit is a serial number; its runs are those of the
// bucket that pass the filter. first_pass counts the units whose first of
// those runs passed, final_pass those whose last one passed. ngReasons
// ranks the reasons of every failed run of the bucket, most frequent first
// (ties by reason).
struct YieldBucket
{
    QString bucket;
    qint64 units = 0;
    qint64 firstPass = 0;
    qint64 finalPass = 0;
    double fpy = 0; // firstPass / units
    QVector<NgReason> ngReasons;
};

QVector<YieldBucket> yieldBy(const QSqlDatabase &db, Bucket bucket, const RowFilter &filter,
                             QString *error);

// The first row of a station whose chain or result file does not match.
struct ChainBreak
{
    QString station;
    QString id;
    qint64 seq = 0;
    QString why;
};

struct VerifyReport
{
    qint64 rows = 0; // rows checked
    qint64 filesChecked = 0; // result files found and hashed
    qint64 filesUnreachable = 0; // result files not found here (left unchecked)
    QStringList stations;
    QVector<ChainBreak> breaks; // at most one per station
    QString error; // the query failed: nothing was checked
    bool ok() const { return error.isEmpty() && breaks.isEmpty(); }
};

// Walks every station's chain in seq order: each row's hash recomputed from
// its columns, each prev_hash against the row before, seq without gaps,
// and, where the result file can be read from here, its SHA-256.
VerifyReport verifyChains(const QSqlDatabase &db);

// For people: one line per station, "ok" or the break.
QString verifyText(const VerifyReport &report);

} // namespace Records
