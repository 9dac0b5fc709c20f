#include "receivedispatch.h"

#include "serialframe.h"

#include <iterator>

namespace ReceiveDispatch {
namespace {

// --- Routing tables ------------------------------------------------------

struct CanRouteRow
{
    int phase;
    bool testing;
    CanRoute attribute; // 0x400
    CanRoute antenna; // 0x7FF
    CanRoute reply; // (radar ID + 0x40) x 16
    CanRoute other;
};

constexpr CanRouteRow kCanRoutes[] = {
    {0, false, CanRoute::AttributeReassembly, CanRoute::Ignore, CanRoute::Ignore, CanRoute::Ignore},
    {0, true, CanRoute::AttributeReassembly, CanRoute::AntennaTest, CanRoute::Ignore,
     CanRoute::Ignore},
    {1, false, CanRoute::TestModeAck, CanRoute::Ignore, CanRoute::Ignore, CanRoute::Ignore},
    {1, true, CanRoute::TestModeAck, CanRoute::AntennaTest, CanRoute::Ignore, CanRoute::Ignore},
    {2, false, CanRoute::Ignore, CanRoute::Ignore, CanRoute::ReplyReassembly,
     CanRoute::TargetDispatch},
    {2, true, CanRoute::Ignore, CanRoute::AntennaTest, CanRoute::ReplyReassembly, CanRoute::Ignore},
};

struct SerialRouteRow
{
    int phase;
    bool testing;
    SerialRoute route;
};

constexpr SerialRouteRow kSerialRoutes[] = {
    {0, false, SerialRoute::AttributeSearch},  {0, true, SerialRoute::AttributeSearch},
    {1, false, SerialRoute::TestModeAck},      {1, true, SerialRoute::TestModeAck},
    {2, false, SerialRoute::ReplyThenTargets}, {2, true, SerialRoute::ShipmentData},
};

constexpr ReplyRoute kReplyRoutes[] = {
    {Reply::HwVerGet, 0x0001, SerialCarries::Payload, 0x01, false},
    {Reply::SwVerGet, 0x0002, SerialCarries::Payload, 0x02, false},
    {Reply::IDGet, 0x0880, SerialCarries::Payload, 0x80, false},
    {Reply::SNGet, 0x0885, SerialCarries::Payload, 0x85, true},
    {Reply::SensitivityGet, 0x0887, SerialCarries::Payload, 0x87, false},
    {Reply::IDSet, -1, SerialCarries::Nothing, 0x81, false},
    {Reply::SensitivitySet, 0x0888, SerialCarries::FrameBody, 0x88, false},
    {Reply::CanIdSet, -1, SerialCarries::Nothing, 0x82, false},
    {Reply::CanBaudSet, 0x0007, SerialCarries::FrameBody, 0x83, false},
    {Reply::CanTypeSet, -1, SerialCarries::Nothing, 0x84, false},
    {Reply::Swallowed, 0x0889, SerialCarries::Nothing, 0x89, false},
};

// --- Serial frame helpers --------------------------------------------------

constexpr char kAttributeHeader[] = {0x55, 0x55};
constexpr char kReplyHeader[] = {0x55, 0x55, 0x01};
constexpr int kMinFrameWithLength = SerialFrame::kHeaderSize; // the length field is whole

quint8 byteAt(const QByteArray &bytes, int index)
{
    return index >= 0 && index < bytes.size() ? quint8(bytes.at(index)) : quint8(0);
}

bool startsWithAt(const QByteArray &bytes, int at, const char *header, int headerSize)
{
    if (bytes.size() - at < headerSize)
        return false;
    for (int i = 0; i < headerSize; ++i) {
        if (bytes.at(at + i) != header[i])
            return false;
    }
    return true;
}

int payloadLength(const QByteArray &bytes, int at)
{
    return byteAt(bytes, at + 6) + 256 * byteAt(bytes, at + 7);
}

// True when the bytes from `at` are the beginning of a frame that has not
// arrived whole yet: a part of the header, a header without its length, or a
// header whose announced frame is longer than what is held.
bool isPendingFrame(const QByteArray &bytes, int at, const char *header, int headerSize)
{
    const int held = bytes.size() - at;
    if (held <= 0)
        return false;
    const int compare = qMin(held, headerSize);
    for (int i = 0; i < compare; ++i) {
        if (bytes.at(at + i) != header[i])
            return false;
    }
    if (held < kMinFrameWithLength)
        return true;
    const int length = payloadLength(bytes, at);
    return length <= kMaxPendingPayload && held < length + SerialFrame::kOverhead;
}

int firstPendingFrame(const QByteArray &bytes, const char *header, int headerSize)
{
    for (int at = 0; at < bytes.size(); ++at) {
        if (isPendingFrame(bytes, at, header, headerSize))
            return at;
    }
    return -1;
}

void keepPendingFrame(QByteArray &bytes, const char *header, int headerSize)
{
    const int at = firstPendingFrame(bytes, header, headerSize);
    if (at < 0)
        bytes.clear();
    else
        bytes.remove(0, at);
}

bool checksumMatches(const QByteArray &bytes, int length)
{
    return SerialFrame::checksum(bytes.constData() + 2, length + 6) == byteAt(bytes, 8 + length);
}

// A complete, checksum-correct reply frame at the start of `bytes`.
bool startsWithGoodReply(const QByteArray &bytes)
{
    if (!startsWithAt(bytes, 0, kReplyHeader, int(sizeof kReplyHeader))
        || bytes.size() < kMinFrameWithLength)
        return false;
    const int length = payloadLength(bytes, 0);
    return bytes.size() >= length + SerialFrame::kOverhead && checksumMatches(bytes, length);
}

} // namespace

quint32 replyIdentifier(quint8 radarId)
{
    return (quint32(radarId) + 0x40u) * 16u;
}

SerialRoute routeSerialChunk(int linkPhase, bool shipmentTesting)
{
    for (const SerialRouteRow &row : kSerialRoutes) {
        if (row.phase == linkPhase && row.testing == shipmentTesting)
            return row.route;
    }
    return SerialRoute::Ignore;
}

CanRoute routeCanFrame(quint32 identifier, int linkPhase, bool shipmentTesting, quint8 radarId)
{
    for (const CanRouteRow &row : kCanRoutes) {
        if (row.phase != linkPhase || row.testing != shipmentTesting)
            continue;
        // Tested in this order: with radar ID 0 the reply identifier is 0x400,
        // and the attribute rule takes it.
        if (identifier == kAttributeId)
            return row.attribute;
        if (identifier == kAntennaTestId)
            return row.antenna;
        if (identifier == replyIdentifier(radarId))
            return row.reply;
        return row.other;
    }
    return CanRoute::Ignore;
}

const ReplyRoute *replyRoutes(int *count)
{
    if (count)
        *count = int(std::size(kReplyRoutes));
    return kReplyRoutes;
}

const ReplyRoute *findSerialReply(quint16 code)
{
    for (const ReplyRoute &row : kReplyRoutes) {
        if (row.serialCode == int(code))
            return &row;
    }
    return nullptr;
}

const ReplyRoute *findCanReply(quint8 command)
{
    for (const ReplyRoute &row : kReplyRoutes) {
        if (row.canCommand == int(command))
            return &row;
    }
    return nullptr;
}

AttributeSearchResult searchAttributeFrame(QByteArray &buffer, const QByteArray &chunk)
{
    constexpr int kWaitWithoutHeader = 19; // this many bytes or fewer wait for more
    const int headerSize = int(sizeof kAttributeHeader);
    AttributeSearchResult result;
    buffer.append(chunk);
    if (!buffer.contains("UAV")) {
        // Only a frame still arriving (its text may come with the next chunk)
        // is kept; everything else is noise.
        keepPendingFrame(buffer, kAttributeHeader, headerSize);
        return result;
    }
    bool firstLook = true;
    for (;;) {
        if (firstLook ? buffer.isEmpty() : buffer.size() <= 1)
            break;
        firstLook = false;
        if (!startsWithAt(buffer, 0, kAttributeHeader, headerSize)) {
            if (buffer.size() <= kWaitWithoutHeader)
                break;
            buffer.remove(0, 1);
            continue;
        }
        // A frame still arriving waits for the next chunk.
        if (buffer.size() < kMinFrameWithLength)
            break;
        const int length = payloadLength(buffer, 0);
        if (buffer.size() < length + SerialFrame::kOverhead) {
            if (length <= kMaxPendingPayload)
                break;
            buffer.remove(0, 1);
            continue;
        }
        if (byteAt(buffer, 3) != 0) {
            buffer.remove(0, 4);
            break;
        }
        const quint16 code = quint16(byteAt(buffer, 4) | (byteAt(buffer, 5) << 8));
        if (code == kAttributeCode && checksumMatches(buffer, length)) {
            result.found = true;
            result.record = buffer.mid(SerialFrame::kHeaderSize, length);
            buffer = result.record;
            return result;
        }
        buffer.remove(0, 1);
    }
    if (buffer.size() > kMaxHeldBytes)
        buffer.remove(0, buffer.size() - kMaxHeldBytes);
    return result;
}

QVector<ReplyItem> parseSerialReplies(QByteArray &buffer, const QByteArray &chunk)
{
    const int headerSize = int(sizeof kReplyHeader);
    QByteArray work;
    if (!buffer.isEmpty()) {
        // A reply cut off at the end of the last chunk.
        QByteArray joined = buffer + chunk;
        if (startsWithGoodReply(joined)) {
            work = joined;
        } else if (isPendingFrame(joined, 0, kReplyHeader, headerSize)
                   && !chunk.contains(QByteArray(kReplyHeader, 2))) {
            // Still not whole; this chunk cannot hold a frame of its own.
            buffer = joined;
            return {};
        }
    }
    if (work.isEmpty())
        work = chunk;

    QVector<ReplyItem> items;
    bool firstLook = true;
    for (;;) {
        if (firstLook ? work.isEmpty() : work.size() <= 1)
            break;
        firstLook = false;
        // The byte after the direction is the radar's status; a failed
        // setting reports its result code there.
        if (!startsWithAt(work, 0, kReplyHeader, headerSize)) {
            // Drop bytes up to the next header, but never below 6 bytes: the
            // same as dropping one byte at a time, without the quadratic cost.
            const int next = work.indexOf(QByteArray::fromRawData(kReplyHeader, headerSize), 1);
            const int limit = work.size() - 5;
            const int drop = next < 0 ? limit : qMin(next, limit);
            if (drop <= 0)
                break;
            work.remove(0, drop);
            continue;
        }
        if (work.size() < kMinFrameWithLength)
            break;
        const int length = payloadLength(work, 0);
        const int frameSize = length + SerialFrame::kOverhead;
        if (work.size() < frameSize)
            break;
        const quint16 code = quint16(byteAt(work, 4) | (byteAt(work, 5) << 8));
        const QByteArray body = work.mid(2, length + 6);
        const bool good = checksumMatches(work, length);
        work.remove(0, frameSize);
        if (!good)
            continue;
        const ReplyRoute *route = findSerialReply(code);
        if (!route || route->reply == Reply::Swallowed)
            continue;
        // A query the radar refused (status not 0) carries no value: it goes on
        // whole, status included, so the reader can tell it from a payload.
        const bool refusedQuery = route->carries == SerialCarries::Payload && byteAt(body, 1) != 0;
        items.append(
            {route->reply,
             route->carries == SerialCarries::FrameBody || refusedQuery ? body : body.mid(6)});
    }
    keepPendingFrame(work, kReplyHeader, headerSize);
    buffer = work;
    return items;
}

bool CanAttributeAssembler::addFrame(QByteArray &buffer, const quint8 *data, int length)
{
    ++attrFrameCount;
    if (attrFrameCount == 1)
        buffer.clear();
    const int n = qBound(0, length, kMaxCanData);
    if (data && n > 0)
        buffer.append(reinterpret_cast<const char *>(data), n);
    if (buffer.isEmpty() || quint8(buffer.at(0)) != buffer.size())
        return false;
    attrFrameCount = 0;
    return true;
}

bool addCanReplyFrame(QByteArray &buffer, const quint8 *data, int length, ReplyItem &item)
{
    if (buffer.size() > kMaxCanReply)
        buffer.clear();
    const int n = qBound(0, length, kMaxCanData);
    if (!data || n < 1)
        return false;
    const ReplyRoute *route = findCanReply(data[0]);
    if (!route)
        return false;
    if (route->reply == Reply::Swallowed) {
        buffer.clear();
        return false;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, n - 1);
    if (!route->canMultiFrame) {
        // A single-frame reply carries its own bytes only; an unfinished
        // serial-number record before it is dropped, not glued in front.
        buffer.clear();
        item = {route->reply, bytes};
        return true;
    }
    buffer.append(bytes);
    // The record's first byte is its length; wait until that many are held.
    if (buffer.isEmpty() || quint8(buffer.at(0)) > buffer.size())
        return false;
    item = {route->reply, buffer};
    buffer.clear();
    return true;
}

} // namespace ReceiveDispatch
