#pragma once

#include "radarlink.h"
#include "receivedispatch.h"
#include "targetdecoder.h"
#include "testframes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

// What the attribute record told about the radar.
struct RadarIdentity
{
    QString versionText; // software version text
    QString hardwareText; // "a.b.c.d"
    QString identification; // the first 13 characters of the version text
    bool hasRadarId = false;
    quint8 radarId = 0;
    QString serialNumber; // as shown; "N/A" without a radar ID
    int deviceType = 10;
    int protocolMode = 96;
    quint8 graphNum = 1;
    bool modelT07 = false;
    bool checkAntennaPattern = false;
    bool overCan = false;
};
Q_DECLARE_METATYPE(RadarIdentity)

Q_DECLARE_METATYPE(TargetDecoder::Sample)
Q_DECLARE_METATYPE(TargetDecoder::ScatterKind)
Q_DECLARE_METATYPE(TargetDecoder::ScatterItem)
Q_DECLARE_METATYPE(ReceiveDispatch::Reply)

// The conversation with one radar over one link: the attribute poll and the
// identification, the receive dispatch, the target decoders, configuration
// replies, and test mode (the request, the radar's acknowledgement and its
// test frames; the run that grades them is a ShipmentRun of the view's). It
// knows nothing of widgets; windows and the command line show what it emits.
// Time comes from an injected clock.
class RadarSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollPeriodMs = 500;
    static constexpr quint32 kAttributeTries = 10;
    static constexpr quint32 kStandardTries = 5; // later CAN attribute requests go out extended
    static constexpr quint32 kTestModeTries = 5;
    // An identified radar that sends nothing for this long is reported as silent.
    static constexpr qint64 kSilenceMs = 3000;
    static constexpr int kWatchdogPeriodMs = 250;

    // Why the poll gave up (the values the window's failure report switches on).
    enum FailKind { ConnectionCheck = 0, AttributePoll = 1, TestMode = 2, NoFailure = 3 };

    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit RadarSession(QObject *parent = nullptr);
    ~RadarSession() override;

    // Arrival times of test frames and the silence watchdog use this clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }

    // --- Link ---
    // Opens `link` and starts the attribute poll. The session does not own the link.
    LinkOpenResult connectLink(RadarLink *link);
    // Closes the link and forgets the radar; a running test ends, its file stays.
    void disconnectLink();
    RadarLink *link() const { return m_link; }
    bool isLinkOpen() const { return m_link && m_link->isOpen(); }

    // --- Received data (the link's signals land here) ---
    void receiveCanFrames(VCI_CAN_OBJ *frames, DWORD count);
    void receiveSerialBytes(const QByteArray &data);

    // --- Request poll ---
    void pollTick();
    void canPollTick();
    void serialPollTick();
    QTimer *pollTimer() const { return m_pollTimer; }

    // --- Configuration requests ---
    // On CAN the bytes go out as one frame to the identified radar; on serial
    // as a command packet. serialCode < 0: a CAN-only request.
    void relayRequest(const QByteArray &sendData, int serialCode, bool serialPayload);

    // --- Test mode ---
    // The test-mode request poll; phase 1 is entered first by enterTestModePhase.
    void enterTestModePhase() { linkPhase = 1; }
    void startTestModePoll();
    bool isShipmentTesting() const { return m_shipmentTesting; }
    // How the view's run ended, and so how the session lets go of the radar
    // (which stays in test mode): after a verdict a serial link is closed at
    // once and a CAN link at its next frame; after a run that went quiet the
    // link is closed at once; a run whose file could be made nowhere goes on,
    // and a CAN link closes at its next frame.
    enum class TestEnd { Verdict, Stalled, NoResultFile };
    void endTestMode(TestEnd how);

    // --- State ---
    int phase() const { return linkPhase; }
    int pendingFailure() const { return failKind; }
    void clearFailure() { failKind = NoFailure; }
    quint32 count() const { return m_count; }
    int deviceFamily() const { return m_deviceType; }
    int protocolModeNumber() const { return m_protocolMode; }
    int distanceGraphs() const { return graphNum; }
    quint8 radarId() const { return m_radarID; }
    bool modelT07() const { return isModelT07; }
    bool isIdentified() const { return m_identified; }
    const RadarIdentity &identity() const { return m_identity; }
    QByteArray receiveBuffer() const { return rxBuffer; }
    bool vendorFlag() const { return vendorLabelSet; }
    // Milliseconds since data last arrived on an identified link, or -1.
    qint64 silenceMs() const;

