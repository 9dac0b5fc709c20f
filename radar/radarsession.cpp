/*
 * Drives one radar conversation over a link through phases kept in linkPhase: 0 is the attribute
 * poll, 1 the test-mode request poll, and 2 everything after identification or an acknowledged
 * test. The link's signals land in receiveCanFrames or receiveSerialBytes, ReceiveDispatch picks a
 * route from the phase and the test flag, and the route leads to attribute identification,
 * test-run grading, configuration replies or target decoding, each ending in a signal. rxBuffer is
 * shared by attribute reassembly, replies and test lines, and m_count numbers poll tries before
 * identification and samples after it. connectLink must come first; a test-mode poll needs
 * enterTestModePhase before startTestModePoll.
 */
#include "radarsession.h"

#include "attributerecord.h"
#include "identification.h"
#include "modecatalogue.h"
#include "radarlog.h"
#include "serialframe.h"

#include <QDateTime>
#include <QTimer>

#include <cstring>

namespace {

using namespace TargetDecoder;

// Before identification requests use this CAN ID; relayRequest adds sixteen times the radar ID, so
// radar ID 3 is addressed at 0x230 and radar ID 0 at this same ID.
constexpr unsigned kRequestId = 0x200;
constexpr quint16 kAttributeCode = 0x0882;

QByteArray attributeRequest()
{
    return QByteArrayLiteral("KELO");
}

// At most 8 data bytes are copied, so a DataLen of 12 yields a length of 8; any ExternFlag other
// than 1 counts as a standard frame.
CanFrame toFrame(const VCI_CAN_OBJ &obj)
{
    CanFrame frame;
    frame.id = obj.ID;
    frame.extended = obj.ExternFlag == 1;
    frame.length = quint8(qMin<int>(obj.DataLen, 8));
    std::memcpy(frame.data, obj.Data, frame.length);
    return frame;
}

// The length is clamped to the Data array, so an oversized DataLen cannot read past it and a
// negative one gives empty bytes.
QByteArray canData(const VCI_CAN_OBJ &frame, int length)
{
    return QByteArray(reinterpret_cast<const char *>(frame.Data),
                      qBound(0, length, int(sizeof frame.Data)));
}

} // namespace

// The clock defaults to wall time; registering the types lets the signals carry them over queued
// connections.
RadarSession::RadarSession(QObject *parent)
    : QObject(parent), m_clock(&QDateTime::currentMSecsSinceEpoch)
{
    qRegisterMetaType<RadarIdentity>();
    qRegisterMetaType<TargetDecoder::Sample>();
    qRegisterMetaType<TargetDecoder::ScatterKind>();
    qRegisterMetaType<TargetDecoder::ScatterItem>();
    qRegisterMetaType<ReceiveDispatch::Reply>();
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogPeriodMs);
    connect(m_watchdog, &QTimer::timeout, this, &RadarSession::checkSilence);
}

RadarSession::~RadarSession()
{
    detachLink();
}

bool RadarSession::overCan() const
{
    // With no link this reports CAN, so a poll tick after the link is gone takes the CAN path,
    // where each send checks m_link first.
    return !m_link || m_link->kind() == RadarLink::Kind::Can;
}

// --- Link ---

void RadarSession::attachLink(RadarLink *link)
{
    // Any earlier link is let go first, so only one link's signals ever reach the session; only
    // the signals of this link's kind are connected.
    detachLink();
    m_link = link;
    if (link->kind() == RadarLink::Kind::Can) {
        connect(link, &RadarLink::canFramesReceived, this, &RadarSession::receiveCanFrames);
        connect(link, &RadarLink::busHealthChanged, this, &RadarSession::busHealthChanged);
    } else {
        connect(link, &RadarLink::serialBytesReceived, this, &RadarSession::receiveSerialBytes);
    }
    // A failing link stops the watchdog but stays attached until detachLink or disconnectLink.
    connect(link, &RadarLink::failed, this, [this](const QString &reason) {
        m_watchdog->stop();
        emit linkFailed(reason);
    });
}

void RadarSession::detachLink()
{
    if (!m_link)
        return;
    // Signals are cut before close, so nothing the link emits while closing reaches the session.
    disconnect(m_link, nullptr, this, nullptr);
    m_link->close();
    m_link = nullptr;
}

