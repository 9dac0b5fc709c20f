#include "targetdecoder.h"

#include "serialframe.h"

#include <array>
#include <cstring>
#include <limits>

namespace TargetDecoder {
namespace {

using ModeCatalogue::Layout;

constexpr quint16 kO4CrcInit = 0xA635;
constexpr quint16 kCrcPolynomial = 0x1021;
constexpr int kO4ZeroPadding = 8;

constexpr quint32 kTiltFirstId = 0x511;
constexpr quint32 kTiltLastId = 0x515;
constexpr double kTiltStep = 0.05; // metres per raw unit

constexpr quint32 kPointCloudHeader = 0x60A;
constexpr quint32 kPointCloudTarget = 0x60B;
constexpr quint32 kTrackHeader = 0x70A;
constexpr quint32 kTrackTarget = 0x70B;
constexpr double kScatterScale = 0.1;

constexpr quint16 kNoValue = 0xFFFF; // "no target" in several layouts

constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table {};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ kCrcPolynomial) : quint16(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}
constexpr std::array<quint16, 256> kCrcTable = makeCrcTable();

// A CAN frame holds at most eight data bytes, whatever its length field says.
inline int dataLength(const CanFrame &frame)
{
    return qMin<int>(frame.length, 8);
}

inline quint16 be16(const quint8 *d, int i)
{
    return quint16((d[i] << 8) | d[i + 1]);
}
inline quint16 le16(const quint8 *d, int i)
{
    return quint16(d[i] | (d[i + 1] << 8));
}
inline float centi(quint32 raw)
{
    return float(raw) / 100.0f;
}

Sample oneDistance(float distance, float angle = 0)
{
    Sample s;
    s.angle = angle;
    s.distances[0] = distance;
    return s;
}

Sample threeDistances(quint16 a, quint16 b, quint16 c, float divisor)
{
    Sample s;
    s.distances[0] = float(a) / divisor;
    s.distances[1] = float(b) / divisor;
    s.distances[2] = float(c) / divisor;
    return s;
}

const quint8 *bytesOf(const QByteArray &chunk)
{
    return reinterpret_cast<const quint8 *>(chunk.constData());
}

} // namespace

CanFrame makeFrame(quint32 id, const QByteArray &bytes, bool extended)
{
    CanFrame frame;
    frame.id = id;
    frame.extended = extended;
    frame.length = quint8(qMin(bytes.size(), 8));
    std::memcpy(frame.data, bytes.constData(), frame.length);
    return frame;
}

