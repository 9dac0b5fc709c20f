/*
 * Parses and writes the text lines of a recording. parseLine trims a line, reads the parenthesised
 * timestamp and splits at most three blank-separated fields after it. It hands the field holding a
 * '#' to the CAN frame parser, or else the rx/tx and hex field pair to the serial byte parser. The
 * two writers start every line with the timestamp putTime prints and lay out the rest the way
 * parseLine reads it: the CAN writer works in a stack buffer, the serial writer directly inside
 * the output array. All hex reading goes through one table built at compile time, and every helper
 * works on begin/end pointers, so no terminating zero is needed.
 */
#include "recordingformat.h"

#include <algorithm>
#include <iterator>

namespace RecordingFormat {
namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
// Twelve digits keep seconds below 10^12, so seconds * 10^6 plus the microseconds stays below
// 10^18 and cannot overflow a qint64.
constexpr int kMaxSecondDigits = 12;
// Up to nine fraction digits (nanoseconds) are accepted, but only the first six are kept, so the
// time is truncated, not rounded.
constexpr int kMaxFractionDigits = 9;
constexpr quint32 kMaxStandardId = 0x7FF;
constexpr quint32 kMaxExtendedId = 0x1FFFFFFF;
constexpr quint32 kErrorFrameFlag = 0x20000000; // can-utils' CAN_ERR_FLAG
constexpr int kMaxInterfaceName = 15; // IFNAMSIZ - 1

constexpr char kHexDigits[] = "0123456789ABCDEF";

// -1 for a character that is no hex digit.
struct NibbleTable
{
    // Indexed by the byte value as unsigned, so all 256 values have an entry.
    qint8 value[256];
    // value() zero-initialises the array before the loops run, which a constexpr constructor
    // needs; the table is then complete at compile time.
    constexpr NibbleTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = qint8(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = qint8(10 + i);
            value['A' + i] = qint8(10 + i);
        }
    }
};
constexpr NibbleTable kNibbles;

inline int nibble(char c)
{
    // The cast to quint8 maps a negative char (a byte of 0x80 or above) into 128..255 rather than
    // to a negative index.
    return kNibbles.value[quint8(c)];
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

inline const char *tokenEnd(const char *p, const char *end)
{
    while (p < end && !isBlank(*p))
        ++p;
    return p;
}

// "(SECONDS.FRACTION)" at p; moves p past it.
bool parseTime(const char *&p, const char *end, qint64 *timeUs)
{
    if (p >= end || *p != '(')
        return false;
    ++p;
    qint64 seconds = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > kMaxSecondDigits)
            return false;
        seconds = seconds * 10 + (*p++ - '0');
    }
    // At least one digit is required on each side of the dot, so "(.5)" and "(12.)" are both
    // rejected.
    if (digits == 0 || p >= end || *p != '.')
        return false;
    ++p;
    qint64 micros = 0;
    int fraction = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++fraction > kMaxFractionDigits)
            return false;
        if (fraction <= 6)
            micros = micros * 10 + (*p - '0');
        ++p;
    }
    if (fraction == 0 || p >= end || *p != ')')
        return false;
    ++p;
    // Scales a short fraction up to microseconds: "(12.5)" gives seconds 12 and micros 5, which is
    // multiplied by 10 five times to 500000, so timeUs is 12500000.
    for (int i = fraction; i < 6; ++i)
        micros *= 10;
    *timeUs = seconds * kMicrosPerSecond + micros;
    return true;
}

