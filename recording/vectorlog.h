#pragma once

// Vector's CAN logs, as CANalyzer/CANoe and python-can's ASCWriter and
// BLFWriter write them, read into the events of our own recordings.
//
// ASC, text, one event a line after a short header:
//   date Sun Dec 13 07:33:58.123 PM 2026
//   base hex  timestamps absolute
//   internal events logged
//   Begin Triggerblock Sun Dec 13 07:33:58.123 PM 2026
//      0.000000 Start of measurement
//      0.012345 1  123             Rx   d 8 01 02 03 04 05 06 07 08
//      0.013000 2  18FF0001x       Tx   d 2 AA BB
//      0.014000 1  200             Rx   r 4
//      0.015000 1  ErrorFrame
//   End TriggerBlock
// Times are seconds since the trigger block's date (local time, as python-can
// reads it); "base dec" makes identifiers and data decimal. Error frames,
// CAN FD lines and other events (statistics, comments, markers) are skipped.
//
// BLF, binary: a 144-byte "LOGG" file header holding the start time (a
// Windows SYSTEMTIME, local time, milliseconds), then "LOBJ" objects, most of
// them log containers whose zlib-compressed contents are themselves objects
// (an object may run on into the next container). CAN_MESSAGE and
// CAN_MESSAGE2 objects are frames; error frames, CAN FD frames and the other
// object kinds are skipped. All numbers little-endian.
//
// Channels are Vector's, counted from 1 (python-can counts them from 0).

#include "recordingformat.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;

namespace VectorLog {

enum class Format { Candump, Asc, Blf };

// What the first bytes of a file say it is: "LOGG" is BLF; a first line
// starting "date ", "base " or "Begin Triggerblock" (any case) is ASC;
// anything else is read as a candump log or one of ours.
Format sniff(const char *begin, const char *end);

// Unix time in microseconds of an ASC date ("Sun Dec 13 07:33:58.123 PM 2026",
// the weekday first, English or German month names, 12- or 24-hour clock),
// read as local time; false when it is none.
bool parseAscDate(const QByteArray &text, qint64 *timeUs);

// Reads an ASC log line by line, keeping the header's base and the trigger
// block's start.
class AscParser
{
public:
    // One line without its newline. Malformed: a line that has the shape of
    // a frame ("TIME CHANNEL ID Rx|Tx ...") but cannot be read; `problem`
    // then says why.
    RecordingFormat::LineResult parseLine(const char *begin, const char *end,
                                          RecordingFormat::Event *event, QString *problem);

    bool beganTriggerBlock() const { return m_began; }
    bool endedTriggerBlock() const { return m_ended; }

private:
    bool m_decimal = false;
    bool m_began = false;
    bool m_ended = false;
    qint64 m_startUs = 0;
};

// Reads a BLF log object by object from a device it does not own.
class BlfReader
{
public:
    // The largest object (a container, compressed or not) read whole: python-can
    // writes containers of 128 KiB; a larger size is taken as corruption.
    static constexpr qint64 kMaxObjectBytes = 64 * 1024 * 1024;

    // Reads the file header; false with the reason (and the offset in it).
    bool start(QIODevice *device, QString *problem);
    // The next frame; false at the end or on an error (problem() non-empty,
    // naming the byte offset of the object at fault).
    bool next(RecordingFormat::Event *event);

    QString problem() const { return m_problem; }
    quint64 skipped() const { return m_skipped; }
    qint64 bytesRead() const { return m_offset; }
    qint64 startUs() const { return m_startUs; }

private:
    bool readContainer();
    bool fail(qint64 offset, const QString &what);
    // Parses the object at m_inner[m_innerPos]; 1 an event, 0 nothing (a
    // skipped object, or more data needed), -1 an error.
    int parseInner(RecordingFormat::Event *event, bool *needMore);

    QIODevice *m_device = nullptr;
    qint64 m_offset = 0; // file offset of the next top-level object
    qint64 m_containerOffset = 0; // file offset of the container being read
    qint64 m_startUs = 0;
    QByteArray m_inner; // uncompressed objects not yet parsed
    int m_innerPos = 0;
    quint64 m_skipped = 0;
    QString m_problem;
};

} // namespace VectorLog