float halfToFloat(quint16 half)
{
    const quint32 sign = quint32(half & 0x8000u) << 16;
    const quint32 exponent = (half >> 10) & 0x1Fu;
    quint32 mantissa = half & 0x3FFu;
    quint32 bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13); // infinity or NaN (payload kept)
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign; // signed zero
    } else {
        // Subnormal half: normalise; every one is a normal single.
        int shift = 0;
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3FFu;
        bits = sign | (quint32(113 - shift) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint16 o4Crc(const quint8 *bytes, int size)
{
    quint16 crc = kO4CrcInit;
    for (int i = 0; i < size; ++i)
        crc = quint16((crc << 8) ^ kCrcTable[size_t(((crc >> 8) ^ bytes[i]) & 0xFF)]);
    return crc;
}

bool o4CheckPasses(const CanFrame &frame)
{
    quint8 message[6 + kO4ZeroPadding] = {};
    std::memcpy(message, frame.data + 2, 6);
    const quint16 crc = o4Crc(message, int(sizeof message));
    return frame.data[0] == (crc & 0xFF) && frame.data[1] == (crc >> 8);
}

std::optional<Sample> decodeLayout(Layout layout, const CanFrame &frame, quint8 sideByte)
{
    const quint8 *d = frame.data;
    const int n = dataLength(frame);
    switch (layout) {
    case Layout::O1:
        if (n != 4)
            return std::nullopt;
        return oneDistance(centi(be16(d, 2)), float(int(be16(d, 0)) - 32768) / 100.0f);
    case Layout::O2:
        if (n == 4)
            return oneDistance(centi(be16(d, 2)), float(int(be16(d, 0)) - 32768) / 100.0f);
        if (n == 2)
            return oneDistance(centi(be16(d, 0)));
        return std::nullopt;
    case Layout::O3: {
        if (n != 8 || d[3] != sideByte)
            return std::nullopt;
        unsigned sum = 0;
        for (int i = 0; i < 7; ++i)
            sum += d[i];
        if ((sum & 0xFF) != d[7])
            return std::nullopt;
        return oneDistance(centi(be16(d, 4)));
    }
    case Layout::O4:
        if (n != 8 || !o4CheckPasses(frame))
            return std::nullopt;
        return oneDistance(centi(le16(d, 4)), float(qint16(le16(d, 6))) / 100.0f);
    case Layout::O5:
        if (n != 8)
            return std::nullopt;
        return oneDistance(centi(le16(d, 3)), float(int(le16(d, 1)) - 32768) / 100.0f);
    case Layout::O6: {
        if (d[0] == 0)
            return std::nullopt;
        const double distance = (d[1] * 32 + (d[2] >> 3)) / 5.0 - 500.0;
        const double angle = ((d[2] & 7) * 256 + d[3]) / 5.0 - 204.6;
        return oneDistance(float(distance), float(angle));
    }
    case Layout::O7:
        if (n != 8)
            return std::nullopt;
        return oneDistance(centi(be16(d, 4)), centi(be16(d, 2)));
    case Layout::O8: {
        if (n != 6)
            return std::nullopt;
        Sample s;
        const bool noTarget
            = be16(d, 0) == kNoValue || be16(d, 2) == kNoValue || be16(d, 4) == kNoValue;
        if (!noTarget) {
            s.distances[0] = centi(be16(d, 0));
            s.distances[1] = centi(be16(d, 4));
        }
        return s;
    }
    case Layout::O9:
        if (n != 4)
            return std::nullopt;
        return oneDistance(centi(be16(d, 2)));
    case Layout::A1:
        if (n != 6)
            return std::nullopt;
        return threeDistances(be16(d, 0), be16(d, 2), be16(d, 4), 100.0f);
    case Layout::A2:
        if (n != 6)
            return std::nullopt;
        return threeDistances(be16(d, 0), be16(d, 2), be16(d, 4), 1000.0f);
    case Layout::A3:
        if (n != 8 || d[3] != 0 || ((d[3] + d[4] + d[5] + d[6]) & 0xFF) != d[7])
            return std::nullopt;
        return oneDistance(centi(be16(d, 4)));
    case Layout::A4:
        return oneDistance(centi(le16(d, 3)));
    case Layout::A5:
        return oneDistance(centi(be16(d, 2)));
    case Layout::A6:
        if (n != 8 || d[0] != 1)
            return std::nullopt;
        return threeDistances(be16(d, 2), be16(d, 4), be16(d, 6), 100.0f);
    case Layout::A7:
        return oneDistance(centi(be16(d, 0)));
    case Layout::A8: {
        if (n != 6)
            return std::nullopt;
        const quint16 a = be16(d, 0), b = be16(d, 2), c = be16(d, 4);
        if (a == kNoValue || b == kNoValue || c == kNoValue)
            return Sample();
        return threeDistances(a, b, c, 100.0f);
    }
    default:
        return std::nullopt;
    }
}

std::optional<Sample> decodeTilt(const CanFrame &frame, float *tiltValues)
{
    if (frame.id < kTiltFirstId || frame.id > kTiltLastId)
        return std::nullopt;
    const double distance = (frame.data[4] * 16 + (frame.data[3] >> 4)) * kTiltStep;
    tiltValues[frame.id - kTiltFirstId] = float(distance);
    if (frame.id != kTiltLastId)
        return std::nullopt;
    Sample s;
    s.slotCount = kMaxSlots;
    for (int i = 0; i < kMaxSlots; ++i)
        s.distances[i] = tiltValues[i];
    return s;
}

DroneCanRange decodeDroneCan(const CanFrame &frame, quint8 &droneCanSensorId)
{
    DroneCanRange result;
    const int n = dataLength(frame);
    if (((frame.id >> 8) & 0xFFFF) != kDroneCanRangeMessage || n == 0)
        return result;
    const quint8 tail = frame.data[n - 1];
    const bool start = tail & 0x80;
    const bool end = tail & 0x40;
    if (!start && end) {
        if (n < 3)
            return result; // no room for the range before the tail byte
        result.ends = true;
        result.nodeId = int(frame.id & 0x7F);
        result.range = halfToFloat(le16(frame.data, n - 3));
        return result;
    }
    if ((tail & 0xE0) != 0 && n == 8)
        droneCanSensorId = frame.data[2];
    return result;
}

ScatterItem decodeScatter(ScatterKind kind, const CanFrame &frame, quint8 radarId)
{
    ScatterItem item;
    const quint8 *d = frame.data;
    const quint32 base = quint32(radarId) * 16u;
    const bool cloud = kind == ScatterKind::PointCloud;
    const quint32 headerId = base + (cloud ? kPointCloudHeader : kTrackHeader);
    const quint32 targetId = base + (cloud ? kPointCloudTarget : kTrackTarget);
    if (frame.id == headerId) {
        item.type = ScatterItem::Header;
        item.count = le16(d, 0);
        item.frameNumber = le16(d, 2);
    } else if (frame.id == targetId) {
        item.type = ScatterItem::Target;
        int x, y;
        bool moving;
        if (cloud) {
            x = signExtend(d[1] | quint32(d[2] & 0x03) << 8, 10);
            y = signExtend(quint32(d[2] >> 2) | quint32(d[3] & 0x1F) << 6, 11);
            const int v
                = signExtend(quint32(d[4] >> 7) | quint32(d[5]) << 1 | quint32(d[6] & 1) << 9, 10);
            moving = v != 0;
        } else {
            x = signExtend(d[1] | quint32(d[2] & 0x07) << 8, 11);
            y = signExtend(quint32(d[2] >> 3) | quint32(d[3] & 0x3F) << 5, 11);
            const int speed1 = signExtend(quint32(d[3] >> 6) | quint32(d[4]) << 2, 10);
            const int speed2 = signExtend(d[5] | quint32(d[6] & 0x03) << 8, 10);
            moving = speed1 != 0 || speed2 != 0;
        }
        item.x = float(x * kScatterScale);
        item.y = float(y * kScatterScale);
        item.moving = moving;
    }
    return item;
}

CanResult decodeCanRow(const ModeCatalogue::CanMode &row, const CanFrame &frame,
                       const CanContext &context, CanState state)
{
    CanResult result;
    float spareTilt[kMaxSlots] = {};
    quint8 spareSensorId = 0;
    if (!state.tiltValues)
        state.tiltValues = spareTilt;
    if (!state.droneCanSensorId)
        state.droneCanSensorId = &spareSensorId;
    if (!ModeCatalogue::recognises(row, frame.id, frame.extended, context.radarId,
                                   context.baudKbps))
        return result;
    result.outcome = Outcome::Recognised;
    std::optional<Sample> sample;
    switch (row.layout) {
    case Layout::PointCloud:
        result.outcome = Outcome::PointCloud;
        return result;
    case Layout::Tracking:
        result.outcome = Outcome::Tracking;
        return result;
    case Layout::A9:
        sample = decodeTilt(frame, state.tiltValues);
        break;
    case Layout::DroneCan: {
        const DroneCanRange range = decodeDroneCan(frame, *state.droneCanSensorId);
        if (range.ends) {
            Sample s;
            s.distances[0] = s.distances[1] = s.distances[2] = range.range;
            sample = s;
            result.droneCan = true;
            result.nodeId = range.nodeId;
            result.sensorId = *state.droneCanSensorId;
        }
        break;
    }
    default:
        sample = decodeLayout(row.layout, frame, row.sideByte);
        break;
    }
    if (sample) {
        result.outcome = Outcome::SampleReady;
        result.sample = *sample;
    }
    return result;
}

CanResult decodeCan(int family, int mode, const CanFrame &frame, const CanContext &context,
                    CanState state)
{
    const ModeCatalogue::CanMode *row
        = ModeCatalogue::findCanMode(ModeCatalogue::tableForFamily(family), mode);
    if (!row)
        return CanResult();
    return decodeCanRow(*row, frame, context, state);
}

// --- Serial ---

namespace {

struct SerialFormat
{
    quint8 header[4];
    int headerSize;
    int minimumBytes; // from the first header byte
    int scanFloor; // without a header here, the scan ends below this many bytes
};

bool headerAt(const quint8 *b, int remaining, const quint8 *header, int size)
{
    return remaining >= size && std::memcmp(b, header, size_t(size)) == 0;
}

quint32 be32(const quint8 *d, int i)
{
    return quint32(d[i]) << 24 | quint32(d[i + 1]) << 16 | quint32(d[i + 2]) << 8 | d[i + 3];
}

// Where a scan from a position stopped. After a frame: the first byte past
// the bytes its decoder reads. Without one: the first byte that may begin a
// frame the chunk holds only part of, or the chunk's end when the scan was
// ended by a rejected frame (the rest of the chunk is not used).
struct AltimeterScan
{
    std::optional<Sample> sample;
    int next = 0;
};

struct ObstacleScan
{
    ObstacleSerialResult result;
    int next = 0;
};

// The framed format: a serial frame whose payload leads with 0x70C + 16 x radar ID.
AltimeterScan scanS3(const quint8 *b, int size, int from, quint8 radarId)
{
    const int expected = 0x70C + 16 * radarId;
    // The first header after `from` whose frame the chunk cuts off.
    int cutOff = -1;
    for (int pos = from;; ++pos) {
        const int remaining = size - pos;
        const quint8 *f = b + pos;
        if (!(remaining >= 2 && f[0] == 0x55 && f[1] == 0x55)) {
            if (remaining <= 1)
                return {std::nullopt, cutOff >= 0 ? cutOff : pos};
            continue;
        }
        if (remaining < SerialFrame::kHeaderSize) {
            if (cutOff < 0)
                cutOff = pos;
            continue;
        }
        const int length = le16(f, 6);
        if (remaining < length + SerialFrame::kOverhead) {
            if (cutOff < 0 && length <= SerialFrame::kMaxPayload)
                cutOff = pos;
            continue;
        }
        if (f[3] != 0)
            return {std::nullopt, size};
        const quint8 sum = SerialFrame::checksum(reinterpret_cast<const char *>(f + 2), length + 6);
        if (sum != f[8 + length])
            continue;
        if (length < 2 || le16(f, 8) != expected)
            continue;
        if (remaining < 15) // the distance would lie past the chunk
            continue;
        return {oneDistance(centi(le16(f, 13))), pos + length + SerialFrame::kOverhead};
    }
}

AltimeterScan scanAltimeter(const ModeCatalogue::SerialMode &row, const QByteArray &chunk, int from,
                            quint8 radarId)
{
    constexpr int kS5HeightBytes = 3; // "H" frame
    constexpr int kS5RangeBytes = 6; // 0xFE frame
    const quint8 *b = bytesOf(chunk);
    const int size = chunk.size();
    SerialFormat format {};
    switch (row.layout) {
    case Layout::S1:
        format = {{0x55, 0x14}, 2, 6, 3};
        break;
    case Layout::S2:
        format = {{0xFE, 0xFC}, 2, 11, 3};
        break;
    case Layout::S3:
        return scanS3(b, size, from, radarId);
    case Layout::S4:
        format = {{0xAA, 0xAA, 0x0C, 0x07}, 4, 11, 5};
        break;
    case Layout::S5:
        break; // two one-byte headers, below
    case Layout::S6:
        format = {{0xFE, 0xFC}, 2, 17, 3};
        break;
    default:
        return {std::nullopt, size};
    }

    for (int pos = from;; ++pos) {
        const int remaining = size - pos;
        const quint8 *f = b + pos;
        if (row.layout == Layout::S5) {
            if (remaining >= 1 && f[0] == 0x48) {
                if (remaining < kS5HeightBytes)
                    return {std::nullopt, pos};
                return {oneDistance(float(((f[1] & 0x7F) + 128 * (f[2] & 0x7F)) * 2.5 / 100.0)),
                        pos + kS5HeightBytes};
            }
            if (remaining >= 1 && f[0] == 0xFE) {
                if (remaining < kS5RangeBytes)
                    return {std::nullopt, pos};
                return {oneDistance(centi(f[2] + 256u * (f[3] & 0x7F))), pos + kS5RangeBytes};
            }
            if (remaining < kS5HeightBytes)
                return {std::nullopt, pos};
            continue;
        }
        if (headerAt(f, remaining, format.header, format.headerSize)) {
            if (remaining < format.minimumBytes)
                return {std::nullopt, pos};
            const int next = pos + format.minimumBytes;
            switch (row.layout) {
            case Layout::S1:
                return {oneDistance(centi(le16(f, 3))), next};
            case Layout::S2:
                return {threeDistances(be16(f, 2), be16(f, 4), be16(f, 6), float(row.divisor)),
                        next};
            case Layout::S4:
                return {oneDistance(centi(be16(f, 6))), next};
            default: { // S6
                Sample s;
                for (int i = 0; i < 3; ++i)
                    s.distances[i] = float(double(be32(f, 2 + 4 * i)) / 1000.0);
                return {s, next};
            }
            }
        }
        if (remaining < format.scanFloor)
            return {std::nullopt, pos};
    }
}

ObstacleScan scanObstacle(const QByteArray &chunk, int from, quint8 radarId)
{
    constexpr int kS7MoreThan = 20; // an S7 frame needs more than 20 bytes
    constexpr int kS8Bytes = 18; // the last sector value sits at offsets 16-17
    ObstacleScan scan;
    const quint8 *b = bytesOf(chunk);
    const int size = chunk.size();
    for (int pos = from;; ++pos) {
        const int remaining = size - pos;
        const quint8 *f = b + pos;
        scan.next = pos;
        if (remaining >= 10 && f[0] == 0x55 && f[1] == 0x55 && f[8] == 16 * radarId + 0x0C
            && f[9] == 0x07) {
            if (remaining <= kS7MoreThan)
                return scan;
            scan.result.type = ObstacleSerialResult::Distance;
            scan.result.sample = oneDistance(centi(le16(f, 13)));
            scan.next = pos + kS7MoreThan + 1;
            return scan;
        }
        if (remaining >= 2 && f[0] == 'T' && f[1] == 'H') {
            if (remaining < kS8Bytes)
                return scan; // incomplete sector frame
            const auto sector = [f](int offset) {
                const quint16 raw = be16(f, offset);
                return raw == kNoValue ? qint16(0) : qint16(raw);
            };
            scan.result.type = ObstacleSerialResult::Sectors;
            scan.result.front = sector(2);
            scan.result.right = sector(4);
            scan.result.left = sector(16);
            scan.next = pos + kS8Bytes;
            return scan;
        }
        if (remaining <= kS7MoreThan)
            return scan;
    }
}

} // namespace

std::optional<Sample> decodeAltimeterSerial(const ModeCatalogue::SerialMode &row,
                                            const QByteArray &chunk, quint8 radarId)
{
    return scanAltimeter(row, chunk, 0, radarId).sample;
}

AltimeterSerialFrames decodeAltimeterSerialFrames(const ModeCatalogue::SerialMode &row,
                                                  const QByteArray &chunk, quint8 radarId)
{
    AltimeterSerialFrames frames;
    for (int from = 0;;) {
        const AltimeterScan scan = scanAltimeter(row, chunk, from, radarId);
        if (!scan.sample) {
            frames.kept = chunk.size() - scan.next;
            return frames;
        }
        frames.samples.append(*scan.sample);
        from = scan.next;
    }
}

ObstacleSerialResult decodeObstacleSerial(const QByteArray &chunk, quint8 radarId)
{
    return scanObstacle(chunk, 0, radarId).result;
}

ObstacleSerialFrames decodeObstacleSerialFrames(const QByteArray &chunk, quint8 radarId)
{
    ObstacleSerialFrames frames;
    for (int from = 0;;) {
        const ObstacleScan scan = scanObstacle(chunk, from, radarId);
        if (scan.result.type == ObstacleSerialResult::None) {
            frames.kept = chunk.size() - scan.next;
            return frames;
        }
        frames.frames.append(scan.result);
        from = scan.next;
    }
}

} // namespace TargetDecoder
