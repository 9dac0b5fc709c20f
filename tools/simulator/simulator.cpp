/*
 * Runs the simulated radar: it opens one link, answers the host's requests on it and sends live
 * output. Serial bytes gather in `m_rx`, where `parseSerial` cuts out the test request and
 * checksummed frames; CAN frames are sorted by identifier. Each counted request passes
 * `takeRequest`, which may drop it, and its answer goes through `later`, which may delay it.
 * Configuration writes go to the pending settings, which `restart` or, with `settingsAtOnce`,
 * `takeSettings` make active. The stream timer encodes the scenario or plays a recording and
 * pauses during test mode and firmware updates; `log` records every event.
 */
#include "simulator.h"

#include "serialframe.h"
#include "simidentity.h"

#include <QCanBusFrame>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

namespace {

using ModeCatalogue::Layout;

// Host requests arrive on `kRequestId`, or on it with the radar ID times 16 ORed in (ID 1: 0x210).
// Attribute and test-mode replies go out on `kAttributeId`.
constexpr quint32 kRequestId = 0x200;
constexpr quint32 kAttributeId = 0x400;
constexpr quint32 kTestDataId = 0x7FF;
// The firmware identifiers form one range, 0x7E0 to 0x7E6, which `handleCanFrame` checks before
// anything else. The reply identifiers inside it are ignored when received.
constexpr quint32 kFwStopRequest = 0x7E0;
constexpr quint32 kFwStopReply = 0x7E1;
constexpr quint32 kFwEraseRequest = 0x7E2;
constexpr quint32 kFwEraseReply = 0x7E3;
constexpr quint32 kFwData = 0x7E4;
constexpr quint32 kFwSum = 0x7E5;
constexpr quint32 kFwResult = 0x7E6;
constexpr quint8 kFwStopByte = 0xA2;
constexpr quint8 kFwErased = 0xA6;
constexpr quint8 kFwEraseFailed = 0x01;
constexpr quint8 kFwSuccess = 0x66;
constexpr quint8 kFwVerifyFailed = 0x88;
constexpr int kMaxHostPayload = SerialFrame::kMaxPayload;
// Beyond this, only the newest host bytes are kept, so bytes that never form a frame cannot grow
// the buffer without end.
constexpr int kRxLimit = 65536; // host bytes kept while looking for a frame

// Configuration result codes of this radar (0 = done).
constexpr quint8 kResultOk = 0;
constexpr quint8 kResultBadValue = 1;
constexpr quint8 kResultBadCode = 2;

const QByteArray kAttributeRequest("KELO");
const QByteArray kTestRequest("test");
const QByteArray kSerialTestRequest("shipmentTest\r\n");

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QString hexId(quint32 id)
{
    // Upper-case digits with a lower-case prefix: 0x71c becomes "0X71C", then "0x71C".
    return QStringLiteral("0x%1").arg(id, 0, 16).toUpper().replace(QLatin1String("0X"),
                                                                   QLatin1String("0x"));
}

QJsonArray numbers(const double *values, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(values[i]);
    return array;
}

QByteArray twoBytes(quint8 first, quint8 second)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(first);
    bytes[1] = char(second);
    return bytes;
}

// Codes listed here go to `handleSerialFirmware` and never reach the configuration switch.
bool isSerialFirmwareCode(quint16 code)
{
    switch (code) {
    case 0x03:
    case 0x08:
    case 0x05:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF8:
    case 0xF9:
        return true;
    default:
        return false;
    }
}

} // namespace

Simulator::Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent), m_opt(options), m_state(options), m_firmware(options.firmwareOut)
{
    // Pacing starts at the active serial rate; `restart` and `takeSettings` update it.
    m_line.setPaceBaud(m_state.active.serialBaud);
    connect(&m_line, &SimSerialLine::bytesReceived, this, &Simulator::serialBytesReceived);
    // Serial output is logged as tx when the line actually writes it, not when it is queued, so
    // the log's times follow the pacing.
    connect(&m_line, &SimSerialLine::written, this,
            [this](const QByteArray &bytes, const QString &what) {
                logBytes(QStringLiteral("tx"), what, bytes);
            });
    connect(&m_line, &SimSerialLine::note, this,
            [this](const QString &what, const QJsonObject &fields) {
                log(QStringLiteral("note"), what, fields);
            });
    connect(&m_can, &SimCanPort::frameReceived, this, &Simulator::canFrameReceived);
    connect(&m_can, &SimCanPort::busError, this, [this](const QString &text) {
        log(QStringLiteral("note"), QStringLiteral("can-error"), {{QStringLiteral("text"), text}});
    });
    m_streamTimer = new QTimer(this);
    m_streamTimer->setTimerType(Qt::PreciseTimer);
    connect(m_streamTimer, &QTimer::timeout, this, &Simulator::streamTick);
    m_testTimer = new QTimer(this);
    m_testTimer->setTimerType(Qt::PreciseTimer);
    connect(m_testTimer, &QTimer::timeout, this, &Simulator::testTick);
}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start(QString *error)
{
    // A second start while running does nothing and reports success.
    if (m_running)
        return true;
    QString failure;
    // The log is opened first, so a link failure below can be logged.
    if (!m_log.open(m_opt.logPath, m_opt.echoLog, &failure)) {
        if (error)
            *error = failure;
        return false;
    }

    SimOptions::Link link = m_opt.link;
    // Auto picks the pseudo-terminal for serial families and CAN otherwise. A serial device is
    // used only when asked for.
    if (link == SimOptions::Link::Auto)
        link = SimIdentity::familyUsesSerial(m_state.family) ? SimOptions::Link::Pty
                                                             : SimOptions::Link::Can;
    bool ok = false;
    if (link == SimOptions::Link::Can)
        ok = m_can.open(m_opt.canPlugin, m_opt.canInterface, m_state.active.canKbps, &failure);
    else if (link == SimOptions::Link::Pty)
        ok = m_line.openPty(m_opt.ptyLink, &failure);
    else
        ok = m_line.openDevice(m_opt.serialDevice, m_opt.baud, &failure);
    if (!ok) {
        if (error)
            *error = failure;
        log(QStringLiteral("note"), QStringLiteral("error"), {{QStringLiteral("text"), failure}});
        return false;
    }
    // Set before the start entry, so that entry and every later one carry the right link.
    m_onCan = link == SimOptions::Link::Can;
    m_running = true;

    QJsonObject info {
        {QStringLiteral("model"), m_opt.model},
        {QStringLiteral("family"), m_state.family},
        {QStringLiteral("mode"), m_state.mode},
        {QStringLiteral("radarId"), m_state.active.radarId},
        {QStringLiteral("link"), m_onCan ? QStringLiteral("can") : QStringLiteral("serial")}};
    if (m_onCan) {
        info.insert(QStringLiteral("interface"), m_opt.canInterface);
        info.insert(QStringLiteral("plugin"), m_opt.canPlugin);
        info.insert(QStringLiteral("canId"), hexId(m_state.active.canId));
        info.insert(QStringLiteral("frame"),
                    m_state.active.extended ? QStringLiteral("ext") : QStringLiteral("std"));
        info.insert(QStringLiteral("kbps"), m_state.active.canKbps);
    } else {
        info.insert(QStringLiteral("port"), m_line.path());
        info.insert(QStringLiteral("baud"), m_state.active.serialBaud);
    }
    log(QStringLiteral("note"), QStringLiteral("start"), info);
    // Unless a recording is replayed, both cases leave the stream timer stopped in
    // `startStreaming`; requests are still answered.
    if (m_state.family == SimIdentity::kFamilyNone || m_state.mode == SimIdentity::kModeNone)
        log(QStringLiteral("note"), QStringLiteral("warning"),
            {{QStringLiteral("text"),
              QStringLiteral("the model text gives no decodable mode: no live output")}});
    else if (m_onCan != SimIdentity::familyUsesCan(m_state.family))
        log(QStringLiteral("note"), QStringLiteral("warning"),
            {{QStringLiteral("text"),
              QStringLiteral(
                  "this family sends its live output over the other link: no live output")}});
    startStreaming();
    return true;
}

