#pragma once

// How regularly frames arrive, per CAN identifier or per serial frame
// header: the count, the rate, and the gaps between one frame and the next of
// the same stream (median, 99th percentile, longest, and how many are longer
// than twice the median). Times are the arrival stamps of the adapter layer
// (a recording's times, or a live frame's stamp); nothing here reads a clock.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <unordered_map>
#include <vector>

namespace FrameTiming {

// One stream: a CAN identifier (with its frame format) or a serial header.
struct Key
{
    bool serial = false;
    bool extended = false;
    quint32 id = 0; // CAN identifier, or the serial header's row in serialHeaders()

    quint64 packed() const
    {
        return quint64(id) | (extended ? 1ull << 32 : 0) | (serial ? 1ull << 33 : 0);
    }
    static Key unpacked(quint64 packed);
    // "0x123", "0x18FF0001" (extended: eight digits), or the serial header
    // ("55 55", "FE FC").
    QString name() const;
};

struct Stream
{
    Key key;
    quint64 frames = 0;
    // Frames a second between the first and the last frame: (frames - 1) /
    // span; 0 with fewer than two frames.
    double rateHz = 0;
    // Gaps in microseconds; percentiles by nearest rank (the gap at rank
    // ceil(p * n) of the n gaps in order), 0 without gaps.
    qint64 gapP50Us = 0;
    qint64 gapP99Us = 0;
    qint64 gapMaxUs = 0;
    quint64 longGaps = 0; // gaps longer than twice the median
};

class Table
{
public:
    void addCan(quint32 id, bool extended, qint64 timeUs);
    void add(const Key &key, qint64 timeUs);
    // The streams, CAN identifiers first (standard before extended, then by
    // identifier), then serial headers in table order. Sorts the gaps it holds.
    std::vector<Stream> results();
    bool isEmpty() const { return m_streams.empty(); }

private:
    struct Gaps
    {
        quint64 frames = 0;
        qint64 firstUs = 0;
        qint64 lastUs = 0;
        std::vector<quint32> gapsUs; // clamped to 2^32 - 1 µs (71 minutes)
    };
    std::unordered_map<quint64, Gaps> m_streams;
    quint64 m_lastKey = ~0ull;
    Gaps *m_last = nullptr;
};

// The serial frames the radars send, by their first bytes; frames of a fixed
// size and framed packets (55 55 ... with their length field) are stepped over
// whole, so their contents are never taken for a header.
struct SerialHeader
{
    const char *name;
    quint8 bytes[4];
    int size;
    int frameBytes; // fixed size; 0: the framed packet's length field says
};
const std::vector<SerialHeader> &serialHeaders();

// Splits serial reads into frames by their headers: each frame counts at the
// time of the read that holds its header. A header cut by the end of a read
// is completed by the next one; a frame running on into the next read is
// stepped over there.
class SerialSplitter
{
public:
    void add(const QByteArray &bytes, qint64 timeUs, Table *table);

private:
    QByteArray m_tail; // the start of a header cut off by the end of the last read
    qint64 m_skip = 0; // bytes of the last frame still to come
};

} // namespace FrameTiming
