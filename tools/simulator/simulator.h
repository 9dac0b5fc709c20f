#pragma once

#include "simencoders.h"
#include "simfirmware.h"
#include "simoptions.h"
#include "simradarlog.h"
#include "simradarstate.h"
#include "simtransport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QCanBusFrame;
class QTimer;

// What one output frame of the live stream carried.
struct SimSentSample
{
    enum class Kind { Distances, Objects, Sectors, Test };
    Kind kind = Kind::Distances;
    int frame = 0;
    SimEncode::Sample sample;
    QVector<SimEncode::Object> objects;
    SimEncode::Sectors sectors;
    double testOffset = 0;
    double testRange = 0;
};

// One simulated radar on a serial line or a CAN bus: the radar's behaviour
// (requests, configuration, live output, test mode, firmware update) over
// one of the links of simtransport.h.
class Simulator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSplitGapMs = 60; // longer than the host's 20 ms poll
    static constexpr int kStaleBytes = SimSerialLine::kStaleBytes;
    static constexpr int kHistoryLimit = SimRadarLog::kHistoryLimit; // samples and log entries kept

    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);
    ~Simulator() override;

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_running; }

    // The serial side the host opens (pseudo-terminal slave or device).
    QString serialPath() const { return m_line.path(); }
    bool onCan() const { return m_onCan; }
    bool canConnected() const { return m_can.isConnected(); }

    int family() const { return m_state.family; }
    int mode() const { return m_state.mode; }
    quint8 radarId() const { return m_state.active.radarId; }
    quint32 canId() const { return m_state.active.canId; }
    bool extendedFrames() const { return m_state.active.extended; }
    int canKbps() const { return m_state.active.canKbps; }
    int serialBaud() const { return m_state.active.serialBaud; }
    int sensitivity() const { return m_state.sensitivity; }
    bool inTestMode() const { return m_testMode; }
    bool updating() const { return m_firmware.updating(); }
    QString firmwarePath() const { return m_firmware.path(); }
    QByteArray firmwareImage() const { return m_firmware.image(); }
    int firmwareResult() const { return m_firmware.result(); }

    QVector<SimSentSample> sentSamples() const;
    QVector<QJsonObject> logEntries() const { return m_log.entries(); }

public slots:
    // Power cycle: settings changed by configuration requests take effect,
    // test mode and an unfinished update end, the live output resumes.
    void restart();

signals:
    void logged(const QJsonObject &entry);
    void firmwareFinished(int result);

private:
    void startStreaming();
    // The bundle's recorded output (SimOptions::replay): the items due now,
    // then the stream timer set for the next.
    void replayTick();
    // A host asking for the attributes has (re)connected: test mode ends.
    void leaveTestMode();
    // With settingsAtOnce: the settings just taken become the running ones.
    void takeSettings();
    QByteArray attributeRecord() const;
    void streamTick();
    void testTick();

    // Links.
    void serialBytesReceived(const QByteArray &bytes);
    void queueSerial(const QByteArray &bytes, const QString &what, bool isReply);
    void canFrameReceived(const QCanBusFrame &frame);
    void sendCan(quint32 id, const QByteArray &data, bool extended, const QString &what);
    void sendCanReply(quint32 id, const QByteArray &data, const QString &what);

    // Requests.
    bool takeRequest(const QString &what);
    void parseSerial();
    void handleSerialFrame(quint16 code, const QByteArray &payload);
    void handleCanFrame(const QCanBusFrame &frame);
    void handleCanConfig(const QByteArray &data);
    void enterTestMode();
    quint8 checkSetting(quint8 suggested) const;
    void later(const std::function<void()> &reply);

    // Firmware.
    void handleSerialFirmware(quint16 code, const QByteArray &payload);
    void handleCanFirmware(quint32 id, const QByteArray &data);
    void finishFirmware(int result);

    // Log.
    void log(const QString &dir, const QString &what, const QJsonObject &fields = QJsonObject());
    void logBytes(const QString &dir, const QString &what, const QByteArray &bytes);
    void logCan(const QString &dir, const QString &what, quint32 id, bool extended,
                const QByteArray &data);
    void recordSample(const SimSentSample &sample);
    bool nextCorrupt();

    SimOptions m_opt;
    bool m_running = false;
    SimRadarLog m_log;
    SimRadarState m_state;
    SimFirmwareReceiver m_firmware;

    // Links.
    bool m_onCan = false;
    SimSerialLine m_line;
    SimCanPort m_can;
    QByteArray m_rx;

    // Live output and test mode.
    QTimer *m_streamTimer = nullptr;
    QTimer *m_testTimer = nullptr;
    int m_frameIndex = 0;
    int m_testFramesSent = 0;
    quint8 m_transferId = 0;
    bool m_testMode = false;
    int m_requests = 0;
    int m_checksummed = 0;

    QVector<SimSentSample> m_samples;

    // Replay of a bundle's output: the next item, the loops played, and the
    // clock time (µs) at which the first loop began.
    QElapsedTimer m_replayClock;
    int m_replayIndex = 0;
    qint64 m_replayLoop = 0;
    qint64 m_replayAnchorUs = 0;
};