LinkOpenResult RadarSession::connectLink(RadarLink *link)
{
    // The test flags are cleared before the link attaches, so its first data is routed as poll
    // traffic.
    m_shipmentTesting = false;
    m_disconnectPending = false;
    attachLink(link);
    const LinkOpenResult result = link->open();
    // On a failed open the link is detached again and the poll never starts.
    if (!result.ok()) {
        detachLink();
        return result;
    }
    m_canTrafficSeen = false;
    m_serialTrafficSeen = false;
    // CAN requests start as standard frames; canPollTick switches to extended after
    // kStandardTries.
    if (link->kind() == RadarLink::Kind::Can)
        link->setExtendedFrames(false);
    startPoll();
    return result;
}

void RadarSession::disconnectLink()
{
    detachLink();
    m_watchdog->stop();
    m_silent = false;
    m_identified = false;
    m_identity = RadarIdentity();
    // The family and mode go back to the same defaults RadarIdentity starts with.
    m_deviceType = 10;
    m_protocolMode = 96;
    m_radarID = 0;
    vendorLabelSet = false;
    m_protocolRecognised = false;
    rxBuffer.clear();
    m_targetTail.clear();
    m_canTrafficSeen = false;
    m_serialTrafficSeen = false;
    m_count = 0;
    stopPoll();
    isModelT07 = false;
    // Emits testRunCutOff only when a run was going on.
    endTestRun();
    m_disconnectPending = false;
}

// --- Request poll ---

void RadarSession::startPoll()
{
    m_count = 0;
    // The old timer is deleted so only one timer ever drives pollTick; m_count restarts the try
    // count at zero.
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollPeriodMs);
    connect(m_pollTimer, &QTimer::timeout, this, &RadarSession::pollTick);
    linkPhase = 0;
    m_pollTimer->start();
}

void RadarSession::stopPoll()
{
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    delete m_pollTimer;
    m_pollTimer = nullptr;
}

void RadarSession::startTestModePoll()
{
    // linkPhase is left as enterTestModePhase set it; the interval is given to start.
    m_count = 0;
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &RadarSession::pollTick);
    m_pollTimer->start(kPollPeriodMs);
}

void RadarSession::pollTick()
{
    if (overCan())
        canPollTick();
    else
        serialPollTick();
}

void RadarSession::canPollTick()
{
    if (linkPhase == 0) {
        // With ten tries and five standard ones, requests 1 to 5 go out standard and 6 to 10
        // extended; on the tick after the tenth the poll stops and reports AttributePoll.
        if (m_count == kStandardTries && m_link)
            m_link->setExtendedFrames(true);
        if (m_count == kAttributeTries) {
            m_count = 0;
            if (m_pollTimer)
                m_pollTimer->stop();
            failKind = AttributePoll;
            emit pollFailed(failKind);
            return;
        }
        if (m_link)
            m_link->sendFrame(kRequestId, attributeRequest());
        ++m_count;
        qCDebug(lcRadar) << "attribute request" << m_count;
    } else if (linkPhase == 1) {
        // Gives up once kTestModeTries requests have gone out.
        if (m_count > kTestModeTries - 1) {
            failKind = TestMode;
            emit pollFailed(failKind);
            return;
        }
        if (m_link)
            m_link->sendFrame(kRequestId, QByteArrayLiteral("test"));
        ++m_count;
    }
}

void RadarSession::serialPollTick()
{
    if (linkPhase == 0) {
        // The same ten tries as on CAN, without a frame-format switch; the request travels inside
        // a command packet with a four-byte payload.
        if (m_count == kAttributeTries) {
            m_count = 0;
            if (m_pollTimer)
                m_pollTimer->stop();
            failKind = AttributePoll;
            emit pollFailed(failKind);
            return;
        }
        if (m_link)
            m_link->write(buildCommandPacket(kAttributeCode, attributeRequest(), 4));
        ++m_count;
        qCDebug(lcRadar) << "attribute request" << m_count;
    } else if (linkPhase == 1) {
        if (m_count == kTestModeTries) {
            m_count = 0;
            if (m_pollTimer)
                m_pollTimer->stop();
            failKind = TestMode;
            emit pollFailed(failKind);
            return;
        }
        // The test-mode request is plain text, not a framed command.
        if (m_link)
            m_link->write(QByteArrayLiteral("shipmentTest\r\n"));
        ++m_count;
    }
}

void RadarSession::relayRequest(const QByteArray &sendData, int serialCode, bool serialPayload)
{
    if (!m_link)
        return;
    if (m_link->kind() == RadarLink::Kind::Can) {
        m_link->sendFrame(0x200u | (unsigned(m_radarID) * 16u), sendData);
        return;
    }
    if (serialCode < 0)
        return; // CAN-only setting
    // A zero length field goes out unless serialPayload asks for the data's real size.
    const quint16 length = serialPayload ? quint16(sendData.size()) : 0;
    m_link->write(buildCommandPacket(quint16(serialCode), sendData, length));
}

