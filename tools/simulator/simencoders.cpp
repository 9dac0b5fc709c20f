/*
 * Encodes simulated radar values into the bytes of each output layout and reports what those bytes
 * carry. Each encoder rounds and clamps through rawOf and writes fixed-position fields with the
 * byte-order helpers. It then rebuilds the carried values from the raw integers rather than the
 * inputs, so they equal what a decoder would read. CAN layouts return frames and serial layouts
 * return byte arrays, and serialFrame's framing is reused by the obstacle encoder. Layout contexts
 * supply per-call state such as the alternating frame index and the corrupt flag that breaks a
 * layout's check.
 */
#include "simencoders.h"

#include "serialframe.h"

#include <QFloat16>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace SimEncode {
namespace {

using ModeCatalogue::Layout;

// Scales, rounds half away from zero, then clamps to [lo, hi]. For example 1.234 m at scale 100
// gives 123, and -5 with lo 0 gives 0.
int rawOf(double value, double scale, int lo, int hi)
{
    const double scaled = std::round(value * scale);
    if (!(scaled >= lo)) // also catches NaN
        return lo;
    if (scaled > hi)
        return hi;
    return int(scaled);
}

// These 16-bit writers store only the low 16 bits, so a negative value becomes its two's
// complement; the array must already reach offset + 1.
void putBe16(QByteArray &bytes, int offset, int value)
{
    bytes[offset] = char((value >> 8) & 0xFF);
    bytes[offset + 1] = char(value & 0xFF);
}

void putLe16(QByteArray &bytes, int offset, int value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char((value >> 8) & 0xFF);
}

void putBe32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// Sums the inclusive range from..to modulo 256; for example bytes 0x80 and 0x90 give 0x10.
quint8 byteSum(const QByteArray &bytes, int from, int to)
{
    unsigned sum = 0;
    for (int i = from; i <= to; ++i)
        sum += quint8(bytes.at(i));
    return quint8(sum);
}

// Two's complement field of `bits` bits.
int signedField(double value, double scale, int bits)
{
    // For example 10 bits give -512..511, so at scale 10 a value clamps to -51.2..51.1.
    const int limit = 1 << (bits - 1);
    return rawOf(value, scale, -limit, limit - 1);
}

unsigned fieldBits(int raw, int bits)
{
    // Keeps only the low bits, turning a negative raw into its field pattern; for example -1 in 10
    // bits gives 0x3FF.
    return unsigned(raw) & ((1u << bits) - 1u);
}

CanFrame frame(quint32 id, const QByteArray &data, bool extended)
{
    return {id, data, extended};
}

// A distance in centimetres in an unsigned 16-bit field.
int cm16(double metres)
{
    // Covers 0..655.34 m; anything longer is carried as 655.34, and negatives as 0.
    return rawOf(metres, 100, 0, 0xFFFE); // 0xFFFF means "no target" in some layouts
}

} // namespace

QByteArray serialFrame(quint16 code, const QByteArray &payload, quint8 direction, quint8 status)
{
    QByteArray frame;
    frame.reserve(payload.size() + SerialFrame::kOverhead);
    frame.append(char(0x55)).append(char(0x55));
    frame.append(char(direction)).append(char(status));
    frame.append(char(code & 0xFF)).append(char(code >> 8));
    // Only the low 16 bits of the payload size fit the length field.
    frame.append(char(payload.size() & 0xFF)).append(char((payload.size() >> 8) & 0xFF));
    frame.append(payload);
    // Computed before the trailer is appended, so it covers the direction byte through the
    // payload.
    frame.append(char(SerialFrame::checksum(frame.constData() + 2, frame.size() - 2)));
    frame.append(char(0xAA)).append(char(0xAA));
    return frame;
}

