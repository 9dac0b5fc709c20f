#pragma once

#include "controlcan.h"
#include "linksettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class CANThread;
class uartThread;

struct LinkOpenResult
{
    // CAN: 0 open, -1 no adapter, -2 channel not initialised, -3 channel not
    // started. Serial: 0 open, -1 port not opened.
    int code = 0;
    QString reason; // the device and the toolkit's own text
    bool ok() const { return code == 0; }
};

// One radar link, CAN or serial. Code above it asks which kind it has only to
// pick the protocol (frames versus packets), never to drive the transport.
// Received data are delivered on the thread that owns the link.
class RadarLink : public QObject
{
    Q_OBJECT

public:
    using Kind = LinkSettings::Kind;

    static RadarLink *create(const LinkSettings &settings, QObject *parent = nullptr);

    Kind kind() const { return m_settings.kind; }
    const LinkSettings &settings() const { return m_settings; }
    virtual QString deviceName() const { return m_settings.deviceName(); }
    bool isOpen() const { return m_open; }

    // Takes effect at the next open; the kind stays the link's own.
    void setSettings(const LinkSettings &settings);
    virtual LinkOpenResult open() = 0;
    // Stops reception and releases the device; safe to call when closed.
    virtual void close() = 0;

    // CAN: one frame of at most 8 bytes in the current frame format; any
    // thread may send.
    virtual bool sendFrame(quint32 id, const QByteArray &data);
    // Serial: bytes as they are.
    virtual bool write(const QByteArray &bytes);

    // CAN frame format of sent frames (standard or extended).
    virtual void setExtendedFrames(bool extended);
    bool extendedFrames() const { return m_settings.canExtended; }

signals:
    // CAN: a batch of received frames, valid until the receiving slot returns.
    void canFramesReceived(VCI_CAN_OBJ *frames, DWORD count);
    // Serial: a chunk of received bytes.
    void serialBytesReceived(const QByteArray &bytes);
    // The same data just before canFramesReceived / serialBytesReceived, for
    // recorders (connect directly): the receivers of those may clear the
    // records they read, or end the program on what they found.
    void canFramesArriving(const VCI_CAN_OBJ *frames, DWORD count);
    void serialBytesArriving(const QByteArray &bytes);
    // What went out, for recorders.
    void canFrameSent(const VCI_CAN_OBJ &frame);
    void serialBytesSent(const QByteArray &bytes);
    // CAN error frames and bus-off, when the adapter reports them.
    void busHealthChanged(const CanBusHealth &health);
    // The device went away under the open link; the link has closed itself.
    void failed(const QString &reason);
    // The link opened, or closed (by close() or by itself after a failure).
    void opened();
    void closed();

protected:
    explicit RadarLink(const LinkSettings &settings, QObject *parent);
    void reportFailure(const QString &reason);
    // Emit the tap, then the data signal.
    void deliverCanFrames(VCI_CAN_OBJ *frames, DWORD count);
    void deliverSerialBytes(const QByteArray &bytes);

    LinkSettings m_settings;
    // Read by sendFrame(), which a firmware update's pacing thread calls.
    std::atomic<bool> m_open {false};
};

class CanLink : public RadarLink
{
    Q_OBJECT

public:
    explicit CanLink(const LinkSettings &settings, QObject *parent = nullptr);
    ~CanLink() override;

    LinkOpenResult open() override;
    void close() override;
    bool sendFrame(quint32 id, const QByteArray &data) override;
    void setExtendedFrames(bool extended) override;

    CANThread *transport() const { return m_thread; }

private:
    CANThread *m_thread;
};

class SerialLink : public RadarLink
{
    Q_OBJECT

public:
    explicit SerialLink(const LinkSettings &settings, QObject *parent = nullptr);
    ~SerialLink() override;

    LinkOpenResult open() override;
    void close() override;
    bool write(const QByteArray &bytes) override;

    uartThread *transport() const { return m_thread; }

private:
    uartThread *m_thread;
};
