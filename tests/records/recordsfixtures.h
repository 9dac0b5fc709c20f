/*
 * Builds complete, made-up runs for the station database tests: utc reads ISO text as a UTC time,
 * and makeRun fills fixed versions, link, angle, distance and frame counts around the given
 * serial, verdict, finish time and reason.
 */
#pragma once

// Runs for the station database's tests, made up but complete.

#include "runrow.h"
#include "stationdatabase.h"

#include <QDateTime>
#include <QString>

inline QDateTime utc(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // Keeps the clock reading and marks it as UTC, so a time with no zone is never taken as local.
    time.setTimeSpec(Qt::UTC);
    return time;
}

inline Records::RunInput makeRun(const QString &serial, const QString &verdict,
                                 const QString &finishedAt, const QString &reason = QString())
{
    Records::RunInput run;
    run.serialNumber = serial;
    run.hardwareVersion = QStringLiteral("HW1.2");
    run.softwareVersion = QStringLiteral("SW3.4");
    run.link = QStringLiteral("CAN Channel1 500K");
    run.testAngleDeg = 30;
    run.testDistanceM = 2.5;
    run.frames = 100;
    // A pass has all 100 frames good; any other verdict has 40.
    run.goodFrames = verdict == QLatin1String(Records::kPassVerdict) ? 100 : 40;
    run.verdict = verdict;
    run.reason = reason;
    run.finishedAt = utc(finishedAt);
    return run;
}
