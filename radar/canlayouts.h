#pragma once

#include "modecatalogue.h"

#include <QtGlobal>

// Where every value sits in the CAN frames of each output layout: one row per
// field, in the terms of a CAN database (DBC) signal. The decoders read their
// values through these rows, and the DBC writer describes the same rows, so a
// layout is written down once.
//
// Bit positions follow the DBC convention: bit k of byte b is b * 8 + k (bit 0
// the least significant). A little-endian (Intel) field starts at its least
// significant bit and goes up; a big-endian (Motorola) field starts at its most
// significant bit and goes down through the byte, then on to the next byte's
// bit 7. The physical value is (raw + rawOffset) / divisor, raw read as two's
// complement when the field is signed:
//
//   O1 angle, bytes 0-1 big-endian, 0.01 degree from -327.68:
//     {"Angle", Role::Angle, 0, ByteOrder::BigEndian, 7, 16, false, -32768, 100, "deg"}
//   point cloud x, 10 bits from byte 1 bit 0, signed, 0.1 m:
//     {"X", Role::X, 0, ByteOrder::LittleEndian, 8, 10, true, 0, 10, "m"}
namespace CanLayouts {

enum class ByteOrder { BigEndian, LittleEndian };

// What a field carries, for the decoders.
enum class Role {
    Angle,
    Distance, // the sample's distance `slot`
    X,
    Y,
    Speed, // point cloud radial speed, tracking's first speed
    Speed2, // tracking's second speed
    Count, // targets a header announces
    FrameNumber,
    Status, // a value the decoder requires (see Expect)
    Checksum, // see Message::check
    Crc,
    Unused, // carried but not shown (checked for "no target" only)
};

// What the decoder requires of a field's raw value; other frames are dropped.
enum class Expect { Any, Zero, One, NonZero, SideByte };

enum class Check {
    None,
    ByteSum, // the Checksum field is the low 8 bits of the sum of bytes checkFirst..checkLast
    Crc16, // the Crc field: CRC-16 of bytes checkFirst..checkLast and kCrcZeroPadding zero bytes
};

// The O4 frames' CRC-16 (MSB first), stored low byte first.
constexpr quint16 kCrcPolynomial = 0x1021;
constexpr quint16 kCrcInitial = 0xA635;
constexpr int kCrcZeroPadding = 8;

// "No target" in the layouts whose distances may all read 0xFFFF.
constexpr quint32 kNoTargetRaw = 0xFFFF;

struct Field
{
    const char *name; // the DBC signal name
    Role role;
    int slot; // Distance: index into the sample's distances
    ByteOrder order;
    int startBit;
    int length; // bits
    bool isSigned;
    int rawOffset;
    int divisor;
    const char *unit;
    Expect expect = Expect::Any;
};

// Where a message's identifier comes from.
enum class IdSource {
    Mode, // the mode row's identifier rule (see ModeCatalogue::outputIdentifier)
    Fixed, // `id`
    RadarIdOffset, // 16 x radar ID + `id`
};

struct Message
{
    const char *name;
    IdSource idSource;
    quint32 id;
    int length; // data bytes the radar sends
    bool lengthChecked; // the decoder drops frames of any other length
    Check check;
    int checkFirst, checkLast; // bytes the check covers
    bool allOnesNoTarget; // any 16-bit distance field at kNoTargetRaw: no target (all zero)
    const Field *fields;
    int fieldCount;

    const Field *field(Role role, int slot = 0) const;
};

struct LayoutRows
{
    ModeCatalogue::Layout layout;
    const Message *messages;
    int messageCount;
    // Non-null when the layout's values are not all in fields of single
    // frames: why a CAN database cannot describe it.
    const char *notDescribable;
};

// Null for the serial layouts and None.
const LayoutRows *rowsFor(ModeCatalogue::Layout layout);

// The field's raw bits from eight data bytes, unsigned (bits past byte 7 read 0).
quint64 rawBits(const Field &field, const quint8 *data);
// The raw value, sign-extended for a signed field.
qint64 rawValue(const Field &field, const quint8 *data);
// (raw + rawOffset) / divisor.
inline double physical(const Field &field, qint64 raw)
{
    return double(raw + field.rawOffset) / field.divisor;
}
double physical(const Field &field, const quint8 *data);
// The highest raw value of the field's width (all ones, unsigned).
quint64 allOnes(const Field &field);

// The bits a field occupies (bit b * 8 + k of the data as a mask), or false
// when one of them lies past `lengthBytes`.
bool occupiedBits(const Field &field, int lengthBytes, quint64 *mask);

} // namespace CanLayouts
