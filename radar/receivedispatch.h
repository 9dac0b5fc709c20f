#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The switchboard behind the main window's two receive slots, as pure pieces:
// where an item goes by link phase and shipment-test flag, the serial frame
// searches, and the CAN reassemblies. The buffer they work on is the window's
// one receive buffer, passed in by reference.
namespace ReceiveDispatch {

constexpr quint32 kAttributeId = 0x400; // attribute record and test-mode acknowledgement
constexpr quint32 kAntennaTestId = 0x7FF;
constexpr quint16 kAttributeCode = 0x0882;
constexpr int kMaxCanData = 8;
// A serial frame announcing more payload than this is not waited for.
constexpr int kMaxPendingPayload = 255;
// The attribute search never holds more than this (a safety net against a
// stream of rejected frames, each of which only drops four bytes).
constexpr int kMaxHeldBytes = 8192;
// A CAN reply record longer than this is discarded at the next reply frame.
constexpr int kMaxCanReply = 63;

quint32 replyIdentifier(quint8 radarId); // (radar ID + 0x40) x 16

// --- Routing by phase ---------------------------------------------------

enum class SerialRoute { AttributeSearch, TestModeAck, ShipmentData, ReplyThenTargets, Ignore };
enum class CanRoute {
    AttributeReassembly,
    TestModeAck,
    AntennaTest,
    ReplyReassembly,
    TargetDispatch,
    Ignore
};

SerialRoute routeSerialChunk(int linkPhase, bool shipmentTesting);
CanRoute routeCanFrame(quint32 identifier, int linkPhase, bool shipmentTesting, quint8 radarId);

// --- Configuration replies ----------------------------------------------

enum class Reply {
    HwVerGet,
    SwVerGet,
    IDGet,
    SNGet,
    SensitivityGet,
    IDSet,
    SensitivitySet,
    CanIdSet,
    CanBaudSet,
    CanTypeSet,
    Swallowed, // recognised, nothing is emitted
};

// What a serial reply's signal carries.
enum class SerialCarries { Nothing, Payload, FrameBody };

struct ReplyRoute
{
    Reply reply;
    int serialCode; // -1: no serial reply
    SerialCarries carries;
    int canCommand; // first data byte of the CAN reply
    bool canMultiFrame; // record reassembled over several frames
};

// The routing table of configuration replies, one row per signal.
const ReplyRoute *replyRoutes(int *count);
const ReplyRoute *findSerialReply(quint16 code);
const ReplyRoute *findCanReply(quint8 command);

struct ReplyItem
{
    Reply reply;
    QByteArray data;
};

// --- Serial -------------------------------------------------------------

// Attribute search of the attribute phase. Appends `chunk` to `buffer` and
// looks for the attribute reply (command 0x0882). On success `buffer` holds
// the payload (the record), which is also returned, and `found` is set.
// An incomplete frame that starts with the header is kept for the next chunk.
struct AttributeSearchResult
{
    bool found = false;
    QByteArray record;
};
AttributeSearchResult searchAttributeFrame(QByteArray &buffer, const QByteArray &chunk);

// Reply parse of the running phase: every checksum-correct reply frame
// (direction byte 0x01) of the chunk, in order. A reply frame cut off at the
// end of a chunk is kept in `buffer` and completed by the next chunk.
QVector<ReplyItem> parseSerialReplies(QByteArray &buffer, const QByteArray &chunk);

// --- CAN ----------------------------------------------------------------

// Collects 0x400 fragments until the first byte equals the length.
class CanAttributeAssembler
{
public:
    // True when `buffer` now holds a complete record.
    bool addFrame(QByteArray &buffer, const quint8 *data, int length);
    quint8 frameCount() const { return attrFrameCount; }

private:
    // Frames taken since the last complete record; wraps, and the frame that
    // wraps it to 1 starts a new record.
    quint8 attrFrameCount = 0;
};

// Reassembly of configuration replies on the reply identifier.
// Returns true and fills `item` when a signal is due.
bool addCanReplyFrame(QByteArray &buffer, const quint8 *data, int length, ReplyItem &item);

} // namespace ReceiveDispatch