void Simulator::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_streamTimer->stop();
    m_testTimer->stop();
    m_line.close();
    m_can.close();
    // Logged before the log closes, so the stop line reaches the file.
    log(QStringLiteral("note"), QStringLiteral("stop"));
    m_log.close();
}

void Simulator::restart()
{
    // Power cycle: test mode and any firmware update end, the pending settings take effect and the
    // link rates follow. Output resumes at the next frame index, which is not reset.
    m_testMode = false;
    m_firmware.setUpdating(false);
    m_testTimer->stop();
    m_state.restart();
    const SimRadarState::Settings &active = m_state.active;
    log(QStringLiteral("note"), QStringLiteral("restart"),
        {{QStringLiteral("radarId"), active.radarId},
         {QStringLiteral("canId"), hexId(active.canId)},
         {QStringLiteral("frame"), active.extended ? QStringLiteral("ext") : QStringLiteral("std")},
         {QStringLiteral("kbps"), active.canKbps},
         {QStringLiteral("baud"), active.serialBaud},
         {QStringLiteral("sensitivity"), m_state.sensitivity}});
    m_can.setBitRate(active.canKbps);
    m_line.setPaceBaud(active.serialBaud);
    if (m_running)
        startStreaming();
}

void Simulator::takeSettings()
{
    // Unlike `restart`, this leaves test mode, a firmware update and the stream as they are; only
    // the settings and link rates change.
    m_state.restart();
    const SimRadarState::Settings &active = m_state.active;
    log(QStringLiteral("note"), QStringLiteral("settings taken"),
        {{QStringLiteral("radarId"), active.radarId},
         {QStringLiteral("canId"), hexId(active.canId)},
         {QStringLiteral("frame"), active.extended ? QStringLiteral("ext") : QStringLiteral("std")},
         {QStringLiteral("kbps"), active.canKbps},
         {QStringLiteral("baud"), active.serialBaud}});
    m_can.setBitRate(active.canKbps);
    m_line.setPaceBaud(active.serialBaud);
}

QVector<SimSentSample> Simulator::sentSamples() const
{
    return m_samples;
}

// --- Links -----------------------------------------------------------------

void Simulator::serialBytesReceived(const QByteArray &bytes)
{
    if (m_opt.checkLineRate) {
        // A host rate of 0 (unknown) passes. Only a known, different rate drops the bytes, which
        // then never reach `m_rx`.
        const int hostBaud = m_line.hostBaud();
        if (hostBaud > 0 && hostBaud != m_state.active.serialBaud) {
            log(QStringLiteral("rx"), QStringLiteral("garbled"),
                {{QStringLiteral("hex"), hex(bytes)},
                 {QStringLiteral("hostBaud"), hostBaud},
                 {QStringLiteral("baud"), m_state.active.serialBaud}});
            return;
        }
    }
    logBytes(QStringLiteral("rx"), QStringLiteral("bytes"), bytes);
    m_rx.append(bytes);
    // Keeps the newest `kRxLimit` bytes: 70000 buffered bytes become the last 65536.
    if (m_rx.size() > kRxLimit)
        m_rx = m_rx.right(kRxLimit);
    parseSerial();
}

void Simulator::queueSerial(const QByteArray &bytes, const QString &what, bool isReply)
{
    if (!m_running || bytes.isEmpty())
        return;
    // Noise comes before replies only, never before live output, and goes out as its own queued
    // item logged as noise.
    if (isReply && m_opt.noiseBytes > 0) {
        QByteArray noise(m_opt.noiseBytes, '\0');
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        m_line.queue(noise, QStringLiteral("noise"));
    }
    // An 11-byte reply goes out as 5 and then 6 bytes with `kSplitGapMs` between them; a single
    // byte is not split.
    if (isReply && m_opt.splitReplies && bytes.size() > 1) {
        const int half = bytes.size() / 2;
        m_line.queue(bytes.left(half), what + QStringLiteral(" (part 1)"));
        m_line.queue(bytes.mid(half), what + QStringLiteral(" (part 2)"), kSplitGapMs);
    } else {
        m_line.queue(bytes, what);
    }
}

