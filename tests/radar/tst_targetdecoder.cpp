/*
 * Tests the target decoder across its entry points: per-layout CAN decoding with accepted and
 * rejected frames, and round trips through a local encoder. It also checks the O4 check word
 * against an independent bitwise CRC, half-float widening against Qt, and frame recognition by
 * family, mode, identifier, frame format, radar ID and baud rate. The tilt-zone and DroneCAN paths
 * span several frames and keep their state in a caller-owned tilt array and sensor byte, so those
 * tests reuse one array and byte across calls. Further tests cover scatter decoding, the serial
 * altimeter and obstacle parsers, and a sweep that decodes one built frame for every catalogue CAN
 * mode.
 */
#include "modecatalogue.h"
#include "serialframe.h"
#include "targetdecoder.h"

#include <QRandomGenerator>
#include <QtTest>
#include <qfloat16.h>

#include <cmath>
#include <cstring>

using namespace TargetDecoder;
using ModeCatalogue::Layout;

Q_DECLARE_METATYPE(ModeCatalogue::Layout)

namespace {

// The tolerance is relative, 1e-4 of the expected value, with a floor of 1e-4 absolute for values
// under 1; an expected 655.35 allows an error of about 0.0655.
bool near(float actual, double expected)
{
    return std::fabs(double(actual) - expected) <= 1e-4 * qMax(1.0, std::fabs(expected));
}

// On failure both sides are printed as doubles, so float rounding in the decoder shows up in the
// message.
#define COMPARE_NEAR(actual, expected)                                                             \
    QVERIFY2(near((actual), (expected)),                                                           \
             qPrintable(QStringLiteral("%1 != %2").arg(double(actual)).arg(double(expected))))

// Bit-by-bit CRC, written independently of the decoder's table.
quint16 bitwiseCrc(const QByteArray &bytes, quint16 crc)
{
    // Each byte is XORed into the high byte of the CRC and then shifted out one bit at a time,
    // XORing polynomial 0x1021 whenever the top bit leaves. The caller supplies the start value,
    // and the result is neither reflected nor XORed at the end.
    for (char c : bytes) {
        crc ^= quint16(quint8(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// An O4 frame carrying distance and angle (raw centi-units), with a valid check.
QByteArray o4Bytes(quint16 distance, qint16 angle)
{
    // Body bytes 0 and 1 are fixed, the distance and angle follow little-endian, and the CRC over
    // the body plus eight zero bytes is placed little-endian in front, making an 8-byte frame.
    QByteArray body(6, '\0');
    body[0] = char(0x12);
    body[1] = char(0x34);
    body[2] = char(distance & 0xFF);
    body[3] = char(distance >> 8);
    // The cast to quint16 gives the two's complement pattern, so an angle of -4500 is stored as
    // 0xEE6C, that is 6C EE.
    body[4] = char(quint16(angle) & 0xFF);
    body[5] = char(quint16(angle) >> 8);
    const quint16 crc = bitwiseCrc(body + QByteArray(8, '\0'), 0xA635);
    return QByteArray(1, char(crc & 0xFF)) + QByteArray(1, char(crc >> 8)) + body;
}

QByteArray be(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF));
}
QByteArray le(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}
// Sums bytes from..to inclusive and writes the low 8 bits into byte 7 whatever the range, so the
// array must already hold at least 8 bytes and byte 7 is overwritten.
QByteArray withSum(QByteArray bytes, int from, int to)
{
    int sum = 0;
    for (int i = from; i <= to; ++i)
        sum += quint8(bytes[i]);
    bytes[7] = char(sum & 0xFF);
    return bytes;
}

// Encodes a sample in a layout (the inverse of the decoder), raw values in
// the layout's own units.
QByteArray encode(Layout layout, int angleRaw, quint16 a, quint16 b, quint16 c)
{
    switch (layout) {
    case Layout::O1:
        // The angle is stored offset by 32768, so a raw -100 becomes 0x7F9C, the bytes used by the
        // O1 row for -1.00.
        return be(quint16(angleRaw + 32768)) + be(a);
    case Layout::O2:
        return be(quint16(angleRaw + 32768)) + be(a);
    case Layout::O3:
        // Byte 3 is written as 01, the side byte that canRoundTrip passes to the decoder, and the
        // sum of bytes 0 to 6 goes into byte 7.
        return withSum(QByteArray::fromHex("AABBCC01") + be(a) + QByteArray::fromHex("7700"), 0, 6);
    case Layout::O4:
        return o4Bytes(a, qint16(angleRaw));
    case Layout::O5:
        // O5 puts a lead byte first, then the offset angle and the distance little-endian, padded
        // to 8 bytes.
        return QByteArray(1, '\x09') + le(quint16(angleRaw + 32768)) + le(a)
            + QByteArray::fromHex("000000");
    case Layout::O7:
        return QByteArray::fromHex("0102") + be(quint16(angleRaw)) + be(a)
            + QByteArray::fromHex("0000");
    case Layout::O8:
        // The middle word 0x1234 is a filler; the O8 rows show that FFFF there clears both
        // distances.
        return be(a) + be(0x1234) + be(b);
    case Layout::O9:
        return be(0xABCD) + be(a);
    case Layout::A1:
    case Layout::A2:
    case Layout::A8:
        return be(a) + be(b) + be(c);
    case Layout::A3:
        // Only bytes 3 to 6 are summed into byte 7, and byte 3 stays zero because A3 rejects a
        // nonzero D3.
        return withSum(QByteArray::fromHex("112233") + QByteArray(1, '\0') + be(a)
                           + QByteArray(1, '\x5A') + QByteArray(1, '\0'),
                       3, 6);
    case Layout::A4:
        return QByteArray::fromHex("010203") + le(a) + QByteArray::fromHex("000000");
    case Layout::A5:
        return QByteArray::fromHex("0102") + be(a) + QByteArray::fromHex("00000000");
    case Layout::A6:
        return QByteArray::fromHex("0100") + be(a) + be(b) + be(c);
    case Layout::A7:
        return be(a) + QByteArray::fromHex("000000000000");
    // Layouts without an encoder here give an empty array; everyCanModeDecodes builds those frames
    // by hand.
    default:
        return {};
    }
}

} // namespace

class tst_TargetDecoder : public QObject
{
    Q_OBJECT

private slots:
    void canLayouts_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("sideByte");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("d0");
        QTest::addColumn<double>("d1");
        QTest::addColumn<double>("d2");
        // The side byte is the last parameter so that most rows can leave it at 0, and values left
        // out default to 0, which the accepted rows then compare against.
        auto row = [](const char *name, Layout layout, const char *hex, bool accepted,
                      double angle = 0, double d0 = 0, double d1 = 0, double d2 = 0, int side = 0) {
            QTest::newRow(name) << layout << side << QByteArray::fromHex(hex) << accepted << angle
                                << d0 << d1 << d2;
        };
        row("O1 angle 0 distance 5", Layout::O1, "800001F4", true, 0, 5);
        // 0x7F9C - 32768 = -100 gives -1.00 degrees, and distance 0x0064 = 100 gives 1.00.
        row("O1 offset binary angle -1.00", Layout::O1, "7F9C0064", true, -1, 1);
        // 0xFFFF - 32768 = 32767 gives 327.67 for the angle and 65535 / 100 = 655.35 for the
        // distance, the largest values either field can reach.
        row("O1 top of range", Layout::O1, "FFFFFFFF", true, 327.67, 655.35);
        row("O1 five bytes rejected", Layout::O1, "800001F400", false);
        // O2 takes two bytes as a distance alone and four bytes as an O1 frame; any other length
        // is rejected, as the three-byte row shows.
        row("O2 two bytes: distance only", Layout::O2, "01F4", true, 0, 5);
        row("O2 four bytes as O1", Layout::O2, "80C80064", true, 2, 1);
        row("O2 three bytes rejected", Layout::O2, "01F400", false);
        // D3 is 01 and the side byte passed is 1; the next row shows that a D3 of 02 is rejected
        // for that side.
        QTest::newRow("O3 front, sum ok")
            << Layout::O3 << 1 << withSum(QByteArray::fromHex("0000000101F40000"), 0, 6) << true
            << 0.0 << 5.0 << 0.0 << 0.0;
        QTest::newRow("O3 rear byte on the front mode")
            << Layout::O3 << 1 << withSum(QByteArray::fromHex("0000000201F40000"), 0, 6) << false
            << 0.0 << 0.0 << 0.0 << 0.0;
        // Bytes 0 to 6 sum to 0x01 + 0x01 + 0xF4 = 0xF6, so the stored F7 is one too high.
        row("O3 sum off by one", Layout::O3, "0000000101F400F7", false, 0, 0, 0, 0, 1);
        QTest::newRow("O4 valid check, negative angle")
            << Layout::O4 << 0 << o4Bytes(1234, -4500) << true << -45.0 << 12.34 << 0.0 << 0.0;
        QByteArray badCrc = o4Bytes(1234, 100);
        // Flipping one bit of the stored check's low byte must make the frame fail.
        badCrc[0] = char(badCrc[0] ^ 1);
        QTest::newRow("O4 check byte wrong")
            << Layout::O4 << 0 << badCrc << false << 0.0 << 0.0 << 0.0 << 0.0;
        row("O5 little-endian", Layout::O5, "00C880F401000000", true, 2.0, 5);
        row("O5 seven bytes rejected", Layout::O5, "00C88000640000", false);
        // With the packing from o6RoundTrip, the distance raw is 0x4E << 5 | 0x24 >> 3 = 2500, and
        // 2500 / 5 - 500 = 0. The angle raw is (0x24 & 7) << 8 | 0xB3 = 1203, and 1203 / 5 - 204.6
        // = 36.0.
        row("O6 worked example", Layout::O6, "014E24B3", true, 36.0, 0.0);
        row("O6 D0 zero rejected", Layout::O6, "004E24B3", false);
        // Zero raw fields give the bare offsets: -500 for the distance and -204.6 for the angle.
        row("O6 all zero but D0", Layout::O6, "01000000", true, -204.6, -500.0);
        // O7 reads its angle unsigned with no offset, so FFFF is 655.35 rather than a negative
        // value.
        row("O7 unsigned angle", Layout::O7, "0000FFFF01F40000", true, 655.35, 5);
        row("O8 two distances", Layout::O8, "01F4123403E8", true, 0, 5, 10);
        // A FFFF middle word still gives a sample, but with both distances zero.
        row("O8 FFFF in the middle clears both", Layout::O8, "01F4FFFF03E8", true, 0, 0, 0);
        row("O8 five bytes rejected", Layout::O8, "01F4123403", false);
        row("O9 distance from D2:D3", Layout::O9, "FFFF01F4", true, 0, 5);
        row("A1 three distances", Layout::A1, "006400C8012C", true, 0, 1, 2, 3);
        row("A1 eight bytes rejected", Layout::A1, "006400C8012C0000", false);
        row("A2 millimetres", Layout::A2, "03E807D00BB8", true, 0, 1, 2, 3);
        // Bytes 3 to 6 sum to 0x00 + 0x01 + 0xF4 + 0x00 = 0xF5, the value stored in D7.
        row("A3 sum and zero D3", Layout::A3, "0000000001F400F5", true, 0, 5);
        row("A3 nonzero D3 rejected", Layout::A3, "0000000101F400F6", false);
        // The distance is read little-endian from D3:D4 (F4 01, which is 500, so 5 m) at any frame
        // length; the next row shows that an empty frame also decodes, to zero.
        row("A4 any length", Layout::A4, "000000F401", true, 0, 5);
        row("A4 empty frame reads zero", Layout::A4, "", true, 0, 0);
        row("A5 big-endian D2:D3", Layout::A5, "000001F4", true, 0, 5);
        row("A6 D0 must be 1", Layout::A6, "0100006400C8012C", true, 0, 1, 2, 3);
        row("A6 D0 2 rejected", Layout::A6, "0200006400C8012C", false);
        row("A7 first two bytes", Layout::A7, "01F4", true, 0, 5);
        // FFFF in any of the three slots zeroes all three distances, yet the frame still counts as
        // a sample.
        row("A8 FFFF first: all zero, still a sample", Layout::A8, "FFFF00C8012C", true, 0, 0, 0,
            0);
        row("A8 FFFF last", Layout::A8, "006400C8FFFF", true, 0, 0, 0, 0);
        row("A8 plain", Layout::A8, "006400C8012C", true, 0, 1, 2, 3);
    }

    void canLayouts()
    {
        QFETCH(Layout, layout);
        QFETCH(int, sideByte);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        // decodeLayout takes the layout directly, so no identifier, family or baud rule applies
        // here; only the bytes and the side byte matter.
        const std::optional<Sample> s
            = decodeLayout(layout, makeFrame(0x123, bytes), quint8(sideByte));
        QCOMPARE(s.has_value(), accepted);
        if (!s)
            return;
        QFETCH(double, angle);
        QFETCH(double, d0);
        QFETCH(double, d1);
        QFETCH(double, d2);
        COMPARE_NEAR(s->angle, angle);
        COMPARE_NEAR(s->distances[0], d0);
        COMPARE_NEAR(s->distances[1], d1);
        COMPARE_NEAR(s->distances[2], d2);
        // Every accepted row reports three slots, including layouts that carry a single distance.
        QCOMPARE(s->slotCount, 3);
    }

    // Values encoded the other way round come back unchanged.
    void canRoundTrip_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("angleRaw");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        // angleMin and angleMax give the raw angle range the layout can carry, and 0..0 means it
        // has no angle; slotCount limits how many distances are given nonzero expected values.
        struct Spec
        {
            Layout layout;
            const char *name;
            int angleMin, angleMax;
            int slotCount;
        };
        const Spec specs[] = {
            {Layout::O1, "O1", -32768, 32767, 1}, {Layout::O2, "O2", -32768, 32767, 1},
            {Layout::O3, "O3", 0, 0, 1},          {Layout::O4, "O4", -32768, 32767, 1},
            {Layout::O5, "O5", -32768, 32767, 1}, {Layout::O7, "O7", 0, 65535, 1},
            {Layout::O8, "O8", 0, 0, 2},          {Layout::O9, "O9", 0, 0, 1},
            {Layout::A1, "A1", 0, 0, 3},          {Layout::A2, "A2", 0, 0, 3},
            {Layout::A3, "A3", 0, 0, 1},          {Layout::A4, "A4", 0, 0, 1},
            {Layout::A5, "A5", 0, 0, 1},          {Layout::A6, "A6", 0, 0, 3},
            {Layout::A7, "A7", 0, 0, 1},          {Layout::A8, "A8", 0, 0, 3},
        };
        // A fixed seed keeps the random rows and their names the same on every run.
        QRandomGenerator random(4);
        for (const Spec &spec : specs) {
            // 0xFFFF means "no target" in O8 and A8.
            const int top
                = (spec.layout == Layout::O8 || spec.layout == Layout::A8) ? 65534 : 65535;
            // The four rows are the minimum, the maximum, the midpoint and one random point.
            // Integer division makes the O1 midpoint (-32768 + 32767) / 2 = 0.
            const int values[][4] = {
                {spec.angleMin, 0, 0, 0},
                {spec.angleMax, top, top, top},
                {(spec.angleMin + spec.angleMax) / 2, 500, 1000, 1500},
                {int(random.bounded(spec.angleMin, spec.angleMax + 1)),
                 int(random.bounded(top + 1)), int(random.bounded(top + 1)),
                 int(random.bounded(top + 1))},
            };
            for (const auto &v : values) {
                // Distances beyond slotCount are set to 0, because those slots must decode as
                // zero.
                QTest::addRow("%s angle %d distances %d %d %d", spec.name, v[0], v[1], v[2], v[3])
                    << spec.layout << v[0] << v[1] << (spec.slotCount > 1 ? v[2] : 0)
                    << (spec.slotCount > 2 ? v[3] : 0);
            }
        }
    }

