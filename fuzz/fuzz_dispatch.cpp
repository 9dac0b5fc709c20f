// Random serial chunks and CAN frames through the receive-dispatch pieces, in
// every link phase, with the attribute record and identification behind them.
//
// Input: a stream of items. Item kind = byte % 4:
//   0 serial chunk: length byte, then that many bytes
//   1 CAN frame: 4 identifier bytes, flags byte, length byte (any 0-255), 8 data bytes
//   2 phase switch: next byte -> phase (byte % 4, 3 is not a real phase), testing flag
//   3 radar ID: next byte
#include "attributerecord.h"
#include "fuzzinput.h"
#include "identification.h"
#include "modecatalogue.h"
#include "receivedispatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace ReceiveDispatch;

namespace {

using Fuzz::check;
using Fuzz::Input;

// Link state that the routing functions read; the starting family, mode and graph count stand
// until a record is identified and replaces them.
struct State
{
    int phase = 0;
    bool testing = false;
    quint8 radarId = 0;
    int family = 10;
    int mode = 96;
    quint8 graphs = 1;
    QByteArray buffer;
    CanAttributeAssembler attributes;
};

// The identified family, mode and graph count are kept, so later chunks and frames route and label
// by them, and the link moves to phase 2 with an empty buffer.
void handleRecord(State &s, const QByteArray &record, bool overCan)
{
    const AttributeRecord parsed = AttributeRecord::parse(record);
    (void)parsed.hardwareVersionText();
    (void)parsed.serialNumberText(overCan);
    const Identification::Result r
        = Identification::identify(parsed.identification, s.mode, s.graphs);
    check(r.deviceType >= 0 && r.deviceType <= 10);
    // The graph count may also keep its earlier value.
    check(r.graphNum == 1 || r.graphNum == 2 || r.graphNum == 3 || r.graphNum == 5
          || r.graphNum == s.graphs);
    s.family = r.deviceType;
    s.mode = r.protocolMode;
    s.graphs = r.graphNum;
    s.radarId = parsed.radarId;
    s.phase = 2;
    s.buffer.clear();
}

// Serial bytes are searched for an attribute frame or parsed as replies depending on the phase and
// testing flag; the held buffer must stay within its bounds either way.
void serialChunk(State &s, const QByteArray &chunk)
{
    switch (routeSerialChunk(s.phase, s.testing)) {
    case SerialRoute::AttributeSearch: {
        const AttributeSearchResult result = searchAttributeFrame(s.buffer, chunk);
        if (result.found)
            handleRecord(s, result.record, false);
        else
            check(s.buffer.size() <= kMaxHeldBytes);
        break;
    }
    case SerialRoute::ReplyThenTargets:
        for (const ReplyItem &item : parseSerialReplies(s.buffer, chunk))
            check(item.reply != Reply::Swallowed);
        check(s.buffer.size() <= kMaxPendingPayload + 11);
        (void)ModeCatalogue::serialModeFor(s.family, s.mode);
        break;
    default:
        break;
    }
}

void canFrame(State &s, quint32 id, bool extended, int length, const quint8 *data)
{
    switch (routeCanFrame(id, s.phase, s.testing, s.radarId)) {
    case CanRoute::AttributeReassembly:
        // The record is copied out of s.buffer so handleRecord does not read the buffer it clears.
        if (s.attributes.addFrame(s.buffer, data, length)) {
            const QByteArray record = s.buffer;
            handleRecord(s, record, true);
        }
        check(s.buffer.size() <= 256 * kMaxCanData);
        break;
    case CanRoute::ReplyReassembly: {
        ReplyItem item {Reply::Swallowed, {}};
        if (addCanReplyFrame(s.buffer, data, length, item))
            check(item.data.size() <= kMaxCanReply + kMaxCanData);
        check(s.buffer.size() <= kMaxCanReply + kMaxCanData);
        break;
    }
    case CanRoute::TargetDispatch:
        (void)ModeCatalogue::labelForFrame(s.family, s.mode, id, extended, s.radarId, 500);
        (void)ModeCatalogue::labelForFrame(s.family, s.mode, id, extended, s.radarId, 1000);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in {data, size};
    State s;
    uint8_t kind = 0;
    while (in.take(kind)) {
        switch (kind % 4) {
        case 0: {
            uint8_t length = 0;
            if (!in.take(length))
                return 0;
            // A length past the input's end is cut short: 200 with 50 bytes left gives a 50-byte
            // chunk.
            const size_t n = qMin<size_t>(length, in.size - in.at);
            serialChunk(s, QByteArray(reinterpret_cast<const char *>(in.data + in.at), int(n)));
            in.at += n;
            break;
        }
        case 1: {
            uint8_t raw[14] = {};
            for (uint8_t &b : raw) {
                if (!in.take(b))
                    return 0;
            }
            // The identifier is read little-endian from the first four bytes.
            const quint32 id = quint32(raw[0]) | quint32(raw[1]) << 8 | quint32(raw[2]) << 16
                | quint32(raw[3]) << 24;
            // Small identifiers often hit the interesting ones.
            const quint32 chosen = (raw[4] & 0x80) ? id : (0x3F0 + (id % 0x20)) | (id & 0x400);
            // With flags bit 7 clear the identifier is pulled into 0x3F0 to 0x40F, keeping bit
            // 0x400: 0x12345405 gives 0x3F5 | 0x400 = 0x7F5. Flags bit 0 marks it extended.
            canFrame(s, chosen, raw[4] & 1, raw[5], raw + 6);
            break;
        }
        case 2: {
            uint8_t b = 0;
            if (!in.take(b))
                return 0;
            s.phase = b % 4;
            // Byte 0x13 gives phase 3 with testing set.
            s.testing = (b & 0x10) != 0;
            break;
        }
        case 3: {
            uint8_t b = 0;
            if (!in.take(b))
                return 0;
            s.radarId = b;
            break;
        }
        }
    }
    return 0;
}
