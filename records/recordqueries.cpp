/*
 * Builds and runs the read-side SQL over shipment_runs. selectRows lists filtered rows. yieldBy
 * gets per-bucket units, first and final pass and failure reasons from two queries. verifyChains
 * walks each station's hash chain and its result files. Every statement is assembled from
 * selectList() and whereClause() and executed through run(), which prepares, binds positional
 * values in order and reports the driver's error text. rowAt decodes rows by position, so each
 * SELECT it reads must list columns in columnNames() order. verifyText turns a VerifyReport into
 * one line per station plus a totals line.
 */
#include "recordqueries.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Records {

namespace {

// rowAt reads columns by position, so any SELECT decoded by rowAt must start with exactly this
// list, in this order.
QString selectList()
{
    return columnNames().join(QLatin1String(", "));
}

// Indexes 0 to 17 follow columnNames() one for one; inserting or reordering a selected column
// shifts every field read after it.
RunRow rowAt(const QSqlQuery &query)
{
    RunRow row;
    row.id = query.value(0).toString();
    row.station = query.value(1).toString();
    row.seq = query.value(2).toLongLong();
    row.finishedAt = query.value(3).toString();
    row.serialNumber = query.value(4).toString();
    row.hardwareVersion = query.value(5).toString();
    row.softwareVersion = query.value(6).toString();
    row.link = query.value(7).toString();
    row.testAngleDeg = query.value(8).toDouble();
    row.testDistanceM = query.value(9).toDouble();
    row.frames = query.value(10).toLongLong();
    row.goodFrames = query.value(11).toLongLong();
    row.verdict = query.value(12).toString();
    row.reason = query.value(13).toString();
    row.resultFile = query.value(14).toString();
    row.resultSha256 = query.value(15).toString();
    row.prevHash = query.value(16).toString();
    row.rowHash = query.value(17).toString();
    return row;
}

// The WHERE clause for `filter`, its values in `binds`.
QString whereClause(const RowFilter &filter, QVariantList *binds)
{
    // Terms and binds are appended in the same fixed order (serial, since, station, verdict), so
    // the n-th ? always pairs with the n-th bound value. For serialNumber "SN0001" and verdict
    // "NG" the result is " WHERE serial_number = ? AND verdict = ?" with binds [SN0001, NG]; an
    // all-empty filter adds no binds and returns a null string.
    QStringList terms;
    if (!filter.serialNumber.isEmpty()) {
        terms << QStringLiteral("serial_number = ?");
        *binds << filter.serialNumber;
    }
    // finished_at is stored as fixed-width UTC text from isoUtc, so a plain text >= against the
    // same format orders like time.
    if (filter.since.isValid()) {
        terms << QStringLiteral("finished_at >= ?");
        *binds << isoUtc(filter.since);
    }
    if (!filter.station.isEmpty()) {
        terms << QStringLiteral("station = ?");
        *binds << filter.station;
    }
    if (!filter.verdict.isEmpty()) {
        terms << QStringLiteral("verdict = ?");
        *binds << filter.verdict;
    }
    return terms.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + terms.join(QLatin1String(" AND "));
}

// Forward-only mode lets the driver stream results, so callers may only step with next(). On a
// failed prepare or exec the driver's text goes to *error and false is returned; on success *error
// is left as it was.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &binds, QString *error)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

// Hour and Day cut the fixed-width finished_at text: "2026-12-13T08:15:02.250Z" gives
// "2026-12-13T08" (13 characters) or "2026-12-13" (10). Station groups by the column itself, and
// the final return also covers any value the switch does not list.
QString bucketExpression(Bucket bucket)
{
    switch (bucket) {
    case Bucket::Hour:
        return QStringLiteral("substr(finished_at, 1, 13)");
    case Bucket::Day:
        return QStringLiteral("substr(finished_at, 1, 10)");
    case Bucket::Station:
        break;
    }
    return QStringLiteral("station");
}

} // namespace

// *error is cleared first, so an empty result with an empty error means no rows matched. A driver
// error raised while stepping is written to *error after the loop.
QVector<RunRow> selectRows(const QSqlDatabase &db, const RowFilter &filter, QString *error)
{
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT ") + selectList()
        + QStringLiteral(" FROM shipment_runs") + whereClause(filter, &binds)
        + QStringLiteral(" ORDER BY finished_at, station, seq");
    QSqlQuery query(db);
    QVector<RunRow> rows;
    error->clear();
    if (!run(query, sql, binds, error))
        return rows;
    while (query.next())
        rows.append(rowAt(query));
    if (query.lastError().isValid())
        *error = query.lastError().text();
    return rows;
}

