#pragma once

// The text of a recording, one event a line.
//
// CAN, the can-utils log format (what `candump -l` writes and `canplayer`,
// `log2asc` and python-can read), with python-can's direction token:
//   (1700000000.123456) can0 123#0102030405060708 R     received, standard identifier
//   (1700000000.123789) can0 12345678#DEAD T            sent, extended identifier
//   (1700000000.124000) can0 200#R T                    sent remote frame (R4: length 4)
// Serial, our own:
//   (1700000000.123456) rx 5555010082082600...          bytes of one read
//   (1700000000.130000) tx 55550000820804004B454C4F...  bytes of one write
// Lines starting with '#' and blank lines are skipped by our reader (not by
// python-can, hence the header in a sidecar file). A CAN line without a
// direction token (a plain candump file) counts as received.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace RecordingFormat {

// Longest line our reader takes: a serial read of 2 MiB in hex.
constexpr int kMaxLineBytes = 4 * 1024 * 1024;
// Longest CAN line we write: timestamp, a 15-character interface name,
// extended identifier, 8 data bytes, direction token, newline.
constexpr int kMaxCanLineBytes = 80;

enum class Kind : quint8 { Can, Serial };
enum class Direction : quint8 { Received, Sent };

struct Event
{
    qint64 timeUs = 0; // Unix time in microseconds
    Kind kind = Kind::Can;
    Direction direction = Direction::Received;
    // CAN
    quint32 id = 0;
    bool extended = false;
    bool remote = false;
    quint8 length = 0;
    quint8 data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The channel of a Vector log (ASC, BLF), from 1; 0 in our recordings
    // and candump logs (one link each).
    quint16 channel = 0;
    // Serial
    QByteArray bytes;
};

enum class LineResult {
    Event, // `event` holds the line's event
    Skipped, // blank, comment, or a frame kind we do not replay (error frame, CAN FD)
    Malformed,
};

// Parses one line (without its newline; a trailing '\r' is allowed).
LineResult parseLine(const char *begin, const char *end, Event *event);

// Appends one CAN line to `out`. `iface` is a network-interface-like name
// (see interfaceName()).
void appendCanLine(QByteArray &out, qint64 timeUs, const QByteArray &iface, quint32 id,
                   bool extended, bool remote, const quint8 *data, int length, Direction direction);
void appendSerialLine(QByteArray &out, qint64 timeUs, Direction direction, const QByteArray &bytes);

// The IFACE field for a channel: interface names stay as they are
// ("can0", "vcan1"); a virtual-bus address "tcp://127.0.0.1:35468/can0"
// gives its last part ("can0"); characters can-utils would not take are
// dropped, and at most 15 remain (a Linux interface name). Empty: "can0".
QByteArray interfaceName(const QString &channelName);

} // namespace RecordingFormat
