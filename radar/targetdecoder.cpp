/*
 * Decodes radar target data from CAN frames and from serial chunks into distance samples, tilt
 * values, DroneCAN ranges, scatter items and obstacle sectors. On the CAN side, decodeCan picks
 * the mode row for a family and mode, and decodeCanRow checks that the identifier is recognised
 * before handing the frame to the layout, tilt, DroneCAN or scatter decoder. Message rules such as
 * lengths, expected field values and checksum or CRC ranges come from the CanLayouts rows. Serial
 * chunks are scanned byte by byte from an offset; the *Frames variants repeat the scan from where
 * the last frame ended and report how many trailing bytes the caller should keep for the next
 * chunk. Tilt values and the DroneCAN sensor ID are carried between calls only through
 * caller-owned storage in CanState.
 */
#include "targetdecoder.h"

#include "canlayouts.h"
#include "serialframe.h"

#include <array>
#include <cstring>
#include <limits>

namespace TargetDecoder {
namespace {

using ModeCatalogue::Layout;

using CanLayouts::kCrcPolynomial;
using CanLayouts::Role;

constexpr quint16 kNoValue = 0xFFFF; // "no target" in the serial sector frames

// Builds the lookup table at compile time for an MSB-first CRC-16: each entry is the index shifted
// into the top byte and then run through eight shift-and-xor steps with kCrcPolynomial.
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
    // Big-endian 16-bit read: d[i] = 0x12, d[i + 1] = 0x34 gives 0x1234; the caller must make sure
    // i + 1 is inside the data.
    return quint16((d[i] << 8) | d[i + 1]);
}
inline quint16 le16(const quint8 *d, int i)
{
    return quint16(d[i] | (d[i + 1] << 8));
}
inline float centi(quint32 raw)
{
    // Raw values in hundredths: 1234 becomes 12.34.
    return float(raw) / 100.0f;
}

Sample oneDistance(float distance, float angle = 0)
{
    Sample s;
    s.angle = angle;
    s.distances[0] = distance;
    return s;
}

// The divisor comes from the serial mode row, so the same raw values can scale differently per
// mode.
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
    // Byte arrays longer than eight are cut to the eight a CAN frame can hold.
    frame.length = quint8(qMin(bytes.size(), 8));
    std::memcpy(frame.data, bytes.constData(), frame.length);
    return frame;
}

float halfToFloat(quint16 half)
{
    // IEEE half to single precision: the sign moves from bit 15 to bit 31, and the 10-bit mantissa
    // moves up 13 bits to fill the 23-bit field.
    const quint32 sign = quint32(half & 0x8000u) << 16;
    const quint32 exponent = (half >> 10) & 0x1Fu;
    quint32 mantissa = half & 0x3FFu;
    quint32 bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13); // infinity or NaN (payload kept)
    } else if (exponent != 0) {
        // Rebias the exponent from 15 to 127 (add 112): 0x3C00 has exponent 15 and mantissa 0,
        // which gives exponent 127, so 1.0.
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
    quint16 crc = CanLayouts::kCrcInitial;
    // Table-driven update: the top byte of crc is xored with the next byte to pick a table entry,
    // and that entry is xored into the low byte shifted up.
    for (int i = 0; i < size; ++i)
        crc = quint16((crc << 8) ^ kCrcTable[size_t(((crc >> 8) ^ bytes[i]) & 0xFF)]);
    return crc;
}

bool o4CheckPasses(const CanFrame &frame)
{
    const CanLayouts::Message &row = CanLayouts::rowsFor(Layout::O4)->messages[0];
    const int covered = row.checkLast - row.checkFirst + 1;
    // Zero-initialised so that the kCrcZeroPadding bytes after the covered range are fed to the
    // CRC as zeros; eight plus the padding fits the largest possible covered range.
    quint8 message[8 + CanLayouts::kCrcZeroPadding] = {};
    std::memcpy(message, frame.data + row.checkFirst, size_t(covered));
    const quint16 crc = o4Crc(message, covered + CanLayouts::kCrcZeroPadding);
    // Only the O4 layout's first message row defines the covered range and the CRC field, so any
    // frame checked here uses that row's positions.
    return CanLayouts::rawBits(*row.field(Role::Crc), frame.data) == crc;
}