    void canRoundTrip()
    {
        QFETCH(Layout, layout);
        QFETCH(int, angleRaw);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        const QByteArray bytes = encode(layout, angleRaw, quint16(a), quint16(b), quint16(c));
        // Side byte 1 matches the 01 that encode writes into byte 3 of an O3 frame.
        const std::optional<Sample> s = decodeLayout(layout, makeFrame(0x1, bytes), 1);
        QVERIFY(s);
        // A2 distances are millimetres, as the A2 row with 03E8 reading 1.0 shows; every other
        // layout uses hundredths.
        const double divisor = layout == Layout::A2 ? 1000.0 : 100.0;
        COMPARE_NEAR(s->angle, angleRaw / 100.0);
        COMPARE_NEAR(s->distances[0], a / divisor);
        COMPARE_NEAR(s->distances[1], b / divisor);
        COMPARE_NEAR(s->distances[2], c / divisor);
    }

    void o6RoundTrip_data()
    {
        QTest::addColumn<int>("distanceRaw"); // 13 bits
        QTest::addColumn<int>("angleRaw"); // 11 bits
        for (int d : {0, 2500, 4096, 8191})
            for (int a : {0, 1023, 1203, 2047})
                QTest::addRow("distance raw %d angle raw %d", d, a) << d << a;
    }