void Simulator::canFrameReceived(const QCanBusFrame &frame)
{
    // The radar answers data frames only.
    if (frame.frameType() != QCanBusFrame::DataFrame)
        return;
    if (!m_opt.busRateFile.isEmpty()) {
        QFile rateFile(m_opt.busRateFile);
        // The file is read for every frame. A missing or unreadable file, or non-numeric content,
        // gives 0, and then the frame is heard.
        const int hostKbps
            = rateFile.open(QIODevice::ReadOnly) ? rateFile.readAll().trimmed().toInt() : 0;
        if (hostKbps > 0 && hostKbps != m_state.active.canKbps) {
            logCan(QStringLiteral("rx"), QStringLiteral("at another bit rate"), frame.frameId(),
                   frame.hasExtendedFrameFormat(), frame.payload());
            return;
        }
    }
    logCan(QStringLiteral("rx"), QStringLiteral("frame"), frame.frameId(),
           frame.hasExtendedFrameFormat(), frame.payload());
    handleCanFrame(frame);
}

void Simulator::sendCan(quint32 id, const QByteArray &data, bool extended, const QString &what)
{
    // Nothing is sent or logged before start or after stop.
    if (!m_can.isOpen() || !m_running)
        return;
    QCanBusFrame frame(id, data);
    frame.setExtendedFrameFormat(extended);
    // Catches identifiers too large for the chosen format, such as one above 0x7FF in a standard
    // frame.
    if (!frame.isValid()) {
        log(QStringLiteral("note"), QStringLiteral("error"),
            {{QStringLiteral("text"),
              QStringLiteral("identifier %1 does not fit a standard frame").arg(hexId(id))}});
        return;
    }
    // A frame the port refuses is logged as a note with its payload, not as tx.
    if (!m_can.send(frame)) {
        logCan(QStringLiteral("note"), QStringLiteral("not-sent ") + what, id, extended, data);
        return;
    }
    logCan(QStringLiteral("tx"), what, id, extended, data);
}

void Simulator::sendCanReply(quint32 id, const QByteArray &data, const QString &what)
{
    // Replies use the frame format now active; a 0x84 change reaches them only once the settings
    // are taken.
    sendCan(id, data, m_state.active.extended, what);
}

// --- Live output -----------------------------------------------------------

void Simulator::leaveTestMode()
{
    // Only a radar in test mode restarts its stream, so an attribute request during normal output
    // leaves the timer's phase alone.
    if (m_testMode) {
        m_testMode = false;
        startStreaming();
    }
}

QByteArray Simulator::attributeRecord() const
{
    // A given version text is cut to the record's fixed size. Without one, the text is built from
    // the model and software version.
    const QByteArray versionText = m_opt.versionText.isEmpty()
        ? SimIdentity::versionText(m_opt.model, m_opt.softwareVersion)
        : m_opt.versionText.left(SimIdentity::kVersionTextSize);
    return SimIdentity::attributeRecord(versionText, m_opt.hwVersion, m_state.active.radarId,
                                        m_opt.serialNumber.toUtf8());
}

void Simulator::startStreaming()
{
    m_testTimer->stop();
    // A recording, when given, takes precedence over the scenario, whatever the mode or link.
    if (!m_opt.replay.isEmpty()) {
        // Played on from where it was: the next item is due now.
        if (!m_replayClock.isValid())
            m_replayClock.start();
        const SimReplayItem &next = m_opt.replay.at(m_replayIndex);
        // The anchor makes the next item due now, since due = anchor + loop × period + offset.
        // With offset 300000 µs, loop 2, period 1000000 µs and the clock at 5000000 µs, the anchor
        // is 2700000.
        m_replayAnchorUs = m_replayClock.nsecsElapsed() / 1000 - next.offsetUs
            - m_replayLoop * m_opt.replayPeriodUs;
        // When the next item belongs to the other link, the timer is left stopped.
        if (next.can == m_onCan)
            m_streamTimer->start(0);
        else
            m_streamTimer->stop();
        return;
    }
    // Live output needs an identified family and mode, a family whose output uses this link, and a
    // catalogue row.
    const bool decodable = m_state.family != SimIdentity::kFamilyNone
        && m_state.mode != SimIdentity::kModeNone
        && (m_onCan ? SimIdentity::familyUsesCan(m_state.family)
                    : SimIdentity::familyUsesSerial(m_state.family))
        && (m_state.canRow || m_state.serialRow);
    if (!decodable || m_opt.rateHz <= 0) {
        m_streamTimer->stop();
        return;
    }
    // 10 Hz gives 100 ms and 3 Hz gives 333 ms. Above 2000 Hz the rounded period would be 0, so 1
    // ms is the floor.
    m_streamTimer->start(qMax(1, qRound(1000.0 / m_opt.rateHz)));
}