namespace {

bool meets(CanLayouts::Expect expect, quint64 raw, quint8 sideByte)
{
    switch (expect) {
    case CanLayouts::Expect::Any:
        return true;
    case CanLayouts::Expect::Zero:
        return raw == 0;
    case CanLayouts::Expect::One:
        return raw == 1;
    case CanLayouts::Expect::NonZero:
        return raw != 0;
    case CanLayouts::Expect::SideByte:
        return raw == sideByte;
    }
    return false;
}

// The message's own checks: length, required values, checksum or CRC.
bool passes(const CanLayouts::Message &message, const CanFrame &frame, quint8 sideByte)
{
    // Length is only checked when the row says so; dataLength never reports more than eight bytes,
    // whatever the frame's length field says.
    if (message.lengthChecked && dataLength(frame) != message.length)
        return false;
    // Every field with an expectation must meet it, and the SideByte expectation compares with the
    // mode row's side byte.
    for (int i = 0; i < message.fieldCount; ++i) {
        const CanLayouts::Field &field = message.fields[i];
        if (field.expect != CanLayouts::Expect::Any
            && !meets(field.expect, CanLayouts::rawBits(field, frame.data), sideByte))
            return false;
    }
    switch (message.check) {
    case CanLayouts::Check::None:
        return true;
    // The sum of bytes checkFirst..checkLast, taken modulo 256, must equal the checksum field; for
    // example bytes 0x80 and 0x90 sum to 0x110, so the field must hold 0x10.
    case CanLayouts::Check::ByteSum: {
        unsigned sum = 0;
        for (int i = message.checkFirst; i <= message.checkLast; ++i)
            sum += frame.data[i];
        return CanLayouts::rawBits(*message.field(Role::Checksum), frame.data) == (sum & 0xFF);
    }
    case CanLayouts::Check::Crc16:
        return o4CheckPasses(frame);
    }
    return false;
}

// The sample of one message: its angle and distances (all zero for "no target").
Sample sampleOf(const CanLayouts::Message &message, const CanFrame &frame)
{
    Sample s;
    // Angle and distance fields are always read; Unused fields are also read when the message uses
    // all-ones as "no target", so a marker in any non-angle field empties the whole sample.
    for (int i = 0; i < message.fieldCount; ++i) {
        const CanLayouts::Field &field = message.fields[i];
        if (field.role != Role::Angle && field.role != Role::Distance
            && !(message.allOnesNoTarget && field.role == Role::Unused))
            continue;
        const qint64 raw = CanLayouts::rawValue(field, frame.data);
        // A single no-target field discards values already collected and returns a default Sample.
        if (message.allOnesNoTarget && field.role != Role::Angle
            && quint64(raw) == CanLayouts::kNoTargetRaw)
            return Sample();
        const float value = float(CanLayouts::physical(field, raw));
        if (field.role == Role::Angle)
            s.angle = value;
        else if (field.role == Role::Distance && field.slot < kMaxSlots)
            s.distances[field.slot] = value;
    }
    return s;
}

} // namespace

std::optional<Sample> decodeLayout(Layout layout, const CanFrame &frame, quint8 sideByte)
{
    // These layouts span several messages and keep state, so decodeCanRow sends them elsewhere
    // instead.
    if (layout == Layout::A9 || layout == Layout::PointCloud || layout == Layout::Tracking)
        return std::nullopt; // several messages: decodeTilt, decodeScatter
    const CanLayouts::LayoutRows *rows = CanLayouts::rowsFor(layout);
    if (!rows)
        return std::nullopt;
    // A layout with two forms on one identifier tells them apart by length.
    for (int i = 0; i < rows->messageCount; ++i) {
        const CanLayouts::Message &message = rows->messages[i];
        if (passes(message, frame, sideByte))
            return sampleOf(message, frame);
    }
    return std::nullopt;
}

std::optional<Sample> decodeTilt(const CanFrame &frame, float *tiltValues)
{
    const CanLayouts::LayoutRows *rows = CanLayouts::rowsFor(Layout::A9);
    // Each A9 zone message has its own identifier and writes its single field into tiltValues at
    // the field's slot; tiltValues must hold kMaxSlots entries and persist between calls.
    for (int i = 0; i < rows->messageCount; ++i) {
        const CanLayouts::Message &zone = rows->messages[i];
        if (frame.id != zone.id)
            continue;
        const CanLayouts::Field &field = zone.fields[0];
        tiltValues[field.slot] = float(CanLayouts::physical(field, frame.data));
        // Only the last zone row completes a sample; it then copies every slot, so slots whose
        // zones have not arrived keep their earlier or initial values.
        if (i != rows->messageCount - 1)
            return std::nullopt;
        Sample s;
        s.slotCount = kMaxSlots;
        for (int slot = 0; slot < kMaxSlots; ++slot)
            s.distances[slot] = tiltValues[slot];
        return s;
    }
    return std::nullopt;
}

