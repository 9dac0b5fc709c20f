/*
 * Implements the two kinds of radar link on top of their reception threads. create picks CanLink
 * or SerialLink from the settings' kind. Each subclass copies its settings into its thread on open
 * and starts the thread only after the device opened. It forwards the thread's signals through the
 * base class: received data pass through the deliver methods, and loss reports through
 * reportFailure, which closes the link before emitting failed.
 */
#include "radarlink.h"

#include "canthread.h"
#include "linklog.h"
#include "uartthread.h"

namespace {

// How long close waits for the reception thread to finish, in milliseconds.
constexpr int kStopWaitMs = 3000;

} // namespace

RadarLink::RadarLink(const LinkSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{ }

RadarLink *RadarLink::create(const LinkSettings &settings, QObject *parent)
{
    if (settings.kind == Kind::Serial)
        return new SerialLink(settings, parent);
    return new CanLink(settings, parent);
}

void RadarLink::setSettings(const LinkSettings &settings)
{
    // A link object is one transport for its whole life, so the kind from the new settings is
    // dropped.
    const Kind own = m_settings.kind;
    m_settings = settings;
    m_settings.kind = own;
}

bool RadarLink::sendFrame(quint32, const QByteArray &)
{
    return false;
}

bool RadarLink::write(const QByteArray &)
{
    return false;
}

void RadarLink::setExtendedFrames(bool extended)
{
    m_settings.canExtended = extended;
}

void RadarLink::deliverCanFrames(VCI_CAN_OBJ *frames, DWORD count)
{
    // The tap goes first so recorders see the frames before receivers may clear them.
    emit canFramesArriving(frames, count);
    emit canFramesReceived(frames, count);
}

void RadarLink::deliverSerialBytes(const QByteArray &bytes)
{
    emit serialBytesArriving(bytes);
    emit serialBytesReceived(bytes);
}

void RadarLink::reportFailure(const QString &reason)
{
    // Ignores reports once closed, so a second loss report neither closes twice nor emits failed
    // twice.
    if (!m_open)
        return;
    qCWarning(lcLink) << "link failed:" << reason;
    close();
    emit failed(reason);
}

// --- CAN ---

CanLink::CanLink(const LinkSettings &settings, QObject *parent)
    : RadarLink(settings, parent), m_thread(new CANThread(this))
{
    m_settings.kind = Kind::Can;
    connect(m_thread, &CANThread::revCANDataStatus_signal, this, &CanLink::deliverCanFrames);
    connect(m_thread, &CANThread::frameSent, this, &RadarLink::canFrameSent);
    connect(m_thread, &CANThread::busHealthChanged, this, &RadarLink::busHealthChanged);
    connect(m_thread, &CANThread::channelLost, this, [this](const QString &reason) {
        reportFailure(deviceName() + QStringLiteral(": ") + reason);
    });
}

CanLink::~CanLink()
{
    close();
}

LinkOpenResult CanLink::open()
{
    // Reopening an open link releases the device first, so open can be called again to apply new
    // settings.
    close();
    m_thread->deviceType = m_settings.canDeviceType;
    m_thread->debicIndex = m_settings.canDeviceIndex;
    m_thread->debicCom = m_settings.canChannel;
    m_thread->baundRate = m_settings.canKbps;
    m_thread->canType = m_settings.canExtended ? 1 : 0;
    const int code = m_thread->openCAN();
    if (code != 0) {
        // The reason is taken before closeCAN runs, so it describes the open failure.
        const QString reason = m_thread->lastError();
        m_thread->closeCAN();
        qCWarning(lcLink) << "CAN open failed:" << code << reason;
        return {code, reason};
    }
    m_open = true;
    m_thread->start();
    emit opened();
    return {0, QString()};
}

void CanLink::close()
{
    if (!m_open)
        return;
    // Cleared first, so a sendFrame from another thread returns false while the device is being
    // released.
    m_open = false;
    m_thread->requestStop();
    m_thread->closeCAN();
    m_thread->quit();
    m_thread->wait(kStopWaitMs);
    emit closed();
}

bool CanLink::sendFrame(quint32 id, const QByteArray &data)
{
    // True only when the thread's send returns 1, the adapter's success result.
    return m_open && m_thread->sendFrame(id, data) == 1;
}

void CanLink::setExtendedFrames(bool extended)
{
    RadarLink::setExtendedFrames(extended);
    // The thread's frame format changes too, so it takes effect on an already open link, not only
    // at the next open.
    m_thread->canType = extended ? 1 : 0;
}

// --- Serial ---

SerialLink::SerialLink(const LinkSettings &settings, QObject *parent)
    : RadarLink(settings, parent), m_thread(new uartThread(this))
{
    m_settings.kind = Kind::Serial;
    connect(m_thread, &uartThread::revUARTDataStatus_signal, this, &SerialLink::deliverSerialBytes);
    connect(m_thread, &uartThread::bytesWritten, this, &RadarLink::serialBytesSent);
    connect(m_thread, &uartThread::portFailed, this,
            [this](const QString &reason) { reportFailure(reason); });
}

SerialLink::~SerialLink()
{
    close();
}

LinkOpenResult SerialLink::open()
{
    close();
    m_thread->portNum = m_settings.portName;
    m_thread->portBaud = m_settings.baud;
    m_thread->pollPeriodMs = m_settings.serialPollMs;
    if (!m_thread->openPort()) {
        // Without a port object, the reason is the port name alone.
        const QString reason = m_thread->serialPort
            ? m_settings.portName + QStringLiteral(": ") + m_thread->serialPort->errorString()
            : m_settings.portName;
        qCWarning(lcLink) << "serial open failed:" << reason;
        return {-1, reason};
    }
    m_open = true;
    m_thread->start();
    emit opened();
    return {0, QString()};
}

void SerialLink::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_thread->requestStop();
    m_thread->closePort();
    m_thread->quit();
    m_thread->wait(kStopWaitMs);
    emit closed();
}

bool SerialLink::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    // Returns true whenever the link is open; the outcome of writeData is not reflected.
    m_thread->writeData(bytes);
    return true;
}