void Simulator::streamTick()
{
    // Ticks during test mode or an update send nothing and leave the frame index alone.
    if (m_testMode || m_firmware.updating())
        return;
    if (!m_opt.replay.isEmpty()) {
        replayTick();
        return;
    }
    // The frame index is shared with `testTick`, so each recorded sample has its own frame number.
    const int k = m_frameIndex++;
    SimSentSample sent;
    sent.frame = k;

    if (m_onCan && m_state.canRow) {
        const Layout layout = m_state.canRow->layout;
        if (layout == Layout::PointCloud || layout == Layout::Tracking) {
            sent.kind = SimSentSample::Kind::Objects;
            const QVector<SimEncode::CanFrame> frames = SimEncode::encodeObjects(
                layout, m_state.active.radarId, m_state.active.extended, quint16(k),
                m_state.scenario.objectsAt(k), &sent.objects);
            for (const SimEncode::CanFrame &f : frames)
                sendCan(f.id, f.data, f.extended, QStringLiteral("objects"));
        } else if (layout == Layout::DroneCan) {
            double carried = 0;
            // The transfer ID grows by one per transfer, and the time stamp is the radar's own
            // clock in microseconds.
            const QVector<SimEncode::CanFrame> frames = SimEncode::encodeDroneCanRange(
                quint8(m_opt.nodeId), quint8(m_opt.sensorId),
                m_state.scenario.sampleAt(k).distances[0], m_transferId++,
                quint64(m_log.elapsedUs()), &carried);
            for (const SimEncode::CanFrame &f : frames)
                sendCan(f.id, f.data, f.extended, QStringLiteral("dronecan"));
            // The value the encoder reports as carried is recorded, not the scenario's value.
            sent.sample.count = 1;
            sent.sample.distances[0] = carried;
        } else {
            SimEncode::CanLayoutContext ctx;
            ctx.layout = layout;
            ctx.id = m_state.active.canId;
            ctx.extended = m_state.active.extended;
            ctx.sideByte = m_state.canRow->sideByte;
            ctx.frameIndex = k;
            // On CAN, only these layouts draw from the corruption count, so `corruptEvery` counts
            // their frames alone.
            if (layout == Layout::O3 || layout == Layout::O4 || layout == Layout::A3)
                ctx.corrupt = nextCorrupt();
            const QVector<SimEncode::CanFrame> frames
                = SimEncode::encodeCanSample(ctx, m_state.scenario.sampleAt(k), &sent.sample);
            for (const SimEncode::CanFrame &f : frames)
                sendCan(f.id, f.data, f.extended, QStringLiteral("sample"));
            if (ctx.corrupt)
                log(QStringLiteral("note"), QStringLiteral("corrupted"),
                    {{QStringLiteral("frame"), k}});
        }
    } else if (!m_onCan && m_state.serialRow) {
        const Layout layout = m_state.serialRow->layout;
        if (layout == Layout::SerialObstacle) {
            // Top-view modes send the sector frame, the others the distance frame.
            if (m_state.mode == 38 || m_state.mode == 59) {
                sent.kind = SimSentSample::Kind::Sectors;
                queueSerial(SimEncode::encodeSectors(m_state.scenario.sectorsAt(k), &sent.sectors),
                            QStringLiteral("sectors"), false);
            } else {
                double carried = 0;
                const bool corrupt = nextCorrupt();
                queueSerial(SimEncode::encodeSerialObstacle(
                                m_state.active.radarId, m_state.scenario.sampleAt(k).distances[0],
                                corrupt, &carried),
                            QStringLiteral("sample"), false);
                sent.sample.count = 1;
                sent.sample.distances[0] = carried;
            }
        } else {
            SimEncode::SerialLayoutContext ctx;
            ctx.layout = layout;
            ctx.divisor = m_state.serialRow->divisor;
            ctx.radarId = m_state.active.radarId;
            ctx.frameIndex = k;
            // Only S3 draws from the corruption count here; the && keeps other layouts from
            // advancing it.
            ctx.corrupt = layout == Layout::S3 && nextCorrupt();
            queueSerial(
                SimEncode::encodeSerialSample(ctx, m_state.scenario.sampleAt(k), &sent.sample),
                QStringLiteral("sample"), false);
        }
    } else {
        // No catalogue row for this link: nothing is sent or recorded, though the frame index has
        // moved on.
        return;
    }
    recordSample(sent);
}

void Simulator::replayTick()
{
    // At most this many items at once, so that requests are answered between.
    constexpr int kMaxItemsAtOnce = 256;
    const qint64 nowUs = m_replayClock.nsecsElapsed() / 1000;
    // Items due now are sent in batches of at most `kMaxItemsAtOnce`. After a full batch the timer
    // fires again at once, so other events are handled in between.
    for (int sent = 0; sent < kMaxItemsAtOnce; ++sent) {
        const SimReplayItem &item = m_opt.replay.at(m_replayIndex);
        const qint64 dueUs = m_replayAnchorUs + m_replayLoop * m_opt.replayPeriodUs + item.offsetUs;
        if (dueUs > nowUs) {
            // The wait is rounded up to whole milliseconds and capped at one second.
            m_streamTimer->start(int(qMin<qint64>((dueUs - nowUs + 999) / 1000, 1000)));
            return;
        }
        if (item.can)
            sendCan(item.id, item.data, item.extended, QStringLiteral("replay"));
        else
            queueSerial(item.data, QStringLiteral("replay"), false);
        // Wrapping to the first item advances the loop count, which shifts every due time by
        // `replayPeriodUs`.
        if (++m_replayIndex == m_opt.replay.size()) {
            m_replayIndex = 0;
            ++m_replayLoop;
        }
    }
    m_streamTimer->start(0);
}

void Simulator::testTick()
{
    if (!m_testMode)
        return;
    // With `testFrames` 3, ticks one to three send frames (counter 0, 1, 2) and the fourth stops
    // the timer; 0 never stops.
    if (m_opt.testFrames > 0 && m_testFramesSent++ >= m_opt.testFrames) {
        // Still in test mode and on the link, but nothing more comes.
        m_testTimer->stop();
        log(QStringLiteral("note"), QStringLiteral("test output stops"));
        return;
    }
    SimSentSample sent;
    sent.kind = SimSentSample::Kind::Test;
    sent.frame = m_frameIndex++;
    if (m_onCan) {
        const QByteArray data = SimEncode::encodeTestFrame(m_opt.testOffset, m_opt.testRange,
                                                           &sent.testOffset, &sent.testRange);
        sendCan(kTestDataId, data, m_state.active.extended, QStringLiteral("test"));
    } else {
        // The recorded values are the options rounded to two decimals: numerically in the
        // centimetre case, through text otherwise.
        const bool centimetres = m_opt.model.startsWith(QLatin1String("UAV_T07"));
        const QByteArray line
            = SimEncode::encodeTestLine(m_opt.testOffset, m_opt.testRange, centimetres);
        sent.testOffset = centimetres ? qRound(m_opt.testOffset * 100) / 100.0
                                      : QString::number(m_opt.testOffset, 'f', 2).toDouble();
        sent.testRange = centimetres ? qRound(m_opt.testRange * 100) / 100.0
                                     : QString::number(m_opt.testRange, 'f', 2).toDouble();
        queueSerial(line, QStringLiteral("test"), false);
    }
    recordSample(sent);
}

