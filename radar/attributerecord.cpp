/*
 * Splits the radar's attribute record into fields at fixed offsets, bounds-checking every read so
 * a short record yields empty or zero values, and renders the hardware version and serial number
 * as text.
 */
#include "attributerecord.h"

#include <QStringList>

namespace {

// Text up to the first NUL within [offset, offset + maxSize) and the record.
QString textField(const QByteArray &record, int offset, int maxSize)
{
    if (offset >= record.size())
        return QString();
    // Clamped so a field cut short by the record's end reads what is there. A 20-byte record, for
    // example, gives 19 bytes of version text.
    const int available = qMin(maxSize, record.size() - offset);
    QByteArray field = record.mid(offset, available);
    const int nul = field.indexOf('\0');
    if (nul >= 0)
        field.truncate(nul);
    return QString::fromUtf8(field);
}

} // namespace

AttributeRecord AttributeRecord::parse(const QByteArray &record)
{
    AttributeRecord parsed;
    parsed.versionText = textField(record, kVersionOffset, kVersionSize);
    parsed.identification = textField(record, kVersionOffset, kIdentificationSize);
    for (int i = 0; i < 4; ++i) {
        const int at = kNumbersOffset + i;
        // Bytes are read as signed, so 0xFF shows as -1 in the version text.
        parsed.versionNumbers[i] = at < record.size() ? qint8(record.at(at)) : qint8(0);
    }
    if (kRadarIdOffset < record.size()) {
        parsed.hasRadarId = true;
        parsed.radarId = quint8(record.at(kRadarIdOffset));
    }
    if (kSerialOffset < record.size())
        parsed.serialBytes = record.mid(kSerialOffset);
    return parsed;
}

QString AttributeRecord::hardwareVersionText() const
{
    QStringList parts;
    for (qint8 number : versionNumbers)
        parts << QString::number(int(number));
    return parts.join(QLatin1Char('.'));
}

QString AttributeRecord::serialNumberText(bool overCan) const
{
    // Offsets 37 and 39 of the record.
    if (overCan && serialBytes.size() > 2 && serialBytes.at(0) == 'i' && serialBytes.at(2) == ' ')
        return QString::fromLatin1(serialBytes.toHex());
    QByteArray text = serialBytes;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromUtf8(text);
}
