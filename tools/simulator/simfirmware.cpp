/*
 * Builds a firmware image in one of two ways and writes it to a file: a byte stream with a running
 * sum of unsigned bytes, or indexed packets put back in index order. erase resets both ways.
 * finish writes whatever m_image holds, so for packets assemblePackets must run first.
 */
#include "simfirmware.h"

#include <QDir>
#include <QFile>

SimFirmwareReceiver::SimFirmwareReceiver(const QString &outPath) : m_outPath(outPath) { }

void SimFirmwareReceiver::erase()
{
    m_image.clear();
    m_sum = 0;
    m_packets.clear();
    m_packetCount = 0;
    m_result = -1;
}

void SimFirmwareReceiver::appendData(const QByteArray &data)
{
    m_image += data;
    for (char c : data)
        m_sum += quint8(c);
}

bool SimFirmwareReceiver::assemblePackets()
{
    m_image.clear();
    bool complete = true;
    for (quint32 i = 0; i < m_packetCount; ++i) {
        if (!m_packets.contains(i))
            complete = false;
        // A missing index becomes kPacketSize zero bytes, so every later packet keeps its offset
        // in the image.
        m_image += m_packets.value(i, QByteArray(kPacketSize, '\0'));
    }
    return complete;
}

bool SimFirmwareReceiver::finish(int result, QString *failedPath)
{
    m_result = result;
    m_path = m_outPath.isEmpty() ? QDir::temp().filePath(QStringLiteral("orvane-sim-firmware.bin"))
                                 : m_outPath;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(m_image) != m_image.size()) {
        if (failedPath)
            *failedPath = m_path;
        m_path.clear();
        return false;
    }
    return true;
}