QVector<YieldBucket> yieldBy(const QSqlDatabase &db, Bucket bucket, const RowFilter &filter,
                             QString *error)
{
    // Two passes that stay fast on a million rows: the units of each bucket
    // (an index on the day and the serial number serves the daily yield),
    // then the failed runs only, each asking the serial number's index
    // whether its unit ran before it (or after it) in the same bucket. A
    // unit whose first run failed has exactly one such failed run, so
    // first_pass = units - failed first runs, and likewise final_pass.
    const QString b = bucketExpression(bucket);
    QVariantList binds;
    const QString where = whereClause(filter, &binds);
    // Copies of the bucket expression with the column qualified for the sub-query row p and the
    // failed run r, e.g. "substr(finished_at, 1, 10)" becomes "substr(p.finished_at, 1, 10)". The
    // "station" replace only changes the Station bucket, since the hour and day expressions do not
    // contain that word.
    QString sameBucket = b;
    QString sameBucketOuter = b;
    sameBucket.replace(QLatin1String("finished_at"), QLatin1String("p.finished_at"))
        .replace(QLatin1String("station"), QLatin1String("p.station"));
    sameBucketOuter.replace(QLatin1String("finished_at"), QLatin1String("r.finished_at"))
        .replace(QLatin1String("station"), QLatin1String("r.station"));
    // SQLite counts distinct serial numbers along the day index without a
    // sort; PostgreSQL sorts for COUNT(DISTINCT) but hashes a GROUP BY.
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    // Both forms return (bucket, number of distinct serial numbers) ordered by bucket. The
    // PostgreSQL form groups by bucket and serial in a sub-query and counts the groups. The filter
    // appears once here, so binds is used unchanged.
    const QString unitsSql = postgres
        ? QStringLiteral("SELECT b, COUNT(*) FROM (SELECT %1 AS b FROM shipment_runs%2"
                         " GROUP BY %1, serial_number) AS u GROUP BY b ORDER BY b")
              .arg(b, where)
        : QStringLiteral("SELECT %1, COUNT(DISTINCT serial_number)"
                         " FROM shipment_runs%2 GROUP BY %1 ORDER BY 1")
              .arg(b, where);
    QVector<YieldBucket> buckets;
    error->clear();
    QSqlQuery query(db);
    if (!run(query, unitsSql, binds, error))
        return buckets;
    while (query.next()) {
        YieldBucket y;
        y.bucket = query.value(0).toString();
        y.units = query.value(1).toLongLong();
        buckets.append(y);
    }
    // On an error while stepping, the buckets read so far are dropped and an empty list is
    // returned.
    if (query.lastError().isValid()) {
        *error = query.lastError().text();
        return {};
    }

    // Unqualified columns in the filter name the innermost table: p inside
    // the sub-queries, r outside.
    QString innerFilter = where;
    // Turns " WHERE serial_number = ? AND verdict = ?" into " AND serial_number = ? AND verdict =
    // ?" so it can follow existing conditions; an empty filter stays empty.
    innerFilter.replace(QLatin1String(" WHERE "), QLatin1String(" AND "));
    // A correlated probe for a run p of the same serial number that finished strictly before (%1
    // is "<") or after (">") the failed run r, in the same bucket and passing the filter. A failed
    // run with no earlier such run was its unit's first run; with no later one, its last.
    const QString runBefore = QStringLiteral("SELECT 1 FROM shipment_runs p"
                                             " WHERE p.serial_number = r.serial_number"
                                             " AND p.finished_at %1 r.finished_at AND %2 = %3%4");
    // A failed run is labelled by its reason, or by its verdict when the reason is empty.
    const QString why = QStringLiteral("CASE WHEN r.reason = '' THEN r.verdict ELSE r.reason END");
    // Per bucket and label: the number of failed runs, then how many of them were their unit's
    // first run, then how many were its last.
    const QString ngSql
        = QStringLiteral("SELECT %1 AS b, %2 AS why, COUNT(*) AS n,"
                         " SUM(CASE WHEN EXISTS (%3) THEN 0 ELSE 1 END),"
                         " SUM(CASE WHEN EXISTS (%4) THEN 0 ELSE 1 END)"
                         " FROM shipment_runs r WHERE r.verdict <> 'PASS'%5"
                         " GROUP BY 1, 2 ORDER BY 1, 3 DESC, 2")
              // Grouped by a copy of the bucket, so that SQLite reads the
              // small index of failed runs rather than the day index for
              // its order.
              .arg(sameBucketOuter + QStringLiteral(" || ''"), why,
                   runBefore.arg(QStringLiteral("<"), sameBucket, sameBucketOuter, innerFilter),
                   runBefore.arg(QStringLiteral(">"), sameBucket, sameBucketOuter, innerFilter),
                   innerFilter);
    QSqlQuery ng(db);
    // The filter's ? marks occur three times in ngSql, in the "<" probe, the ">" probe and the
    // outer WHERE, in that order, so the binds are passed three times over.
    if (!run(ng, ngSql, binds + binds + binds, error))
        return {};
    // Maps bucket text to its position in buckets. An ng row for a bucket the units query did not
    // return is skipped, so only buckets with units are reported.
    QHash<QString, int> index;
    for (int i = 0; i < buckets.size(); ++i)
        index.insert(buckets.at(i).bucket, i);
    QVector<qint64> firstFailed(buckets.size());
    QVector<qint64> lastFailed(buckets.size());
    // Rows arrive ordered by bucket, then count descending, then reason, so appending keeps each
    // bucket's ngReasons ranked. The first and last counts add up across a bucket's reasons.
    while (ng.next()) {
        const int at = index.value(ng.value(0).toString(), -1);
        if (at < 0)
            continue;
        buckets[at].ngReasons.append({ng.value(1).toString(), ng.value(2).toLongLong()});
        firstFailed[at] += ng.value(3).toLongLong();
        lastFailed[at] += ng.value(4).toLongLong();
    }
    if (ng.lastError().isValid()) {
        *error = ng.lastError().text();
        return {};
    }
    // Example: a unit that ran NG, then PASS on one day. Units is 1. The NG run has no earlier
    // run, so firstFailed is 1; it has a later run, so lastFailed is 0. This gives firstPass 0,
    // finalPass 1 and fpy 0.0. A bucket with no units keeps fpy at 0.
    for (int i = 0; i < buckets.size(); ++i) {
        YieldBucket &y = buckets[i];
        y.firstPass = y.units - firstFailed.at(i);
        y.finalPass = y.units - lastFailed.at(i);
        y.fpy = y.units > 0 ? double(y.firstPass) / double(y.units) : 0.0;
    }
    return buckets;
}

