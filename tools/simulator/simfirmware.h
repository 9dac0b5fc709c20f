#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The radar's firmware receiver. Over CAN the image arrives as a stream of
// data bytes with a running byte sum; over serial as numbered packets of
// kPacketSize bytes that are put in order at the end. Either way the image is
// written to a file when the host ends the transfer.
class SimFirmwareReceiver
{
public:
    static constexpr int kPacketSize = 192;

    // `outPath`: where images go; empty for orvane-sim-firmware.bin in the
    // temporary folder.
    explicit SimFirmwareReceiver(const QString &outPath);

    bool updating() const { return m_updating; }
    void setUpdating(bool updating) { m_updating = updating; }

    // The flash is erased: whatever arrived before is gone.
    void erase();

    // CAN.
    void appendData(const QByteArray &data);
    quint32 byteSum() const { return m_sum; }

    // Serial.
    void setPacketCount(quint32 count) { m_packetCount = count; }
    quint32 packetCount() const { return m_packetCount; }
    void storePacket(quint32 index, const QByteArray &data) { m_packets.insert(index, data); }
    // Puts the packets in order (a missing one as zeros); false when one is missing.
    bool assemblePackets();

    // Records the result and writes the image; false when the file cannot be
    // written (`failedPath` names it).
    bool finish(int result, QString *failedPath);

    QByteArray image() const { return m_image; }
    int result() const { return m_result; }
    // The file the last image went to; empty when none was written.
    QString path() const { return m_path; }

private:
    QString m_outPath;
    bool m_updating = false;
    QByteArray m_image;
    quint32 m_sum = 0;
    QMap<quint32, QByteArray> m_packets;
    quint32 m_packetCount = 0;
    int m_result = -1;
    QString m_path;
};
