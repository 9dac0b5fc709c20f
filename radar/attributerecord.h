#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The radar's attribute record, the same bytes over both links:
//   0 length | 1..30 version text | 31..34 four version numbers | 35 unused |
//   36 radar ID | 37.. serial number text
// The first 13 bytes of the version text are the identification text.
// Every field is read with bounds checks: a short record (even an empty one)
// gives empty texts, zero version numbers and no radar ID.
struct AttributeRecord
{
    static constexpr int kVersionOffset = 1;
    static constexpr int kVersionSize = 30;
    static constexpr int kIdentificationSize = 13;
    static constexpr int kNumbersOffset = 31;
    static constexpr int kRadarIdOffset = 36;
    static constexpr int kSerialOffset = 37;

    QString versionText;
    QString identification;
    qint8 versionNumbers[4] = {0, 0, 0, 0};
    bool hasRadarId = false;
    quint8 radarId = 0;
    QByteArray serialBytes; // offset 37 to the end of the record

    static AttributeRecord parse(const QByteArray &record);

    // "a.b.c.d", each number signed.
    QString hardwareVersionText() const;
    // Over CAN a serial number starting "i?" + space is shown as hex digits.
    QString serialNumberText(bool overCan) const;
};
