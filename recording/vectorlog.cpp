/*
 * Reads vehicle bus logs into Event records, one frame at a time, from two text formats and one
 * binary format. sniff picks the format from the first bytes, and only a file starting with the
 * BLF signature counts as binary. AscParser is fed one line at a time, in file order, because
 * lines seen earlier set its number base and start time. Each frame's time is that start plus the
 * line's relative seconds. BlfReader::start reads the file header and start time; after that, each
 * next() call pulls top-level objects, unpacks log containers into a buffer and parses CAN frame
 * objects from it. A failure is kept as text with its byte offset, and nothing more is read after
 * it.
 */
#include "vectorlog.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <iterator>

#include <zlib.h>

using RecordingFormat::Direction;
using RecordingFormat::Event;
using RecordingFormat::Kind;
using RecordingFormat::LineResult;

namespace VectorLog {
namespace {

// These are the identifier ceilings: 11 bits for a standard frame and 29 for an extended one. The
// extended ceiling is also the mask that strips flag bits from a BLF identifier.
constexpr quint32 kMaxStandardId = 0x7FF;
constexpr quint32 kMaxExtendedId = 0x1FFFFFFF;
// This is the largest channel an ASC line may give; channel 0 is refused separately.
constexpr int kMaxChannel = 0xFFFF;
constexpr qint64 kMicrosPerSecond = 1000000;

// --- ASC ---

inline bool isBlank(char c)
{
    // A newline is not blank here: callers pass one line at a time, and sniff skips newlines
    // itself.
    return c == ' ' || c == '\t' || c == '\r';
}

inline char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

struct Token
{
    const char *begin = nullptr;
    const char *end = nullptr;
    bool empty() const { return begin == end; }
    int size() const { return int(end - begin); }
    // Only the token's letters are lowered, so `word` must be written in lowercase or it never
    // matches; every caller passes lowercase words.
    bool is(const char *word) const // case-insensitive
    {
        const int n = int(std::strlen(word));
        if (size() != n)
            return false;
        for (int i = 0; i < n; ++i) {
            if (lower(begin[i]) != word[i])
                return false;
        }
        return true;
    }
    // The same rule as is() applies, but any token at least as long as `word` that begins with it
    // matches, such as "//comment".
    bool startsWith(const char *word) const // case-insensitive
    {
        const int n = int(std::strlen(word));
        if (size() < n)
            return false;
        for (int i = 0; i < n; ++i) {
            if (lower(begin[i]) != word[i])
                return false;
        }
        return true;
    }
    QByteArray bytes() const { return QByteArray(begin, size()); }
};

// The next blank-separated token from `p`, moving `p` past it.
Token nextToken(const char *&p, const char *end)
{
    // At the end of the line the returned token is empty, with begin == end == p, so a missing
    // field shows as empty().
    while (p < end && isBlank(*p))
        ++p;
    Token t;
    t.begin = p;
    while (p < end && !isBlank(*p))
        ++p;
    t.end = p;
    return t;
}

// An empty token is refused, so a missing field never passes as a number.
bool allDigits(const Token &t)
{
    if (t.empty())
        return false;
    for (const char *p = t.begin; p < t.end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

// "SECONDS.FRACTION" in microseconds, rounded to the nearest.
bool parseSeconds(const Token &t, qint64 *us)
{
    // Twelve digits of seconds keep seconds * 1000000 well inside qint64.
    constexpr int kMaxSecondDigits = 12;
    const char *p = t.begin;
    qint64 seconds = 0;
    int digits = 0;
    while (p < t.end && *p >= '0' && *p <= '9') {
        if (++digits > kMaxSecondDigits)
            return false;
        seconds = seconds * 10 + (*p++ - '0');
    }
    // A dot must follow the digits: "1" alone is refused here, and "1." is refused below because
    // its fraction is empty.
    if (digits == 0 || p >= t.end || *p != '.')
        return false;
    ++p;
    qint64 micros = 0;
    int fraction = 0;
    bool roundUp = false;
    for (; p < t.end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // Only the first six fraction digits are kept and the seventh decides the rounding;
        // "2.0000015" gives 2000001 + 1 = 2000002 µs, while "0.5" is padded to 500000 µs.
        if (fraction < 6)
            micros = micros * 10 + (*p - '0');
        else if (fraction == 6)
            roundUp = *p >= '5';
        ++fraction;
    }
    if (fraction == 0)
        return false;
    for (int i = fraction; i < 6; ++i)
        micros *= 10;
    *us = seconds * kMicrosPerSecond + micros + (roundUp ? 1 : 0);
    return true;
}

// A number in base 16 or 10, at most `max`.
bool parseNumber(const char *p, const char *end, bool decimal, quint32 max, quint32 *value)
{
    if (p >= end)
        return false;
    // The value is checked against `max` after each digit, and `max` fits in 32 bits, so v * 16
    // cannot overflow quint64. An empty range is refused above.
    quint64 v = 0;
    for (; p < end; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (!decimal && lower(*p) >= 'a' && lower(*p) <= 'f')
            digit = lower(*p) - 'a' + 10;
        if (digit < 0)
            return false;
        v = v * (decimal ? 10 : 16) + quint64(digit);
        if (v > max)
            return false;
    }
    *value = quint32(v);
    return true;
}

// The data length a CAN (FD) DLC stands for.
int dlcLength(quint32 dlc)
{
    // Codes 9 to 15 are the CAN FD lengths, so 9 gives 12 and 13 gives 32; any code above 15 is
    // taken as 64. Callers cap the result to 8 for classic frames.
    static constexpr int kFdLengths[] = {12, 16, 20, 24, 32, 48, 64};
    if (dlc <= 8)
        return int(dlc);
    return dlc <= 15 ? kFdLengths[dlc - 9] : 64;
}

int monthNumber(const QByteArray &name)
{
    // Names match exactly and case-sensitively, the English abbreviations and the German ones that
    // differ from them. Failing that, a numeric month is taken, and 0 means none, which
    // parseAscDate refuses.
    static const char *const kNames[][2] = {
        {"Jan", "1"}, {"Feb", "2"}, {"Mar", "3"},  {"Apr", "4"},  {"May", "5"},  {"Jun", "6"},
        {"Jul", "7"}, {"Aug", "8"}, {"Sep", "9"},  {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"},
        {"Mär", "3"}, {"Mai", "5"}, {"Okt", "10"}, {"Dez", "12"},
    };
    for (const auto &row : kNames) {
        if (name == row[0])
            return QByteArray(row[1]).toInt();
    }
    bool ok = false;
    const int n = name.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

Format sniff(const char *begin, const char *end)
{
    // A binary log is recognised by its first four bytes, before any text handling.
    if (end - begin >= 4 && std::memcmp(begin, "LOGG", 4) == 0)
        return Format::Blf;
    const char *p = begin;
    // A UTF-8 byte order mark, as some Windows tools write.
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    // Blank lines and indentation before the first word are passed over.
    while (p < end && (isBlank(*p) || *p == '\n'))
        ++p;
    const Token first = nextToken(p, end);
    if (first.is("date") || first.is("base"))
        return Format::Asc;
    if (first.is("begin") && nextToken(p, end).is("triggerblock"))
        return Format::Asc;
    // Anything not recognised, an empty input included, is taken as candump text.
    return Format::Candump;
}

bool parseAscDate(const QByteArray &text, qint64 *timeUs)
{
    // simplified() folds runs of whitespace, so the split gives one part per field.
    const QList<QByteArray> parts = text.simplified().split(' ');
    // WEEKDAY MONTH DAY TIME [AM|PM] YEAR
    if (parts.size() != 5 && parts.size() != 6)
        return false;
    const int month = monthNumber(parts.at(1));
    bool ok = false;
    const int day = parts.at(2).toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return false;
    // The year is always the last part, whether or not AM/PM is present.
    const int year = parts.last().toInt(&ok);
    if (!ok)
        return false;
    const QList<QByteArray> clock = parts.at(3).split(':');
    if (clock.size() != 3)
        return false;
    int hour = clock.at(0).toInt(&ok);
    if (!ok)
        return false;
    const int minute = clock.at(1).toInt(&ok);
    if (!ok)
        return false;
    const QList<QByteArray> secondParts = clock.at(2).split('.');
    const int second = secondParts.at(0).toInt(&ok);
    if (!ok || secondParts.size() > 2)
        return false;
    int micros = 0;
    if (secondParts.size() == 2) {
        const QByteArray fraction = secondParts.at(1);
        if (fraction.isEmpty() || fraction.size() > 6)
            return false;
        micros = fraction.toInt(&ok);
        if (!ok)
            return false;
        // A fraction of "25" is scaled to 250000 µs.
        for (int i = fraction.size(); i < 6; ++i)
            micros *= 10;
    }
    if (parts.size() == 6) {
        const QByteArray half = parts.at(4).toUpper();
        if ((half != "AM" && half != "PM") || hour < 1 || hour > 12)
            return false;
        // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13.
        hour = hour % 12 + (half == "PM" ? 12 : 0);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    // The time is read in the local zone. The microseconds are added afterwards because the QTime
    // is built without them.
    const QDateTime at(date, time, Qt::LocalTime);
    if (!at.isValid())
        return false;
    *timeUs = at.toMSecsSinceEpoch() * 1000 + micros;
    return true;
}

// Header lines update the parser's state and return Skipped, as do blank lines and // comments. A
// frame line fills every field of *event, and *problem is set only when Malformed is returned.
LineResult AscParser::parseLine(const char *begin, const char *end, Event *event, QString *problem)
{
    const char *p = begin;
    const Token first = nextToken(p, end);
    if (first.empty() || first.startsWith("//"))
        return LineResult::Skipped;
    if (first.is("date")) {
        qint64 at = 0;
        // Once a "begin triggerblock" has been seen, a later date line no longer moves the start,
        // so the block's own date wins.
        if (!m_began && parseAscDate(QByteArray(p, int(end - p)), &at))
            m_startUs = at;
        return LineResult::Skipped;
    }
    if (first.is("base")) {
        const Token base = nextToken(p, end);
        // A base word other than dec or hex leaves the current base as it was.
        if (base.is("dec"))
            m_decimal = true;
        else if (base.is("hex"))
            m_decimal = false;
        return LineResult::Skipped;
    }
    if (first.is("begin")) {
        if (nextToken(p, end).is("triggerblock")) {
            m_began = true;
            qint64 at = 0;
            // A parseable date on the same line as "begin triggerblock" becomes the start time.
            if (parseAscDate(QByteArray(p, int(end - p)), &at))
                m_startUs = at;
        }
        return LineResult::Skipped;
    }
    if (first.is("end")) {
        // Reaching "end triggerblock" only records m_ended; later lines are still parsed.
        if (nextToken(p, end).is("triggerblock"))
            m_ended = true;
        return LineResult::Skipped;
    }

    // The shape of a classic frame: TIME CHANNEL ID Rx|Tx. Anything else
    // (markers, statistics, error frames, CAN FD, J1939) is not ours to play.
    qint64 relativeUs = 0;
    // A line whose first token is not SECONDS.FRACTION is skipped, not refused.
    if (!parseSeconds(first, &relativeUs))
        return LineResult::Skipped;
    const Token channel = nextToken(p, end);
    const Token id = nextToken(p, end);
    const Token direction = nextToken(p, end);
    // A line without this shape is skipped. Only a line that has the shape but holds a bad value
    // is Malformed.
    if (!allDigits(channel) || id.empty() || !(direction.is("rx") || direction.is("tx")))
        return LineResult::Skipped;
    // An identifier with punctuation is skipped. Letters beyond the hex digits pass this check and
    // are then refused as Malformed by parseNumber.
    for (const char *c = id.begin; c < id.end; ++c) {
        const bool word
            = (*c >= '0' && *c <= '9') || (lower(*c) >= 'a' && lower(*c) <= 'z') || *c == '_';
        if (!word)
            return LineResult::Skipped;
    }

    quint32 channelNumber = 0;
    // The channel is always read as decimal, whatever the base.
    if (!parseNumber(channel.begin, channel.end, true, kMaxChannel, &channelNumber)
        || channelNumber == 0) {
        *problem = QStringLiteral("channel %1 is not a channel (1 to %2)")
                       .arg(QString::fromLatin1(channel.bytes()))
                       .arg(kMaxChannel);
        return LineResult::Malformed;
    }
    // A trailing 'x' or 'X' marks an extended identifier and is left out of the number. In hex,
    // "1ABx" gives 0x1AB extended, while "800" is refused because it exceeds 0x7FF for a standard
    // frame.
    const bool extended = lower(id.end[-1]) == 'x';
    quint32 identifier = 0;
    if (!parseNumber(id.begin, extended ? id.end - 1 : id.end, m_decimal,
                     extended ? kMaxExtendedId : kMaxStandardId, &identifier)) {
        *problem = QStringLiteral("'%1' is no %2 identifier")
                       .arg(QString::fromLatin1(id.bytes()),
                            extended ? QStringLiteral("extended") : QStringLiteral("standard"));
        return LineResult::Malformed;
    }

    event->kind = Kind::Can;
    event->timeUs = m_startUs + relativeUs;
    event->channel = quint16(channelNumber);
    event->id = identifier;
    event->extended = extended;
    // As python-can reads it: only "Rx" is received.
    event->direction
        = direction.size() == 2 && direction.begin[0] == 'R' && direction.begin[1] == 'x'
        ? Direction::Received
        : Direction::Sent;
    // Every field is set anew, so nothing from an earlier frame survives in a reused event.
    event->bytes.clear();
    event->length = 0;
    std::fill(std::begin(event->data), std::end(event->data), quint8(0));

    const Token type = nextToken(p, end);
    if (type.empty()) {
        *problem = QStringLiteral("the frame has no data type (d or r)");
        return LineResult::Malformed;
    }
    // Only the first letter of the type is looked at: 'r' or 'R' means remote, and anything else
    // is read as data.
    if (lower(type.begin[0]) == 'r') {
        event->remote = true;
        const Token dlc = nextToken(p, end);
        quint32 length = 0;
        // A remote frame's length is optional: a missing or non-numeric value leaves it 0. No data
        // bytes are read, and the data stays zeroed.
        if (allDigits(dlc) && parseNumber(dlc.begin, dlc.end, m_decimal, 0xFF, &length))
            event->length = quint8(qMin(dlcLength(length), 8));
        return LineResult::Event;
    }
    event->remote = false;
    const Token dlc = nextToken(p, end);
    quint32 code = 0;
    // An empty length token is refused here, because parseNumber fails on an empty range.
    if (!parseNumber(dlc.begin, dlc.end, m_decimal, 0xFF, &code)) {
        *problem = QStringLiteral("'%1' is no data length").arg(QString::fromLatin1(dlc.bytes()));
        return LineResult::Malformed;
    }
    // A code of 12 means 24 bytes, capped to 8, so at most 8 bytes are read; any tokens after them
    // are ignored.
    const int wanted = qMin(dlcLength(code), 8);
    for (int i = 0; i < wanted; ++i) {
        const Token byte = nextToken(p, end);
        if (byte.empty())
            break; // fewer bytes than the length says: the ones there are the frame
        quint32 value = 0;
        if (!parseNumber(byte.begin, byte.end, m_decimal, 0xFF, &value)) {
            *problem
                = QStringLiteral("'%1' is no data byte").arg(QString::fromLatin1(byte.bytes()));
            return LineResult::Malformed;
        }
        // The length counts the bytes actually read, so it can fall short of the DLC.
        event->data[event->length++] = quint8(value);
    }
    return LineResult::Event;
}

// --- BLF ---

namespace {

constexpr char kFileSignature[] = "LOGG";
constexpr char kObjectSignature[] = "LOBJ";
// A file header must give its size between these two bounds.
constexpr int kFileHeaderFixed = 72; // what the file header's fields take
constexpr int kMaxFileHeader = 64 * 1024;
constexpr int kStartTimeOffset = 40; // SYSTEMTIME: year, month, weekday, day, h, m, s, ms
constexpr int kObjectHeaderBase = 16; // signature, header size, version, object size, type
constexpr int kObjectHeaderV1 = 16; // flags, client index, version, timestamp
constexpr int kObjectHeaderV2 = 24;
constexpr int kContainerHeader = 16; // method, 6 unused, uncompressed size, 4 unused
constexpr int kCanMessageBytes = 16; // channel, flags, dlc, id, 8 data bytes
// A missing object is looked for this far past the end of the last one
// (padding), as python-can does.
constexpr int kObjectSearch = 8;

// Both CAN message types are read with the same 16-byte layout after the object header. Containers
// are unpacked, and every other type is counted as skipped.
constexpr quint32 kCanMessage = 1;
constexpr quint32 kLogContainer = 10;
constexpr quint32 kCanMessage2 = 86;
constexpr quint16 kNoCompression = 0;
constexpr quint16 kZlibDeflate = 2;
constexpr quint32 kExtendedFlag = 0x80000000u;
constexpr quint8 kTransmitted = 0x01;
constexpr quint8 kRemote = 0x80;
// This object flag value means timestamps count in units of 10 µs; any other flag value is read as
// nanoseconds.
constexpr quint32 kTenMicroseconds = 1;
// Deflate packs at most about 1032 bytes into one; a container that claims
// more is corrupt.
constexpr qint64 kMaxDeflateRatio = 1032;

// Bytes are assembled little-endian one at a time, whatever the host's byte order.
inline quint16 le16(const char *p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

inline quint32 le32(const char *p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

inline quint64 le64(const char *p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

// Reads exactly `size` bytes unless the device ends first; the count read.
qint64 readFully(QIODevice *device, char *out, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // QIODevice::read may return fewer bytes than asked, so reading repeats until `size` is
        // reached, the end (0) or an error (-1).
        const qint64 got = device->read(out + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

// This stores the message and returns false, so callers can `return fail(...)`. The stored problem
// stops every later next().
bool BlfReader::fail(qint64 offset, const QString &what)
{
    m_problem = QStringLiteral("byte offset %1: %2").arg(offset).arg(what);
    return false;
}

bool BlfReader::start(QIODevice *device, QString *problem)
{
    // All state is reset, so a reader can be started again on another device.
    m_device = device;
    m_offset = 0;
    m_inner.clear();
    m_innerPos = 0;
    m_skipped = 0;
    m_problem.clear();
    char fixed[kFileHeaderFixed];
    const qint64 got = readFully(device, fixed, kFileHeaderFixed);
    // The header is refused when fewer than 72 bytes arrive or the signature is wrong.
    if (got < kFileHeaderFixed || std::memcmp(fixed, kFileSignature, 4) != 0) {
        fail(0,
             got < kFileHeaderFixed ? QStringLiteral("the BLF file header is cut short")
                                    : QStringLiteral("no BLF file header (\"LOGG\")"));
        *problem = m_problem;
        return false;
    }
    const quint32 headerSize = le32(fixed + 4);
    if (headerSize < quint32(kFileHeaderFixed) || headerSize > quint32(kMaxFileHeader)) {
        fail(4, QStringLiteral("the BLF file header gives its size as %1 bytes").arg(headerSize));
        *problem = m_problem;
        return false;
    }
    // The rest of the header is read only to get past it.
    QByteArray rest(int(headerSize) - kFileHeaderFixed, Qt::Uninitialized);
    if (readFully(device, rest.data(), rest.size()) < rest.size()) {
        fail(kFileHeaderFixed, QStringLiteral("the BLF file header is cut short"));
        *problem = m_problem;
        return false;
    }
    const char *st = fixed + kStartTimeOffset;
    // The SYSTEMTIME fields are read at offsets 0, 2 and 6 for the date and 8 to 14 for the time;
    // the weekday at offset 4 is passed over.
    const QDate date(le16(st), le16(st + 2), le16(st + 6));
    const QTime time(le16(st + 8), le16(st + 10), le16(st + 12), le16(st + 14));
    // No valid start (python-can writes zeros for times before 1990): times
    // count from 0, as python-can reads them.
    const QDateTime at(date, time, Qt::LocalTime);
    m_startUs
        = date.isValid() && time.isValid() && at.isValid() ? at.toMSecsSinceEpoch() * 1000 : 0;
    // m_offset is the file position used in messages, and it starts just past the header.
    m_offset = headerSize;
    return true;
}

bool BlfReader::readContainer()
{
    // Each pass reads one top-level object and skips any that is not a container. The function
    // returns true once one container's contents are appended. It returns false at a clean end
    // with no problem set, or after fail().
    for (;;) {
        const qint64 at = m_offset;
        char base[kObjectHeaderBase];
        const qint64 got = readFully(m_device, base, kObjectHeaderBase);
        // Zero bytes at an object boundary is the normal end; a partial header means the log was
        // cut.
        if (got == 0)
            return false; // the end
        if (got < kObjectHeaderBase)
            return fail(at, QStringLiteral("the log is cut short inside an object header"));
        if (std::memcmp(base, kObjectSignature, 4) != 0)
            return fail(at, QStringLiteral("no object starts here (\"LOBJ\"): the log is corrupt"));
        const quint32 size = le32(base + 8);
        const quint32 type = le32(base + 12);
        // kMaxObjectBytes bounds the size before the body is allocated.
        if (size < quint32(kObjectHeaderBase) || qint64(size) > kMaxObjectBytes)
            return fail(at, QStringLiteral("an object gives its size as %1 bytes").arg(size));
        // A size past the end of a file is told before anything is read for it.
        if (!m_device->isSequential() && at + qint64(size) > m_device->size())
            return fail(at,
                        QStringLiteral("the log is cut short: an object of %1 bytes has %2")
                            .arg(size)
                            .arg(m_device->size() - at));
        QByteArray body(int(size) - kObjectHeaderBase, Qt::Uninitialized);
        const qint64 bodyGot = readFully(m_device, body.data(), body.size());
        if (bodyGot < body.size())
            return fail(at,
                        QStringLiteral("the log is cut short: an object of %1 bytes has %2")
                            .arg(size)
                            .arg(bodyGot + kObjectHeaderBase));
        char padding[4];
        // size % 4 bytes of padding follow the object. Fewer at the end of the file are accepted,
        // and m_offset moves by what was actually read.
        const qint64 padded = readFully(m_device, padding, size % 4);
        m_offset = at + size + padded;
        if (type != kLogContainer) {
            ++m_skipped;
            continue;
        }
        m_containerOffset = at;
        if (body.size() < kContainerHeader)
            return fail(at, QStringLiteral("a log container without its header"));
        const quint16 method = le16(body.constData());
        const quint32 uncompressed = le32(body.constData() + 8);
        const char *data = body.constData() + kContainerHeader;
        const int dataSize = body.size() - kContainerHeader;
        // The objects not yet parsed go first: one may run on into this container.
        if (m_innerPos > 0) {
            // Only the parsed prefix is dropped, so a partial object at the end keeps its start
            // and is completed by this container's bytes.
            m_inner.remove(0, m_innerPos);
            m_innerPos = 0;
        }
        if (method == kNoCompression) {
            m_inner.append(data, dataSize);
        } else if (method == kZlibDeflate) {
            // 100 compressed bytes may claim at most 100 * 1032 + 16 = 103216 bytes uncompressed.
            if (qint64(uncompressed) > kMaxObjectBytes
                || qint64(uncompressed) > qint64(dataSize) * kMaxDeflateRatio + kObjectHeaderBase)
                return fail(at,
                            QStringLiteral("a log container gives its contents as %1 bytes")
                                .arg(uncompressed));
            const int before = m_inner.size();
            m_inner.resize(before + int(uncompressed));
            // outSize goes in as the room available and comes back as the bytes written, and the
            // buffer is then shrunk to that count.
            uLongf outSize = uncompressed;
            const int result
                = ::uncompress(reinterpret_cast<Bytef *>(m_inner.data() + before), &outSize,
                               reinterpret_cast<const Bytef *>(data), uLong(dataSize));
            if (result != Z_OK)
                return fail(at,
                            QStringLiteral("the compressed contents of a log container "
                                           "cannot be read (zlib: %1)")
                                .arg(QString::fromLatin1(zError(result))));
            m_inner.resize(before + int(outSize));
        } else {
            // The container is counted as skipped and true is returned with nothing appended;
            // next() then fetches another container.
            ++m_skipped; // a compression we do not know, skipped as python-can does
        }
        return true;
    }
}

// Returns 1 with the event filled, 0 when an object was skipped or *needMore is set, and -1 after
// fail(). m_innerPos moves past each object consumed.
int BlfReader::parseInner(Event *event, bool *needMore)
{
    *needMore = false;
    const char *data = m_inner.constData();
    const int size = m_inner.size();
    int pos = m_innerPos;
    // Padding between objects.
    const int searchEnd = qMin(size, pos + kObjectSearch + 3);
    int found = -1;
    // The signature is searched for at pos through pos + 7. With pos 100, offsets 100 to 107 are
    // tried, which needs bytes up to offset 110.
    for (int i = pos; i + 4 <= searchEnd && i < pos + kObjectSearch; ++i) {
        if (std::memcmp(data + i, kObjectSignature, 4) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        // With fewer than 11 bytes left, padding could still be followed by an object in the next
        // container, so more data is asked for instead of failing.
        if (pos + kObjectSearch + 3 > size) {
            *needMore = true;
            return 0;
        }
        fail(m_containerOffset,
             QStringLiteral("no object where one should start in the log "
                            "container: the log is corrupt"));
        return -1;
    }
    pos = found;
    if (size - pos < kObjectHeaderBase) {
        *needMore = true;
        return 0;
    }
    const quint16 headerVersion = le16(data + pos + 6);
    const quint32 objectSize = le32(data + pos + 8);
    const quint32 type = le32(data + pos + 12);
    if (objectSize < quint32(kObjectHeaderBase) || qint64(objectSize) > kMaxObjectBytes) {
        fail(m_containerOffset,
             QStringLiteral("an object in the log container gives its size as %1 bytes")
                 .arg(objectSize));
        return -1;
    }
    if (qint64(size - pos) < qint64(objectSize)) {
        // The object runs past the buffer, so pos is kept at its start until the next container
        // completes it.
        m_innerPos = pos;
        *needMore = true;
        return 0;
    }
    const int next = pos + int(objectSize);
    const char *object = data + pos;
    int headerBytes = 0;
    if (headerVersion == 1)
        headerBytes = kObjectHeaderV1;
    else if (headerVersion == 2)
        headerBytes = kObjectHeaderV2;
    // An unknown header version or a non-CAN type is skipped whole.
    if (headerBytes == 0 || (type != kCanMessage && type != kCanMessage2)) {
        ++m_skipped;
        m_innerPos = next;
        return 0;
    }
    // The smallest CAN object is 16 + 16 + 16 = 48 bytes with a version 1 header, or 56 with
    // version 2.
    if (int(objectSize) < kObjectHeaderBase + headerBytes + kCanMessageBytes) {
        fail(m_containerOffset,
             QStringLiteral("a CAN frame object of %1 bytes is too small").arg(objectSize));
        return -1;
    }
    const char *head = object + kObjectHeaderBase;
    const quint32 flags = le32(head);
    const quint64 stamp = le64(head + 8);
    // With flags 1, a stamp of 123 gives 1230 µs. Otherwise a stamp of 1234567 ns gives (1234567 +
    // 500) / 1000 = 1235 µs.
    const qint64 offsetUs
        = flags == kTenMicroseconds ? qint64(stamp * 10) : qint64((stamp + 500) / 1000);
    const char *frame = head + headerBytes;
    const quint16 channel = le16(frame);
    const quint8 frameFlags = quint8(frame[2]);
    const quint8 dlc = quint8(frame[3]);
    const quint32 rawId = le32(frame + 4);
    // Bit 31 marks an extended identifier, and the 29-bit mask keeps only the identifier itself.
    const bool extended = rawId & kExtendedFlag;
    const quint32 id = rawId & kMaxExtendedId;
    if (!extended && id > kMaxStandardId) {
        fail(m_containerOffset,
             QStringLiteral("a standard frame with the identifier 0x%1").arg(id, 0, 16));
        return -1;
    }
    event->kind = Kind::Can;
    event->timeUs = m_startUs + offsetUs;
    event->channel = channel;
    event->id = id;
    event->extended = extended;
    event->remote = frameFlags & kRemote;
    event->direction = frameFlags & kTransmitted ? Direction::Sent : Direction::Received;
    // A DLC above 8 is capped. The size check above makes sure all 8 data bytes at frame + 8 are
    // present.
    event->length = quint8(qMin<int>(dlc, 8));
    event->bytes.clear();
    std::fill(std::begin(event->data), std::end(event->data), quint8(0));
    if (!event->remote)
        std::memcpy(event->data, frame + 8, event->length);
    m_innerPos = next;
    return 1;
}

bool BlfReader::next(Event *event)
{
    // Before start(), or once a problem is recorded, nothing more is read.
    if (!m_device || !m_problem.isEmpty())
        return false;
    for (;;) {
        bool needMore = false;
        // Buffered bytes are parsed first. A result of 0 without needMore means an object was
        // skipped, so the loop goes on; with needMore, another container is fetched.
        if (m_innerPos < m_inner.size()) {
            const int result = parseInner(event, &needMore);
            if (result != 0)
                return result > 0;
            if (!needMore)
                continue;
        }
        if (!readContainer()) {
            if (!m_problem.isEmpty())
                return false;
            // The end: what is left must be padding, not the start of an object.
            const QByteArray rest = m_inner.mid(m_innerPos);
            // Trailing zero padding is accepted. Any non-zero byte left over is the start of an
            // object that never finished.
            if (rest.count('\0') != rest.size())
                fail(m_containerOffset,
                     QStringLiteral("the log is cut short inside an object "
                                    "of the last log container"));
            m_inner.clear();
            m_innerPos = 0;
            return false;
        }
    }
}

} // namespace VectorLog
