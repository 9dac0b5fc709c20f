/*
 * Opens an existing station database without moving a corrupt file aside, and reduces the runs
 * since a given time to day counts: passes and fails come from the rows, and units and first-pass
 * yield come from the station's yield bucket.
 */
#include "daycounts.h"

#include "stationdatabase.h"

#include <QDir>
#include <QFileInfo>

DayCounts readDayCounts(const QString &databasePath, const QString &station, const QDateTime &since)
{
    DayCounts counts;
    // A missing file counts as no runs and no error; checking first keeps open() from making the
    // file.
    if (!QFileInfo::exists(databasePath))
        return counts;
    Records::StationDatabase::Options options;
    options.station = station;
    // A reader beside the writer never moves its file.
    options.moveAsideCorrupt = false;
    Records::StationDatabase database(databasePath, options);
    if (!database.open()) {
        counts.error = database.problems().join(QLatin1Char('\n'));
        return counts;
    }
    Records::RowFilter filter;
    filter.since = since;
    // The database's station() is used because an empty `station` becomes the host name there, and
    // the yield bucket is matched against it below.
    filter.station = database.station();
    QString error;
    const QVector<Records::RunRow> rows = database.rows(filter, &error);
    QVector<Records::YieldBucket> buckets;
    // Yield is read only when the rows were read, so `error` holds a single reason.
    if (error.isEmpty())
        buckets = database.yield(Records::Bucket::Station, filter, &error);
    if (!error.isEmpty()) {
        counts.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(databasePath), error);
        return counts;
    }
    counts.runs = rows.size();
    for (const Records::RunRow &row : rows)
        counts.passed += row.verdict == QLatin1String("PASS");
    counts.failed = counts.runs - counts.passed;
    for (const Records::YieldBucket &bucket : buckets) {
        // Other stations' buckets are skipped; without a match, units, firstPass and fpy stay 0.
        if (bucket.bucket != filter.station)
            continue;
        counts.units = bucket.units;
        counts.firstPass = bucket.firstPass;
        counts.fpy = bucket.fpy;
    }
    return counts;
}

QDateTime startOfToday()
{
    return QDate::currentDate().startOfDay();
}