void Simulator::enterTestMode()
{
    // The frame count restarts only when test mode is entered anew, and a running test timer keeps
    // its phase, so a repeated request changes neither.
    if (!m_testMode)
        m_testFramesSent = 0;
    m_testMode = true;
    m_streamTimer->stop();
    if (!m_testTimer->isActive())
        m_testTimer->start(qMax(1, m_opt.testIntervalMs));
}

// --- Requests --------------------------------------------------------------

// Counts a request and tells whether it is answered (the first N are dropped
// when asked to).
bool Simulator::takeRequest(const QString &what)
{
    // Dropped requests count too: with `dropRequests` 2, the first two are logged as dropped and
    // the third is answered. Answered requests are logged as rx here.
    ++m_requests;
    if (m_requests <= m_opt.dropRequests) {
        log(QStringLiteral("note"), QStringLiteral("dropped"),
            {{QStringLiteral("request"), what}, {QStringLiteral("number"), m_requests}});
        return false;
    }
    log(QStringLiteral("rx"), what);
    return true;
}

void Simulator::later(const std::function<void()> &reply)
{
    // The delayed reply is bound to this object and runs only while it exists. Callers' lambdas
    // capture their data by value, so it outlives the request handler.
    if (m_opt.replyDelayMs > 0)
        QTimer::singleShot(m_opt.replyDelayMs, this, reply);
    else
        reply();
}

bool Simulator::nextCorrupt()
{
    if (m_opt.corruptEvery <= 0)
        return false;
    // Counts only the outputs that ask: `corruptEvery` 3 corrupts the third, sixth, ninth and so
    // on.
    return ++m_checksummed % m_opt.corruptEvery == 0;
}

void Simulator::parseSerial()
{
    // Bytes that match nothing gather in `junk` and are logged as one entry just before the next
    // recognised item, or at the end.
    QByteArray junk;
    auto flushJunk = [this, &junk]() {
        if (!junk.isEmpty())
            logBytes(QStringLiteral("rx"), QStringLiteral("unrecognised"), junk);
        junk.clear();
    };
    while (!m_rx.isEmpty()) {
        if (m_rx.startsWith(kSerialTestRequest)) {
            flushJunk();
            m_rx.remove(0, kSerialTestRequest.size());
            if (takeRequest(QStringLiteral("test-mode request"))) {
                later([this]() {
                    queueSerial(QByteArrayLiteral("Done\r\n"), QStringLiteral("test-mode reply"),
                                true);
                    enterTestMode();
                });
            }
            continue;
        }
        // The bytes so far match the start of the test request, so they wait instead of being
        // discarded as junk.
        if (m_rx.size() < kSerialTestRequest.size() && kSerialTestRequest.startsWith(m_rx))
            break; // the start of the test request: wait for the rest
        // A frame starts with 0x55 0x55; a lone 0x55 at the end is kept as a possible start.
        if (quint8(m_rx.at(0)) == 0x55 && (m_rx.size() < 2 || quint8(m_rx.at(1)) == 0x55)) {
            if (m_rx.size() < SerialFrame::kHeaderSize)
                break;
            // The payload length is little-endian in header bytes 6 and 7, the code is in bytes 4
            // and 5, and the payload starts at byte 8.
            const int length = quint8(m_rx.at(6)) | (quint8(m_rx.at(7)) << 8);
            // An impossible length means this was not a header. One byte goes to junk and the
            // search resumes at the next byte.
            if (length > kMaxHostPayload) {
                junk.append(m_rx.at(0));
                m_rx.remove(0, 1);
                continue;
            }
            if (m_rx.size() < length + SerialFrame::kOverhead)
                break;
            // The checksum covers byte 2 up to the end of the payload and sits right after it:
            // with length 4, bytes 2 to 11 are summed and compared with byte 12.
            const quint8 sum = SerialFrame::checksum(m_rx.constData() + 2, length + 6);
            if (sum != quint8(m_rx.at(8 + length))) {
                flushJunk();
                logBytes(QStringLiteral("rx"), QStringLiteral("bad checksum"),
                         m_rx.left(length + SerialFrame::kOverhead));
                // Only the first byte is dropped, so a real frame starting inside the rejected one
                // can still be found.
                m_rx.remove(0, 1);
                continue;
            }
            flushJunk();
            const quint16 code = quint16(quint8(m_rx.at(4)) | (quint8(m_rx.at(5)) << 8));
            const QByteArray payload = m_rx.mid(8, length);
            m_rx.remove(0, length + SerialFrame::kOverhead);
            handleSerialFrame(code, payload);
            continue;
        }
        junk.append(m_rx.at(0));
        m_rx.remove(0, 1);
    }
    flushJunk();
}

quint8 Simulator::checkSetting(quint8 suggested) const
{
    // A forced result replaces the check: with `configResult` 2, every setting is answered 2 and,
    // not being 0, is never applied.
    return m_opt.configResult >= 0 ? quint8(m_opt.configResult) : suggested;
}

