/*
 * Builds a synthetic session in memory and streams it to a file. attributeRecord assembles the
 * radar's attribute reply as one length-prefixed record, appendFrame writes one frame on can0
 * through RecordingFormat::appendCanLine, and writeRecording lays out the frames with one
 * timestamp step between them: a sent request, the attribute record cut into 8-byte frames, then a
 * repeating pattern of 100 frames. The buffer goes to disk whenever it passes 4 MiB and once more
 * at the end.
 */
#pragma once

// A recording of a realistic radar session for the recording benchmarks: an
// altimeter (UAV_V0302T200, family 2, mode 25: A1 frames) answering the
// attribute request, its output frames, other nodes on the bus, and
// configuration queries and replies, at `rate` frames a second.

#include "recordingformat.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>

namespace BenchRecording {

constexpr quint32 kOutputId = 0x73C;
constexpr quint32 kRadarId = 3;
constexpr char kModel[] = "UAV_V0302T200"; // family 2, mode 25: A1 frames

using RecordingFormat::Direction;

inline QByteArray attributeRecord()
{
    // The first byte holds the record's total length, counting itself, and is set only once every
    // part is in (1 + 30 + 6 + 15 = 52 bytes); leftJustified with truncation makes the model field
    // exactly 30 bytes.
    QByteArray record(1, '\0');
    record += QByteArray(kModel).leftJustified(30, '\0', true);
    record += QByteArray::fromHex("01000003") + QByteArray(1, '\0') + QByteArray(1, char(kRadarId));
    record += QByteArray("SN-DECODE-BENCH");
    record[0] = char(record.size());
    return record;
}

inline void appendFrame(QByteArray &out, qint64 t, quint32 id, bool extended,
                        const QByteArray &data, Direction direction)
{
    RecordingFormat::appendCanLine(out, t, "can0", id, extended, false,
                                   reinterpret_cast<const quint8 *>(data.constData()), data.size(),
                                   direction);
}

// What a radar session on a busy bus looks like; returns the frame count.
inline qint64 writeRecording(const QString &path, qint64 frames, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    QByteArray out;
    qint64 t = 1700000000000000;
    // Integer division: rate 8500 gives 117 µs, so the recording runs slightly faster than asked;
    // rate must be above zero.
    const qint64 stepUs = 1000000 / rate;
    qint64 written = 0;
    // This opening frame and the attribute frames count in `written`, so the returned total
    // includes them.
    appendFrame(out, t, 0x200, false, "KELO", Direction::Sent);
    ++written;
    const QByteArray record = attributeRecord();
    // The 52-byte record gives 7 frames; the last carries 4 bytes because mid returns what is
    // left.
    for (int at = 0; at < record.size(); at += 8, ++written)
        appendFrame(out, t += stepUs, 0x400, false, record.mid(at, 8), Direction::Received);
    quint32 noise = 12345;
    // Each 100 frames hold 88 output frames, 10 frames of other nodes, one query and one reply.
    // When `frames` is 8 or less, only the 8 opening frames are written and 8 is returned.
    for (qint64 n = 0; written < frames; ++n, ++written) {
        t += stepUs;
        const int kind = int(n % 100);
        if (kind < 88) {
            QByteArray data(6, '\0');
            for (int g = 0; g < 3; ++g) {
                // Three distances swing ±400 cm around 1000, 1500 and 2000 cm; at n = 0 and g = 0
                // this is 1000. Each is stored high byte first.
                const quint16 cm = quint16(1000 + g * 500 + 400 * std::sin(double(n) / 500.0 + g));
                data[2 * g] = char(cm >> 8);
                data[2 * g + 1] = char(cm);
            }
            appendFrame(out, t, kOutputId, false, data, Direction::Received);
        } else if (kind < 98) {
            QByteArray data(8, '\0');
            for (char &c : data) {
                // A fixed-seed linear congruential generator, so the same arguments give the same
                // file byte for byte.
                noise = noise * 1103515245u + 12345u;
                c = char(noise >> 16);
            }
            // Even kinds (88, 90 … 96) carry the 29-bit identifier and odd ones 0x100, five frames
            // each.
            const bool extended = kind % 2 == 0;
            appendFrame(out, t, extended ? 0x18FF50E5 : 0x100, extended, data, Direction::Received);
        } else if (kind == 98) {
            // With radar ID 3 the query goes to 0x230 and the reply comes from 0x430.
            appendFrame(out, t, 0x200 | kRadarId * 16, false, QByteArray(1, char(0x87)),
                        Direction::Sent);
        } else {
            appendFrame(out, t, (kRadarId + 0x40) * 16, false, QByteArray::fromHex("870032"),
                        Direction::Received);
        }
        // Writing in chunks keeps memory bounded for long recordings; a short write ends the run
        // with -1.
        if (out.size() > (4 << 20)) {
            if (file.write(out) != out.size())
                return -1;
            out.clear();
        }
    }
    if (file.write(out) != out.size() || !file.flush())
        return -1;
    return written;
}

} // namespace BenchRecording