signals:
    // First data on the link: CAN with the frame format of its first frame
    // (0 standard, 1 extended, other values leave it unknown), or serial.
    void canTraffic(int externFlag);
    void serialTraffic();
    void identified(const RadarIdentity &identity);
    // The label of the recognised output protocol; `vendorFlag` marks the
    // serial modes whose label also fixes the configuration window's mode.
    void protocolRecognised(const QString &label);
    // One decoded sample, numbered `frame`.
    void sample(quint32 frame, const TargetDecoder::Sample &sample);
    void droneCanSource(int nodeId, int sensorId);
    void scatterItem(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item);
    void sectorDistances(qint16 front, qint16 right, qint16 left);
    void reply(ReceiveDispatch::Reply kind, const QByteArray &data);
    // The poll gave up: AttributePoll or TestMode.
    void pollFailed(int failKind);
    // Test mode: the radar confirmed it; a test frame arrived at `atMs`
    // (`sample` when it could be read); the link closed while in test mode.
    void testRunStarted();
    void testFrame(const std::optional<TestSample> &sample, qint64 atMs);
    void testRunCutOff();
    // The session wants the full disconnect of its view (after a verdict).
    void disconnectRequested();
    // The link failed under the session (device gone); it is closed.
    void linkFailed(const QString &reason);
    // Silence watchdog: nothing for `ms` milliseconds, then data again.
    void dataSilent(qint64 ms);
    void dataFlowing();
    // The watchdog's period on an identified link, at `nowMs` of the session's clock.
    void clockTick(qint64 nowMs);
    void busHealthChanged(const CanBusHealth &health);

private:
    void attachLink(RadarLink *link);
    void detachLink();
    void startPoll();
    void stopPoll();
    void noteData();
    void checkSilence();
    // Receive dispatch.
    void routeCanFrame(const VCI_CAN_OBJ &frame);
    void emitReply(const ReceiveDispatch::ReplyItem &item);
    void handleAttributeRecord(const QByteArray &record, bool overCan);
    // Target decoding.
    void dispatchTargetFrame(const VCI_CAN_OBJ &frame);
    void dispatchTargetChunk(const QByteArray &chunk);
    void recognise(const char *label, bool setsVendorFlag);
    // Shipment test.
    void beginTestRun(const VCI_CAN_OBJ &frame);
    void beginTestRun(const QByteArray &chunk);
    void startTestRun();
    void gradeCanFrame(const VCI_CAN_OBJ &frame);
    void gradeSerialData(const QByteArray &bytes);
    void endTestRun();
    bool overCan() const;

    QPointer<RadarLink> m_link;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    Clock m_clock;

    // Request poll and link phase.
    int linkPhase = 2;
    int failKind = NoFailure;
    quint32 m_count = 0;
    bool m_canTrafficSeen = false;
    bool m_serialTrafficSeen = false;

    // Identified radar.
    bool m_identified = false;
    RadarIdentity m_identity;
    int m_deviceType = 10;
    int m_protocolMode = 96;
    quint8 graphNum = 1;
    quint8 m_radarID = 0;
    bool isModelT07 = false;
    bool vendorLabelSet = false;
    bool m_protocolRecognised = false;
    QByteArray rxBuffer;
    // The start of a serial target frame cut off by the end of the last read.
    QByteArray m_targetTail;
    ReceiveDispatch::CanAttributeAssembler attributeAssembler;

    // Decoder state kept between frames.
    float tiltValues[5] = {0, 0, 0, 0, 0};
    quint8 droneCanSensorId = 0;

    // Silence watchdog.
    qint64 m_lastDataMs = 0;
    bool m_silent = false;

    // Shipment test.
    bool m_shipmentTesting = false;
    bool m_disconnectPending = false;
};