// --- Silence watchdog ---

void RadarSession::noteData()
{
    // Every delivery refreshes the last-data time; dataFlowing fires only on the change from
    // silent back to flowing.
    m_lastDataMs = m_clock();
    if (m_silent) {
        m_silent = false;
        emit dataFlowing();
    }
}

qint64 RadarSession::silenceMs() const
{
    // -1 before identification or on a closed link, so checkSilence's comparison with kSilenceMs
    // never fires then.
    if (!m_identified || !isLinkOpen())
        return -1;
    return m_clock() - m_lastDataMs;
}

void RadarSession::checkSilence()
{
    emit clockTick(m_clock());
    const qint64 quiet = silenceMs();
    // Once silence reaches 3000 ms, dataSilent repeats on every 250 ms tick with a growing value,
    // e.g. 3000, 3250, 3500, until noteData clears m_silent.
    if (quiet < kSilenceMs)
        return;
    m_silent = true;
    emit dataSilent(quiet);
}

// --- Receive dispatch ---

void RadarSession::receiveCanFrames(VCI_CAN_OBJ *frames, DWORD count)
{
    // After a CAN verdict the next delivery only asks for the disconnect; its frames are dropped.
    if (m_disconnectPending) {
        emit disconnectRequested();
        return;
    }
    if (!frames || count == 0)
        return;
    noteData();

    // Until a frame with flag 0 or 1 arrives, each delivery emits canTraffic again and the frame
    // format stays unsettled.
    if (!m_canTrafficSeen) {
        // The first frame of the connection decides the frame type for good.
        if (frames[0].ExternFlag == 0 || frames[0].ExternFlag == 1) {
            m_canTrafficSeen = true;
            if (m_link)
                m_link->setExtendedFrames(frames[0].ExternFlag == 1);
        }
        emit canTraffic(frames[0].ExternFlag);
    }

    for (DWORD i = 0; i < count; ++i) {
        routeCanFrame(frames[i]);
        // Each frame is zeroed once routed, which changes the caller's array.
        std::memset(&frames[i], 0, sizeof frames[i]);
    }
}

void RadarSession::routeCanFrame(const VCI_CAN_OBJ &frame)
{
    using namespace ReceiveDispatch;
    // The route depends on the frame ID, the phase, the test flag and the identified radar ID.
    switch (ReceiveDispatch::routeCanFrame(frame.ID, linkPhase, m_shipmentTesting, m_radarID)) {
    case CanRoute::AttributeReassembly:
        // addFrame reports true only when the whole record sits in rxBuffer.
        if (attributeAssembler.addFrame(rxBuffer, frame.Data, frame.DataLen)) {
            if (m_pollTimer)
                m_pollTimer->stop();
            m_count = 0;
            qCDebug(lcRadar) << "attribute record:" << rxBuffer.toHex(' ');
            // The handler clears the receive buffer, so it gets its own copy.
            const QByteArray record = rxBuffer;
            handleAttributeRecord(record, true);
        }
        break;
    case CanRoute::TestModeAck:
        beginTestRun(frame);
        break;
    case CanRoute::AntennaTest:
        gradeCanFrame(frame);
        break;
    case CanRoute::ReplyReassembly: {
        // Starts as Swallowed, so an unfinished reply emits nothing through emitReply.
        ReplyItem item {Reply::Swallowed, QByteArray()};
        if (addCanReplyFrame(rxBuffer, frame.Data, frame.DataLen, item))
            emitReply(item);
        break;
    }
    case CanRoute::TargetDispatch:
        dispatchTargetFrame(frame);
        break;
    case CanRoute::Ignore:
        break;
    }
}

void RadarSession::receiveSerialBytes(const QByteArray &data)
{
    using namespace ReceiveDispatch;
    // Serial has no pending-disconnect check; endTestMode asks for a serial disconnect at once.
    noteData();
    if (!m_serialTrafficSeen) {
        m_serialTrafficSeen = true;
        emit serialTraffic();
    }

    switch (routeSerialChunk(linkPhase, m_shipmentTesting)) {
    case SerialRoute::AttributeSearch: {
        const AttributeSearchResult result = searchAttributeFrame(rxBuffer, data);
        if (result.found) {
            if (m_pollTimer)
                m_pollTimer->stop();
            // The poll succeeded; from here on the count numbers the samples.
            m_count = 0;
            handleAttributeRecord(result.record, false);
        }
        break;
    }
    case SerialRoute::TestModeAck:
        beginTestRun(data);
        break;
    case SerialRoute::ShipmentData:
        gradeSerialData(data);
        break;
    case SerialRoute::ReplyThenTargets: {
        // Replies are taken from rxBuffer, and the same chunk also goes to target decoding, which
        // keeps its own tail.
        const QVector<ReplyItem> replies = parseSerialReplies(rxBuffer, data);
        for (const ReplyItem &item : replies)
            emitReply(item);
        dispatchTargetChunk(data);
        break;
    }
    case SerialRoute::Ignore:
        break;
    }
}