quint16 o4Crc(const QByteArray &d2ToD7)
{
    // Only the first six bytes are used. The CRC is bitwise, most significant bit first, with no
    // final XOR.
    QByteArray input = d2ToD7.left(6);
    input.append(QByteArray(8, '\0'));
    quint16 crc = 0xA635;
    for (char c : qAsConst(input)) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QVector<CanFrame> encodeCanSample(const CanLayoutContext &ctx, const Sample &in, Sample *carried)
{
    // Each case sets only the fields its layout carries. The others keep their zero defaults, and
    // count stays 1 unless the case changes it.
    Sample out;
    out.count = 1;
    QVector<CanFrame> frames;
    const double d0 = in.distances[0];

    switch (ctx.layout) {
    case Layout::O1:
    case Layout::O2: {
        const int dist = cm16(d0);
        // Odd frame indices of O2 send the two-byte form without angle, so out.angle stays 0 for
        // them. O1 and even O2 indices send angle and distance.
        if (ctx.layout == Layout::O2 && ctx.frameIndex % 2 == 1) {
            // The short form: distance only.
            QByteArray d(2, '\0');
            putBe16(d, 0, dist);
            frames << frame(ctx.id, d, ctx.extended);
            out.distances[0] = dist / 100.0;
            break;
        }
        // Offset binary: -1.5 degrees gives -150 + 32768 = 32618.
        const int angle = rawOf(in.angle, 100, -32768, 32767) + 32768;
        QByteArray d(4, '\0');
        putBe16(d, 0, angle);
        putBe16(d, 2, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.angle = (angle - 32768) / 100.0;
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::O3: {
        const int dist = cm16(d0);
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        d[3] = char(ctx.sideByte);
        putBe16(d, 4, dist);
        // Bytes 0..6 are summed, and the sum is inverted when corrupt so a decoder must reject the
        // frame.
        d[7] = char(byteSum(d, 0, 6) ^ (ctx.corrupt ? 0xFF : 0x00));
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::O4: {
        const int dist = cm16(d0);
        // Two's complement here, masked to 16 bits little-endian. The CRC over D2..D7 fills D0 low
        // byte then D1, so it must be computed after the fields are written.
        const int angle = rawOf(in.angle, 100, -32768, 32767);
        QByteArray d(8, '\0');
        d[2] = char(0x01); // target number
        putLe16(d, 4, dist);
        putLe16(d, 6, angle & 0xFFFF);
        quint16 crc = o4Crc(d.mid(2, 6));
        if (ctx.corrupt)
            crc ^= 0xFFFF;
        d[0] = char(crc & 0xFF);
        d[1] = char(crc >> 8);
        frames << frame(ctx.id, d, ctx.extended);
        out.angle = angle / 100.0;
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::O5: {
        const int dist = cm16(d0);
        const int angle = rawOf(in.angle, 100, -32768, 32767) + 32768;
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        putLe16(d, 1, angle);
        putLe16(d, 3, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.angle = (angle - 32768) / 100.0;
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::O6: {
        // 13-bit distance in 0.2 m from -500 m, 11-bit angle in 0.2 degrees from -204.6.
        const int dist = rawOf(d0 + 500.0, 5, 0, 0x1FFF);
        const int angle = rawOf(in.angle + 204.6, 5, 0, 0x7FF);
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        d[1] = char(dist >> 5);
        d[2] = char(((dist & 0x1F) << 3) | (angle >> 8));
        d[3] = char(angle & 0xFF);
        frames << frame(ctx.id, d, ctx.extended);
        out.angle = angle / 5.0 - 204.6;
        out.distances[0] = dist / 5.0 - 500.0;
        break;
    }
    case Layout::O7: {
        const int dist = cm16(d0);
        // Negative angles clamp to 0.
        const int angle = rawOf(in.angle, 100, 0, 0xFFFF); // unsigned in this layout
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        putBe16(d, 2, angle);
        putBe16(d, 4, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.angle = angle / 100.0;
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::O8:
    case Layout::A8: {
        // Three big-endian centimetre fields from distances 0..2 fill the six bytes.
        QByteArray d(6, '\0');
        for (int i = 0; i < 3; ++i) {
            const int raw = cm16(in.distances[i]);
            putBe16(d, 2 * i, raw);
            out.distances[i] = raw / 100.0;
        }
        frames << frame(ctx.id, d, ctx.extended);
        if (ctx.layout == Layout::O8) {
            // First and third field are the two distances of this layout.
            out.distances[1] = out.distances[2];
            out.distances[2] = 0;
            out.count = 2;
        } else {
            out.count = 3;
        }
        break;
    }
    case Layout::O9: {
        const int dist = cm16(d0);
        QByteArray d(4, '\0');
        d[0] = char(0x01);
        putBe16(d, 2, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::A1:
    case Layout::A2: {
        // A1 uses centimetres and A2 millimetres, so A2 tops out at 65.535 m.
        const double scale = ctx.layout == Layout::A1 ? 100.0 : 1000.0;
        QByteArray d(6, '\0');
        for (int i = 0; i < 3; ++i) {
            const int raw = rawOf(in.distances[i], scale, 0, 0xFFFF);
            putBe16(d, 2 * i, raw);
            out.distances[i] = raw / scale;
        }
        out.count = 3;
        frames << frame(ctx.id, d, ctx.extended);
        break;
    }
    case Layout::A3: {
        const int dist = cm16(d0);
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        d[3] = 0;
        putBe16(d, 4, dist);
        d[6] = char(0x10); // signal strength
        // Only bytes 3..6 are summed here, unlike O3.
        d[7] = char(byteSum(d, 3, 6) ^ (ctx.corrupt ? 0xFF : 0x00));
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::A4: {
        const int dist = cm16(d0);
        QByteArray d(8, '\0');
        putLe16(d, 3, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::A5: {
        const int dist = cm16(d0);
        QByteArray d(8, '\0');
        putBe16(d, 2, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::A6: {
        QByteArray d(8, '\0');
        d[0] = char(0x01);
        for (int i = 0; i < 3; ++i) {
            const int raw = cm16(in.distances[i]);
            putBe16(d, 2 + 2 * i, raw);
            out.distances[i] = raw / 100.0;
        }
        out.count = 3;
        frames << frame(ctx.id, d, ctx.extended);
        break;
    }
    case Layout::A7: {
        const int dist = cm16(d0);
        QByteArray d(8, '\0');
        putBe16(d, 0, dist);
        frames << frame(ctx.id, d, ctx.extended);
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::A9: {
        // Five zones, one per identifier; 12-bit distance in 0.05 m.
        for (int zone = 0; zone < 5; ++zone) {
            // For example 2.0 m gives raw 40 = 0x028: the low nibble 8 goes into the top of d[3]
            // and 0x02 into d[4]. The maximum 0xFFF is 204.75 m. Zone identifiers are fixed and
            // ignore ctx.id.
            const int raw = rawOf(in.distances[zone], 20, 0, 0xFFF);
            QByteArray d(8, '\0');
            d[0] = char(zone + 1);
            d[3] = char((raw & 0x0F) << 4);
            d[4] = char(raw >> 4);
            frames << frame(0x511u + quint32(zone), d, ctx.extended);
            out.distances[zone] = raw * 0.05;
        }
        out.count = 5;
        break;
    }
    default:
        // An unknown layout yields no frames and count 0.
        out.count = 0;
        break;
    }
    if (carried)
        *carried = out;
    return frames;
}

QVector<CanFrame> encodeObjects(Layout layout, quint8 radarId, bool extended, quint16 frameNumber,
                                const QVector<Object> &objects, QVector<Object> *carried)
{
    const bool cloud = layout == Layout::PointCloud;
    // For example tracking from radar ID 1 uses 16 + 0x70A = 0x71A for the header and 0x71B for
    // each object frame.
    const quint32 base = quint32(radarId) * 16u + (cloud ? 0x60Au : 0x70Au);
    QVector<CanFrame> frames;
    QVector<Object> out;

    QByteArray header(8, '\0');
    // The header holds the object count and the frame number, little-endian. Each object frame
    // starts with its index, of which only the low eight bits fit.
    putLe16(header, 0, objects.size());
    putLe16(header, 2, frameNumber);
    frames << frame(base, header, extended);

    for (int i = 0; i < objects.size(); ++i) {
        const Object &o = objects.at(i);
        QByteArray d(8, '\0');
        d[0] = char(i);
        Object c;
        if (cloud) {
            // In 0.1 units, x fills d[1] and two bits of d[2]. y takes the upper six bits of d[2]
            // and five of d[3]. The speed starts at bit 7 of d[4] and ends at bit 0 of d[6].
            // speed2 is not sent, so its carried value stays 0.
            const int x = signedField(o.x, 10, 10);
            const int y = signedField(o.y, 10, 11);
            const int v = signedField(o.speed1, 10, 10);
            const unsigned ux = fieldBits(x, 10), uy = fieldBits(y, 11), uv = fieldBits(v, 10);
            d[1] = char(ux & 0xFF);
            d[2] = char(((ux >> 8) & 0x03) | ((uy & 0x3F) << 2));
            d[3] = char((uy >> 6) & 0x1F);
            d[4] = char((uv & 0x01) << 7);
            d[5] = char((uv >> 1) & 0xFF);
            d[6] = char((uv >> 9) & 0x01);
            c.x = x / 10.0;
            c.y = y / 10.0;
            c.speed1 = v / 10.0;
        } else {
            // x fills d[1] and three bits of d[2]. y takes the upper five bits of d[2] and six of
            // d[3]. speed1 takes d[3]'s top two bits and d[4], and speed2 takes d[5] and two bits
            // of d[6].
            const int x = signedField(o.x, 10, 11);
            const int y = signedField(o.y, 10, 11);
            const int s1 = signedField(o.speed1, 10, 10);
            const int s2 = signedField(o.speed2, 10, 10);
            const unsigned ux = fieldBits(x, 11), uy = fieldBits(y, 11);
            const unsigned u1 = fieldBits(s1, 10), u2 = fieldBits(s2, 10);
            d[1] = char(ux & 0xFF);
            d[2] = char(((ux >> 8) & 0x07) | ((uy & 0x1F) << 3));
            d[3] = char(((uy >> 5) & 0x3F) | ((u1 & 0x03) << 6));
            d[4] = char((u1 >> 2) & 0xFF);
            d[5] = char(u2 & 0xFF);
            d[6] = char((u2 >> 8) & 0x03);
            c.x = x / 10.0;
            c.y = y / 10.0;
            c.speed1 = s1 / 10.0;
            c.speed2 = s2 / 10.0;
        }
        frames << frame(base + 1, d, extended);
        out << c;
    }
    if (carried)
        *carried = out;
    return frames;
}

quint16 toHalf(double value)
{
    // The conversion rounds to the nearest half-precision value and returns its bit pattern;
    // magnitudes beyond the half range become infinity.
    const qfloat16 half = qfloat16(float(value));
    quint16 bits = 0;
    std::memcpy(&bits, static_cast<const void *>(&half), sizeof bits);
    return bits;
}

double fromHalf(quint16 bits)
{
    qfloat16 half;
    std::memcpy(static_cast<void *>(&half), &bits, sizeof bits);
    return double(float(half));
}

QVector<CanFrame> encodeDroneCanRange(quint8 nodeId, quint8 sensorId, double range,
                                      quint8 transferId, quint64 timestampUs, double *carried)
{
    constexpr quint32 kMessageType = 1050; // uavcan.equipment.range_sensor.Measurement
    constexpr quint32 kPriority = 16;
    // Data type signature of the message, which seeds the transfer CRC.
    constexpr quint64 kSignature = 0x68FFFE70FC771952ULL;
    constexpr quint8 kSensorTypeRadar = 3;
    constexpr quint8 kReadingValidRange = 1;

    // The payload is 15 bytes: a 7-byte timestamp, sensor id, two orientation bytes, the 0.35
    // field of view, the type byte and the range. Prepending the CRC makes 17.
    const quint16 rangeBits = toHalf(range);
    QByteArray payload;
    for (int i = 0; i < 7; ++i) // timestamp, 56 bits
        payload.append(char((timestampUs >> (8 * i)) & 0xFF));
    payload.append(char(sensorId));
    payload.append(2, '\0'); // sensor orientation: not defined
    const quint16 fov = toHalf(0.35);
    payload.append(char(fov & 0xFF)).append(char(fov >> 8));
    // The sensor type sits three bits up, above the reading type.
    payload.append(char((kSensorTypeRadar << 3) | kReadingValidRange));
    payload.append(char(rangeBits & 0xFF)).append(char(rangeBits >> 8));

    // CRC-16-CCITT over the signature (little-endian) and the payload.
    quint16 crc = 0xFFFF;
    auto addByte = [&crc](quint8 b) {
        crc ^= quint16(b) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    };
    for (int i = 0; i < 8; ++i)
        addByte(quint8(kSignature >> (8 * i)));
    for (char c : qAsConst(payload))
        addByte(quint8(c));

    QByteArray transfer;
    transfer.append(char(crc & 0xFF)).append(char(crc >> 8));
    transfer.append(payload);

    // The 29-bit identifier puts the priority at bit 24, the message type from bit 8 and the node
    // in the low seven bits. For example node 10 gives 0x10041A0A, and frames are always extended.
    const quint32 id = (kPriority << 24) | (kMessageType << 8) | (nodeId & 0x7F);
    QVector<CanFrame> frames;
    bool toggle = false;
    // Seven data bytes per frame, so the 17 bytes go out as 7, 7 and 3. Each tail carries the low
    // five bits of transferId, start on the first frame and end on the frame reaching the end. A
    // toggle bit is clear on the first frame and alternates after.
    for (int offset = 0; offset < transfer.size(); offset += 7) {
        QByteArray d = transfer.mid(offset, 7);
        quint8 tail = transferId & 0x1F;
        if (offset == 0)
            tail |= 0x80; // start of transfer
        if (offset + 7 >= transfer.size())
            tail |= 0x40; // end of transfer
        if (toggle)
            tail |= 0x20;
        toggle = !toggle;
        d.append(char(tail));
        frames << frame(id, d, true);
    }
    if (carried)
        *carried = fromHalf(rangeBits);
    return frames;
}

QByteArray encodeSerialObstacle(quint8 radarId, double distance, bool corrupt, double *carried)
{
    // Payload: the identifier 0x70C + 16 x radar ID (32-bit little-endian), a
    // data length and eight data bytes starting with the distance in cm.
    const int dist = cm16(distance);
    // The distance is stored little-endian in the first two data bytes after the length byte.
    QByteArray payload(13, '\0');
    const quint32 id = 0x70Cu + 16u * radarId;
    for (int i = 0; i < 4; ++i)
        payload[i] = char((id >> (8 * i)) & 0xFF);
    payload[4] = char(8);
    putLe16(payload, 5, dist);
    QByteArray frame = serialFrame(0x0A00, payload);
    if (corrupt)
        frame[8 + payload.size()] = char(frame.at(8 + payload.size()) ^ 0xFF);
    if (carried)
        *carried = dist / 100.0;
    return frame;
}

QByteArray encodeSectors(const Sectors &in, Sectors *carried)
{
    // Zero or negative millimetres become 0xFFFF and are carried as 0, and larger values clamp to
    // 32767 mm.
    auto field = [](int mm) {
        if (mm <= 0)
            return 0xFFFF; // no target
        return qMin(mm, 0x7FFF);
    };
    QByteArray d(20, '\0');
    d[0] = 'T';
    d[1] = 'H';
    const int front = field(in.front), right = field(in.right), left = field(in.left);
    putBe16(d, 2, front);
    putBe16(d, 4, right);
    // Left sits at bytes 16..17, so bytes 6..15 stay zero.
    putBe16(d, 16, left);
    d[18] = '\r';
    d[19] = '\n';
    if (carried) {
        carried->front = front == 0xFFFF ? 0 : front;
        carried->right = right == 0xFFFF ? 0 : right;
        carried->left = left == 0xFFFF ? 0 : left;
    }
    return d;
}

QByteArray encodeSerialSample(const SerialLayoutContext &ctx, const Sample &in, Sample *carried)
{
    Sample out;
    out.count = 1;
    QByteArray bytes;
    const double d0 = in.distances[0];
    switch (ctx.layout) {
    case Layout::S1: {
        const int dist = cm16(d0);
        bytes = QByteArray(6, '\0');
        bytes[0] = char(0x55);
        bytes[1] = char(0x14);
        bytes[2] = char(0x02);
        putLe16(bytes, 3, dist);
        // The checksum sums bytes 2..4: the type byte and the distance.
        bytes[5] = char(byteSum(bytes, 2, 4));
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::S2: {
        // A positive divisor sets the units, for example 1000 for millimetres up to 65.535 m;
        // otherwise centimetres.
        const double scale = ctx.divisor > 0 ? ctx.divisor : 100;
        bytes = QByteArray(11, '\0');
        bytes[0] = char(0xFE);
        bytes[1] = char(0xFC);
        for (int i = 0; i < 3; ++i) {
            const int raw = rawOf(in.distances[i], scale, 0, 0xFFFF);
            putBe16(bytes, 2 + 2 * i, raw);
            out.distances[i] = raw / scale;
        }
        bytes[10] = char(byteSum(bytes, 2, 9));
        out.count = 3;
        break;
    }
    case Layout::S3: {
        double carriedDistance = 0;
        bytes = encodeSerialObstacle(ctx.radarId, d0, ctx.corrupt, &carriedDistance);
        out.distances[0] = carriedDistance;
        break;
    }
    case Layout::S4: {
        const int dist = cm16(d0);
        bytes = QByteArray(11, '\0');
        bytes[0] = char(0xAA);
        bytes[1] = char(0xAA);
        bytes[2] = char(0x0C);
        bytes[3] = char(0x07);
        bytes[4] = char(0x01);
        putBe16(bytes, 6, dist);
        bytes[10] = char(byteSum(bytes, 2, 9));
        out.distances[0] = dist / 100.0;
        break;
    }
    case Layout::S5: {
        if (ctx.frameIndex % 2 == 0) {
            // "H" and a 14-bit distance in 2.5 cm, seven bits per byte.
            const int raw = rawOf(d0, 40, 0, 0x3FFF);
            bytes = QByteArray(3, '\0');
            bytes[0] = 'H';
            bytes[1] = char(raw & 0x7F);
            bytes[2] = char((raw >> 7) & 0x7F);
            out.distances[0] = raw * 2.5 / 100.0;
        } else {
            const int raw = rawOf(d0, 100, 0, 0x7FFF);
            bytes = QByteArray(6, '\0');
            bytes[0] = char(0xFE);
            bytes[2] = char(raw & 0xFF);
            bytes[3] = char(raw >> 8);
            bytes[5] = char(byteSum(bytes, 1, 4));
            out.distances[0] = raw / 100.0;
        }
        break;
    }
    case Layout::S6: {
        bytes = QByteArray(17, '\0');
        bytes[0] = char(0xFE);
        bytes[1] = char(0xFC);
        for (int i = 0; i < 3; ++i) {
            const double mm = std::round(in.distances[i] * 1000.0);
            // Clamped to 0..4,000,000,000 mm so the value fits quint32, then written big-endian.
            const quint32 raw = mm < 0 ? 0u : mm > 4.0e9 ? 4000000000u : quint32(mm);
            putBe32(bytes, 2 + 4 * i, raw);
            out.distances[i] = raw / 1000.0;
        }
        bytes[16] = char(byteSum(bytes, 2, 15));
        out.count = 3;
        break;
    }
    default:
        out.count = 0;
        break;
    }
    if (carried)
        *carried = out;
    return bytes;
}

QByteArray encodeTestFrame(double offset, double range, double *carriedOffset, double *carriedRange)
{
    // Offset binary, so -0.25 m gives 32743; range clamps to 0..655.35 m.
    const int x = rawOf(offset, 100, -32768, 32767) + 32768;
    const int r = rawOf(range, 100, 0, 0xFFFF);
    QByteArray d(4, '\0');
    putBe16(d, 0, x);
    putBe16(d, 2, r);
    if (carriedOffset)
        *carriedOffset = (x - 32768) / 100.0;
    if (carriedRange)
        *carriedRange = r / 100.0;
    return d;
}

QByteArray encodeTestLine(double offset, double range, bool centimetres)
{
    // For example offset 0.5 and range 3 give "x:50 r:300" in centimetres, otherwise "x:0.50
    // r:3.00".
    if (centimetres) {
        return QStringLiteral("x:%1 r:%2\r\n")
            .arg(qRound(offset * 100))
            .arg(qRound(range * 100))
            .toLatin1();
    }
    return QStringLiteral("x:%1 r:%2\r\n").arg(offset, 0, 'f', 2).arg(range, 0, 'f', 2).toLatin1();
}

QVector<QByteArray> fragments(const QByteArray &record, int size)
{
    QVector<QByteArray> out;
    // Gives consecutive slices of `size` bytes, with the last possibly shorter and none for an
    // empty record. `size` must be positive for the loop to advance.
    for (int offset = 0; offset < record.size(); offset += size)
        out << record.mid(offset, size);
    return out;
}

} // namespace SimEncode
