/*
 * Pure functions that build request bytes from UI input and decode the radar's replies into text.
 * On a CAN link a request is the command byte followed by its payload. On a serial link a request
 * carries only the payload, and its code comes from `serialForm`. A serial reply carries a 6-byte
 * header that `queryReply` and `changeResult` check before reading status and payload.
 */
#include "radarconfigcodec.h"

#include <QStringList>
#include <QtEndian>

namespace RadarConfigCodec {

namespace {

// Radar IDs of the position list, in list order: front, back, left, right.
constexpr quint8 kPositionIds[] = {1, 2, 4, 5};

// How each request goes out on a serial link; on CAN the command byte says it.
struct SerialCode
{
    Command command;
    SerialForm form;
};
// `kCanOnly` marks a request with no serial form. `serialForm` also returns that for any command
// not listed here.
constexpr SerialCode kSerialCodes[] = {
    {kHwVersionGet, {0x0001, false}},
    {kSwVersionGet, {0x0002, false}},
    {kRadarIdGet, {0x0880, false}},
    {kSerialNumberGet, {0x0885, false}},
    {kSensitivityGet, {0x0887, false}},
    {kSensitivitySet, {0x0888, true}},
    // On serial the baud-rate request sets the serial link's own rate.
    {kCanBaudSet, {0x0007, true}},
    {kRadarIdSet, {kCanOnly, false}},
    {kCanIdSet, {kCanOnly, false}},
    {kCanTypeSet, {kCanOnly, false}},
};

// Direction, status, command code and payload length ahead of the payload.
constexpr int kReplyHeaderBytes = 6;
// A serial reply must start with this byte, otherwise it is not parsed as a header.
constexpr quint8 kReplyDirection = 0x01;

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

QByteArray commandWith(Command command, const QByteArray &tail)
{
    QByteArray out(1, char(command));
    out += tail;
    return out;
}

// Never null: an empty reply still gives a text to show.
QString textUpToZero(const QByteArray &bytes)
{
    // Stops at the first zero byte. For example, "V1.2\0\0" shows as "V1.2".
    const int zero = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    return text.isNull() ? QStringLiteral("") : text;
}

QString singleByteText(const QByteArray &reply)
{
    // Null for any size other than 1, which the callers treat as "keep the old text". One byte
    // 0x32 gives "50".
    if (reply.size() != 1)
        return QString();
    return QString::number(quint8(reply.at(0)));
}

} // namespace

QByteArray queryRequest(Command command, int commType)
{
    // A serial query carries no bytes of its own.
    if (commType == kSerialLink)
        return QByteArray();
    return QByteArray(1, char(command));
}

quint8 radarIdFromList(int idListKind, int matchedPosition, int currentIndex)
{
    if (idListKind == 1) {
        // `sizeof` equals the element count only because the elements are quint8.
        if (matchedPosition < 0 || matchedPosition >= int(sizeof kPositionIds))
            return 0;
        return kPositionIds[matchedPosition];
    }
    if (idListKind == 2)
        return quint8(currentIndex + 1);
    return 0;
}

QByteArray radarIdRequest(quint8 radarId)
{
    return commandWith(kRadarIdSet, QByteArray(1, char(radarId)));
}

bool parseSensitivity(const QString &text, quint8 *value)
{
    bool ok = false;
    // Base 10 only, so "0x10" fails, as does any value outside
    // `kSensitivityMin`..`kSensitivityMax`.
    const int number = text.toInt(&ok, 10);
    if (!ok || number < kSensitivityMin || number > kSensitivityMax)
        return false;
    *value = quint8(number);
    return true;
}

QByteArray sensitivityRequest(quint8 value, int commType)
{
    const QByteArray byte(1, char(value));
    // On serial the value byte is the whole request.
    return commType == kSerialLink ? byte : commandWith(kSensitivitySet, byte);
}

CanIdError canIdRequest(const QString &text, QByteArray *request)
{
    QString digits = text.trimmed();
    // Only a real "0x" is a prefix: dropping any two characters would turn a
    // bare "123" into 0x3.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return CanIdError::Empty;
    // The digit count is checked before the hex check, so overlong input reports `OutOfRange` even
    // if it has non-hex characters.
    if (digits.size() > kCanIdMaxDigits)
        return CanIdError::OutOfRange;
    for (const QChar c : digits) {
        if (!isHexDigit(c))
            return CanIdError::NotHex;
    }
    // "0x1A" becomes "1A", which is 26, so the request is the command byte then 00 00 00 1A.
    const quint32 id = digits.toUInt(nullptr, 16);
    if (id > kCanIdMax)
        return CanIdError::OutOfRange;
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(id, bytes.data());
    *request = commandWith(kCanIdSet, bytes);
    return CanIdError::None;
}

quint8 canBaudCode(const QString &text)
{
    if (text == QLatin1String("1000K"))
        return kBaud1000K;
    if (text == QLatin1String("500K"))
        return kBaud500K;
    return kUnknownCode;
}

QByteArray baudRequest(const QString &text, int commType)
{
    if (commType != kSerialLink)
        return commandWith(kCanBaudSet, QByteArray(1, char(canBaudCode(text))));
    // "921600" (0xE1000) gives bytes 00 10 0E 00. Text that is not a number gives 0.
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(text.toUInt(), out.data());
    return out;
}

QByteArray canTypeRequest(quint8 typeCode)
{
    return commandWith(kCanTypeSet, QByteArray(1, char(typeCode)));
}

SerialForm serialForm(Command command)
{
    for (const SerialCode &row : kSerialCodes) {
        if (row.command == command)
            return row.form;
    }
    return {kCanOnly, false};
}

QueryReply queryReply(const QByteArray &reply, Command command, int commType)
{
    QueryReply out;
    out.payload = reply;
    // For example, 01 00 87 08 01 00 32 has status 0, code 0x0887 and length 1 matching the 7 - 6
    // bytes present, so the payload is 0x32.
    if (commType != kSerialLink || reply.size() < kReplyHeaderBytes
        || quint8(reply.at(0)) != kReplyDirection)
        return out;
    const quint16 code = qFromLittleEndian<quint16>(reply.constData() + 2);
    const quint16 length = qFromLittleEndian<quint16>(reply.constData() + 4);
    // The code must be the one this command uses on serial. `kCanOnly` commands therefore never
    // parse here.
    const bool known = serialForm(command).code == int(code);
    if (!known || length != reply.size() - kReplyHeaderBytes)
        return out;
    out.status = quint8(reply.at(1));
    out.payload = reply.mid(kReplyHeaderBytes);
    return out;
}

QString hwVersionText(const QByteArray &reply)
{
    if (reply.size() != 4)
        return QString();
    QStringList parts;
    for (const char byte : reply)
        parts << QString::number(quint8(byte));
    return parts.join(QLatin1Char('.'));
}

QString swVersionText(const QByteArray &reply, int commType)
{
    if (commType == kSerialLink)
        return textUpToZero(reply);
    // An empty but non-null text, so the label is cleared. Bytes 01 02 00 0A give "0102000a".
    if (reply.size() != 4)
        return QLatin1String("");
    return QString::fromLatin1(reply.toHex());
}

QString radarIdText(const QByteArray &reply)
{
    return singleByteText(reply);
}

QString serialNumberText(const QByteArray &reply, int commType)
{
    if (commType == kSerialLink)
        return textUpToZero(reply);
    // A binary serial number (marker bytes 0x69 and 0x20) is shown in hex;
    // byte 0 is the record length, so the number is bytes 1 .. length-1.
    if (reply.size() >= 4 && quint8(reply.at(1)) == 0x69 && quint8(reply.at(3)) == 0x20) {
        // Reply 05 69 AA 20 BB CC gives end 5, and bytes 1 to 4 show as "69aa20bb". A length byte
        // larger than the reply is cut to the reply size.
        const int end = qMin(int(quint8(reply.at(0))), reply.size());
        if (end <= 1)
            return QLatin1String("");
        return QString::fromLatin1(reply.mid(1, end - 1).toHex());
    }
    return textUpToZero(reply.mid(1));
}

QString sensitivityText(const QByteArray &reply)
{
    return singleByteText(reply);
}

ChangeResult changeResult(const QByteArray &reply, bool serialForm)
{
    ChangeResult result;
    int code = -1;
    // A reply of the wrong size or direction leaves code at -1 and returns `ChangeResult`'s
    // default.
    if (serialForm) {
        if (reply.size() == 6 && quint8(reply.at(0)) == 0x01)
            code = quint8(reply.at(1));
    } else if (reply.size() == 1) {
        code = quint8(reply.at(0));
    }
    if (code < 0)
        return result;
    result.kind = code == 0 ? ChangeResult::Success : ChangeResult::FailedWithCode;
    result.code = code;
    return result;
}

QString logLine(const QTime &time, const char *format, const QString &text)
{
    // For example, "[" followed by the time in `format`, then "]->", then the text.
    return QLatin1Char('[') + time.toString(QLatin1String(format)) + QLatin1String("]->") + text;
}

} // namespace RadarConfigCodec
