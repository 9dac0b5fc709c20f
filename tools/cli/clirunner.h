#pragma once

#include "cliout.h"
#include "clirequest.h"
#include "linkrecorder.h"
#include "radarsession.h"
#include "replaylink.h"
#include "shipmentrun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

class CanUpdate;
class SerialUpdate;

// Runs one command against the radar through the same session the window
// uses, and ends the event loop with the command's exit code.
class CliRunner : public QObject
{
    Q_OBJECT

public:
    // How long one configuration query or setting waits for its reply.
    static constexpr int kReplyWaitMs = 3000;
    static constexpr int kQueryTries = 3;

    CliRunner(const CliRequest &request, CliOut &out, QObject *parent = nullptr);
    ~CliRunner() override;

    void start();
    // SIGINT or SIGTERM: record and monitor end as when their time is up.
    void interrupt();
    int exitCode() const { return m_exit; }

signals:
    void finished(int code);

private:
    void finish(int code);
    void fail(const QString &kind, const QString &text, int code = kExitRadar);
    void tellBusHealth(const CanBusHealth &health, bool atEnd = false);
    bool openSession();
    void onIdentified(const RadarIdentity &identity);
    QJsonObject identityObject(const RadarIdentity &identity) const;

    // monitor
    void startMonitor();
    void onSample(quint32 frame, const TargetDecoder::Sample &sample);
    void onScatter(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item);
    void flushTargets();
    void csvLine(const QByteArray &row);
    void onSectors(qint16 front, qint16 right, qint16 left);
    void counted();
    // Seconds since the program started, or for decode since the recording did.
    double seconds() const;

    // test
    void startTest();
    void onVerdict(const TestRunReport &report);

    // config
    void sendNextQuery();
    void onReply(ReceiveDispatch::Reply kind, const QByteArray &data);
    void sendSetting();

    // record (and monitor --record)
    bool startRecording();
    // Stops the recording; a failure turns a clean exit into an error.
    int endRecording(int code);

    // decode
    void startDecode();
    void onScanDone(bool found);
    void startDecodePass();
    void injectIdentity();

    // flash
    void startFlash(const RadarIdentity &identity);
    bool reopenForUpdate();
    void flashSerial();
    void flashCan(bool extended);
    void endFlash(bool ok);

    CliRequest m_request;
    CliOut &m_out;
    int m_exit = kExitOk;
    bool m_done = false;
    QElapsedTimer m_clock;
    // The CAN bus's error state as told on standard error.
    CanBusHealth m_busHealth;
    quint64 m_errorFramesTold = 0;
    QElapsedTimer m_errorFramesToldAt;

    std::unique_ptr<RadarLink> m_link;
    std::unique_ptr<RadarSession> m_session;
    std::unique_ptr<ShipmentRun> m_run; // test
    bool m_identified = false;

    // monitor
    qint64 m_emitted = 0;
    quint32 m_csvRows = 0;
    bool m_csvHeader = false;
    TargetDecoder::ScatterKind m_scatterKind = TargetDecoder::ScatterKind::PointCloud;
    int m_scatterFrame = -1;
    int m_scatterExpected = 0;
    QJsonArray m_points;
    quint32 m_sectorCount = 0;

    // config
    int m_queryIndex = 0;
    int m_queryTries = 0;
    QJsonObject m_config;
    QTimer m_replyTimer;

    // record
    std::unique_ptr<LinkRecorder> m_recorder;

    // decode
    std::unique_ptr<ReplayLink> m_scanLink;
    std::unique_ptr<RadarSession> m_scanSession;
    bool m_scanDone = false;
    bool m_scanFound = false;
    ReplayLink *m_replay = nullptr; // m_link while decoding
    qint64 m_timeOriginUs = 0;

    // flash
    std::unique_ptr<RadarLink> m_flashLink;
    std::unique_ptr<SerialUpdate> m_serialSteps;
    std::unique_ptr<CanUpdate> m_canSteps;
    QTimer *m_stepTimer = nullptr;
    QString m_lastStepLine;
    std::atomic<quint64> m_dataFrames {0};
    qint64 m_flashStartNs = 0;
};
