#pragma once

#include "antennagrader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The station record: one CSV row per finished shipment-test run, kept in
// stationrecord.csv beside the pass/ and fail/ folders, so that every radar
// that went through the station can be traced to its result file.
namespace StationRecord {

constexpr char kFileName[] = "stationrecord.csv";

struct Run
{
    QDateTime finishedAt;
    QString serialNumber;
    QString hardwareVersion;
    QString softwareVersion;
    QString link; // as the operator knows it, e.g. "CAN Channel1 500K"
    double testAngleDeg = 0;
    double testDistanceM = 0;
    quint32 frames = 0;
    quint32 goodFrames = 0;
    TestVerdict verdict = TestVerdict::Running;
    QString resultPath; // empty when the result file could not be saved
    QString resultSha256; // of the file as it lies on disk; empty with no file
};

// The header row, without a line end.
QString header();

// One CSV field: quoted when it holds a comma, a quote, a line break or
// blanks at either end, quotes doubled. A text that a spreadsheet would run
// as a formula (starting with =, +, -, @) gets a leading apostrophe; these
// texts come from the radar.
QString textField(const QString &text);

// The run's row, without a line end: date-time (ISO 8601 with the UTC
// offset), serial number, hardware and software versions, link, test angle,
// distance, frames, good frames, verdict, result file, SHA-256.
QString row(const Run &run);

// SHA-256 of the file's bytes, lowercase hexadecimal; empty and `error` set
// when it cannot be read.
QString fileSha256(const QString &path, QString *error);

struct Outcome
{
    bool written = false;
    QString path; // the record written to, or the last one tried
    QStringList problems; // each: record file and the system's reason
};

// Appends the run's row to the record in `root` (made when missing), with
// the header first when the record is new. Header and row go out in one
// write to a file opened for appending, so rows of two programs never
// interleave; a write that fails part-way is cut back off, so the record
// never keeps half a row.
Outcome append(const QString &root, const Run &run);

} // namespace StationRecord