LineResult parseCanFrame(const char *p, const char *end, Event *event)
{
    quint32 id = 0;
    int digits = 0;
    // The identifier is read up to the '#', and every character must be a hex digit; a ninth digit
    // is rejected early, so the shift cannot lose bits.
    while (p < end && *p != '#') {
        const int v = nibble(*p++);
        if (v < 0 || ++digits > 8)
            return LineResult::Malformed;
        id = (id << 4) | quint32(v);
    }
    if (p >= end) // no '#'
        return LineResult::Malformed;
    ++p;
    // Only the 3-digit and 8-digit widths are taken. "7FF" is a standard identifier, while "800"
    // has three digits but exceeds 0x7FF and is Malformed.
    if (digits == 3) {
        if (id > kMaxStandardId)
            return LineResult::Malformed;
        event->extended = false;
    } else if (digits == 8) {
        // The error flag is tested before the range check, so "20000001#..." is Skipped as an
        // error frame instead of being rejected as out of range.
        if (id & kErrorFrameFlag)
            return LineResult::Skipped;
        if (id > kMaxExtendedId)
            return LineResult::Malformed;
        event->extended = true;
    } else {
        return LineResult::Malformed;
    }
    // A second '#' right after the first marks a CAN FD frame.
    if (p < end && *p == '#') // CAN FD
        return LineResult::Skipped;
    event->id = id;
    event->remote = false;
    event->length = 0;
    // Clears the data so that an Event reused from an earlier line carries no stale bytes past
    // `length`.
    std::fill(std::begin(event->data), std::end(event->data), quint8(0));
    // For a remote frame the length is an optional single digit from 0 to 8: "R" alone gives
    // length 0, "R4" gives 4, and anything after the digit is Malformed.
    if (p < end && (*p == 'R' || *p == 'r')) {
        ++p;
        event->remote = true;
        if (p < end) {
            if (*p < '0' || *p > '8')
                return LineResult::Malformed;
            event->length = quint8(*p++ - '0');
        }
        return p == end ? LineResult::Event : LineResult::Malformed;
    }
    while (p < end) {
        if (*p == '.') { // can-utils allows dots between bytes
            ++p;
            continue;
        }
        // Every byte needs two hex digits: an odd digit count or a ninth byte makes the line
        // Malformed.
        if (end - p < 2 || event->length == 8)
            return LineResult::Malformed;
        const int hi = nibble(p[0]);
        const int lo = nibble(p[1]);
        if (hi < 0 || lo < 0)
            return LineResult::Malformed;
        event->data[event->length++] = quint8((hi << 4) | lo);
        p += 2;
    }
    return LineResult::Event;
}

LineResult parseSerialBytes(const char *p, const char *end, Event *event)
{
    const qptrdiff digits = end - p;
    // An empty or odd-length field is rejected before the resize, so each loop step always has two
    // characters to read.
    if (digits == 0 || digits % 2 != 0)
        return LineResult::Malformed;
    event->bytes.resize(int(digits / 2));
    char *out = event->bytes.data();
    for (; p < end; p += 2) {
        const int hi = nibble(p[0]);
        const int lo = nibble(p[1]);
        if (hi < 0 || lo < 0)
            return LineResult::Malformed;
        *out++ = char((hi << 4) | lo);
    }
    return LineResult::Event;
}

inline bool tokenIs(const char *begin, const char *end, char a, char b)
{
    return end - begin == 2 && begin[0] == a && begin[1] == b;
}

// Seconds zero-padded to ten digits, as candump writes them.
char *putTime(char *out, qint64 timeUs)
{
    // Negative times are clamped to zero, so the modulo below never yields negative digits.
    if (timeUs < 0)
        timeUs = 0;
    qint64 seconds = timeUs / kMicrosPerSecond;
    qint64 micros = timeUs % kMicrosPerSecond;
    char digits[20];
    int n = 0;
    // The do-while produces at least one digit, so a zero seconds value still prints as "0".
    do {
        digits[n++] = char('0' + seconds % 10);
        seconds /= 10;
    } while (seconds > 0);
    *out++ = '(';
    // Pads to ten digits; a longer seconds value is printed in full. For example, 1500000 us
    // prints as "(0000000001.500000)".
    for (int i = n; i < 10; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    *out++ = '.';
    // The fraction fills six fixed positions from right to left, which keeps its leading zeros (5
    // us becomes "000005").
    for (int i = 5; i >= 0; --i) {
        out[i] = char('0' + micros % 10);
        micros /= 10;
    }
    out += 6;
    *out++ = ')';
    return out;
}

inline char *putHexByte(char *out, quint8 b)
{
    *out++ = kHexDigits[b >> 4];
    *out++ = kHexDigits[b & 0xF];
    return out;
}

} // namespace

