/*
 * Supplies the radar identity for decoding recordings that do not carry one. identifies and
 * modelFor both ask the tool's Identification code; modelFor builds candidate model texts and
 * tries them until one maps to the requested family and mode. defaultRadarId takes the radar ID
 * from the mode's CAN row when that row names one, and otherwise from whether the family's table
 * is an altimeter table. The two attributeRecord overloads assemble records in the AttributeRecord
 * layout, and each sets byte 0 to the final record length.
 */
#include "clidecode.h"

#include "attributerecord.h"
#include "identification.h"
#include "modecatalogue.h"

#include <QStringList>

namespace CliDecode {
namespace {

constexpr int kModelDigitsMax = 10; // UAV_T01 .. UAV_T10, UAV_V01 .. UAV_V10
// The characters identification texts use at their code and tail positions;
// the model's own eighth character (UAV_V05S, UAV_V080) is the code's first.
constexpr char kCodeFirst[] = "012AS";
constexpr char kCodeSecond[] = "0123456789AB";
constexpr const char *kTails[]
    = {"000", "100", "200", "300", "400", "500", "600", "700", "800", "900", "110"};
constexpr quint8 kAltimeterRadarId = 3;
constexpr quint8 kObstacleRadarId = 1;

// Every lookup here passes no mode and 1 as the last argument, so the result depends only on the
// model text.
Identification::Result identify(const QString &model)
{
    return Identification::identify(model, Identification::kModeNone, 1);
}

} // namespace

bool identifies(const QString &model)
{
    return Identification::familyOf(model) != Identification::kFamilyNone;
}

// Tries T before V, numbers 01 to 10, then each code character pair and each tail, building texts
// such as "UAV_T" + "03" + "0" + "3" + "T" + "100" = "UAV_T0303T100". The first text identified as
// the requested family and mode is returned; up to 2 × 10 × 5 × 12 × 11 = 13200 texts are tried
// before giving up with an empty string.
QString modelFor(int family, int mode)
{
    for (const char kind : {'T', 'V'}) {
        for (int n = 1; n <= kModelDigitsMax; ++n) {
            const QString prefix
                = QStringLiteral("UAV_%1%2").arg(QLatin1Char(kind)).arg(n, 2, 10, QLatin1Char('0'));
            for (const char *first = kCodeFirst; *first; ++first) {
                for (const char *second = kCodeSecond; *second; ++second) {
                    for (const char *tail : kTails) {
                        const QString text = prefix + QLatin1Char(*first) + QLatin1Char(*second)
                            + QLatin1Char('T') + QLatin1String(tail);
                        const Identification::Result result = identify(text);
                        if (result.deviceType == family && result.protocolMode == mode)
                            return text;
                    }
                }
            }
        }
    }
    return QString();
}

// A mode row's radar ID is used when it is 0 or more. A negative value, or a mode with no row in
// the family's table, falls back to 3 for either altimeter table and 1 otherwise.
quint8 defaultRadarId(const QString &model)
{
    const Identification::Result result = identify(model);
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(result.deviceType);
    if (const ModeCatalogue::CanMode *row
        = ModeCatalogue::findCanMode(table, result.protocolMode)) {
        if (row->radarId >= 0)
            return quint8(row->radarId);
    }
    const bool altimeter = table == ModeCatalogue::Table::AltimeterCan
        || table == ModeCatalogue::Table::AltimeterSerial;
    return altimeter ? kAltimeterRadarId : kObstacleRadarId;
}

// The record stops at kSerialOffset, so it carries no serial number, and the hardware bytes stay
// zero. A model longer than kVersionSize is cut to that size.
QByteArray attributeRecord(const QString &model, quint8 radarId)
{
    QByteArray record(AttributeRecord::kSerialOffset, '\0');
    const QByteArray text = model.toLatin1().left(AttributeRecord::kVersionSize);
    record.replace(AttributeRecord::kVersionOffset, text.size(), text);
    record[AttributeRecord::kRadarIdOffset] = char(radarId);
    record[0] = char(quint8(record.size()));
    return record;
}

QByteArray attributeRecord(const QString &versionText, const QString &hardwareText, int radarId,
                           const QString &serialNumber, bool overCan)
{
    QByteArray record(AttributeRecord::kRadarIdOffset, '\0');
    const QByteArray text = versionText.toUtf8().left(AttributeRecord::kVersionSize);
    record.replace(AttributeRecord::kVersionOffset, text.size(), text);
    const QStringList numbers = hardwareText.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        record[AttributeRecord::kNumbersOffset + i] = char(qint8(numbers.at(i).toInt()));
    // With a negative radar ID, the record ends before the radar ID byte and has no serial number.
    if (radarId >= 0) {
        record.append(char(quint8(radarId)));
        QByteArray serial = serialNumber.toUtf8();
        // AttributeRecord::serialNumberText shows these bytes as hex over CAN.
        const QByteArray bytes = QByteArray::fromHex(serial);
        // The text is converted back only when it round-trips as hex digits in either case (toHex
        // gives lowercase), decodes to more than two bytes, and those bytes start with 'i' and
        // have a space third. Otherwise the text goes in as UTF-8.
        if (overCan && bytes.toHex() == serial.toLower() && bytes.size() > 2 && bytes.at(0) == 'i'
            && bytes.at(2) == ' ')
            serial = bytes;
        // Cuts the serial number so the whole record stays within 255 bytes, because byte 0 holds
        // the length in a single byte.
        record.append(serial.left(0xFF - record.size()));
    }
    record[0] = char(quint8(record.size()));
    return record;
}

} // namespace CliDecode