DroneCanRange decodeDroneCan(const CanFrame &frame, quint8 &droneCanSensorId)
{
    DroneCanRange result;
    const int n = dataLength(frame);
    // Bits 8 to 23 of the identifier hold the message type; anything else, or an empty frame,
    // returns an empty result.
    if (((frame.id >> 8) & 0xFFFF) != kDroneCanRangeMessage || n == 0)
        return result;
    // The last data byte is the tail: bit 7 marks a start frame and bit 6 an end frame.
    const quint8 tail = frame.data[n - 1];
    const bool start = tail & 0x80;
    const bool end = tail & 0x40;
    // An end frame that is not also a start frame carries the range as a little-endian half-float
    // in the two bytes before the tail, and the node ID in the identifier's low seven bits.
    if (!start && end) {
        if (n < 3)
            return result; // no room for the range before the tail byte
        result.ends = true;
        result.nodeId = int(frame.id & 0x7F);
        result.range = halfToFloat(le16(frame.data, n - 3));
        return result;
    }
    // A full eight-byte frame with any of the top three tail bits set stores data[2] as the sensor
    // ID, so a later end frame can report it.
    if ((tail & 0xE0) != 0 && n == 8)
        droneCanSensorId = frame.data[2];
    return result;
}

ScatterItem decodeScatter(ScatterKind kind, const CanFrame &frame, quint8 radarId)
{
    ScatterItem item;
    const CanLayouts::LayoutRows *rows = CanLayouts::rowsFor(
        kind == ScatterKind::PointCloud ? Layout::PointCloud : Layout::Tracking);
    // Identifiers are the row's identifiers offset by 16 times the radar ID; a frame matching
    // neither message returns the default item.
    const quint32 base = quint32(radarId) * 16u;
    const CanLayouts::Message &header = rows->messages[0];
    const CanLayouts::Message &target = rows->messages[1];
    const quint8 *d = frame.data;
    if (frame.id == base + header.id) {
        item.type = ScatterItem::Header;
        item.count = quint16(CanLayouts::rawBits(*header.field(Role::Count), d));
        item.frameNumber = quint16(CanLayouts::rawBits(*header.field(Role::FrameNumber), d));
    } else if (frame.id == base + target.id) {
        item.type = ScatterItem::Target;
        item.x = float(CanLayouts::physical(*target.field(Role::X), d));
        item.y = float(CanLayouts::physical(*target.field(Role::Y), d));
        item.moving = false;
        // A target counts as moving when any speed field present in the row has a non-zero raw
        // value.
        for (const Role speed : {Role::Speed, Role::Speed2}) {
            if (const CanLayouts::Field *field = target.field(speed))
                item.moving = item.moving || CanLayouts::rawValue(*field, d) != 0;
        }
    }
    return item;
}

CanResult decodeCanRow(const ModeCatalogue::CanMode &row, const CanFrame &frame,
                       const CanContext &context, CanState state)
{
    CanResult result;
    // The spares give the decoders somewhere to write when the caller supplies no storage; they
    // live only for this call, so tilt slots from earlier frames are then lost.
    float spareTilt[kMaxSlots] = {};
    quint8 spareSensorId = 0;
    if (!state.tiltValues)
        state.tiltValues = spareTilt;
    if (!state.droneCanSensorId)
        state.droneCanSensorId = &spareSensorId;
    if (!ModeCatalogue::recognises(row, frame.id, frame.extended, context.radarId,
                                   context.baudKbps))
        return result;
    // From here the frame is known to belong to the mode; it stays Recognised unless a decoder
    // produces a sample, while PointCloud and Tracking are left for the caller to decode with
    // decodeScatter.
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
            // A DroneCAN range fills all three distance slots with the same value.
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
    // An unknown family or mode gives a default CanResult, without looking at the frame.
    const ModeCatalogue::CanMode *row
        = ModeCatalogue::findCanMode(ModeCatalogue::tableForFamily(family), mode);
    if (!row)
        return CanResult();
    return decodeCanRow(*row, frame, context, state);
}

// --- Serial ---

