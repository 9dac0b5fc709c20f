#pragma once

#include <QDateTime>
#include <QString>

// One station's shipment runs of one day, read from its station database,
// as the production window shows them under the verdict. The first-pass
// yield is that of Records::yieldBy (a unit is a serial number; it passed
// first when its first run of the day passed), so the window and
// `orvane-cli yield --by station --since <the day>` agree.
struct DayCounts
{
    qint64 runs = 0; // every run of the day
    qint64 passed = 0; // runs with verdict PASS
    qint64 failed = 0; // the others (NG, PCB板装反)
    qint64 units = 0; // serial numbers tested
    qint64 firstPass = 0; // units whose first run passed
    double fpy = 0; // firstPass / units; 0 without units
    QString error; // the database could not be read: why (the counts are 0)
};

// The runs of `station` finished at or after `since` in the station database
// at `databasePath`. Only reads: a missing file is a day without runs (none
// is made), and a corrupt one is left where it is, with `error` saying so.
DayCounts readDayCounts(const QString &databasePath, const QString &station,
                        const QDateTime &since);

// The start of today on this computer's clock.
QDateTime startOfToday();