namespace {

// *reachable is false when the file cannot be opened or read to the end; otherwise the result is
// the lowercase hex SHA-256, comparable with result_sha256.
QString fileHash(const QString &path, bool *reachable)
{
    QFile file(path);
    *reachable = file.open(QIODevice::ReadOnly);
    if (!*reachable)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        *reachable = false;
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Rows come ordered by station, then seq, so each station's rows are contiguous. Its first row
// resets the expectation to seq 1 with the genesis prev_hash. After a station's first break its
// remaining rows are still counted but no longer checked, which keeps breaks to at most one entry
// per station.
VerifyReport verifyChains(const QSqlDatabase &db)
{
    VerifyReport report;
    QSqlQuery query(db);
    if (!run(query,
             QStringLiteral("SELECT ") + selectList()
                 + QStringLiteral(" FROM shipment_runs ORDER BY station, seq"),
             {}, &report.error))
        return report;
    QString station;
    QString previousHash;
    qint64 previousSeq = 0;
    bool broken = false;
    while (query.next()) {
        const RunRow row = rowAt(query);
        ++report.rows;
        if (report.stations.isEmpty() || row.station != station) {
            station = row.station;
            report.stations << station;
            previousHash = QString::fromLatin1(kGenesisHash);
            previousSeq = 0;
            broken = false;
        }
        if (broken)
            continue;
        QString why;
        // The checks run in this order: seq gap, prev_hash link, recomputed row_hash, result file;
        // the first that fails names the break. Seqs 1, 2, 4 break at 4 with "seq 4 follows seq
        // 2". A station whose first row has seq 3 fails with "the chain starts at seq 3".
        if (row.seq != previousSeq + 1) {
            why = previousSeq == 0
                ? QStringLiteral("the chain starts at seq %1: the rows before it are missing")
                      .arg(row.seq)
                : QStringLiteral("seq %1 follows seq %2: the rows between are missing")
                      .arg(row.seq)
                      .arg(previousSeq);
        } else if (row.prevHash != previousHash) {
            why = QStringLiteral("prev_hash is not the row_hash of seq %1: the row before was "
                                 "edited or replaced")
                      .arg(previousSeq);
        } else if (row.computeHash() != row.rowHash) {
            why = QStringLiteral("row_hash does not match the row's columns: the row was edited");
        } else if (!row.resultFile.isEmpty()) {
            bool reachable = false;
            const QString sha = fileHash(row.resultFile, &reachable);
            if (!reachable) {
                ++report.filesUnreachable;
            } else {
                ++report.filesChecked;
                if (sha != row.resultSha256)
                    why = QStringLiteral("result file %1 has SHA-256 %2, the row says %3: the "
                                         "file was changed")
                              .arg(row.resultFile, sha, row.resultSha256);
            }
        }
        if (!why.isEmpty()) {
            report.breaks.append({row.station, row.id, row.seq, why});
            broken = true;
        }
        // The expectation advances even past a breaking row; the broken flag then skips the
        // station's later rows.
        previousHash = row.rowHash;
        previousSeq = row.seq;
    }
    if (query.lastError().isValid())
        report.error = query.lastError().text();
    return report;
}

// A query error replaces the whole report. Otherwise each station gets "<station>: ok" or its
// break, followed by one totals line.
QString verifyText(const VerifyReport &report)
{
    if (!report.error.isEmpty())
        return QStringLiteral("not verified: %1").arg(report.error);
    QStringList lines;
    for (const QString &station : report.stations) {
        QString line = QStringLiteral("%1: ok").arg(station);
        for (const ChainBreak &b : report.breaks) {
            if (b.station == station)
                line = QStringLiteral("%1: row %2 (seq %3): %4")
                           .arg(station, b.id)
                           .arg(b.seq)
                           .arg(b.why);
        }
        lines << line;
    }
    lines << QStringLiteral("%1 rows, %2 result files checked, %3 not reachable from here")
                 .arg(report.rows)
                 .arg(report.filesChecked)
                 .arg(report.filesUnreachable);
    return lines.join(QLatin1Char('\n'));
}

} // namespace Records