    void o6RoundTrip()
    {
        QFETCH(int, distanceRaw);
        QFETCH(int, angleRaw);
        // D0 must be nonzero, as the O6 row with D0 zero shows. The 13-bit distance spans D1 and
        // the top 5 bits of D2, and the 11-bit angle spans the low 3 bits of D2 and all of D3. A
        // distance raw of 8191 gives D1 = 0xFF and D2 = 0xF8 before the angle bits are added.
        QByteArray bytes(4, '\0');
        bytes[0] = 1;
        bytes[1] = char(distanceRaw >> 5);
        bytes[2] = char(((distanceRaw & 0x1F) << 3) | (angleRaw >> 8));
        bytes[3] = char(angleRaw & 0xFF);
        const std::optional<Sample> s = decodeLayout(Layout::O6, makeFrame(0x60B, bytes));
        QVERIFY(s);
        // Both fields decode as raw / 5 minus a fixed offset, so raw 8191 gives 1138.2.
        COMPARE_NEAR(s->distances[0], distanceRaw / 5.0 - 500.0);
        COMPARE_NEAR(s->angle, angleRaw / 5.0 - 204.6);
    }

    // The table-driven check equals the bitwise definition for every value of
    // each checked byte.
    void o4CheckExact()
    {
        // For each body byte, every value from 0 to 255 is tried while the other bytes are random.
        // The frame must pass with the bitwise CRC and fail after the top bit of the check's high
        // byte is flipped.
        QRandomGenerator random(11);
        for (int position = 2; position < 8; ++position) {
            for (int value = 0; value < 256; ++value) {
                QByteArray body(6, '\0');
                for (int i = 0; i < 6; ++i)
                    body[i] = char(random.bounded(256));
                body[position - 2] = char(value);
                const quint16 expected = bitwiseCrc(body + QByteArray(8, '\0'), 0xA635);
                QByteArray frame = QByteArray(1, char(expected & 0xFF))
                    + QByteArray(1, char(expected >> 8)) + body;
                // The third argument marks the frame as extended; 0x3240403 is the extended
                // identifier that recognition accepts for mode 6.
                QVERIFY(o4CheckPasses(makeFrame(0x3240403, frame, true)));
                frame[1] = char(frame[1] ^ 0x80);
                QVERIFY(!o4CheckPasses(makeFrame(0x3240403, frame, true)));
            }
        }
    }

