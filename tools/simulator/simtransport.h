#pragma once

// The simulated radar's links. They carry CAN frames or serial bytes and
// nothing else: what the bytes mean is the radar's business (simulator.h).
// The fake adapter library of the tests reaches the virtual radar through
// the same CAN port, so both ends of a simulated bus are made one way.

#include <QByteArray>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>

class QSerialPort;
class QSocketNotifier;
class QTimer;

// One interface of a Qt CAN bus plugin (virtualcan, socketcan, ...).
class SimCanPort : public QObject
{
    Q_OBJECT

public:
    explicit SimCanPort(QObject *parent = nullptr);
    ~SimCanPort() override;

    // Connects `interfaceName` of `plugin`. `kbps` is applied where the plugin
    // takes the bit rate from us; SocketCAN's is the system's (ip link).
    bool open(const QString &plugin, const QString &interfaceName, int kbps,
              QString *error = nullptr);
    void close();
    bool isOpen() const { return m_device != nullptr; }
    bool isConnected() const;
    void setBitRate(int kbps);
    // False when the port is not connected or the plugin refuses the frame.
    bool send(const QCanBusFrame &frame);
    QString errorString() const;

signals:
    // Every valid data or remote frame, in bus order.
    void frameReceived(const QCanBusFrame &frame);
    // An error frame the bus delivered (bus errors, error passive, bus off).
    void errorFrameReceived(const QCanBusFrame &frame);
    void busError(const QString &text);
    void stateChanged(QCanBusDevice::CanBusDeviceState state);

private:
    void readFrames();

    QCanBusDevice *m_device = nullptr;
    QString m_plugin;
};

// A serial line: a pseudo-terminal this side creates, or a serial device.
// Output is queued and written item by item at the line rate, since a
// pseudo-terminal ignores the rate it is given.
class SimSerialLine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStaleBytes = 2048; // unread output older than this is lost

    explicit SimSerialLine(QObject *parent = nullptr);
    ~SimSerialLine() override;

    // A new pseudo-terminal in raw mode; `linkPath`, when given, becomes a
    // symbolic link to its slave side (a failure there is only a note).
    bool openPty(const QString &linkPath, QString *error);
    bool openDevice(const QString &device, int baud, QString *error);
    void close();
    bool isOpen() const;
    // The side the host opens.
    QString path() const { return m_path; }

    // The rate the host set its side of the pseudo-terminal to, 0 when not
    // known (a serial device, or a rate without a number here).
    int hostBaud() const;
    // Output pace in bit/s (ten bits per byte on the line).
    void setPaceBaud(int baud) { m_paceBaud = baud; }
    // Writes `bytes` once the items queued before have left the line and
    // `gapBeforeMs` more have passed.
    void queue(const QByteArray &bytes, const QString &what, int gapBeforeMs = 0);
    void clearQueue();

signals:
    void bytesReceived(const QByteArray &bytes);
    // `bytes` went onto the line as (part of) the item `what`.
    void written(const QByteArray &bytes, const QString &what);
    // Something worth a line in the radar's log (a warning, discarded output).
    void note(const QString &what, const QJsonObject &fields);

private:
    struct Outgoing
    {
        QByteArray bytes;
        QString what;
        int gapBeforeMs = 0;
    };

    void readPty();
    void readDevice();
    void pump();
    qint64 writeNow(const QByteArray &bytes);

    QElapsedTimer m_clock;
    int m_ptyMaster = -1;
    int m_ptySlave = -1; // held open so the line survives the host closing it
    QString m_path;
    QString m_symlink;
    QSocketNotifier *m_ptyNotifier = nullptr;
    QSerialPort *m_serialPort = nullptr;
    std::deque<Outgoing> m_queue;
    qint64 m_freeAtUs = 0;
    int m_paceBaud = 115200;
    QTimer *m_timer = nullptr;
};
