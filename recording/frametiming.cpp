#include "frametiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FrameTiming {
namespace {

constexpr quint32 kMaxGapUs = std::numeric_limits<quint32>::max();
constexpr int kPacketOverhead = 11; // 55 55 dir 00 code(2) length(2) ... checksum AA AA
constexpr int kPacketLengthOffset = 6;

// Nearest rank: the value at rank ceil(fraction * n), counted from 1.
qint64 percentile(std::vector<quint32> &gaps, double fraction)
{
    const size_t n = gaps.size();
    size_t rank = size_t(std::ceil(fraction * double(n)));
    rank = std::clamp<size_t>(rank, 1, n);
    std::nth_element(gaps.begin(), gaps.begin() + qptrdiff(rank - 1), gaps.end());
    return gaps[rank - 1];
}

} // namespace

Key Key::unpacked(quint64 packed)
{
    Key key;
    key.id = quint32(packed & 0xFFFFFFFFu);
    key.extended = packed & (1ull << 32);
    key.serial = packed & (1ull << 33);
    return key;
}

QString Key::name() const
{
    if (serial)
        return id < serialHeaders().size() ? QLatin1String(serialHeaders()[id].name) : QString();
    return QStringLiteral("0x")
        + QString::number(id, 16).toUpper().rightJustified(extended ? 8 : 3, QLatin1Char('0'));
}

void Table::addCan(quint32 id, bool extended, qint64 timeUs)
{
    Key key;
    key.id = id;
    key.extended = extended;
    add(key, timeUs);
}

void Table::add(const Key &key, qint64 timeUs)
{
    const quint64 packed = key.packed();
    Gaps *gaps = m_last;
    if (packed != m_lastKey || !gaps) {
        gaps = &m_streams[packed]; // references into the map stay valid as it grows
        m_last = gaps;
        m_lastKey = packed;
    }
    if (gaps->frames == 0) {
        gaps->firstUs = timeUs;
    } else {
        // A time that steps back (a log merged from two sources) is a gap of 0.
        const qint64 gap = qMax<qint64>(0, timeUs - gaps->lastUs);
        gaps->gapsUs.push_back(quint32(qMin<qint64>(gap, kMaxGapUs)));
    }
    gaps->lastUs = qMax(gaps->lastUs, timeUs);
    ++gaps->frames;
}

std::vector<Stream> Table::results()
{
    std::vector<Stream> out;
    out.reserve(m_streams.size());
    for (auto &entry : m_streams) {
        Gaps &g = entry.second;
        Stream s;
        s.key = Key::unpacked(entry.first);
        s.frames = g.frames;
        const qint64 spanUs = g.lastUs - g.firstUs;
        if (g.frames >= 2 && spanUs > 0)
            s.rateHz = double(g.frames - 1) * 1e6 / double(spanUs);
        if (!g.gapsUs.empty()) {
            s.gapMaxUs = *std::max_element(g.gapsUs.begin(), g.gapsUs.end());
            s.gapP99Us = percentile(g.gapsUs, 0.99);
            s.gapP50Us = percentile(g.gapsUs, 0.50);
            const qint64 longer = 2 * s.gapP50Us;
            s.longGaps = quint64(std::count_if(g.gapsUs.begin(), g.gapsUs.end(),
                                               [longer](quint32 gap) { return gap > longer; }));
        }
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(), [](const Stream &a, const Stream &b) {
        if (a.key.serial != b.key.serial)
            return !a.key.serial;
        if (a.key.extended != b.key.extended)
            return !a.key.extended;
        return a.key.id < b.key.id;
    });
    return out;
}

const std::vector<SerialHeader> &serialHeaders()
{
    // The altimeters' and obstacle radars' output frames (the S5 altimeters'
    // one-byte headers cannot be told from data and are not split).
    static const std::vector<SerialHeader> table = {
        {"55 55", {0x55, 0x55}, 2, 0}, // framed packets: replies, S3 and S7 outputs
        {"55 14", {0x55, 0x14}, 2, 6}, // S1
        {"FE FC", {0xFE, 0xFC}, 2, 11}, // S2 (S6 frames are longer; the rest is data)
        {"AA AA 0C 07", {0xAA, 0xAA, 0x0C, 0x07}, 4, 11}, // S4
        {"TH", {'T', 'H'}, 2, 18}, // S8 sector frames
    };
    return table;
}

void SerialSplitter::add(const QByteArray &bytes, qint64 timeUs, Table *table)
{
    if (m_skip >= bytes.size() && m_tail.isEmpty()) {
        m_skip -= bytes.size();
        return;
    }
    const QByteArray data = m_tail.isEmpty() ? bytes : m_tail + bytes;
    m_tail.clear();
    const auto *b = reinterpret_cast<const quint8 *>(data.constData());
    const qint64 size = data.size();
    qint64 pos = qMin(m_skip, size);
    m_skip -= pos;
    const std::vector<SerialHeader> &headers = serialHeaders();
    while (pos < size) {
        bool matched = false;
        bool cut = false;
        for (size_t row = 0; row < headers.size(); ++row) {
            const SerialHeader &h = headers[row];
            const qint64 have = qMin<qint64>(h.size, size - pos);
            if (!std::equal(h.bytes, h.bytes + have, b + pos))
                continue;
            if (have < h.size || (h.frameBytes == 0 && size - pos < kPacketLengthOffset + 2)) {
                cut = true; // the rest of the header (or its length) comes with the next read
                continue;
            }
            qint64 frameBytes = h.frameBytes;
            if (frameBytes == 0)
                frameBytes = kPacketOverhead
                    + (qint64(b[pos + kPacketLengthOffset])
                       | qint64(b[pos + kPacketLengthOffset + 1]) << 8);
            Key key;
            key.serial = true;
            key.id = quint32(row);
            table->add(key, timeUs);
            pos += frameBytes;
            matched = true;
            break;
        }
        if (matched)
            continue;
        if (cut) {
            m_tail = data.mid(int(pos));
            return;
        }
        ++pos;
    }
    m_skip = pos - size;
}

} // namespace FrameTiming
