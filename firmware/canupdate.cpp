#include "canupdate.h"
#include "firmwaretexts.h"

namespace {

struct ResultRow
{
    quint8 code;
    const char *text;
    bool withOffset; // the line ends with the offset reached
};

const ResultRow kFailures[] = {
    {0x71, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件无效,请给雷达重新上电再升级"), true},
    {0x72, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件配置失败,请给雷达重新上电再升级"), true},
    {0x73, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件Boot效验失败,请给雷达重新上电再升级"),
     true},
    {0x77, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件写失败,请给雷达重新上电再升级"), true},
    {0x88, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级失败，检验失败"), false},
    {0xFF, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级失败，固件大小超出范围"), false},
};

} // namespace

CanUpdate::CanUpdate(QObject *parent) : QObject(parent)
{
    m_monotonic.start();
}

void CanUpdate::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 CanUpdate::now() const
{
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

QByteArray CanUpdate::sumBytes(quint32 sum)
{
    QByteArray out(4, '\0');
    out[0] = char(sum >> 24);
    out[1] = char(sum >> 16);
    out[2] = char(sum >> 8);
    out[3] = char(sum);
    return out;
}

QByteArray CanUpdate::eraseRequest()
{
    return QByteArray::fromHex("0109090400090206");
}

void CanUpdate::start(const QByteArray &firmware)
{
    m_firmware = firmware;
    m_step = StopRadar;
    m_count = 0;
    m_fileOffset = 0;
    m_crc = 0;
    m_wholeFile = false;
    m_pausing = false;
    m_framesSent = 0;
    m_lastProgress = -1;
    emit timerStop();
    runSender();
}

void CanUpdate::tick()
{
    if (m_pausing) {
        const qint64 left = m_pauseEnd - now();
        if (left > 0) {
            emit timerRestart(int(left));
            return;
        }
        m_pausing = false;
        beginData();
        return;
    }
    runSender();
}

void CanUpdate::runSender()
{
    if (m_step == Idle)
        return;
    if (m_count >= kMaxSends) {
        giveUp();
        return;
    }
    switch (m_step) {
    case StopRadar:
        emit frameOut(kStopRequestId, QByteArray(1, char(kStopCommand)));
        emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在停止雷达")));
        ++m_count;
        emit timerRestart(kStopPeriodMs);
        break;
    case EraseFlash:
        emit frameOut(kEraseRequestId, eraseRequest());
        emit logLine(
            FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在擦除 flash")));
        emit timerRestart(kErasePeriodMs);
        ++m_count;
        break;
    case SendData:
        sendDue();
        break;
    case SendSum:
        // Resent every period until a result arrives.
        emit frameOut(kSumId, sumBytes(m_crc));
        emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在校验数据")));
        emit timerRestart(kSumPeriodMs);
        break;
    case Success:
        emit logLine(FirmwareTexts::tr(
            QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级成功,请重连上位机")));
        emit progress(0);
        emit disconnectRequested(kDisconnectDelayMs);
        break;
    case Idle:
        break;
    }
}

void CanUpdate::sendDue()
{
    // Frames (and the closing action) due by now at one per millisecond since
    // the data step began.
    const qint64 due = now() - m_dataStart + 1;
    if (due - m_dataActions > kMaxBacklogFrames)
        m_dataActions = due - kMaxBacklogFrames;
    const qint64 count = qMin<qint64>(due - m_dataActions, kMaxFramesPerTick);
    for (qint64 i = 0; i < count && m_step == SendData; ++i) {
        sendOneDataAction();
        ++m_dataActions;
    }
    if (m_fileOffset != m_lastProgress) {
        m_lastProgress = m_fileOffset;
        emit progress(m_fileOffset);
    }
    emit timerRestart(kDataPeriodMs);
}

void CanUpdate::sendOneDataAction()
{
    const int size = m_firmware.size();
    if (m_fileOffset < size) {
        const int n = qMin(kFrameBytes, size - m_fileOffset);
        QByteArray frame(kFrameBytes, '\0');
        frame.replace(0, n, m_firmware.constData() + m_fileOffset, n);
        for (int i = 0; i < n; ++i)
            m_crc += quint8(frame.at(i));
        emit frameOut(kDataId, frame);
        m_fileOffset += n;
        ++m_framesSent;
        return;
    }
    m_step = SendSum;
    emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "发送数据包数"))
                 + QString::number(m_framesSent) + QStringLiteral("   ") + QString::number(size));
    m_framesSent = 0;
}

void CanUpdate::beginData()
{
    m_crc = 0;
    emit logLine(FirmwareTexts::tr(
        QT_TRANSLATE_NOOP("radar_firmwareUpdate", "开始写入数据，请保持雷达连接正常")));
    m_step = SendData;
    m_framesSent = 0;
    m_dataStart = now();
    m_dataActions = 0;
    runSender();
}

void CanUpdate::giveUp()
{
    emit logLine(FirmwareTexts::tr(
        QT_TRANSLATE_NOOP("radar_firmwareUpdate", "CAN 发送数据失败，请重新升级")));
    emit timerStop();
    m_step = Idle;
    emit disconnectRequested(kDisconnectDelayMs);
    emit progress(0);
}

void CanUpdate::receiveFrame(quint32 id, const QByteArray &data)
{
    const int length = data.size();
    switch (id) {
    case kStopReplyId:
        // Only while stopping: a stray stop reply must never start an erase.
        if (m_step != StopRadar || (length != 2 && length != 3) || data.at(1) != 0)
            return;
        emit timerStop();
        emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达停止成功")));
        m_count = 0;
        // A 3-byte reply asks for the whole file; a 2-byte one for all but the
        // first 8 bytes.
        if (length == 3)
            m_wholeFile = true;
        m_step = EraseFlash;
        runSender();
        return;
    case kEraseReplyId:
        if (m_step != EraseFlash || m_pausing || length != 1)
            return;
        emit timerStop();
        if (quint8(data.at(0)) != kErased) {
            emit progress(0);
            emit disconnectRequested(kDisconnectDelayMs);
            emit logLine(
                FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "flash 擦除失败")));
            m_count = 0;
            m_step = Idle;
            return;
        }
        emit logLine(
            FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "flash 擦除成功")));
        m_count = 0;
        if (m_wholeFile) {
            m_fileOffset = 0;
            // Waits on the step timer instead of blocking the window.
            m_pausing = true;
            m_pauseEnd = now() + kErasePauseMs;
            emit timerRestart(kErasePauseMs);
            return;
        }
        // Shorter than 8 bytes: nothing is left to send, the data step ends at once.
        m_fileOffset = qMin(kFrameBytes, m_firmware.size());
        beginData();
        return;
    case kResultId:
        // Acted on in every step of a running update, the data step included.
        if (m_step == Idle || m_step == Success || length != 1)
            return;
        handleResult(quint8(data.at(0)));
        return;
    default:
        return;
    }
}

void CanUpdate::handleResult(quint8 code)
{
    if (code == kResultSuccess) {
        m_pausing = false;
        emit timerStop();
        emit progress(0);
        m_step = Success;
        runSender();
        m_count = 0;
        return;
    }
    for (const ResultRow &row : kFailures) {
        if (row.code != code)
            continue;
        m_pausing = false;
        m_step = Idle;
        emit progress(0);
        emit timerStop();
        emit disconnectRequested(kDisconnectDelayMs);
        QString line = FirmwareTexts::tr(row.text);
        if (row.withOffset)
            line += QStringLiteral("fileOffset:") + QString::number(m_fileOffset);
        emit logLine(line);
        m_count = 0;
        return;
    }
    m_count = 0;
}
