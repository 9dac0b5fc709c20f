/*
 * Runs the serial firmware update as a table-driven step machine, one kSteps row per Step. Each
 * step sends its command frame, starts the step timer on its first send, and resends on every tick
 * until the reply carrying the same command code arrives or the send limit is hit. receive()
 * collects bytes, cuts out frames that begin 0x55 0x55, checks their checksum and passes them to
 * handleReply, which moves on through advance() or, while writing, to the next packet. Every end
 * (success, giving up, lost link) sets Done and emits linkCloseRequested; start() resets all state
 * for a new image.
 */
#include "serialupdate.h"
#include "firmwaretexts.h"
#include "serialframe.h"

#include <QtEndian>

namespace {

// The command code, the line logged when the step is sent, and the step timer's period in
// milliseconds.
struct StepRow
{
    quint8 command;
    const char *sendText; // null: no line
    int periodMs;
};

// One row per step, indexed by SerialUpdate::Step.
const StepRow kSteps[] = {
    {0x03, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在停止雷达"), 4000},
    {0x08, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在进入升级模式"),
     SerialUpdate::kEnterUpgradeLimitMs},
    {0x05, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在重启雷达"), 5000},
    {0xF0, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在测试雷达"), 5000},
    {0xF1, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在擦除 flash"), 5000},
    {0xF2, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在发送固件包个数"), 2000},
    {0xF3, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在写入固件"), 2000},
    {0xF4, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在校验固件"), 2000},
    {0xF8, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件写入完成,正在更新固件"), 10000},
    {0xF9, nullptr, 2000},
};

const char *const kGiveUpText
    = QT_TRANSLATE_NOOP("radar_firmwareUpdate", "串口数据发送失败，请重新升级");

quint8 byteAt(const QByteArray &bytes, int i)
{
    return quint8(bytes.at(i));
}

} // namespace

SerialUpdate::SerialUpdate(QObject *parent) : QObject(parent) { }

quint32 SerialUpdate::packetCountFor(qint64 size)
{
    // Rounds up: a 400-byte image needs (400 + 191) / 192 = 3 packets.
    return quint32((size + kPacketSize - 1) / kPacketSize);
}

QByteArray SerialUpdate::packet(const QByteArray &firmware, int index)
{
    QByteArray out(kPacketSize, '\0');
    const qint64 begin = qint64(index) * kPacketSize;
    if (index < 0 || begin >= firmware.size())
        return out;
    // A 400-byte image gives packet 2 begin 384 and n = 16; the other 176 bytes stay zero.
    const int n = int(qMin<qint64>(kPacketSize, firmware.size() - begin));
    out.replace(0, n, firmware.constData() + begin, n);
    return out;
}

quint8 SerialUpdate::commandCode(Step step)
{
    // Done and anything past it have no row, so they get code 0 and period 0 instead of reading
    // past the table.
    return step < Done ? kSteps[step].command : 0;
}

int SerialUpdate::periodMs(Step step)
{
    return step < Done ? kSteps[step].periodMs : 0;
}

QByteArray SerialUpdate::commandFrame(Step step, const QByteArray &firmware, int index)
{
    QByteArray payload;
    // PacketCount carries the packet count and WritePacket the packet index, each as 4
    // little-endian bytes; WritePacket then adds the 192-byte packet, giving 196 payload bytes.
    // Every other step sends an empty payload.
    if (step == PacketCount) {
        payload.resize(kIndexSize);
        qToLittleEndian<quint32>(packetCountFor(firmware.size()), payload.data());
    } else if (step == WritePacket) {
        payload.resize(kIndexSize);
        qToLittleEndian<quint32>(quint32(index), payload.data());
        payload += packet(firmware, index);
    }
    return buildCommandPacket(commandCode(step), payload, quint16(payload.size()));
}

void SerialUpdate::start(const QByteArray &firmware)
{
    m_firmware = firmware;
    m_rx.clear();
    m_step = StopRadar;
    m_count = 0;
    m_packetIndex = 0;
    m_succeeded = false;
    emit timerStop();
    runSender();
}

void SerialUpdate::tick()
{
    runSender();
}

void SerialUpdate::runSender()
{
    if (m_step == Done)
        return;
    // Step 1 is sent once; its timer is only the limit on waiting for the reply.
    if (m_count >= kMaxSends || (m_step == EnterUpgradeMode && m_count > 0)) {
        giveUp();
        return;
    }
    const StepRow &row = kSteps[m_step];
    emit frameOut(commandFrame(m_step, m_firmware, m_packetIndex));
    // Each packet is a send of WritePacket, so its line is logged for packet 0 only.
    if (row.sendText && (m_step != WritePacket || m_packetIndex == 0))
        emit logLine(FirmwareTexts::tr(row.sendText));
    if (m_step == WritePacket)
        emit progress(m_packetIndex * kPacketSize);
    // Only the first send of a step restarts the timer; later sends come from its ticks and leave
    // its period running.
    if (m_count++ == 0) {
        emit timerStop();
        emit timerRestart(row.periodMs);
    }
}

void SerialUpdate::giveUp()
{
    emit logLine(FirmwareTexts::tr(kGiveUpText));
    emit timerStop();
    m_step = Done;
    emit progress(0);
    emit linkCloseRequested();
}

void SerialUpdate::linkLost(const QString &reason)
{
    // A link failure after the update ended must not log or close a second time.
    if (m_step == Done)
        return;
    emit logLine(FirmwareTexts::tr(FirmwareTexts::kLinkLostText).arg(reason));
    emit timerStop();
    m_step = Done;
    emit progress(0);
    emit linkCloseRequested();
}

void SerialUpdate::receive(const QByteArray &chunk)
{
    m_rx.append(chunk);
    // A reply handler may send, and a fast peer may answer from inside that
    // send; the outer loop below picks those bytes up.
    if (m_parsing)
        return;
    m_parsing = true;
    for (;;) {
        if (m_rx.size() >= 2 && byteAt(m_rx, 0) == 0x55 && byteAt(m_rx, 1) == 0x55) {
            if (m_rx.size() < SerialFrame::kHeaderSize)
                break;
            // The payload length is little-endian in bytes 6 and 7; the checksum covers bytes 2 to
            // 7 plus the payload and sits right after it.
            const int length = byteAt(m_rx, 6) | (byteAt(m_rx, 7) << 8);
            // Longer than any reply the radar sends and than the checksum
            // area: not a frame start; resynchronise on the next byte.
            if (length > SerialFrame::kMaxPayload) {
                m_rx.remove(0, 1);
                continue;
            }
            const int frameSize = length + SerialFrame::kOverhead;
            if (m_rx.size() < frameSize)
                break;
            const QByteArray frame = m_rx.left(frameSize);
            m_rx.remove(0, frameSize);
            const quint8 sum = SerialFrame::checksum(frame.constData() + 2, 6 + length);
            // A frame with a bad checksum is dropped whole; parsing goes on after it.
            if (sum == byteAt(frame, 8 + length))
                handleReply(frame);
            continue;
        }
        // Without a frame start at the front, the first byte is dropped while more than four are
        // held; four or fewer wait for more input.
        if (m_rx.size() > 4) {
            m_rx.remove(0, 1);
            continue;
        }
        break;
    }
    m_parsing = false;
}

void SerialUpdate::advance(Step next, const char *text)
{
    emit timerStop();
    m_count = 0;
    m_step = next;
    if (text)
        emit logLine(FirmwareTexts::tr(text));
    runSender();
}

void SerialUpdate::handleReply(const QByteArray &frame)
{
    // The reply's command code is little-endian in bytes 4 and 5.
    const int code = byteAt(frame, 4) | (byteAt(frame, 5) << 8);
    // Only the reply to the command in progress counts: a late duplicate of an
    // earlier reply must not move a running update back, and nothing restarts
    // an update that has ended.
    if (m_step == Done || code != commandCode(m_step))
        return;

    switch (code) {
    case 0x03:
        advance(EnterUpgradeMode, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达停止成功"));
        break;
    case 0x08:
        advance(Reboot, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "进入升级模式成功"));
        break;
    case 0x05:
        advance(TestRadar, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "重启成功"));
        break;
    case 0xF0:
        advance(EraseFlash, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达测试成功"));
        break;
    case 0xF1:
        advance(PacketCount, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达 flash 擦除成功"));
        break;
    case 0xF2:
        m_packetIndex = 0;
        advance(WritePacket, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件总包数发送成功"));
        break;
    case 0xF3: {
        // Byte 3 is the radar's result for the packet; 0 means it was written.
        const int result = byteAt(frame, 3);
        if (result != 0) {
            // The running timer resends the packet; it counts toward the limit.
            emit logLine(
                FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件写入错误:"))
                + QString::number(result));
            break;
        }
        emit timerStop();
        m_count = 0;
        // For a 400-byte image, packet 1 ends at 384 < 400 so packet 2 follows; packet 2 ends at
        // 576, so the update goes on to Apply.
        if ((qint64(m_packetIndex) + 1) * kPacketSize < m_firmware.size()) {
            ++m_packetIndex;
            m_step = WritePacket;
        } else {
            m_step = Apply;
        }
        runSender();
        break;
    }
    case 0xF4:
        advance(Apply, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件校验成功"));
        break;
    case 0xF8:
        advance(Finish, nullptr);
        break;
    case 0xF9:
        emit timerStop();
        m_count = 0;
        m_step = Done;
        m_succeeded = true;
        emit logLine(FirmwareTexts::tr(
            QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件更新完成，请重连上位机")));
        // A finished update shows a full bar, and it stays full.
        emit progress(m_firmware.size());
        emit linkCloseRequested();
        break;
    default:
        break;
    }
}