void Simulator::handleSerialFrame(quint16 code, const QByteArray &payload)
{
    if (isSerialFirmwareCode(code)) {
        // Data packets are not requests a host repeats; never drop them.
        if (code != 0xF3
            && !takeRequest(QStringLiteral("firmware 0x%1").arg(code, 2, 16, QLatin1Char('0'))))
            return;
        handleSerialFirmware(code, payload);
        return;
    }
    switch (code) {
    case 0x0882:
        // The attribute request must carry exactly `kAttributeRequest`; any other payload is
        // logged and not counted as a request.
        if (payload != kAttributeRequest) {
            logBytes(QStringLiteral("rx"), QStringLiteral("attribute request with another payload"),
                     payload);
            return;
        }
        if (!takeRequest(QStringLiteral("attribute request")))
            return;
        later([this]() {
            // Answering an attribute request ends test mode and resumes live output.
            leaveTestMode();
            const QByteArray record = attributeRecord();
            QByteArray frame = SimEncode::serialFrame(0x0882, record);
            // Corruption flips every bit of the checksum byte, the one after the record, so the
            // checksum always fails.
            if (nextCorrupt())
                frame[8 + record.size()] = char(frame.at(8 + record.size()) ^ 0xFF);
            queueSerial(frame, QStringLiteral("attribute reply"), true);
        });
        return;
    case 0x0001:
    case 0x0002:
    case 0x0880:
    case 0x0885:
    case 0x0887:
    case 0x0888:
    case 0x0007:
    case 0x0889:
        break;
    // Unknown codes are logged but not counted, so they do not use up `dropRequests`.
    default:
        logBytes(QStringLiteral("rx"),
                 QStringLiteral("unknown command 0x%1").arg(code, 4, 16, QLatin1Char('0')),
                 payload);
        return;
    }
    if (!takeRequest(QStringLiteral("config 0x%1").arg(code, 4, 16, QLatin1Char('0'))))
        return;

    QByteArray replyPayload;
    quint8 status = 0;
    switch (code) {
    case 0x0001:
        replyPayload = m_opt.hwVersion.left(4);
        break;
    case 0x0002:
        replyPayload = m_opt.softwareVersion.toUtf8();
        break;
    case 0x0880:
        replyPayload = QByteArray(1, char(m_state.active.radarId));
        break;
    case 0x0885:
        replyPayload = m_opt.serialNumber.toUtf8();
        break;
    case 0x0887:
        replyPayload = QByteArray(1, char(m_state.sensitivity));
        break;
    case 0x0888:
        // Sensitivity is 0 to 100 in one byte and takes effect at once, unlike the link settings.
        if (payload.size() == 1 && quint8(payload.at(0)) <= 100) {
            status = checkSetting(kResultOk);
            if (status == kResultOk)
                m_state.sensitivity = quint8(payload.at(0));
        } else {
            status = checkSetting(kResultBadValue);
        }
        break;
    case 0x0007: {
        const quint32 baud
            = payload.size() == 4 ? qFromLittleEndian<quint32>(payload.constData()) : 0;
        // Only these rates are accepted. The new rate waits in pending until a restart, or until
        // `takeSettings` when `settingsAtOnce` is set.
        const bool known = baud == 115200 || baud == 38400 || baud == 921600 || baud == 1250000;
        status = checkSetting(known ? kResultOk : kResultBadValue);
        if (status == kResultOk)
            m_state.pending.serialBaud = int(baud);
        break;
    }
    case 0x0889:
        break;
    }
    // Each configuration reply echoes the code with a status. Reads carry their value as payload
    // with status 0; writes carry no payload.
    const QByteArray frame = SimEncode::serialFrame(code, replyPayload, 0x01, status);
    const bool taken = code == 0x0007 && status == kResultOk;
    later([this, frame, code, taken]() {
        queueSerial(frame, QStringLiteral("config reply"), true);
        // 0x0889 is answered first and then restarts. An accepted rate change is taken right after
        // its reply, but only with `settingsAtOnce`.
        if (code == 0x0889)
            restart();
        else if (taken && m_opt.settingsAtOnce)
            takeSettings();
    });
}

void Simulator::handleCanFrame(const QCanBusFrame &frame)
{
    const quint32 id = frame.frameId();
    const QByteArray data = frame.payload();
    // Firmware identifiers are handled first, whatever the radar ID.
    if (id >= kFwStopRequest && id <= kFwResult) {
        handleCanFirmware(id, data);
        return;
    }
    // ID 1 listens on 0x200 and 0x210; frames on other identifiers are ignored without a reply.
    const quint32 ownId = kRequestId | (quint32(m_state.active.radarId) * 16u);
    if (id != kRequestId && id != ownId)
        return;
    if (id == kRequestId && data == kAttributeRequest) {
        if (!takeRequest(QStringLiteral("attribute request")))
            return;
        later([this]() {
            leaveTestMode();
            const QByteArray record = attributeRecord();
            const QVector<QByteArray> parts = SimEncode::fragments(record);
            for (const QByteArray &part : parts)
                sendCanReply(kAttributeId, part, QStringLiteral("attribute reply"));
        });
        return;
    }
    if (id == kRequestId && data == kTestRequest) {
        if (!takeRequest(QStringLiteral("test-mode request")))
            return;
        later([this]() {
            sendCanReply(kAttributeId, QByteArray("test\0", 5), QStringLiteral("test-mode reply"));
            enterTestMode();
        });
        return;
    }
    // Configuration commands come only on the radar's own identifier and need at least the command
    // byte.
    if (id == ownId && !data.isEmpty())
        handleCanConfig(data);
}