void RadarSession::emitReply(const ReceiveDispatch::ReplyItem &item)
{
    if (item.reply != ReceiveDispatch::Reply::Swallowed)
        emit reply(item.reply, item.data);
}

// --- Attribute record and identification ---

void RadarSession::handleAttributeRecord(const QByteArray &record, bool overCanLink)
{
    const AttributeRecord parsed = AttributeRecord::parse(record);
    // The current mode and graph count go in as inputs, and the result replaces both.
    const Identification::Result result
        = Identification::identify(parsed.identification, m_protocolMode, graphNum);
    qCDebug(lcRadar) << "identification:" << parsed.identification << "family" << result.deviceType
                     << "mode" << result.protocolMode;
    m_deviceType = result.deviceType;
    m_protocolMode = result.protocolMode;
    graphNum = result.graphNum;
    // Only set true here; disconnectLink is what clears it.
    if (result.modelT07)
        isModelT07 = true;

    RadarIdentity identity;
    identity.versionText = parsed.versionText;
    identity.hardwareText = parsed.hardwareVersionText();
    identity.identification = parsed.identification;
    identity.deviceType = m_deviceType;
    identity.protocolMode = m_protocolMode;
    identity.graphNum = graphNum;
    identity.modelT07 = isModelT07;
    identity.checkAntennaPattern = result.checkAntennaPattern;
    identity.overCan = overCanLink;
    // A record too short to hold the radar ID tells nothing about the ID or
    // the serial number; requests keep going to radar ID 0.
    identity.hasRadarId = parsed.hasRadarId;
    if (parsed.hasRadarId) {
        m_radarID = parsed.radarId;
        identity.radarId = parsed.radarId;
        identity.serialNumber = parsed.serialNumberText(overCanLink);
    } else {
        m_radarID = 0;
        identity.serialNumber = QStringLiteral("N/A");
    }
    m_identity = identity;
    m_identified = true;
    // Silence is counted from identification, not from the last poll.
    m_lastDataMs = m_clock();
    m_watchdog->start();

    // Phase 2 and empty buffers keep leftovers of the record out of reply and target decoding.
    linkPhase = 2;
    rxBuffer.clear();
    m_targetTail.clear();
    emit identified(identity);
}

// --- Target decoding ---

void RadarSession::recognise(const char *label, bool setsVendorFlag)
{
    // The label is emitted at most once per connection, until disconnectLink clears the flag.
    if (m_protocolRecognised)
        return;
    m_protocolRecognised = true;
    if (setsVendorFlag)
        vendorLabelSet = true;
    emit protocolRecognised(ModeCatalogue::displayLabel(label));
}

void RadarSession::dispatchTargetFrame(const VCI_CAN_OBJ &obj)
{
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(m_deviceType);
    // Only the two CAN tables decode targets over CAN, and only for a mode that has a row.
    if (table != ModeCatalogue::Table::ObstacleCan && table != ModeCatalogue::Table::AltimeterCan)
        return;
    const ModeCatalogue::CanMode *row = ModeCatalogue::findCanMode(table, m_protocolMode);
    if (!row)
        return;
    const CanFrame frame = toFrame(obj);
    // Without a link the decoder is given 500 kbps.
    const int kbps = m_link ? m_link->settings().canKbps : 500;
    const CanResult result
        = decodeCanRow(*row, frame, {m_radarID, kbps}, {tiltValues, &droneCanSensorId});
    if (result.outcome == Outcome::Unrecognised)
        return;
    recognise(row->label, false);

    switch (result.outcome) {
    case Outcome::PointCloud:
        emit scatterItem(ScatterKind::PointCloud,
                         decodeScatter(ScatterKind::PointCloud, frame, m_radarID));
        break;
    case Outcome::Tracking:
        emit scatterItem(ScatterKind::Tracking,
                         decodeScatter(ScatterKind::Tracking, frame, m_radarID));
        break;
    case Outcome::SampleReady:
        // Only samples advance the count; scatter items and sector distances carry no sample
        // number.
        ++m_count;
        if (result.droneCan)
            emit droneCanSource(result.nodeId, result.sensorId);
        emit sample(m_count, result.sample);
        break;
    default:
        break;
    }
}

