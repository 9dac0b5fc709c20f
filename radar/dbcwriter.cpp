/*
 * Turns one CAN mode of a radar family into the text of a DBC file, or into a refusal saying why
 * it cannot. write looks up the mode's row and layout and refuses in turn: serial families,
 * unknown modes, a radar ID the mode is not read from, modes with no layout or an undescribable
 * one, and layouts whose messages share an identifier. Walking the messages and fields once, it
 * fills three sections: BO_ and SG_ definitions, CM_ comments that put the decoders' rules into
 * words, and VAL_ entries for no-target values. These are joined under a fixed header and encoded
 * as Latin-1.
 */
#include "dbcwriter.h"

#include "canlayouts.h"
#include "modecatalogue.h"

#include <QSet>
#include <QStringList>

namespace DbcWriter {
namespace {

using CanLayouts::Check;
using CanLayouts::Expect;
using CanLayouts::Field;
using CanLayouts::Message;
using CanLayouts::Role;
using ModeCatalogue::CanMode;

// Setting bit 31 on the identifier marks it as extended in the BO_ line.
constexpr quint32 kExtendedFlag = 0x80000000u; // a DBC marks extended identifiers so
constexpr quint32 kMaxStandardId = 0x7FF;
constexpr char kNode[] = "Radar";

QString number(double value)
{
    // Twelve significant digits, so 1.0 / 100 prints as 0.01 rather than as a long binary
    // fraction.
    return QString::number(value, 'g', 12);
}

bool plainAscii(const QString &text)
{
    // Accepts only printable ASCII without a double quote, so the text fits inside a quoted
    // comment and survives the Latin-1 encoding.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

QString hex(quint32 id)
{
    return QStringLiteral("0x") + QString::number(id, 16).toUpper();
}

quint32 identifierOf(const Message &message, const CanMode &row, quint8 radarId)
{
    switch (message.idSource) {
    case CanLayouts::IdSource::Mode:
        return ModeCatalogue::outputIdentifier(row, radarId);
    case CanLayouts::IdSource::Fixed:
        return message.id;
    case CanLayouts::IdSource::RadarIdOffset:
        // Radar ID 3 with id 0x70A gives 3 * 16 + 0x70A = 0x73A.
        return quint32(radarId) * 16u + message.id;
    }
    return 0;
}

bool extendedFor(const CanMode &row, quint32 id)
{
    switch (row.frame) {
    case ModeCatalogue::FrameRule::Extended:
        return true;
    case ModeCatalogue::FrameRule::Standard:
        return false;
    case ModeCatalogue::FrameRule::Any:
        break;
    }
    // With no frame rule, anything above 0x7FF cannot be a standard identifier; 0x800, for
    // example, is written as extended.
    return id > kMaxStandardId;
}

QString signalLine(const Field &field)
{
    // The raw range of the field's width: signed 10 bits gives -512 to 511, unsigned 16 bits gives
    // 0 to 65535.
    const qint64 rawMin = field.isSigned ? -(qint64(1) << (field.length - 1)) : 0;
    const qint64 rawMax = field.isSigned ? (qint64(1) << (field.length - 1)) - 1
                                         : qint64(CanLayouts::allOnes(field));
    // DBC signal syntax: start|length@order sign (factor,offset) [min|max] unit receiver, with @1
    // for little-endian and @0 for big-endian. O1's angle gives factor 0.01, offset -327.68 and
    // range -327.68 to 327.67.
    return QStringLiteral(" SG_ %1 : %2|%3@%4%5 (%6,%7) [%8|%9] \"%10\" Vector__XXX\n")
        .arg(QLatin1String(field.name))
        .arg(field.startBit)
        .arg(field.length)
        .arg(field.order == CanLayouts::ByteOrder::LittleEndian ? 1 : 0)
        .arg(field.isSigned ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(number(1.0 / field.divisor), number(double(field.rawOffset) / field.divisor),
             number(CanLayouts::physical(field, rawMin)),
             number(CanLayouts::physical(field, rawMax)), QLatin1String(field.unit));
}

QString crcText(const Message &message)
{
    return QStringLiteral("CRC-16 (polynomial %1, most significant bit first, initial value %2) "
                          "of bytes %3 to %4 followed by %5 zero bytes, stored low byte first")
        .arg(hex(CanLayouts::kCrcPolynomial), hex(CanLayouts::kCrcInitial))
        .arg(message.checkFirst)
        .arg(message.checkLast)
        .arg(CanLayouts::kCrcZeroPadding);
}

QString sumText(const Message &message)
{
    return QStringLiteral("the low 8 bits of the sum of bytes %1 to %2")
        .arg(message.checkFirst)
        .arg(message.checkLast);
}

// What the decoders require or make of a field, or empty.
QString fieldComment(const Field &field, const Message &message, const CanMode &row)
{
    // A field with an Expect value other than Any gets only that text, never the text for its
    // role.
    switch (field.expect) {
    case Expect::Any:
        break;
    case Expect::Zero:
        return QStringLiteral("Always 0; orvane drops a frame where it is not.");
    case Expect::One:
        return QStringLiteral("Always 1; orvane drops a frame where it is not.");
    case Expect::NonZero:
        return QStringLiteral("0: no target; orvane drops such a frame.");
    case Expect::SideByte:
        return QStringLiteral("Which radar sent the frame (1 front, 2 rear): %1 in this mode; "
                              "orvane drops a frame of the other side.")
            .arg(row.sideByte);
    }
    switch (field.role) {
    case Role::Checksum:
        return QStringLiteral("Checksum: %1; orvane drops a frame whose checksum differs.")
            .arg(sumText(message));
    case Role::Crc:
        return QStringLiteral("%1; orvane drops a frame whose CRC differs.").arg(crcText(message));
    case Role::Unused:
        return QStringLiteral("Carried by the radar, not shown by orvane.");
    case Role::Speed:
    case Role::Speed2:
        return QStringLiteral("orvane shows the target as moving when a speed is not 0.");
    case Role::Count:
        return QStringLiteral("Targets of this frame; their frames follow this one.");
    default:
        return QString();
    }
}

QString messageComment(const Message &message, const CanMode &row, int layoutMessages)
{
    QStringList parts;
    switch (message.check) {
    case Check::None:
        break;
    case Check::ByteSum:
        // Every ByteSum message must carry a Checksum field, because the pointer returned here is
        // used without a null check.
        parts << QStringLiteral("Checksum-protected: byte %1 is %2.")
                     .arg(message.field(Role::Checksum)->startBit / 8)
                     .arg(sumText(message));
        break;
    case Check::Crc16:
        parts << QStringLiteral("CRC-protected: signal Crc is the %1.").arg(crcText(message));
        break;
    }
    if (message.lengthChecked)
        parts
            << QStringLiteral("orvane reads only frames of exactly %1 bytes.").arg(message.length);
    if (message.allOnesNoTarget)
        parts << QStringLiteral("A distance field of 0xFFFF means no target: orvane then shows "
                                "every distance as 0.");
    // Under these rules the decoder accepts more identifiers than the one written, so the comment
    // names which ones.
    if (message.idSource == CanLayouts::IdSource::Mode
        && (row.idRule == ModeCatalogue::IdRule::Any
            || row.idRule == ModeCatalogue::IdRule::AllBitsSet))
        parts << QStringLiteral("The identifier is the radar's CAN identifier setting as it "
                                "ships; orvane reads this layout on %1.")
                     .arg(row.idRule == ModeCatalogue::IdRule::Any
                              ? QStringLiteral("any identifier")
                              : QStringLiteral("any identifier with the bits of %1 set")
                                    .arg(hex(row.id)));
    // Fixed identifiers spread over several messages, as in the five inclined-altimeter zones.
    if (message.idSource == CanLayouts::IdSource::Fixed && layoutMessages > 1)
        parts << QStringLiteral("One of %1 frames; orvane shows the distances together when "
                                "the last one arrives.")
                     .arg(layoutMessages);
    return parts.join(QLatin1Char(' '));
}

QString quoted(const QString &text)
{
    // A double quote inside would end the DBC string early, so each one becomes a single quote.
    return QStringLiteral("\"%1\"").arg(QString(text).replace(QLatin1Char('"'), QLatin1Char('\'')));
}

} // namespace

Result write(int family, int mode, quint8 radarId)
{
    Result result;
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(family);
    // Serial families have no CAN frames to describe.
    if (table == ModeCatalogue::Table::AltimeterSerial
        || table == ModeCatalogue::Table::ObstacleSerial) {
        result.refusal = QStringLiteral("family %1 radars send their output over a serial link; "
                                        "a DBC describes CAN frames only")
                             .arg(family);
        return result;
    }
    const CanMode *row = ModeCatalogue::findCanMode(table, mode);
    if (!row) {
        result.refusal = QStringLiteral("family %1 has no CAN mode %2").arg(family).arg(mode);
        return result;
    }
    // A negative radarId in the row means the mode is read from any radar ID.
    if (row->radarId >= 0 && radarId != row->radarId) {
        result.refusal = QStringLiteral("mode %1 is read from radar ID %2 only, not %3")
                             .arg(mode)
                             .arg(row->radarId)
                             .arg(radarId);
        return result;
    }
    const CanLayouts::LayoutRows *rows = CanLayouts::rowsFor(row->layout);
    if (!rows) {
        result.refusal = QStringLiteral("mode %1 has no CAN output layout").arg(mode);
        return result;
    }
    if (rows->notDescribable) {
        result.refusal = QStringLiteral("mode %1 cannot be described by a DBC: %2")
                             .arg(mode)
                             .arg(QLatin1String(rows->notDescribable));
        return result;
    }
    // Two forms on one identifier are told apart only by their length.
    QSet<quint32> ids;
    QStringList lengths;
    for (int i = 0; i < rows->messageCount; ++i) {
        lengths << QString::number(rows->messages[i].length);
        ids.insert(identifierOf(rows->messages[i], *row, radarId));
    }
    // A set smaller than the message count means two messages share an identifier. O2, for
    // example, puts its 4- and 2-byte forms on one identifier and is refused with "4 or 2 bytes".
    if (ids.size() != rows->messageCount) {
        result.refusal
            = QStringLiteral("mode %1 cannot be described by a DBC: its frames come in %2 forms "
                             "on one identifier, told apart only by their length (%3 bytes)")
                  .arg(mode)
                  .arg(rows->messageCount)
                  .arg(lengths.join(QStringLiteral(" or ")));
        return result;
    }

    QString messages;
    QString comments;
    QString values;
    const QString label = ModeCatalogue::displayLabel(row->label);
    QString about
        = QStringLiteral("CAN output of a family %1 radar in mode %2").arg(family).arg(mode);
    // A label with quotes or non-ASCII characters is left out rather than altered.
    if (!label.isEmpty() && plainAscii(label))
        about += QStringLiteral(" (%1)").arg(label);
    about += QStringLiteral(", radar ID %1").arg(radarId);
    if (row->baudKbps != 0)
        about += QStringLiteral(", %1 kbit/s").arg(row->baudKbps);
    about += QStringLiteral(", as orvane decodes it. Written by orvane-cli dbc.");
    comments += QStringLiteral("CM_ %1;\n").arg(quoted(about));

    for (int i = 0; i < rows->messageCount; ++i) {
        const Message &message = rows->messages[i];
        const quint32 id = identifierOf(message, *row, radarId);
        // Decided per message, because a Fixed or RadarIdOffset identifier can differ from the
        // mode's own.
        const quint32 dbcId = extendedFor(*row, id) ? (id | kExtendedFlag) : id;
        messages += QStringLiteral("BO_ %1 %2: %3 %4\n")
                        .arg(dbcId)
                        .arg(QLatin1String(message.name))
                        .arg(message.length)
                        .arg(QLatin1String(kNode));
        const QString aboutMessage = messageComment(message, *row, rows->messageCount);
        if (!aboutMessage.isEmpty())
            comments += QStringLiteral("CM_ BO_ %1 %2;\n").arg(dbcId).arg(quoted(aboutMessage));
        for (int f = 0; f < message.fieldCount; ++f) {
            const Field &field = message.fields[f];
            messages += signalLine(field);
            ++result.signalCount;
            const QString aboutField = fieldComment(field, message, *row);
            if (!aboutField.isEmpty())
                comments += QStringLiteral("CM_ SG_ %1 %2 %3;\n")
                                .arg(dbcId)
                                .arg(QLatin1String(field.name), quoted(aboutField));
            // Only no-target messages get VAL_ entries, and only on their distance and carried
            // middle-distance fields, each naming raw 0xFFFF.
            if (message.allOnesNoTarget
                && (field.role == Role::Distance || field.role == Role::Unused))
                values += QStringLiteral("VAL_ %1 %2 %3 \"no target\" ;\n")
                              .arg(dbcId)
                              .arg(QLatin1String(field.name))
                              .arg(CanLayouts::kNoTargetRaw);
        }
        messages += QLatin1Char('\n');
        ++result.messages;
    }

    // The header has an empty version, a new-symbol list naming CM_ and VAL_, no bit timing and
    // the one node that sends every message. Messages, then comments, then value tables follow it
    // in the usual DBC order.
    QString text = QStringLiteral("VERSION \"\"\n\n\nNS_ :\n\tCM_\n\tVAL_\n\nBS_:\n\nBU_: %1\n\n\n")
                       .arg(QLatin1String(kNode));
    text += messages;
    text += QLatin1Char('\n');
    text += comments;
    text += values;
    // Latin-1 holds because the only free text, the label, is admitted only when plainAscii
    // accepts it.
    result.text = text.toLatin1();
    return result;
}

} // namespace DbcWriter
