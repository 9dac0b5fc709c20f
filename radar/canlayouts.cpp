/*
 * Holds constant tables of the CAN output layouts. Each layout lists one or more messages, each
 * message lists fields built by small constexpr helpers, and rowsFor finds a layout's entry by
 * linear search. rawBits extracts a field's unsigned bits from eight data bytes for either byte
 * order, rawValue sign-extends them, and physical applies the offset and divisor. occupiedBits
 * walks a field bit by bit in DBC order to build its mask. The DroneCAN entry has no messages,
 * only a reason why a CAN database cannot describe it.
 */
#include "canlayouts.h"

#include <QtEndian>

#include <iterator>

namespace CanLayouts {
namespace {

using ModeCatalogue::Layout;

// Indexed by slot, so a distance slot must be 0 to 4.
constexpr const char *kDistanceNames[]
    = {"Distance1", "Distance2", "Distance3", "Distance4", "Distance5"};

// A distance in centimetres (or 1/divisor metres), unsigned 16 bits.
constexpr Field be16Distance(int slot, int byte, int divisor = 100)
{
    // Big-endian fields start at the most significant bit: byte 2 gives start bit 23 and reads
    // bytes 2 then 3. Divisor 100 gives centimetres; 1000 gives millimetres.
    return {kDistanceNames[slot],
            Role::Distance,
            slot,
            ByteOrder::BigEndian,
            byte * 8 + 7,
            16,
            false,
            0,
            divisor,
            "m"};
}
constexpr Field le16Distance(int slot, int byte)
{
    // Little-endian fields start at the least significant bit: byte 3 gives start bit 24 and reads
    // bytes 3 then 4.
    return {kDistanceNames[slot],
            Role::Distance,
            slot,
            ByteOrder::LittleEndian,
            byte * 8,
            16,
            false,
            0,
            100,
            "m"};
}
// An angle in 0.01 degree, offset binary (raw 32768 is 0 degrees).
constexpr Field offsetAngle(ByteOrder order, int byte)
{
    // Raw 32768 gives (32768 - 32768) / 100 = 0 degrees and raw 33768 gives 10 degrees. The start
    // bit follows the byte order, as in the distance helpers.
    return {"Angle",
            Role::Angle,
            0,
            order,
            order == ByteOrder::BigEndian ? byte * 8 + 7 : byte * 8,
            16,
            false,
            -32768,
            100,
            "deg"};
}
constexpr Field byteField(const char *name, Role role, int byte, Expect expect = Expect::Any)
{
    // Always one unsigned byte at scale 1. Little-endian here, since a single byte reads the same
    // either way.
    return {name, role, 0, ByteOrder::LittleEndian, byte * 8, 8, false, 0, 1, "", expect};
}

template<int N>
constexpr Message single(const char *name, int length, bool checked, const Field (&fields)[N],
                         Check check = Check::None, int first = 0, int last = 0,
                         bool noTarget = false)
{
    // The identifier comes from the mode row, and the field count is taken from the array's size.
    return {name, IdSource::Mode, 0, length, checked, check, first, last, noTarget, fields, N};
}

template<int N> constexpr LayoutRows rows(Layout layout, const Message (&messages)[N])
{
    // No notDescribable reason: every value of these layouts sits in a field of one frame.
    return {layout, messages, N, nullptr};
}

// --- Obstacle layouts ---
constexpr Field kO1Fields[] = {offsetAngle(ByteOrder::BigEndian, 0), be16Distance(0, 2)};
constexpr Message kO1[] = {single("Obstacle", 4, true, kO1Fields)};

// The long form (O1's fields) or the distance alone, on one identifier.
constexpr Field kO2ShortFields[] = {be16Distance(0, 0)};
// Both forms share the mode identifier and differ only by length, 4 or 2 bytes.
constexpr Message kO2[]
    = {single("Obstacle", 4, true, kO1Fields), single("ObstacleShort", 2, true, kO2ShortFields)};

constexpr Field kO3Fields[] = {byteField("Side", Role::Status, 3, Expect::SideByte),
                               be16Distance(0, 4), byteField("Checksum", Role::Checksum, 7)};
// The checksum covers bytes 0 to 6 and sits in byte 7.
constexpr Message kO3[] = {single("Obstacle", 8, true, kO3Fields, Check::ByteSum, 0, 6)};

// The CRC takes bytes 0-1 and the distance bytes 4-5. The angle in bytes 6-7 is signed, so raw
// 0xFFFF reads -1, or -0.01 degree.
constexpr Field kO4Fields[] = {
    {"Crc", Role::Crc, 0, ByteOrder::LittleEndian, 0, 16, false, 0, 1, ""},
    le16Distance(0, 4),
    {"Angle", Role::Angle, 0, ByteOrder::LittleEndian, 48, 16, true, 0, 100, "deg"},
};
// The CRC covers bytes 2 to 7, everything after the CRC field itself.
constexpr Message kO4[] = {single("Obstacle", 8, true, kO4Fields, Check::Crc16, 2, 7)};

constexpr Field kO5Fields[] = {offsetAngle(ByteOrder::LittleEndian, 1), le16Distance(0, 3)};
constexpr Message kO5[] = {single("Obstacle", 8, true, kO5Fields)};

// 13-bit distance in 0.2 m from -500 m, 11-bit angle in 0.2 degree from -204.6.
constexpr Field kO6Fields[] = {
    byteField("Valid", Role::Status, 0, Expect::NonZero),
    {"Distance1", Role::Distance, 0, ByteOrder::BigEndian, 15, 13, false, -2500, 5, "m"},
    {"Angle", Role::Angle, 0, ByteOrder::BigEndian, 18, 11, false, -1023, 5, "deg"},
};
// The distance runs from byte 1 bit 7 through byte 2 bit 3; the angle takes byte 2 bits 2-0 and
// all of byte 3. Distance raw 2500 gives (2500 - 2500) / 5 = 0 m and raw 0 gives -500 m. Angle raw
// 1023 gives 0 degrees.
constexpr Message kO6[] = {single("Obstacle", 8, false, kO6Fields)};

constexpr Field kO7Fields[] = {
    {"Angle", Role::Angle, 0, ByteOrder::BigEndian, 23, 16, false, 0, 100, "deg"},
    be16Distance(0, 4),
};
// The angle sits in bytes 2-3, unsigned and without O1's offset.
constexpr Message kO7[] = {single("Obstacle", 8, true, kO7Fields)};

// Two distances in the first and third field; the middle one is carried only.
constexpr Field kO8Fields[] = {
    be16Distance(0, 0),
    {"MiddleDistance", Role::Unused, 0, ByteOrder::BigEndian, 23, 16, false, 0, 100, "m"},
    be16Distance(1, 4),
};
// Marked so that a distance field reading 0xFFFF means no target.
constexpr Message kO8[] = {single("Obstacle", 6, true, kO8Fields, Check::None, 0, 0, true)};

constexpr Field kO9Fields[] = {be16Distance(0, 2)};
constexpr Message kO9[] = {single("Obstacle", 4, true, kO9Fields)};

// --- Altimeter layouts ---
constexpr Field kA1Fields[] = {be16Distance(0, 0), be16Distance(1, 2), be16Distance(2, 4)};
constexpr Message kA1[] = {single("Altitude", 6, true, kA1Fields)};

constexpr Field kA2Fields[]
    = {be16Distance(0, 0, 1000), be16Distance(1, 2, 1000), be16Distance(2, 4, 1000)};
// Same positions as A1, but in millimetres.
constexpr Message kA2[] = {single("Altitude", 6, true, kA2Fields)};

constexpr Field kA3Fields[] = {byteField("Reserved", Role::Status, 3, Expect::Zero),
                               be16Distance(0, 4), byteField("Checksum", Role::Checksum, 7)};
// The checksum covers bytes 3 to 6 and sits in byte 7, and byte 3 must read 0.
constexpr Message kA3[] = {single("Altitude", 8, true, kA3Fields, Check::ByteSum, 3, 6)};

constexpr Field kA4Fields[] = {le16Distance(0, 3)};
constexpr Message kA4[] = {single("Altitude", 8, false, kA4Fields)};

constexpr Field kA5Fields[] = {be16Distance(0, 2)};
constexpr Message kA5[] = {single("Altitude", 8, false, kA5Fields)};

constexpr Field kA6Fields[] = {byteField("Status", Role::Status, 0, Expect::One),
                               be16Distance(0, 2), be16Distance(1, 4), be16Distance(2, 6)};
constexpr Message kA6[] = {single("Altitude", 8, true, kA6Fields)};

constexpr Field kA7Fields[] = {be16Distance(0, 0)};
constexpr Message kA7[] = {single("Altitude", 8, false, kA7Fields)};

// A1's fields with the 0xFFFF no-target rule added.
constexpr Message kA8[] = {single("Altitude", 6, true, kA1Fields, Check::None, 0, 0, true)};

// Inclined altimeter: one frame per zone, 12 bits in 0.05 m from byte 3 bit 4.
constexpr Field zoneDistance(int slot)
{
    // Start bit 28 is byte 3 bit 4, and the 12 bits run through byte 4 bit 7. Raw 200 gives 200 /
    // 20 = 10 m.
    return {kDistanceNames[slot],
            Role::Distance,
            slot,
            ByteOrder::LittleEndian,
            28,
            12,
            false,
            0,
            20,
            "m"};
}
constexpr Field kZone1[] = {zoneDistance(0)};
constexpr Field kZone2[] = {zoneDistance(1)};
constexpr Field kZone3[] = {zoneDistance(2)};
constexpr Field kZone4[] = {zoneDistance(3)};
constexpr Field kZone5[] = {zoneDistance(4)};
// Each zone has its own fixed identifier and fills its own distance slot.
constexpr Message kA9[] = {
    {"Zone1", IdSource::Fixed, 0x511, 8, false, Check::None, 0, 0, false, kZone1, 1},
    {"Zone2", IdSource::Fixed, 0x512, 8, false, Check::None, 0, 0, false, kZone2, 1},
    {"Zone3", IdSource::Fixed, 0x513, 8, false, Check::None, 0, 0, false, kZone3, 1},
    {"Zone4", IdSource::Fixed, 0x514, 8, false, Check::None, 0, 0, false, kZone4, 1},
    {"Zone5", IdSource::Fixed, 0x515, 8, false, Check::None, 0, 0, false, kZone5, 1},
};

// --- Point cloud and tracking: a header, then one frame per target ---
constexpr Field kHeaderFields[] = {
    {"Count", Role::Count, 0, ByteOrder::LittleEndian, 0, 16, false, 0, 1, ""},
    {"FrameNumber", Role::FrameNumber, 0, ByteOrder::LittleEndian, 16, 16, false, 0, 1, ""},
};
// X is 10 signed bits from byte 1 bit 0, so raw 1023 reads -1, or -0.1 m.
constexpr Field kCloudTargetFields[] = {
    {"X", Role::X, 0, ByteOrder::LittleEndian, 8, 10, true, 0, 10, "m"},
    {"Y", Role::Y, 0, ByteOrder::LittleEndian, 18, 11, true, 0, 10, "m"},
    {"Speed", Role::Speed, 0, ByteOrder::LittleEndian, 39, 10, true, 0, 10, "m/s"},
};
// Identifiers shift by 16 per radar ID: radar ID 2 puts the header on 0x62A and the targets on
// 0x62B.
constexpr Message kPointCloud[] = {
    {"PointCloudHeader", IdSource::RadarIdOffset, 0x60A, 8, false, Check::None, 0, 0, false,
     kHeaderFields, 2},
    {"PointCloudTarget", IdSource::RadarIdOffset, 0x60B, 8, false, Check::None, 0, 0, false,
     kCloudTargetFields, 3},
};
constexpr Field kTrackTargetFields[] = {
    {"X", Role::X, 0, ByteOrder::LittleEndian, 8, 11, true, 0, 10, "m"},
    {"Y", Role::Y, 0, ByteOrder::LittleEndian, 19, 11, true, 0, 10, "m"},
    {"Speed1", Role::Speed, 0, ByteOrder::LittleEndian, 30, 10, true, 0, 10, "m/s"},
    {"Speed2", Role::Speed2, 0, ByteOrder::LittleEndian, 40, 10, true, 0, 10, "m/s"},
};
constexpr Message kTracking[] = {
    {"TrackHeader", IdSource::RadarIdOffset, 0x70A, 8, false, Check::None, 0, 0, false,
     kHeaderFields, 2},
    {"TrackTarget", IdSource::RadarIdOffset, 0x70B, 8, false, Check::None, 0, 0, false,
     kTrackTargetFields, 4},
};

// Searched by rowsFor; if a layout were listed twice, only its first entry would ever be found.
const LayoutRows kLayouts[] = {
    rows(Layout::O1, kO1),
    rows(Layout::O2, kO2),
    rows(Layout::O3, kO3),
    rows(Layout::O4, kO4),
    rows(Layout::O5, kO5),
    rows(Layout::O6, kO6),
    rows(Layout::O7, kO7),
    rows(Layout::O8, kO8),
    rows(Layout::O9, kO9),
    rows(Layout::A1, kA1),
    rows(Layout::A2, kA2),
    rows(Layout::A3, kA3),
    rows(Layout::A4, kA4),
    rows(Layout::A5, kA5),
    rows(Layout::A6, kA6),
    rows(Layout::A7, kA7),
    rows(Layout::A8, kA8),
    rows(Layout::A9, kA9),
    rows(Layout::PointCloud, kPointCloud),
    rows(Layout::Tracking, kTracking),
    {Layout::DroneCan, nullptr, 0,
     "a DroneCAN range measurement is a multi-frame transfer: the range, the sensor ID and the "
     "transfer's CRC are assembled across frames by their tail bytes"},
};

} // namespace

// Returns the first field with that role and slot, or null, so callers must allow for a role the
// message lacks.
const Field *Message::field(Role role, int slot) const
{
    for (int i = 0; i < fieldCount; ++i) {
        if (fields[i].role == role && fields[i].slot == slot)
            return &fields[i];
    }
    return nullptr;
}

const LayoutRows *rowsFor(Layout layout)
{
    for (const LayoutRows &row : kLayouts) {
        if (row.layout == layout)
            return &row;
    }
    return nullptr;
}

namespace {

// The next bit of a big-endian field: down through the byte, then the next
// byte's most significant bit.
int nextMotorolaBit(int bit)
{
    // Bit 8 (byte 1 bit 0) is followed by bit 23 (byte 2 bit 7); every other bit steps down by
    // one.
    return bit % 8 == 0 ? bit + 15 : bit - 1;
}

} // namespace

quint64 rawBits(const Field &field, const quint8 *data)
{
    constexpr int kBits = 64;
    // The eight bytes as one number each way round: a field of either byte
    // order is a run of bits in one of them.
    const quint64 little = qFromLittleEndian<quint64>(data);
    // Both reads take eight bytes whatever the frame's length, so the buffer must hold eight.
    const quint64 big = qFromBigEndian<quint64>(data);
    const quint64 mask = allOnes(field);
    if (field.order == ByteOrder::LittleEndian)
        return field.startBit >= kBits ? 0 : (little >> field.startBit) & mask;
    // Byte b is bits 56 - 8b .. 63 - 8b of `big`; the field ends `length - 1`
    // bits below its most significant bit (bits past byte 7 read 0).
    const int top = (7 - field.startBit / 8) * 8 + field.startBit % 8;
    // For O1's angle, start bit 7 gives top 63 and shift 63 - 16 + 1 = 48, leaving bytes 0 and 1.
    // A distance at start bit 23 gives top 47 and shift 32.
    const int shift = top - field.length + 1;
    return (shift >= 0 ? big >> shift : big << -shift) & mask;
}

quint64 allOnes(const Field &field)
{
    // Shifting by 64 is undefined, so the full 64-bit width is handled separately.
    return field.length >= 64 ? ~quint64(0) : (quint64(1) << field.length) - 1;
}

qint64 rawValue(const Field &field, const quint8 *data)
{
    const quint64 raw = rawBits(field, data);
    // Two's complement: a 10-bit raw 1000 has its top bit set and becomes 1000 - 1024 = -24.
    if (field.isSigned && field.length < 64 && (raw >> (field.length - 1)) & 1u)
        return qint64(raw) - (qint64(1) << field.length);
    return qint64(raw);
}

double physical(const Field &field, const quint8 *data)
{
    return physical(field, rawValue(field, data));
}

bool occupiedBits(const Field &field, int lengthBytes, quint64 *mask)
{
    quint64 bits = 0;
    int bit = field.startBit;
    for (int k = 0; k < field.length; ++k) {
        // Any bit outside the frame fails the whole field. A big-endian 16-bit field at start bit
        // 23 in a 3-byte frame covers bits 23 down to 16, then reaches 31 and fails.
        if (bit < 0 || bit >= lengthBytes * 8)
            return false;
        bits |= quint64(1) << bit;
        // Steps in the same order as the DBC start-bit convention that rawBits reads.
        bit = field.order == ByteOrder::LittleEndian ? bit + 1 : nextMotorolaBit(bit);
    }
    *mask = bits;
    return true;
}

} // namespace CanLayouts
