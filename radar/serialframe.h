#pragma once

#include <QByteArray>
#include <cstdint>

// The framed serial format shared by requests and replies:
//   55 55 | dir | 00 | code (LE16) | length L (LE16) | payload (L) | checksum | AA AA
// The checksum covers offsets 2 .. 7+L.
namespace SerialFrame {

constexpr int kHeaderSize = 8; // 55 55 dir 00 code code len len
constexpr int kOverhead = 11; // header + checksum + tail
constexpr int kMaxPayload = 250; // keeps the checksummed part within 256 bytes
constexpr quint8 kDirHostToRadar = 0x00;
constexpr quint8 kDirRadarReply = 0x01;

// 8-bit table hash: h = T[h ^ b] for every byte, starting from 0.
quint8 checksum(const char *data, int size);
inline quint8 checksum(const QByteArray &bytes)
{
    return checksum(bytes.constData(), bytes.size());
}

} // namespace SerialFrame

// Builds a host-to-radar command packet. The payload is appended only when
// `length` is non-zero; `length` is what the length field says.
QByteArray buildCommandPacket(quint16 code, const QByteArray &payload, quint16 length);
