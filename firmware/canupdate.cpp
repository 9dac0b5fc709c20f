/*
 * Drives a CAN firmware update through the steps of its enum. The stop and erase requests are
 * repeated on the step timer until the radar replies. Then the pacer streams the image, and the
 * byte sum is sent and repeated until a result frame arrives. Control comes from tick() on the
 * step timer, receiveFrame() from the link and the pacer's signals, all on the owner's thread; a
 * pacer report is dropped unless the step is SendData and its run number matches m_dataRun. Every
 * ending asks the owner to disconnect after kDisconnectDelayMs, and fail() also returns the step
 * to Idle and the bar to zero.
 */
#include "canupdate.h"
#include "firmwarelog.h"
#include "firmwaretexts.h"

namespace {

// One known failure code of the result frame, the line logged for it, and whether the offset
// reached is appended.
struct ResultRow
{
    quint8 code;
    const char *text;
    bool withOffset; // the line ends with the offset reached
};

// Searched in order by handleResult; a code missing here that is not the success code is ignored.
const ResultRow kFailures[] = {
    {0x71, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件无效,请给雷达重新上电再升级"), true},
    {0x72, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件配置失败,请给雷达重新上电再升级"), true},
    {0x73, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件Boot效验失败,请给雷达重新上电再升级"),
     true},
    {0x77, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件写失败,请给雷达重新上电再升级"), true},
    {0x88, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级失败，检验失败"), false},
    {0xFF, QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级失败，固件大小超出范围"), false},
};

const char *const kSendFailedText
    = QT_TRANSLATE_NOOP("radar_firmwareUpdate", "CAN 发送数据失败，请重新升级");
const char *const kNoResultText
    = QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达未返回校验结果,请给雷达重新上电再升级");

} // namespace

CanUpdate::CanUpdate(QObject *parent) : QObject(parent)
{
    // Started here so now() has a timebase when no clock is injected.
    m_monotonic.start();
    // The pacer reports from its own thread; its reports are handled here, in
    // order with the radar's frames and the timer.
    connect(&m_pacer, &CanDataPacer::progressed, this, &CanUpdate::onDataProgress,
            Qt::QueuedConnection);
    connect(&m_pacer, &CanDataPacer::finished, this, &CanUpdate::onDataFinished,
            Qt::QueuedConnection);
    connect(&m_pacer, &CanDataPacer::sendFailed, this, &CanUpdate::onDataSendFailed,
            Qt::QueuedConnection);
}

// Joins the pacing thread while the sender it calls is still alive.
CanUpdate::~CanUpdate()
{
    m_pacer.stop();
}

void CanUpdate::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void CanUpdate::setPaceClock(CanDataPacer::Clock clock)
{
    m_pacer.setClock(std::move(clock));
}

// Kept here for the stop, erase and sum frames and handed to the pacer for data frames, so every
// frame takes the same path.
void CanUpdate::setSender(Sender sender)
{
    m_sender = sender;
    m_pacer.setSender(std::move(sender));
}

// Milliseconds; an injected clock replaces the elapsed timer.
qint64 CanUpdate::now() const
{
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

// E.g. 0x12345678 gives the bytes 12 34 56 78.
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
    // No data frame from an earlier update may still go out once the counters below are reset; the
    // stop request then goes out at once, not after a period.
    m_pacer.stop();
    m_firmware = firmware;
    m_step = StopRadar;
    m_count = 0;
    m_sumSends = 0;
    m_fileOffset = 0;
    m_crc = 0;
    m_wholeFile = false;
    m_pausing = false;
    emit timerStop();
    runSender();
}

// Unlike fail(), it logs nothing, requests no disconnect and leaves the bar alone.
void CanUpdate::abort()
{
    m_pacer.stop();
    m_pausing = false;
    m_step = Idle;
    emit timerStop();
}

void CanUpdate::linkLost(const QString &reason)
{
    // An update already over, failed or successful, is not ended a second time.
    if (m_step == Idle || m_step == Success)
        return;
    fail(FirmwareTexts::tr(FirmwareTexts::kLinkLostText).arg(reason));
}

void CanUpdate::tick()
{
    if (m_pausing) {
        // A time-out before m_pauseEnd rearms the timer for the rest, e.g. 300 ms left gives
        // timerRestart(300), so the pause lasts at least kErasePauseMs.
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

// A refused frame fails the update right here, so callers only return on false.
bool CanUpdate::send(quint32 id, const QByteArray &data)
{
    if (m_sender && m_sender(id, data))
        return true;
    qCWarning(lcFirmware) << "CAN frame" << Qt::hex << id << "refused by the link";
    fail(FirmwareTexts::tr(kSendFailedText));
    return false;
}

void CanUpdate::runSender()
{
    if (m_step == Idle)
        return;
    // m_count goes up with each stop or erase request, so after five unanswered requests the next
    // time-out fails the update.
    if (m_count >= kMaxSends) {
        fail(FirmwareTexts::tr(kSendFailedText));
        return;
    }
    switch (m_step) {
    case StopRadar:
        if (!send(kStopRequestId, QByteArray(1, char(kStopCommand))))
            return;
        emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在停止雷达")));
        ++m_count;
        emit timerRestart(kStopPeriodMs);
        break;
    case EraseFlash:
        if (!send(kEraseRequestId, eraseRequest()))
            return;
        emit logLine(
            FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在擦除 flash")));
        emit timerRestart(kErasePeriodMs);
        ++m_count;
        break;
    case SendData:
        // The pacer's thread sends the data; its reports move the step on.
        break;
    case SendSum:
        // Sends happen with m_sumSends at 0 to 3, four in all; the time-out after the fourth fails
        // with the no-result line.
        if (m_sumSends > kMaxSumRepeats) {
            fail(FirmwareTexts::tr(kNoResultText));
            return;
        }
        if (!send(kSumId, sumBytes(m_crc)))
            return;
        ++m_sumSends;
        emit logLine(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "正在校验数据")));
        emit timerRestart(kSumPeriodMs);
        break;
    case Success:
        emit logLine(FirmwareTexts::tr(
            QT_TRANSLATE_NOOP("radar_firmwareUpdate", "固件升级成功,请重连上位机")));
        // A finished update shows a full bar, and it stays full.
        emit progress(m_firmware.size());
        emit disconnectRequested(kDisconnectDelayMs);
        break;
    case Idle:
        break;
    }
}

void CanUpdate::beginData()
{
    // Cleared until the pacer finishes and gives the real sum. The timer stops because the pacer,
    // not the timer, drives this step; m_fileOffset is 0 for a whole-file reply, otherwise at most
    // 8.
    m_crc = 0;
    emit logLine(FirmwareTexts::tr(
        QT_TRANSLATE_NOOP("radar_firmwareUpdate", "开始写入数据，请保持雷达连接正常")));
    m_step = SendData;
    emit timerStop();
    emit progress(m_fileOffset);
    m_dataRun = m_pacer.start(kDataId, m_firmware, m_fileOffset);
}

void CanUpdate::onDataProgress(quint64 run, int offset)
{
    // Reports queued before a stop or from an older run fail these checks and are dropped.
    if (m_step != SendData || run != m_dataRun)
        return;
    m_fileOffset = offset;
    emit progress(offset);
}

void CanUpdate::onDataFinished(quint64 run)
{
    if (m_step != SendData || run != m_dataRun)
        return;
    // Joins the thread, which has already returned, before reading its final offset and sum. The
    // first sum then goes out at once.
    m_pacer.stop();
    m_fileOffset = m_pacer.offset();
    m_crc = m_pacer.sum();
    emit progress(m_fileOffset);
    emit logLine(
        FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "发送数据包数"))
        + FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "：%1，固件大小：%2 字节"))
              .arg(m_pacer.framesSent())
              .arg(m_firmware.size()));
    m_step = SendSum;
    m_sumSends = 0;
    runSender();
}

void CanUpdate::onDataSendFailed(quint64 run)
{
    if (m_step != SendData || run != m_dataRun)
        return;
    // The offset reached is kept before the update fails.
    stopData();
    fail(FirmwareTexts::tr(kSendFailedText));
}

void CanUpdate::stopData()
{
    // Used wherever a stream may still run, e.g. a result arriving during SendData, so failure
    // lines show how far the data got.
    m_pacer.stop();
    m_fileOffset = m_pacer.offset();
}

// Ends the update: the adapter is given back and the bar shows nothing done.
void CanUpdate::fail(const QString &line)
{
    // The pacer stops first, so no data frame follows the failure line.
    m_pacer.stop();
    m_pausing = false;
    emit logLine(line);
    emit timerStop();
    m_step = Idle;
    m_count = 0;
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
        // The erase step gets its own kMaxSends attempts.
        m_count = 0;
        // A 3-byte reply asks for the whole file; a 2-byte one for all but the
        // first 8 bytes.
        if (length == 3)
            m_wholeFile = true;
        m_step = EraseFlash;
        runSender();
        return;
    case kEraseReplyId:
        // Replies during the post-erase pause are dropped, so a repeated erase reply cannot start
        // the data step twice.
        if (m_step != EraseFlash || m_pausing || length != 1)
            return;
        emit timerStop();
        if (quint8(data.at(0)) != kErased) {
            fail(FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "flash 擦除失败")));
            return;
        }
        emit logLine(
            FirmwareTexts::tr(QT_TRANSLATE_NOOP("radar_firmwareUpdate", "flash 擦除成功")));
        m_count = 0;
        if (m_wholeFile) {
            m_fileOffset = 0;
            // Waits on the step timer instead of blocking the window.
            m_pausing = true;
            // tick() ends the pause and calls beginData().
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

// Success stops any stream still running, since the verdict may come before the pacer finishes.
// runSender() then logs it, shows the full bar and requests the disconnect. A listed failure fails
// with its line, plus e.g. "fileOffset:4096" where the row says so. Any other code only resets
// m_count, leaving the step and timer as they were.
void CanUpdate::handleResult(quint8 code)
{
    if (code == kResultSuccess) {
        stopData();
        m_pausing = false;
        emit timerStop();
        m_step = Success;
        runSender();
        m_count = 0;
        return;
    }
    for (const ResultRow &row : kFailures) {
        if (row.code != code)
            continue;
        stopData();
        QString line = FirmwareTexts::tr(row.text);
        if (row.withOffset)
            line += QStringLiteral("fileOffset:") + QString::number(m_fileOffset);
        fail(line);
        return;
    }
    m_count = 0;
}
