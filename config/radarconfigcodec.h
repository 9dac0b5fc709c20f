#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

// Request bytes and reply reading for the radar configuration window. The
// window only picks widgets' values and shows what this returns; the link
// framing (CAN identifier, serial command packet) is added by the relay.
namespace RadarConfigCodec {

constexpr int kCanLink = 0;
constexpr int kSerialLink = 1;

// First byte of every CAN request; on serial the command code says it instead.
enum Command : quint8 {
    kHwVersionGet = 0x01,
    kSwVersionGet = 0x02,
    kRadarIdGet = 0x80,
    kRadarIdSet = 0x81,
    kCanIdSet = 0x82,
    kCanBaudSet = 0x83,
    kCanTypeSet = 0x84,
    kSerialNumberGet = 0x85,
    kSensitivityGet = 0x87,
    kSensitivitySet = 0x88,
};

constexpr int kSensitivityMin = 0;
constexpr int kSensitivityMax = 100;
constexpr int kCanIdMaxDigits = 8;
// The largest identifier CAN can carry (29 bits, extended frames).
constexpr quint32 kCanIdMax = 0x1FFFFFFF;

// Codes the radar takes for the CAN settings; kUnknownCode for anything else.
constexpr quint8 kBaud1000K = 1;
constexpr quint8 kBaud500K = 2;
constexpr quint8 kFrameStandard = 1;
constexpr quint8 kFrameExtended = 2;
constexpr quint8 kUnknownCode = 0x88;

// Log time formats: the range message uses dots, results use colons.
const char kRangeTimeFormat[] = "HH.mm.ss";
const char kResultTimeFormat[] = "HH:mm:ss";

// How a request goes out on a serial link: the command code of its packet,
// and whether the request's bytes ride along as the payload. kCanOnly: the
// request has no serial form.
constexpr int kCanOnly = -1;
struct SerialForm
{
    int code = kCanOnly;
    bool payload = false;
};
SerialForm serialForm(Command command);

// The five queries: one command byte on CAN, nothing on serial (the command
// code of the serial packet is the whole request).
QByteArray queryRequest(Command command, int commType);

// Radar ID from the offered list. Position list: `matchedPosition` is the
// index of the current text among the four positions (front, back, left,
// right), -1 if it is none of them. Numbered list: `currentIndex` 0..7.
quint8 radarIdFromList(int idListKind, int matchedPosition, int currentIndex);
QByteArray radarIdRequest(quint8 radarId);

// Sensitivity text: a whole decimal number from 0 to 100. Anything else
// (out of range, a fraction, letters, empty) is refused.
bool parseSensitivity(const QString &text, quint8 *value);
QByteArray sensitivityRequest(quint8 value, int commType);

enum class CanIdError { None, Empty, OutOfRange, NotHex };
// The field's text, blanks around it ignored: hexadecimal digits, after a
// "0x" or "0X" when there is one (a text without it is taken whole). More
// than eight digits, or a value above kCanIdMax, is out of range. On success
// `request` holds 82 and the ID as four bytes, most significant first; on
// failure it is left as it was, since nothing may be sent.
CanIdError canIdRequest(const QString &text, QByteArray *request);

quint8 canBaudCode(const QString &text);
// CAN: 83 and the baud code of the list text. Serial: the baud rate from the
// list text as an unsigned 32-bit little-endian number.
QByteArray baudRequest(const QString &text, int commType);

QByteArray canTypeRequest(quint8 typeCode);

// A query reply split into the radar's status and the payload. Over serial
// the relay may pass the reply frame from its direction byte on (01, status,
// command code, length, payload), as it does for the settings' results, so
// that a refused query is not read as a value; the payload passed alone, and
// every CAN reply (which has no status), reads as status 0.
struct QueryReply
{
    int status = 0;
    QByteArray payload;
};
QueryReply queryReply(const QByteArray &reply, Command command, int commType);

// Replies to queries. A null string means "form not accepted, keep the label".
QString hwVersionText(const QByteArray &reply);
QString swVersionText(const QByteArray &reply, int commType); // never null
QString radarIdText(const QByteArray &reply);
QString serialNumberText(const QByteArray &reply, int commType); // never null
QString sensitivityText(const QByteArray &reply);

// Result of a change request.
struct ChangeResult
{
    enum Kind { Success, FailedWithCode, Failed } kind = Failed;
    int code = 0;
};
// `serialForm`: the reply is the 6-byte header form of a serial reply frame
// (direction 01, status, code, length); otherwise a single result byte.
ChangeResult changeResult(const QByteArray &reply, bool serialForm);

// "[" time "]->" text, with the time in `format`.
QString logLine(const QTime &time, const char *format, const QString &text);

} // namespace RadarConfigCodec
