#pragma once

#include "serialframe.h"

#include <QByteArray>

// Short radar answers written by the tests.
namespace Fixture {

// length | 30-byte version text | 4 version numbers | unused | radar ID | SN
inline QByteArray attributeRecord(const QByteArray &version, quint8 radarId,
                                  const QByteArray &serial,
                                  const QByteArray &numbers = QByteArray::fromHex("01020007"))
{
    QByteArray record(1, '\0');
    record += version.left(30).leftJustified(30, '\0');
    record += numbers.leftJustified(4, '\0');
    record += char(0);
    record += char(radarId);
    record += serial;
    record[0] = char(record.size());
    return record;
}

// A frame as the radar sends it (direction 0x01).
inline QByteArray radarFrame(quint16 code, const QByteArray &payload, quint8 status = 0)
{
    QByteArray frame = buildCommandPacket(code, payload, quint16(payload.size()));
    frame[2] = char(0x01);
    frame[3] = char(status);
    frame[8 + payload.size()] = char(SerialFrame::checksum(frame.mid(2, payload.size() + 6)));
    return frame;
}

inline QByteArray attributeRequest()
{
    return buildCommandPacket(0x0882, QByteArray("KELO"), 4);
}

} // namespace Fixture