    void halfWideningExact()
    {
        // All 65536 half patterns are compared with Qt's conversion bit for bit, so signed zeros,
        // subnormals and infinities must match exactly. A NaN only has to stay a NaN with the same
        // sign.
        for (quint32 bits = 0; bits <= 0xFFFF; ++bits) {
            qfloat16 half;
            const quint16 raw = quint16(bits);
            // Copying the raw pattern into the qfloat16 lets Qt's own float conversion give the
            // reference value.
            std::memcpy(static_cast<void *>(&half), &raw, sizeof raw);
            const float expected = float(half);
            const float actual = halfToFloat(raw);
            if (std::isnan(expected)) {
                QVERIFY2(std::isnan(actual), qPrintable(QString::number(bits, 16)));
                QCOMPARE(std::signbit(actual), std::signbit(expected));
                continue;
            }
            quint32 a, e;
            std::memcpy(&a, &actual, 4);
            std::memcpy(&e, &expected, 4);
            QVERIFY2(a == e,
                     qPrintable(QStringLiteral("half %1: %2 != %3")
                                    .arg(bits, 4, 16, QLatin1Char('0'))
                                    .arg(double(actual))
                                    .arg(double(expected))));
        }
        // 0x4500 has exponent 17 - 15 = 2 and mantissa 1.25, giving 5.0. 0x0001 is the smallest
        // subnormal, 2^-24, and 0xFC00 is negative infinity.
        QCOMPARE(halfToFloat(0x4500), 5.0f);
        QCOMPARE(halfToFloat(0x0001), std::ldexp(1.0f, -24));
        QVERIFY(std::isinf(halfToFloat(0xFC00)) && halfToFloat(0xFC00) < 0);
    }