void Simulator::handleCanConfig(const QByteArray &data)
{
    const quint8 command = quint8(data.at(0));
    const QByteArray args = data.mid(1);
    static const QByteArray kCommands = QByteArray::fromHex("01028085878188828384"
                                                            "89");
    // Commands outside `kCommands` are logged as unknown and not counted.
    if (!kCommands.contains(char(command))) {
        logBytes(QStringLiteral("rx"), QStringLiteral("unknown command"), data);
        return;
    }
    if (!takeRequest(QStringLiteral("config 0x%1").arg(command, 2, 16, QLatin1Char('0'))))
        return;
    // Replies go to (ID + 0x40) × 16: ID 1 answers on 0x410, ID 3 on 0x430.
    const quint32 replyId = (quint32(m_state.active.radarId) + 0x40u) * 16u;
    QVector<QByteArray> replies;
    // Writes are answered with the command and a one-byte result code.
    auto result = [&replies, command](quint8 code) {
        replies << twoBytes(command, code);
    };

    switch (command) {
    case 0x01:
        replies << QByteArray(1, char(command)) + m_opt.hwVersion.left(4);
        break;
    case 0x02: {
        // Four numbers of the software version text, for example V1.0.3 -> 00 01 00 03.
        QByteArray numbers(4, '\0');
        QStringList parts = m_opt.softwareVersion.split(
            QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
        while (parts.size() > 4)
            parts.removeFirst();
        // Fewer than four numbers are right-aligned: V2.1 gives 00 00 02 01. With more than four,
        // the last four are kept.
        for (int i = 0; i < parts.size(); ++i)
            numbers[4 - parts.size() + i] = char(parts.at(i).toInt() & 0xFF);
        replies << QByteArray(1, char(command)) + numbers;
        break;
    }
    case 0x80:
        replies << twoBytes(command, m_state.active.radarId);
        break;
    case 0x85: {
        // A record (length byte first) in as many 7-byte pieces as it takes.
        QByteArray record = m_opt.serialNumber.toUtf8().left(254);
        // The length byte counts itself: an 11-character serial number gives 12, and the record is
        // 12 bytes long.
        record.prepend(char(record.size() + 1));
        for (const QByteArray &piece : SimEncode::fragments(record, 7))
            replies << QByteArray(1, char(command)) + piece;
        break;
    }
    case 0x87:
        replies << twoBytes(command, quint8(m_state.sensitivity));
        break;
    case 0x81: {
        // Radar IDs run from 1 to 15. The new ID is used from the restart, when the default output
        // identifier follows it.
        const bool ok = args.size() == 1 && quint8(args.at(0)) >= 1 && quint8(args.at(0)) <= 15;
        const quint8 code = checkSetting(ok ? kResultOk : kResultBadValue);
        if (code == kResultOk)
            m_state.pending.radarId = quint8(args.at(0));
        result(code);
        break;
    }
    case 0x88: {
        const bool ok = args.size() == 1 && quint8(args.at(0)) <= 100;
        const quint8 code = checkSetting(ok ? kResultOk : kResultBadValue);
        if (code == kResultOk)
            m_state.sensitivity = quint8(args.at(0));
        result(code);
        break;
    }
    case 0x82: {
        const bool ok = args.size() == 4;
        const quint32 canId = ok ? qFromBigEndian<quint32>(args.constData()) : 0;
        // Four bytes, big-endian, up to the 29-bit maximum. Marking the identifier explicit keeps
        // `restart` from replacing it with the ID-derived default.
        const quint8 code = checkSetting(ok && canId <= 0x1FFFFFFF ? kResultOk : kResultBadValue);
        if (code == kResultOk) {
            m_state.pending.canId = canId;
            m_state.pending.canIdExplicit = true;
        }
        result(code);
        break;
    }
    case 0x83: {
        const quint8 rate = args.isEmpty() ? 0 : quint8(args.at(0));
        const quint8 code = checkSetting(rate == 1 || rate == 2 ? kResultOk : kResultBadCode);
        // Code 1 means 1000 kbit/s and 2 means 500. Anything else, or no byte, is a bad code.
        if (code == kResultOk)
            m_state.pending.canKbps = rate == 1 ? 1000 : 500;
        result(code);
        break;
    }
    case 0x84: {
        const quint8 type = args.isEmpty() ? 0 : quint8(args.at(0));
        const quint8 code = checkSetting(type == 1 || type == 2 ? kResultOk : kResultBadCode);
        if (code == kResultOk)
            m_state.pending.extended = type == 2;
        result(code);
        break;
    }
    case 0x89:
        replies << QByteArray(1, char(command));
        break;
    default:
        return;
    }
    // A link setting the radar took: 81 to 84 answered with result 0.
    const bool taken = command >= 0x81 && command <= 0x84 && replies.size() == 1
        && replies.first().size() == 2 && replies.first().at(1) == char(kResultOk);
    // All replies go out together after the delay. 0x89 is answered before the restart, so its
    // reply still uses the old identifier and frame format.
    later([this, replies, replyId, command, taken]() {
        for (const QByteArray &reply : replies)
            sendCanReply(replyId, reply, QStringLiteral("config reply"));
        if (command == 0x89)
            restart();
        else if (taken && m_opt.settingsAtOnce)
            takeSettings();
    });
}

// --- Firmware update -------------------------------------------------------

void Simulator::handleSerialFirmware(quint16 code, const QByteArray &payload)
{
    quint8 status = 0;
    switch (code) {
    case 0x03: // stop the radar
        // Stopping pauses live and test output until a restart. The other entry codes only mark
        // the update as running, which also keeps `streamTick` silent.
        m_firmware.setUpdating(true);
        m_streamTimer->stop();
        m_testTimer->stop();
        m_testMode = false;
        break;
    case 0x08: // upgrade mode
    case 0x05: // reboot into the loader
    case 0xF0: // self test
        m_firmware.setUpdating(true);
        break;
    case 0xF1: // erase
        m_firmware.erase();
        break;
    case 0xF2:
        // Four bytes, little-endian; any other size records 0 packets.
        m_firmware.setPacketCount(
            payload.size() == 4 ? qFromLittleEndian<quint32>(payload.constData()) : 0);
        log(QStringLiteral("note"), QStringLiteral("firmware packets"),
            {{QStringLiteral("count"), qint64(m_firmware.packetCount())}});
        break;
    case 0xF3: {
        // A packet is a four-byte little-endian index followed by exactly `kPacketSize` bytes. Any
        // other size is answered with status 1 and not stored.
        if (payload.size() != 4 + SimFirmwareReceiver::kPacketSize) {
            status = 0x01;
            break;
        }
        const quint32 index = qFromLittleEndian<quint32>(payload.constData());
        // `firmwareWriteError` sets every packet's status; when it is nonzero, the packet is not
        // stored.
        status = quint8(m_opt.firmwareWriteError);
        if (status == 0)
            m_firmware.storePacket(index, payload.mid(4));
        log(QStringLiteral("rx"), QStringLiteral("firmware packet"),
            {{QStringLiteral("index"), qint64(index)}, {QStringLiteral("status"), status}});
        break;
    }
    case 0xF4: // verify
        break;
    case 0xF8:
        // Assembly decides the result, 0 when it succeeds and 1 otherwise; the image is finished
        // before the reply is queued.
        finishFirmware(m_firmware.assemblePackets() ? 0 : 1);
        break;
    case 0xF9:
        break;
    }
    // Each firmware reply is the code with an empty payload and its status.
    const QByteArray reply = SimEncode::serialFrame(code, QByteArray(), 0x01, status);
    later([this, reply, code]() {
        queueSerial(reply, QStringLiteral("firmware reply"), true);
        if (code == 0xF9)
            restart(); // the new firmware starts
    });
}

void Simulator::handleCanFirmware(quint32 id, const QByteArray &data)
{
    switch (id) {
    case kFwStopRequest:
        // Only the single byte `kFwStopByte` counts; anything else on this identifier is ignored
        // without being counted.
        if (data.size() != 1 || quint8(data.at(0)) != kFwStopByte)
            return;
        if (!takeRequest(QStringLiteral("firmware stop")))
            return;
        // Output stops at once, before the possibly delayed reply.
        m_firmware.setUpdating(true);
        m_testMode = false;
        m_streamTimer->stop();
        m_testTimer->stop();
        later([this]() {
            // `kFwStopByte`, 0 and 0, cut to two bytes when `stopReplyLength` is 2.
            QByteArray reply = twoBytes(kFwStopByte, 0x00) + '\0';
            reply.truncate(m_opt.stopReplyLength == 2 ? 2 : 3);
            sendCanReply(kFwStopReply, reply, QStringLiteral("firmware stop reply"));
        });
        return;
    case kFwEraseRequest:
        // Only this exact payload starts an erase.
        if (data != QByteArray::fromHex("0109090400090206"))
            return;
        if (!takeRequest(QStringLiteral("firmware erase")))
            return;
        m_firmware.erase();
        later([this]() {
            const quint8 answer = m_opt.eraseFails ? kFwEraseFailed : kFwErased;
            sendCanReply(kFwEraseReply, QByteArray(1, char(answer)),
                         QStringLiteral("firmware erase reply"));
        });
        return;
    case kFwData:
        // Data frames are neither counted nor answered, and are kept only while an update runs.
        if (m_firmware.updating())
            m_firmware.appendData(data);
        return;
    case kFwSum: {
        if (data.size() != 4 || !m_firmware.updating())
            return;
        if (!takeRequest(QStringLiteral("firmware sum")))
            return;
        const quint32 sum = qFromBigEndian<quint32>(data.constData());
        // The host's big-endian sum is compared with the radar's byte sum of what it received;
        // `firmwareResult`, when set, overrides the outcome.
        int result = sum == m_firmware.byteSum() ? kFwSuccess : kFwVerifyFailed;
        if (m_opt.firmwareResult >= 0)
            result = m_opt.firmwareResult;
        log(QStringLiteral("note"), QStringLiteral("firmware sum"),
            {{QStringLiteral("host"), qint64(sum)},
             {QStringLiteral("radar"), qint64(m_firmware.byteSum())},
             {QStringLiteral("bytes"), m_firmware.image().size()}});
        // The image is finished before the reply goes out; only `kFwSuccess` restarts the radar.
        finishFirmware(result);
        later([this, result]() {
            sendCanReply(kFwResult, QByteArray(1, char(result)), QStringLiteral("firmware result"));
            if (result == kFwSuccess)
                restart();
        });
        return;
    }
    default:
        return;
    }
}

void Simulator::finishFirmware(int result)
{
    QString failedPath;
    // A file that cannot be written is logged, but the result stands and is still reported.
    if (!m_firmware.finish(result, &failedPath))
        log(QStringLiteral("note"), QStringLiteral("error"),
            {{QStringLiteral("text"), QStringLiteral("cannot write %1").arg(failedPath)}});
    log(QStringLiteral("note"), QStringLiteral("firmware image"),
        {{QStringLiteral("bytes"), m_firmware.image().size()},
         {QStringLiteral("result"), result},
         {QStringLiteral("file"), m_firmware.path()}});
    emit firmwareFinished(result);
}

// --- Log -------------------------------------------------------------------

void Simulator::log(const QString &dir, const QString &what, const QJsonObject &fields)
{
    QJsonObject entry = fields;
    // The fixed keys are inserted after the fields, so a field named dir, link or what is
    // overwritten.
    entry.insert(QStringLiteral("dir"), dir);
    entry.insert(QStringLiteral("link"),
                 m_onCan ? QStringLiteral("can") : QStringLiteral("serial"));
    entry.insert(QStringLiteral("what"), what);
    // `logged` carries the entry as stored, with its time stamp.
    emit logged(m_log.append(entry));
}

void Simulator::logBytes(const QString &dir, const QString &what, const QByteArray &bytes)
{
    log(dir, what, {{QStringLiteral("hex"), hex(bytes)}});
}

void Simulator::logCan(const QString &dir, const QString &what, quint32 id, bool extended,
                       const QByteArray &data)
{
    log(dir, what,
        {{QStringLiteral("id"), hexId(id)},
         {QStringLiteral("ext"), extended},
         {QStringLiteral("hex"), hex(data)}});
}

void Simulator::recordSample(const SimSentSample &sample)
{
    // At the limit, the oldest quarter is dropped at once, as in the log.
    if (m_samples.size() >= kHistoryLimit)
        m_samples.remove(0, kHistoryLimit / 4);
    m_samples.append(sample);

    QJsonObject fields {{QStringLiteral("frame"), sample.frame}};
    switch (sample.kind) {
    case SimSentSample::Kind::Distances:
        fields.insert(QStringLiteral("angle"), sample.sample.angle);
        // Only the first `count` distances are logged: one for DroneCAN and for the serial
        // obstacle frame.
        fields.insert(QStringLiteral("distances"),
                      numbers(sample.sample.distances, sample.sample.count));
        break;
    case SimSentSample::Kind::Objects: {
        QJsonArray objects;
        for (const SimEncode::Object &o : sample.objects)
            objects.append(QJsonArray {o.x, o.y, o.speed1, o.speed2});
        fields.insert(QStringLiteral("objects"), objects);
        break;
    }
    case SimSentSample::Kind::Sectors:
        fields.insert(QStringLiteral("sectors"),
                      QJsonArray {sample.sectors.front, sample.sectors.right, sample.sectors.left});
        break;
    case SimSentSample::Kind::Test:
        fields.insert(QStringLiteral("offset"), sample.testOffset);
        fields.insert(QStringLiteral("range"), sample.testRange);
        break;
    }
    log(QStringLiteral("tx"), QStringLiteral("values"), fields);
}
