#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

// One finished shipment run as the station database keeps it, in table
// `shipment_runs` (the same table on a line's PostgreSQL server). Columns,
// in the order of the canonical form:
//
//   id                UUID, lowercase, without braces
//   station           the station's id (default: the host name)
//   seq               1, 2, 3... per station: the run's place in its chain
//   finished_at       ISO 8601 UTC with milliseconds: 2026-12-13T08:15:02.250Z
//   serial_number     hardware_version  software_version  link
//   test_angle_deg    test_distance_m   (numbers, shortest exact form)
//   frames            good_frames       (integers)
//   verdict           "PASS", "NG" or "PCB板装反"
//   reason            why the run failed, empty for a pass
//   result_file       the result file's path, empty when it was not saved
//   result_sha256     that file's SHA-256, lowercase hex, empty with no file
//   prev_hash         row_hash of the previous row of the same station; 64
//                     zeros for a station's first row
//   row_hash          SHA-256 (lowercase hex) of the canonical form below
//
// Canonical form: one line per column in the order above, `name=value`,
// each ending in "\n" (UTF-8), prev_hash last; row_hash itself is not in it.
// In values a backslash is written "\\", a line feed "\n" and a carriage
// return "\r", so that no value can end its line early. Numbers are written
// as QString::number(v, 'g', QLocale::FloatingPointShortest) writes them
// (30, 1.5, 0.1) and integers in decimal. For example, the run
//
//   id=0b7e4a86-2f8e-4c57-9d0b-3f6e2a1c9b10
//   station=line1-pc3
//   seq=1
//   finished_at=2026-12-13T08:15:02.250Z
//   serial_number=SN0001
//   hardware_version=HW1.2
//   software_version=SW3.4
//   link=CAN Channel1 500K
//   test_angle_deg=30
//   test_distance_m=2.5
//   frames=100
//   good_frames=97
//   verdict=NG
//   reason=angle out of range\nsecond line
//   result_file=/data/fail/SN0001.txt
//   result_sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   prev_hash=0000000000000000000000000000000000000000000000000000000000000000
//
// (each line ending in a line feed, the reason holding the two characters
// backslash and n) has the row_hash
//   7aea22dde966ab684ef534b2ca30db83684b52d8c17c56ad35b5a7abad1b8c6c
// (tests/records/tst_stationdatabase pins this example). Any script
// can check a chain with these rules alone: recompute each row's hash, and
// check that each prev_hash is the row_hash of the station's row seq - 1.
namespace Records {

// The run a shipment test hands to the database.
struct RunInput
{
    QString serialNumber;
    QString hardwareVersion;
    QString softwareVersion;
    QString link; // as the operator knows it, e.g. "CAN Channel1 500K"
    double testAngleDeg = 0;
    double testDistanceM = 0;
    qint64 frames = 0;
    qint64 goodFrames = 0;
    QString verdict; // "PASS", "NG" or "PCB板装反"
    QString reason; // empty for a pass
    QString resultFile; // empty when the result file was not saved
    QString resultSha256; // of the file on disk; empty with no file
    QDateTime finishedAt; // converted to UTC
};

constexpr char kPassVerdict[] = "PASS";
constexpr char kGenesisHash[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Column names of `shipment_runs` in canonical order, row_hash last.
const QStringList &columnNames();

struct RunRow
{
    QString id;
    QString station;
    qint64 seq = 0;
    QString finishedAt; // ISO 8601 UTC text, as stored
    QString serialNumber;
    QString hardwareVersion;
    QString softwareVersion;
    QString link;
    double testAngleDeg = 0;
    double testDistanceM = 0;
    qint64 frames = 0;
    qint64 goodFrames = 0;
    QString verdict;
    QString reason;
    QString resultFile;
    QString resultSha256;
    QString prevHash;
    QString rowHash;

    // A new row for `input`, not yet chained (prevHash, seq and rowHash empty).
    static RunRow fromInput(const RunInput &input, const QString &station);

    // The canonical form described above, UTF-8.
    QByteArray canonicalForm() const;
    // SHA-256 of canonicalForm(), lowercase hex.
    QString computeHash() const;

    // The columns' values in columnNames() order (numbers as numbers).
    QVariantList values() const;
};

// finished_at's stored form: UTC, milliseconds, "Z".
QString isoUtc(const QDateTime &time);

} // namespace Records