void RadarSession::dispatchTargetChunk(const QByteArray &chunk)
{
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(m_deviceType);
    const ModeCatalogue::SerialMode *row = ModeCatalogue::findSerialMode(table, m_protocolMode);

    // Every frame of the read is decoded; a frame its end cut off leads the next read.
    const QByteArray bytes = m_targetTail + chunk;
    // Cleared before any early return, so an altimeter mode without a row drops the tail and
    // decodes nothing.
    m_targetTail.clear();
    if (table == ModeCatalogue::Table::AltimeterSerial) {
        if (!row)
            return;
        recognise(row->label, row->setsVendorFlag);
        const AltimeterSerialFrames found = decodeAltimeterSerialFrames(*row, bytes, m_radarID);
        // The last `kept` bytes are held back, e.g. a 20-byte read ending in 6 bytes of an
        // unfinished frame leaves those 6 to lead the next read.
        m_targetTail = bytes.right(found.kept);
        for (const Sample &decoded : found.samples) {
            ++m_count;
            emit sample(m_count, decoded);
        }
        return;
    }
    // Other tables decode nothing, and the tail stays empty.
    if (table != ModeCatalogue::Table::ObstacleSerial)
        return;
    // Modes without a row still scan, but leave the label alone.
    if (row)
        recognise(row->label, row->setsVendorFlag);
    const ObstacleSerialFrames found = decodeObstacleSerialFrames(bytes, m_radarID);
    m_targetTail = bytes.right(found.kept);
    for (const ObstacleSerialResult &result : found.frames) {
        if (result.type == ObstacleSerialResult::Distance) {
            ++m_count;
            emit sample(m_count, result.sample);
        } else if (result.type == ObstacleSerialResult::Sectors) {
            emit sectorDistances(result.front, result.right, result.left);
        }
    }
}

// --- Shipment test ---

void RadarSession::beginTestRun(const VCI_CAN_OBJ &frame)
{
    // The acknowledgement is checked over the whole Data array, whatever DataLen says.
    if (isCanTestAcknowledgement(canData(frame, sizeof frame.Data)))
        startTestRun();
}

void RadarSession::beginTestRun(const QByteArray &chunk)
{
    // A negative index means the chunk holds no acknowledgement; otherwise it is where test data
    // starts.
    const int testData = serialTestDataAfterAcknowledgement(chunk);
    if (testData < 0)
        return;
    startTestRun();
    // The first test lines may have come in the same read.
    if (testData < chunk.size() && m_shipmentTesting)
        gradeSerialData(chunk.mid(testData));
}

void RadarSession::startTestRun()
{
    // Stops the request poll and moves to phase 2, so routing now sends frames to grading.
    if (m_pollTimer)
        m_pollTimer->stop();
    m_shipmentTesting = true;
    m_count = 0;
    linkPhase = 2;
    rxBuffer.clear();
    // Test runs always use one distance graph.
    graphNum = 1;
    emit testRunStarted();
}

void RadarSession::gradeCanFrame(const VCI_CAN_OBJ &frame)
{
    // Every test frame counts for the run length, even one that cannot be read.
    emit testFrame(decodeCanTestFrame(canData(frame, frame.DataLen)), m_clock());
}

void RadarSession::gradeSerialData(const QByteArray &bytes)
{
    // Lines split across reads wait in rxBuffer until completed.
    rxBuffer.append(bytes);
    // Every whole line of the read counts; lines come faster than the reads.
    for (const TestSample &decoded : takeSerialTestLines(rxBuffer, isModelT07)) {
        if (!m_shipmentTesting)
            break; // the run ended on an earlier line of this read
        emit testFrame(decoded, m_clock());
    }
    if (!m_shipmentTesting)
        rxBuffer.clear(); // what followed the verdict belongs to no run
}

void RadarSession::endTestMode(TestEnd how)
{
    // The run goes on, with the test flag still set, and only the pending disconnect is recorded.
    if (how == TestEnd::NoResultFile) {
        m_disconnectPending = true;
        return;
    }
    m_count = 0;
    // The test flag is cleared first, so later frames are no longer routed as test data.
    m_shipmentTesting = false;
    if (how == TestEnd::Stalled || !overCan())
        emit disconnectRequested();
    else
        m_disconnectPending = true;
}

void RadarSession::endTestRun()
{
    // Emits testRunCutOff only for a run still going on, so an ended run is not cut off twice.
    if (!m_shipmentTesting)
        return;
    m_shipmentTesting = false;
    emit testRunCutOff();
}