LineResult parseLine(const char *p, const char *end, Event *event)
{
    // Trailing '\r' and blanks are cut first, so CRLF files and trailing spaces parse like plain
    // lines.
    while (end > p && (end[-1] == '\r' || isBlank(end[-1])))
        --end;
    p = skipBlanks(p, end);
    if (p == end || *p == '#')
        return LineResult::Skipped;
    if (!parseTime(p, end, &event->timeUs))
        return LineResult::Malformed;
    event->channel = 0;
    // The timestamp must be followed by a blank; "(1.0)can0" is Malformed.
    if (p == end || !isBlank(*p))
        return LineResult::Malformed;
    p = skipBlanks(p, end);
    const char *second = p;
    const char *secondEnd = tokenEnd(p, end);
    p = skipBlanks(secondEnd, end);
    const char *third = p;
    const char *thirdEnd = tokenEnd(p, end);
    p = skipBlanks(thirdEnd, end);
    const char *fourth = p;
    const char *fourthEnd = tokenEnd(p, end);
    // A fifth field, or a missing third field, makes the line Malformed; the second field (the
    // interface, or rx/tx) is never empty at that point.
    if (skipBlanks(fourthEnd, end) != end || third == thirdEnd)
        return LineResult::Malformed;

    // A '#' in the third field makes it a CAN line; the interface name in the second field is not
    // checked.
    if (std::find(third, thirdEnd, '#') != thirdEnd) {
        event->kind = Kind::Can;
        event->direction = Direction::Received;
        // Without a direction token the frame counts as received; only a single R, r, T or t is
        // allowed.
        if (fourth != fourthEnd) {
            if (fourthEnd - fourth != 1)
                return LineResult::Malformed;
            const char token = fourth[0];
            if (token == 'T' || token == 't')
                event->direction = Direction::Sent;
            else if (token != 'R' && token != 'r')
                return LineResult::Malformed;
        }
        // Clears any serial bytes left in a reused Event.
        event->bytes.clear();
        return parseCanFrame(third, thirdEnd, event);
    }
    // A serial line has exactly three fields.
    if (fourth != fourthEnd)
        return LineResult::Malformed;
    if (tokenIs(second, secondEnd, 'r', 'x'))
        event->direction = Direction::Received;
    else if (tokenIs(second, secondEnd, 't', 'x'))
        event->direction = Direction::Sent;
    else
        return LineResult::Malformed;
    event->kind = Kind::Serial;
    event->length = 0;
    return parseSerialBytes(third, thirdEnd, event);
}

void appendCanLine(QByteArray &out, qint64 timeUs, const QByteArray &iface, quint32 id,
                   bool extended, bool remote, const quint8 *data, int length, Direction direction)
{
    char line[kMaxCanLineBytes + kMaxInterfaceName];
    char *p = putTime(line, timeUs);
    *p++ = ' ';
    // Names longer than 15 characters are cut, which keeps the line within the buffer.
    const int nameLength = qMin(iface.size(), kMaxInterfaceName);
    std::copy(iface.constData(), iface.constData() + nameLength, p);
    p += nameLength;
    *p++ = ' ';
    const int idDigits = extended ? 8 : 3;
    // Masks the identifier to 11 or 29 bits so it fits 3 or 8 digits; for example, a standard
    // 0x800 is written as "000".
    id &= extended ? kMaxExtendedId : kMaxStandardId;
    for (int i = idDigits - 1; i >= 0; --i)
        *p++ = kHexDigits[(id >> (4 * i)) & 0xF];
    *p++ = '#';
    // The length is clamped to 0..8. A remote frame writes only its length digit, and a bare "R"
    // when the length is 0.
    length = qBound(0, length, 8);
    if (remote) {
        *p++ = 'R';
        if (length > 0)
            *p++ = char('0' + length);
    } else {
        for (int i = 0; i < length; ++i)
            p = putHexByte(p, data[i]);
    }
    *p++ = ' ';
    *p++ = direction == Direction::Sent ? 'T' : 'R';
    *p++ = '\n';
    out.append(line, int(p - line));
}

void appendSerialLine(QByteArray &out, qint64 timeUs, Direction direction, const QByteArray &bytes)
{
    char head[32];
    char *p = putTime(head, timeUs);
    *p++ = ' ';
    *p++ = direction == Direction::Sent ? 't' : 'r';
    *p++ = 'x';
    *p++ = ' ';
    const int headLength = int(p - head);
    const int at = out.size();
    // Grows the array once, by the head, two hex characters per byte and the newline, then writes
    // in place.
    out.resize(at + headLength + 2 * bytes.size() + 1);
    char *o = out.data() + at;
    o = std::copy(head, p, o);
    for (const char b : bytes)
        o = putHexByte(o, quint8(b));
    *o = '\n';
}

QByteArray interfaceName(const QString &channelName)
{
    QString name = channelName;
    // Keeps only what follows the last '/', as in a bus address.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    QByteArray out;
    for (const QChar c : qAsConst(name)) {
        const ushort u = c.unicode();
        // Characters outside letters, digits, '_', '-' and '.' are dropped. Once 15 are kept,
        // later characters are ignored.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-' || u == '.';
        if (ok && out.size() < kMaxInterfaceName)
            out.append(char(u));
    }
    return out.isEmpty() ? QByteArrayLiteral("can0") : out;
}

} // namespace RecordingFormat