    void recognition_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("recognised");
        // Each row gives the family, mode, identifier, extended flag, radar ID and baud rate in
        // kbit/s. Only the difference between Unrecognised and any other outcome is checked, so
        // the six zero data bytes may still be rejected by the layout.
        QTest::newRow("mode 25 any id, standard, 500")
            << 2 << 25 << 0x123u << false << 3 << 500 << true;
        QTest::newRow("mode 25 any id, extended, 1000")
            << 7 << 25 << 0x1ABCDEu << true << 3 << 1000 << true;
        QTest::newRow("mode 25 radar ID 2") << 2 << 25 << 0x123u << false << 2 << 500 << false;
        // Mode 21 is refused at 1000 kbit/s while mode 22 with the same identifier is accepted, so
        // the baud rate decides between these two modes.
        QTest::newRow("mode 21 at 1000 kbit/s")
            << 2 << 21 << 0xEFF0Bu << true << 3 << 1000 << false;
        QTest::newRow("mode 22 at 1000 kbit/s") << 2 << 22 << 0xEFF0Bu << true << 3 << 1000 << true;
        QTest::newRow("mode 21 standard frame")
            << 2 << 21 << 0xEFF0Bu << false << 3 << 500 << false;
        QTest::newRow("mode 21 wrong identifier")
            << 2 << 21 << 0xEFF0Cu << true << 3 << 500 << false;
        QTest::newRow("mode 32 0x71C") << 2 << 32 << 0x71Cu << false << 9 << 500 << true;
        QTest::newRow("mode 32 0x7FC") << 2 << 32 << 0x7FCu << true << 0 << 1000 << true;
        QTest::newRow("mode 32 0x700") << 2 << 32 << 0x700u << false << 3 << 500 << false;
        QTest::newRow("mode 92 any frame, radar ID 7")
            << 2 << 92 << 0x100u << false << 7 << 500 << true;
        QTest::newRow("mode 93 on an altimeter") << 7 << 93 << 0x60Au << false << 0 << 500 << true;
        QTest::newRow("mode 95 any radar ID") << 0 << 95 << 0x41A0Au << true << 9 << 1000 << true;
        QTest::newRow("mode 14 radar ID 1, 0x71C")
            << 0 << 14 << 0x71Cu << false << 1 << 500 << true;
        QTest::newRow("mode 14 radar ID 2") << 0 << 14 << 0x72Cu << false << 2 << 500 << false;
        QTest::newRow("mode 17 0x60B") << 6 << 17 << 0x60Bu << false << 1 << 500 << true;
        QTest::newRow("mode 17 at 1000") << 6 << 17 << 0x60Bu << false << 1 << 1000 << false;
        QTest::newRow("mode 6 extended 0x3240403")
            << 0 << 6 << 0x3240403u << true << 1 << 1000 << true;
        QTest::newRow("altimeter mode on an obstacle radar")
            << 0 << 25 << 0x123u << false << 3 << 500 << false;
        QTest::newRow("mode 96") << 0 << 96 << 0x123u << false << 1 << 500 << false;
        QTest::newRow("serial family") << 3 << 26 << 0x123u << false << 3 << 500 << false;
        QTest::newRow("family 4 has no decoder") << 4 << 25 << 0x123u << false << 3 << 500 << false;
    }

    void recognition()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(int, radarId);
        QFETCH(int, baud);
        QFETCH(bool, recognised);
        // Fresh zeroed tilt and sensor state for each row, so recognition cannot depend on earlier
        // frames.
        float tilt[5] = {};
        quint8 sensor = 0;
        const CanResult r = decodeCan(family, mode, makeFrame(id, QByteArray(6, '\0'), extended),
                                      {quint8(radarId), baud}, {tilt, &sensor});
        QCOMPARE(r.outcome != Outcome::Unrecognised, recognised);
    }

    // A recognised frame that its layout rejects sets the label but gives no sample.
    void recognisedButRejected()
    {
        float tilt[5] = {};
        quint8 sensor = 0;
        // The identifier, radar ID and baud match the first recognition row, but four data bytes
        // are not enough for this mode's layout. The result is Recognised rather than SampleReady
        // or Unrecognised.
        const CanResult r
            = decodeCan(2, 25, makeFrame(0x123, QByteArray(4, '\0')), {3, 500}, {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::Recognised);
    }

    void tiltZones()
    {
        float tilt[5] = {};
        quint8 sensor = 0;
        // The 12-bit raw zone value is split with its low nibble in the top of D3 and its upper 8
        // bits in D4; 4095 gives D3 = 0xF0 and D4 = 0xFF.
        auto zone = [](quint32 id, int raw) {
            QByteArray bytes(8, '\0');
            bytes[3] = char((raw & 0xF) << 4);
            bytes[4] = char(raw >> 4);
            return makeFrame(id, bytes);
        };
        // 0x511 to 0x514 each store a zone in tilt without giving a sample. Zone n carries raw n *
        // 20, which decodes to n * 20 * 0.05 = n.
        for (quint32 id = 0x511; id <= 0x514; ++id) {
            const CanResult r
                = decodeCan(2, 92, zone(id, int(id - 0x510) * 20), {0, 500}, {tilt, &sensor});
            QCOMPARE(r.outcome, Outcome::Recognised);
        }
        // 0x516 is recognised, and the later checks show it does not change the four stored zones.
        QCOMPARE(decodeCan(2, 92, zone(0x516, 99), {0, 500}, {tilt, &sensor}).outcome,
                 Outcome::Recognised);
        // 0x515 completes the set: the sample has five slots, taken from the stored zones plus
        // this frame's value, which is also written to tilt[4].
        const CanResult r = decodeCan(2, 92, zone(0x515, 4095), {0, 500}, {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::SampleReady);
        QCOMPARE(r.sample.slotCount, 5);
        for (int i = 0; i < 4; ++i)
            COMPARE_NEAR(r.sample.distances[i], (i + 1) * 20 * 0.05);
        COMPARE_NEAR(r.sample.distances[4], 4095 * 0.05);
        COMPARE_NEAR(tilt[4], 4095 * 0.05);
    }

    void droneCan()
    {
        float tilt[5] = {};
        quint8 sensor = 0;
        // The node ID is the low byte of the identifier and the message number sits above it; 1051
        // in the same place is treated as another message that gives no sample.
        const quint32 node10 = (1050u << 8) | 10u;
        // Start of a transfer: sensor ID in D2.
        CanResult r
            = decodeCan(0, 95, makeFrame(node10, QByteArray::fromHex("0000050000000081"), true),
                        {1, 1000}, {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::Recognised);
        QCOMPARE(int(sensor), 5);
        // End of the transfer: half 0x4500 = 5.0 before the tail byte.
        r = decodeCan(0, 95, makeFrame(node10, QByteArray::fromHex("004541"), true), {1, 1000},
                      {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::SampleReady);
        QVERIFY(r.droneCan);
        QCOMPARE(r.nodeId, 10);
        QCOMPARE(r.sensorId, 5);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(r.sample.distances[i], 5.0f);
        // Another message, an end frame too short to carry a range, an empty frame.
        for (const CanFrame &f :
             {makeFrame((1051u << 8) | 10u, QByteArray::fromHex("004541"), true),
              makeFrame(node10, QByteArray::fromHex("4541"), true),
              makeFrame(node10, QByteArray(), true)}) {
            QCOMPARE(decodeCan(0, 95, f, {1, 1000}, {tilt, &sensor}).outcome, Outcome::Recognised);
        }
        // A single-frame transfer (start and end) only updates the sensor ID.
        r = decodeCan(0, 95, makeFrame(node10, QByteArray::fromHex("00000700000000C0"), true),
                      {1, 1000}, {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::Recognised);
        QCOMPARE(int(sensor), 7);
        // A length field over eight reads the eight bytes there are: the tail is D7.
        CanFrame longer = makeFrame(node10, QByteArray::fromHex("0000000000004840"), true);
        longer.length = 200;
        r = decodeCan(0, 95, longer, {1, 1000}, {tilt, &sensor});
        QCOMPARE(r.outcome, Outcome::SampleReady);
        QCOMPARE(r.sample.distances[0], 8.0f);
    }

    void scatterFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("moving");
        const int cloud = int(ScatterKind::PointCloud), track = int(ScatterKind::Tracking);
        // Point cloud target: x = D1 | D2[1:0] << 8; y = D2[7:2] | D3[4:0] << 6; v = D4[7] | D5 <<
        // 1 | D6[0] << 9.
        QTest::newRow("cloud x 0x3FF is -0.1, y 0x400 is -102.4")
            << cloud << 0 << 0x60Bu << QByteArray::fromHex("00FF0310000000")
            << int(ScatterItem::Target) << -0.1 << -102.4 << false;
        QTest::newRow("cloud x 0x1FF is 51.1, y 0x3FF is 102.3, v from D4 bit 7")
            << cloud << 0 << 0x60Bu << QByteArray::fromHex("00FFFD0F800000")
            << int(ScatterItem::Target) << 51.1 << 102.3 << true;
        QTest::newRow("cloud v from D6 bit 0 only")
            << cloud << 0 << 0x60Bu << QByteArray::fromHex("00010000000001")
            << int(ScatterItem::Target) << 0.1 << 0.0 << true;
        // Radar ID 2 moves the identifier up by 0x20 (0x60B becomes 0x62B), and the next row shows
        // that the radar-0 identifier then decodes to None.
        QTest::newRow("cloud radar ID 2 shifts identifiers")
            << cloud << 2 << 0x62Bu << QByteArray::fromHex("000A0000000000")
            << int(ScatterItem::Target) << 1.0 << 0.0 << false;
        QTest::newRow("cloud identifier of another radar")
            << cloud << 2 << 0x60Bu << QByteArray(8, '\0') << int(ScatterItem::None) << 0.0 << 0.0
            << false;
        // Tracking: x = D1 | D2[2:0] << 8; y = D2[7:3] | D3[5:0] << 5; s1 = D3[7:6] | D4 << 2; s2 =
        // D5 | D6[1:0] << 8.
        QTest::newRow("track x 0x7FF is -0.1, y 0x400 is -102.4")
            << track << 0 << 0x70Bu << QByteArray::fromHex("00FF0720000000")
            << int(ScatterItem::Target) << -0.1 << -102.4 << false;
        // D5 = 0x02 makes s2 nonzero while s1 is zero, and that alone marks the target as moving.
        QTest::newRow("track second speed alone moves")
            << track << 0 << 0x70Bu << QByteArray::fromHex("00000000000200")
            << int(ScatterItem::Target) << 0.0 << 0.0 << true;
        QTest::newRow("track first speed from D3 bits 6-7")
            << track << 0 << 0x70Bu << QByteArray::fromHex("00000040000000")
            << int(ScatterItem::Target) << 0.0 << 0.0 << true;
        // y = 0xF8 >> 3 | 0x1F << 5 = 31 + 992 = 1023, the largest positive 11-bit value, giving
        // 102.3.
        QTest::newRow("track y top of range 102.3")
            << track << 0 << 0x70Bu << QByteArray::fromHex("0000F81F000000")
            << int(ScatterItem::Target) << 0.0 << 102.3 << false;
    }

    void scatterFields()
    {
        QFETCH(int, kind);
        QFETCH(int, radarId);
        QFETCH(uint, id);
        QFETCH(QByteArray, bytes);
        QFETCH(int, type);
        const ScatterItem item
            = decodeScatter(ScatterKind(kind), makeFrame(id, bytes), quint8(radarId));
        QCOMPARE(int(item.type), type);
        if (item.type != ScatterItem::Target)
            return;
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, moving);
        COMPARE_NEAR(item.x, x);
        COMPARE_NEAR(item.y, y);
        QCOMPARE(item.moving, moving);
    }

    void scatterHeader()
    {
        // With radar ID 3 this identifier decodes as a header: count 0x012C = 300 and frame number
        // 0x03E8 = 1000, both read little-endian.
        const ScatterItem h = decodeScatter(ScatterKind::Tracking,
                                            makeFrame(0x73A, QByteArray::fromHex("2C01E803")), 3);
        QCOMPARE(int(h.type), int(ScatterItem::Header));
        QCOMPARE(int(h.count), 300);
        QCOMPARE(int(h.frameNumber), 1000);
    }

    // Every signed field, every raw value: sign extension by the field width.
    void signedFieldsExact()
    {
        for (int bits : {10, 11}) {
            for (quint32 raw = 0; raw < (1u << bits); ++raw) {
                // For 10 bits, raw 0x3FF gives 1023 - 1024 = -1 and raw 0x200 gives -512; raw
                // values below half the range stay as they are.
                const int expected = raw >= (1u << (bits - 1)) ? int(raw) - (1 << bits) : int(raw);
                QCOMPARE(signExtend(raw, bits), expected);
                QCOMPARE(signExtend(raw | 0xFFFF0000u, bits), expected); // upper bits ignored
            }
        }
    }

    void altimeterSerial_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<double>("d0");
        QTest::addColumn<double>("d1");
        QTest::addColumn<double>("d2");
        auto row = [](const char *name, int mode, const QByteArray &chunk, bool decoded,
                      double d0 = 0, double d1 = 0, double d2 = 0, int radarId = 3) {
            QTest::newRow(name) << mode << radarId << chunk << decoded << d0 << d1 << d2;
        };
        // FE FC, then three big-endian distances of 100, 200 and 300, then three padding bytes, 11
        // bytes in all; mode 26 divides by 100 and mode 28 by 1000.
        const QByteArray s2 = QByteArray::fromHex("FEFC006400C8012C000000");
        // The two noise bytes are skipped; 55 14 is followed by one byte and then the
        // little-endian distance 0x01F4 = 500, giving 5.
        row("S1 after noise", 24, QByteArray::fromHex("0102") + QByteArray::fromHex("551400F401AA"),
            true, 5);
        row("S1 five bytes", 24, QByteArray::fromHex("551400F401"), false);
        row("S2 divisor 100", 26, s2, true, 1, 2, 3);
        row("S2 divisor 1000", 28, s2, true, 0.1, 0.2, 0.3);
        // Ten bytes of an S2 frame are too few, so the whole chunk gives no sample.
        row("S2 ten-byte chunk ends the scan", 26, s2.left(10), false);
        row("S2 two frames: the first is used", 26,
            s2 + QByteArray::fromHex("FEFC03E803E803E8000000"), true, 1, 2, 3);
        // The header appears only after 20 noise bytes, with 9 bytes left, so the scan stops
        // before reaching it.
        row("S2 header too late", 26, QByteArray(20, '\x11') + s2.left(9), false);
        // After one noise byte only 10 bytes of the S4 frame remain; the next row shows that all
        // 11 decode the big-endian 0x01F4.
        row("S4 frame cut short", 33, QByteArray::fromHex("00AAAA0C07000001F400"), false);
        row("S4 full frame", 33, QByteArray::fromHex("AAAA0C07000001F4000000"), true, 5);
        // The value is (0xC8 & 0x7F) | 0x01 << 7 = 72 + 128 = 200, times 0.025 gives 5; the top
        // bit of the first data byte is dropped.
        row("S5 H frame", 39, QByteArray::fromHex("48C801"), true, (72 + 128) * 2.5 / 100);
        row("S5 H needs three bytes", 39, QByteArray::fromHex("48C8"), false);
        // FE 00 is followed by a little-endian word 0x81F4 whose top bit is masked off, leaving
        // 0x01F4 = 500, which gives 5.
        row("S5 FE frame", 60, QByteArray::fromHex("0000FE00F481AAAA"), true, (0xF4 + 256) / 100.0);
        row("S5 FE with five bytes", 60, QByteArray::fromHex("FE00F48100"), false);
        // Three big-endian 32-bit values divided by 1000: 0x3E8 gives 1, 0x0F4240 gives 1000 and
        // 0xFFFFFFFF gives 4294967.295. The frame needs 17 bytes, so the 16-byte row fails.
        row("S6 three 32-bit values", 58, QByteArray::fromHex("FEFC000003E8000F4240FFFFFFFF0000AA"),
            true, 1, 1000, 4294967.295);
        row("S6 sixteen bytes", 58, QByteArray::fromHex("FEFC000003E8000F4240FFFFFFFF0000"), false);
        row("empty chunk", 26, QByteArray(), false);
    }

    void altimeterSerial()
    {
        QFETCH(int, mode);
        QFETCH(int, radarId);
        QFETCH(QByteArray, chunk);
        QFETCH(bool, decoded);
        // The decoder works on the catalogue row for the mode, so each mode used here must exist
        // in the altimeter serial table.
        const auto *row
            = ModeCatalogue::findSerialMode(ModeCatalogue::Table::AltimeterSerial, mode);
        QVERIFY(row);
        const std::optional<Sample> s = decodeAltimeterSerial(*row, chunk, quint8(radarId));
        QCOMPARE(s.has_value(), decoded);
        if (!s)
            return;
        QFETCH(double, d0);
        QFETCH(double, d1);
        QFETCH(double, d2);
        COMPARE_NEAR(s->distances[0], d0);
        COMPARE_NEAR(s->distances[1], d1);
        COMPARE_NEAR(s->distances[2], d2);
    }

    void framedAltimeter_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("decoded");
        const QByteArray good = s3Frame(3, 1234);
        QTest::newRow("S3 radar 3, 12.34 m") << good << true;
        // The noise includes a 55 55 header with no frame behind it, and the scan must move past
        // it.
        QTest::newRow("S3 after noise and a torn frame")
            << QByteArray::fromHex("00555501") + good << true;
        QByteArray badSum = good;
        // s3Frame ends with the checksum byte and then AA AA, so size - 3 is the checksum.
        badSum[good.size() - 3] = char(badSum[good.size() - 3] ^ 1);
        QTest::newRow("S3 checksum wrong") << badSum << false;
        // A frame with a bad checksum is skipped and the scan goes on to the good frame after it.
        QTest::newRow("S3 checksum wrong, good frame after") << badSum + good << true;
        QTest::newRow("S3 other radar's frame") << s3Frame(2, 1234) << false;
        QByteArray byte3 = good;
        byte3[3] = 1;
        // A nonzero byte 3 in the first header stops the scan, so the good frame after it is never
        // reached.
        QTest::newRow("S3 byte 3 not zero ends the scan") << byte3 + good << false;
        QTest::newRow("S3 incomplete") << good.left(good.size() - 1) << false;
    }

    void framedAltimeter()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, decoded);
        const auto *row = ModeCatalogue::findSerialMode(ModeCatalogue::Table::AltimeterSerial, 31);
        const std::optional<Sample> s = decodeAltimeterSerial(*row, chunk, 3);
        QCOMPARE(s.has_value(), decoded);
        if (s)
            COMPARE_NEAR(s->distances[0], 12.34);
    }

    // Serial formats encoded from values decode back to them.
    void serialRoundTrip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<double>("expected");
        // The first row uses 0, the second 65535 and the rest random values from a fixed seed.
        QRandomGenerator random(7);
        for (int i = 0; i < 6; ++i) {
            const quint16 v = i == 0 ? 0 : i == 1 ? 65535 : quint16(random.bounded(65536));
            QTest::addRow("S1 %u", v)
                << 24 << (QByteArray::fromHex("5514AA") + le(v) + "\x01") << v / 100.0;
            QTest::addRow("S2 %u", v)
                << 28 << (QByteArray::fromHex("FEFC") + be(v) + be(0) + be(0) + "xyz")
                << v / 1000.0;
            QTest::addRow("S3 %u", v) << 53 << s3Frame(3, v) << v / 100.0;
            QTest::addRow("S4 %u", v)
                << 33 << (QByteArray::fromHex("AAAA0C070000") + be(v) + "abc") << v / 100.0;
            // The H format carries only 14 bits in two 7-bit groups, so the value is masked first;
            // the FE format keeps 15 bits.
            const quint16 h = v & 0x3FFF;
            QTest::addRow("S5 H %u", h)
                << 39 << (QByteArray("H") + char(h & 0x7F) + char(h >> 7)) << h * 0.025;
            const quint16 f = v & 0x7FFF;
            QTest::addRow("S5 FE %u", f)
                << 60 << (QByteArray::fromHex("FE00") + char(f & 0xFF) + char(f >> 8) + "ab")
                << f / 100.0;
            const quint32 w = random.generate();
            QByteArray s6 = QByteArray::fromHex("FEFC");
            // The 32-bit value is written big-endian, and the 11 zero bytes pad the chunk to the
            // length S6 needs.
            for (int k = 24; k >= 0; k -= 8)
                s6 += char(w >> k);
            QTest::addRow("S6 %u", w) << 58 << (s6 + QByteArray(11, '\0')) << w / 1000.0;
        }
    }

    void serialRoundTrip()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, chunk);
        QFETCH(double, expected);
        const auto *row
            = ModeCatalogue::findSerialMode(ModeCatalogue::Table::AltimeterSerial, mode);
        const std::optional<Sample> s = decodeAltimeterSerial(*row, chunk, 3);
        QVERIFY(s);
        COMPARE_NEAR(s->distances[0], expected);
    }

    void obstacleSerial_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("front");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("left");
        // S7 for radar ID 1: byte 8 = 0x1C, byte 9 = 0x07, distance LE at 13:14.
        const QByteArray s7 = QByteArray::fromHex("5555000000000000"
                                                  "1C07000000"
                                                  "F401"
                                                  "000000000000");
        QTest::newRow("S7 21 bytes")
            << s7 << int(ObstacleSerialResult::Distance) << 5.0 << 0 << 0 << 0;
        QTest::newRow("S7 20 bytes ends the scan")
            << s7.left(20) << int(ObstacleSerialResult::None) << 0.0 << 0 << 0 << 0;
        QByteArray other = s7;
        other[8] = char(0x2C);
        QTest::newRow("S7 of radar 2 ignored")
            << other << int(ObstacleSerialResult::None) << 0.0 << 0 << 0 << 0;
        // "TH", then front 1500 and right 0xFFFF, which reads as 0, then ten zero bytes and left
        // 0xF830, which read signed is -2000; 18 bytes in all.
        const QByteArray th
            = QByteArray("TH") + be(1500) + be(0xFFFF) + QByteArray(10, '\0') + be(0xF830);
        QTest::newRow("S8 at the start of a short chunk")
            << th << int(ObstacleSerialResult::Sectors) << 0.0 << 1500 << 0 << -2000;
        // The scan gives up once 20 bytes or fewer remain.
        QTest::newRow("S8 behind noise in a short chunk")
            << (QByteArray("ab") + th) << int(ObstacleSerialResult::None) << 0.0 << 0 << 0 << 0;
        QTest::newRow("S8 FFFF reads 0, signed values")
            << (QByteArray("noise") + th + QByteArray(8, '\0'))
            << int(ObstacleSerialResult::Sectors) << 0.0 << 1500 << 0 << -2000;
        // Seventeen bytes, one short of the frame, give no result.
        QTest::newRow("S8 cut short")
            << th.left(17) << int(ObstacleSerialResult::None) << 0.0 << 0 << 0 << 0;
        QTest::newRow("no frame") << QByteArray(64, 'x') << int(ObstacleSerialResult::None) << 0.0
                                  << 0 << 0 << 0;
    }

    void obstacleSerial()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(int, type);
        // Radar ID 1 is used throughout, matching the S7 byte 8 value of 0x1C; the row with 0x2C
        // is ignored.
        const ObstacleSerialResult r = decodeObstacleSerial(chunk, 1);
        QCOMPARE(int(r.type), type);
        if (r.type == ObstacleSerialResult::Distance) {
            QFETCH(double, distance);
            COMPARE_NEAR(r.sample.distances[0], distance);
        } else if (r.type == ObstacleSerialResult::Sectors) {
            QFETCH(int, front);
            QFETCH(int, right);
            QFETCH(int, left);
            QCOMPARE(int(r.front), front);
            QCOMPARE(int(r.right), right);
            QCOMPARE(int(r.left), left);
        }
    }

    // Every mode of the catalogue decodes a frame built for it.
    void everyCanModeDecodes()
    {
        // Each catalogue CAN row is given a frame and radar ID it should accept, and must give a
        // sample, or PointCloud or Tracking for the scatter layouts. Obstacle rows are decoded
        // with family 0 and altimeter rows with family 7.
        const ModeCatalogue::Rows rows = ModeCatalogue::allRows();
        auto check = [](const ModeCatalogue::CanMode &row, int family) {
            // A negative radarId means the row takes any radar ID, so 3 is used; an Any identifier
            // rule gets the arbitrary identifier 0x123.
            const quint8 radarId = quint8(row.radarId >= 0 ? row.radarId : 3);
            quint32 id = ModeCatalogue::expectedIdentifier(row, radarId);
            if (row.idRule == ModeCatalogue::IdRule::Any)
                id = 0x123;
            QByteArray bytes;
            switch (row.layout) {
            case Layout::O6:
                bytes = QByteArray::fromHex("014E24B3");
                break;
            case Layout::A9:
                // A lone 0x515 frame completes a tilt sample, as tiltZones shows, so no 0x511 to
                // 0x514 frames are needed first.
                id = 0x515;
                bytes = QByteArray(8, '\0');
                break;
            case Layout::DroneCan:
                // Message 1050 from node 10 with half 5.0 before the tail is the end frame that
                // droneCan shows giving a sample.
                id = (1050u << 8) | 10u;
                bytes = QByteArray::fromHex("004541");
                break;
            case Layout::PointCloud:
            case Layout::Tracking:
                bytes = QByteArray(8, '\0');
                break;
            case Layout::O3:
                bytes = encode(row.layout, 0, 500, 0, 0);
                // O3 accepts only the row's own side byte in D3, and the sum must be recomputed
                // after that byte changes.
                bytes[3] = char(row.sideByte);
                bytes = withSum(bytes, 0, 6);
                break;
            default:
                // Angle raw 100 and distances 500, 600 and 700 lie within the range of every
                // layout that encode handles.
                bytes = encode(row.layout, 100, 500, 600, 700);
            }
            float tilt[5] = {};
            quint8 sensor = 0;
            const CanResult r
                = decodeCan(family, row.mode,
                            makeFrame(id, bytes, row.frame == ModeCatalogue::FrameRule::Extended),
                            {radarId, row.baudKbps ? row.baudKbps : 500}, {tilt, &sensor});
            const Outcome expected = row.layout == Layout::PointCloud ? Outcome::PointCloud
                : row.layout == Layout::Tracking                      ? Outcome::Tracking
                                                                      : Outcome::SampleReady;
            QVERIFY2(r.outcome == expected, qPrintable(QStringLiteral("mode %1").arg(row.mode)));
        };
        for (int i = 0; i < rows.obstacleCanCount; ++i)
            check(rows.obstacleCan[i], 0);
        for (int i = 0; i < rows.altimeterCanCount; ++i)
            check(rows.altimeterCan[i], 7);
    }

private:
    // Builds an 18-byte S3 frame: 55 55 01 00, code 0x0101 and payload length little-endian, then
    // a 7-byte payload holding identifier 0x70C + 16 * radarId, three zero bytes and the distance.
    // A checksum over everything after the first two bytes follows, then AA AA; radar 3 gives
    // identifier 0x73C.
    static QByteArray s3Frame(int radarId, quint16 distance)
    {
        QByteArray payload
            = le(quint16(0x70C + 16 * radarId)) + QByteArray::fromHex("000000") + le(distance);
        QByteArray frame
            = QByteArray::fromHex("55550100") + le(0x0101) + le(quint16(payload.size())) + payload;
        frame += char(SerialFrame::checksum(frame.mid(2)));
        frame += QByteArray::fromHex("AAAA");
        return frame;
    }
};

QTEST_APPLESS_MAIN(tst_TargetDecoder)
#include "tst_targetdecoder.moc"
