#pragma once

#include "modecatalogue.h"
#include "simencoders.h"
#include "simscenario.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>

class QCanBusDevice;
class QCanBusFrame;
class QSerialPort;
class QSocketNotifier;
class QTimer;

// Everything the simulated radar is told on its command line.
struct SimOptions
{
    enum class Link { Auto, Pty, SerialDevice, Can };

    // Identity.
    QString model = QStringLiteral("UAV_V0302T200");
    int radarId = -1; // -1: the radar ID the mode requires (1 obstacle, 3 altimeter otherwise)
    QString serialNumber = QStringLiteral("SIM20240001");
    QString softwareVersion = QStringLiteral("V1.0.3");
    QByteArray hwVersion = QByteArray::fromHex("01000003");
    int sensitivity = 50;
    qint64 canId = -1; // -1: the identifier the mode expects

    // Link.
    Link link = Link::Auto;
    QString serialDevice; // SerialDevice: the device to open
    QString ptyLink; // Pty: optional symlink to the slave side
    int baud = 115200;
    QString canPlugin = QStringLiteral("virtualcan");
    QString canInterface = QStringLiteral("can0");
    int canKbps = 0; // 0: the mode's bit rate, else 500
    int frameType = -1; // -1: the mode's, 0 standard, 1 extended

    // Live output.
    double rateHz = 10.0;
    bool scenarioSet = false;
    SimScenario::Kind scenario = SimScenario::Kind::Approach;
    double constantDistance = 5.0;
    int nodeId = 10; // DroneCAN
    int sensorId = 5; // DroneCAN

    // Test mode.
    double testOffset = 0.0;
    double testRange = 6.0;
    int testIntervalMs = 100;

    // Firmware update.
    QString firmwareOut;
    int firmwareResult = -1; // CAN result code; -1: 0x66 when the byte sum matches, else 0x88
    int firmwareWriteError = 0; // serial: write result of every packet (0 = good)
    int stopReplyLength = 3; // CAN stop reply: 3 bytes (whole file) or 2 (from offset 8)
    bool eraseFails = false;

    // Configuration.
    int configResult = -1; // -1: check the request and answer 0 or an error code

    // Faults.
    int dropRequests = 0;
    int replyDelayMs = 0;
    bool splitReplies = false;
    int noiseBytes = 0;
    int corruptEvery = 0;

    // Log: a file, "-" for standard output, empty for none.
    QString logPath;
    bool echoLog = false; // also write every log line to standard error
};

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

// One simulated radar on a serial line or a CAN bus.
class Simulator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSplitGapMs = 60; // longer than the host's 20 ms poll
    static constexpr int kStaleBytes = 2048; // unread serial output older than this is lost
    static constexpr int kHistoryLimit = 20000; // samples and log entries kept in memory

    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);
    ~Simulator() override;

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_running; }

    // The serial side the host opens (pseudo-terminal slave or device).
    QString serialPath() const { return m_serialPath; }
    bool onCan() const { return m_onCan; }
    bool canConnected() const;

    int family() const { return m_family; }
    int mode() const { return m_mode; }
    quint8 radarId() const { return m_active.radarId; }
    quint32 canId() const { return m_active.canId; }
    bool extendedFrames() const { return m_active.extended; }
    int canKbps() const { return m_active.canKbps; }
    int serialBaud() const { return m_active.serialBaud; }
    int sensitivity() const { return m_sensitivity; }
    bool inTestMode() const { return m_testMode; }
    bool updating() const { return m_updating; }
    QString firmwarePath() const { return m_firmwarePath; }
    QByteArray firmwareImage() const { return m_firmware; }
    int firmwareResult() const { return m_firmwareResult; }

    QVector<SimSentSample> sentSamples() const;
    QVector<QJsonObject> logEntries() const;

public slots:
    // Power cycle: settings changed by configuration requests take effect,
    // test mode and an unfinished update end, the live output resumes.
    void restart();

signals:
    void logged(const QJsonObject &entry);
    void firmwareFinished(int result);

private:
    struct Settings
    {
        quint8 radarId = 0;
        quint32 canId = 0;
        bool canIdExplicit = false;
        bool extended = false;
        int canKbps = 500;
        int serialBaud = 115200;
    };
    struct Outgoing
    {
        QByteArray bytes;
        QString what;
        int gapBeforeMs = 0;
    };

    void deriveDefaults();
    quint32 defaultCanId(quint8 radarId) const;
    void startStreaming();
    // A host asking for the attributes has (re)connected: test mode ends.
    void leaveTestMode();
    QByteArray attributeRecord() const;
    void stopStreaming();
    void streamTick();
    void testTick();

    // Links.
    bool openPty(QString *error);
    bool openSerialDevice(QString *error);
    bool openCan(QString *error);
    void readPty();
    void readSerialDevice();
    void readCan();
    void serialBytesReceived(const QByteArray &bytes);
    void queueSerial(const QByteArray &bytes, const QString &what, bool isReply);
    void pumpSerial();
    qint64 writeSerialNow(const QByteArray &bytes);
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
    bool writeFirmwareFile();

    // Log.
    void log(const QString &dir, const QString &what, const QJsonObject &fields = QJsonObject());
    void logBytes(const QString &dir, const QString &what, const QByteArray &bytes);
    void logCan(const QString &dir, const QString &what, quint32 id, bool extended,
                const QByteArray &data);
    void recordSample(const SimSentSample &sample);
    bool nextCorrupt();

    SimOptions m_opt;
    bool m_running = false;
    QElapsedTimer m_clock;
    QFile m_logFile;

    // Identity.
    int m_family = 10;
    int m_mode = 96;
    const ModeCatalogue::CanMode *m_canRow = nullptr;
    const ModeCatalogue::SerialMode *m_serialRow = nullptr;
    Settings m_active;
    Settings m_pending;
    int m_sensitivity = 50;
    SimScenario m_scenario;

    // Links.
    bool m_onCan = false;
    int m_ptyMaster = -1;
    int m_ptySlave = -1; // held open so the line survives the host closing it
    QString m_serialPath;
    QString m_symlink;
    QSocketNotifier *m_ptyNotifier = nullptr;
    QSerialPort *m_serialPort = nullptr;
    QCanBusDevice *m_can = nullptr;
    QByteArray m_rx;
    std::deque<Outgoing> m_txQueue;
    qint64 m_txFreeAtUs = 0;
    QTimer *m_txTimer = nullptr;

    // Live output and test mode.
    QTimer *m_streamTimer = nullptr;
    QTimer *m_testTimer = nullptr;
    int m_frameIndex = 0;
    quint8 m_transferId = 0;
    bool m_testMode = false;
    int m_requests = 0;
    int m_checksummed = 0;

    // Firmware.
    bool m_updating = false;
    QByteArray m_firmware;
    quint32 m_firmwareSum = 0;
    QMap<quint32, QByteArray> m_packets;
    quint32 m_packetCount = 0;
    int m_firmwareResult = -1;
    QString m_firmwarePath;

    QVector<SimSentSample> m_samples;
    QVector<QJsonObject> m_entries;
};