namespace {

// Describes the fixed-header altimeter formats that scanAltimeter reads.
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
    // The payload's first 16-bit value must equal this, for example 0x71C for radar ID 1.
    const int expected = 0x70C + 16 * radarId;
    // The first header after `from` whose frame the chunk cuts off.
    int cutOff = -1;
    // Scans from `from` until a frame decodes or the data runs out; a rejected frame or a frame
    // whose payload does not match is skipped one byte at a time.
    for (int pos = from;; ++pos) {
        const int remaining = size - pos;
        const quint8 *f = b + pos;
        if (!(remaining >= 2 && f[0] == 0x55 && f[1] == 0x55)) {
            if (remaining <= 1)
                return {std::nullopt, cutOff >= 0 ? cutOff : pos};
            continue;
        }
        // A header whose length field has not yet arrived is remembered as the first cut-off
        // frame.
        if (remaining < SerialFrame::kHeaderSize) {
            if (cutOff < 0)
                cutOff = pos;
            continue;
        }
        const int length = le16(f, 6);
        // A frame announcing more than kMaxPayload bytes is not waited for, so it never becomes
        // the cut-off point.
        if (remaining < length + SerialFrame::kOverhead) {
            if (cutOff < 0 && length <= SerialFrame::kMaxPayload)
                cutOff = pos;
            continue;
        }
        // A non-zero fourth byte ends the scan at once, leaving nothing to keep.
        if (f[3] != 0)
            return {std::nullopt, size};
        const quint8 sum = SerialFrame::checksum(reinterpret_cast<const char *>(f + 2), length + 6);
        if (sum != f[8 + length])
            continue;
        if (length < 2 || le16(f, 8) != expected)
            continue;
        if (remaining < 15) // the distance would lie past the chunk
            continue;
        // The distance is the little-endian value at offsets 13 and 14, in hundredths; the next
        // scan starts past the whole frame.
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
    // Each format row gives the header bytes, the bytes a frame needs from its first header byte,
    // and the scan floor below which a headerless position ends the scan.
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

    // A header with too few bytes after it stops the scan at that position, so the caller keeps it
    // as a partial frame.
    for (int pos = from;; ++pos) {
        const int remaining = size - pos;
        const quint8 *f = b + pos;
        if (row.layout == Layout::S5) {
            if (remaining >= 1 && f[0] == 0x48) {
                if (remaining < kS5HeightBytes)
                    return {std::nullopt, pos};
                // Two 7-bit groups give the height in steps of 2.5 hundredths: f[1] = 0x10 and
                // f[2] = 0x01 give 144 steps, so 3.6.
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
            // Decoders read only the first minimumBytes, and the next scan starts right after
            // them.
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
        // Without a header, scanning stops once fewer than scanFloor bytes remain, since no header
        // can fit there.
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
        // Updated before each test, so whichever return ends the scan reports the current position
        // as the start of the bytes to keep.
        scan.next = pos;
        // The S7 frame is the 0x55 0x55 header whose bytes 8 and 9 hold 16 times the radar ID plus
        // 0x0C, then 0x07; its distance is the little-endian value at offset 13, in hundredths.
        if (remaining >= 10 && f[0] == 0x55 && f[1] == 0x55 && f[8] == 16 * radarId + 0x0C
            && f[9] == 0x07) {
            if (remaining <= kS7MoreThan)
                return scan;
            scan.result.type = ObstacleSerialResult::Distance;
            scan.result.sample = oneDistance(centi(le16(f, 13)));
            // The frame is taken as 21 bytes, one more than kS7MoreThan.
            scan.next = pos + kS7MoreThan + 1;
            return scan;
        }
        if (remaining >= 2 && f[0] == 'T' && f[1] == 'H') {
            if (remaining < kS8Bytes)
                return scan; // incomplete sector frame
            // Sector values are big-endian and signed; the 0xFFFF no-target marker becomes 0.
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
        // Tested after both headers, so a sector frame starting within the last 20 bytes is still
        // decoded if all 18 of its bytes are present.
        if (remaining <= kS7MoreThan)
            return scan;
    }
}

} // namespace

std::optional<Sample> decodeAltimeterSerial(const ModeCatalogue::SerialMode &row,
                                            const QByteArray &chunk, quint8 radarId)
{
    // Only the first frame from the chunk's start is decoded; later frames are ignored.
    return scanAltimeter(row, chunk, 0, radarId).sample;
}

AltimeterSerialFrames decodeAltimeterSerialFrames(const ModeCatalogue::SerialMode &row,
                                                  const QByteArray &chunk, quint8 radarId)
{
    AltimeterSerialFrames frames;
    // Each scan starts where the previous frame ended, so the samples come out in chunk order.
    for (int from = 0;;) {
        const AltimeterScan scan = scanAltimeter(row, chunk, from, radarId);
        if (!scan.sample) {
            // The bytes from scan.next to the chunk's end: with S1, a 10-byte chunk holding one
            // 6-byte frame and then a 0x55 0x14 header with four bytes leaves kept = 4.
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
    // Repeats the obstacle scan from the end of each decoded frame until a scan finds nothing.
    for (int from = 0;;) {
        const ObstacleScan scan = scanObstacle(chunk, from, radarId);
        if (scan.result.type == ObstacleSerialResult::None) {
            // The trailing bytes from the point where the last scan stopped, for the caller to
            // hold until the next chunk.
            frames.kept = chunk.size() - scan.next;
            return frames;
        }
        frames.frames.append(scan.result);
        from = scan.next;
    }
}

} // namespace TargetDecoder
