#pragma once

#include "controlcan.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QVector>

#include <memory>

// Points the adapter layer at a virtual CAN bus on a loopback port of this
// test's own, so tests running in parallel never share a bus.
// Salts are below 16, so two processes started one after the other (pids n
// and n + 1) never land on the same port.
inline quint16 testCanPort(int salt = 0)
{
    return quint16(36000 + (QCoreApplication::applicationPid() * 16 + salt) % 20000);
}

inline QString virtualCanInterface(quint16 port, int channel)
{
    return QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(port).arg(channel);
}

inline void useVirtualCan(quint16 port)
{
    CanBackend::setCurrent({QStringLiteral("virtualcan"),
                            {virtualCanInterface(port, 0), virtualCanInterface(port, 1)}});
}

// A client's registration with the in-process bus hub is handled by this
// thread's event loop; give it a moment before the peer starts talking.
inline void settleBus()
{
    QTest::qWait(100);
}

// The radar's end of the bus.
class TestCanPeer
{
public:
    TestCanPeer(quint16 port, int channel = 0)
    {
        QString error;
        m_device.reset(QCanBus::instance()->createDevice(
            QStringLiteral("virtualcan"), virtualCanInterface(port, channel), &error));
        if (m_device && m_device->connectDevice()) {
            if (m_device->state() != QCanBusDevice::ConnectedState)
                (void)QTest::qWaitFor(
                    [this]() { return m_device->state() == QCanBusDevice::ConnectedState; }, 3000);
        }
        if (m_device)
            QObject::connect(m_device.get(), &QCanBusDevice::framesReceived,
                             [this]() { m_received += m_device->readAllFrames(); });
        // Let this thread's event loop carry the peer's registration to the hub
        // before anyone sends.
        if (isConnected())
            settleBus();
    }

    bool isConnected() const
    {
        return m_device && m_device->state() == QCanBusDevice::ConnectedState;
    }

    bool send(quint32 id, const QByteArray &data, bool extended = false)
    {
        QCanBusFrame frame(id, data);
        frame.setExtendedFrameFormat(extended);
        return m_device->writeFrame(frame);
    }

    // Waits until at least `count` frames have been received.
    bool waitFrames(int count, int timeoutMs = 3000)
    {
        return QTest::qWaitFor([this, count]() { return m_received.size() >= count; }, timeoutMs);
    }

    QVector<QCanBusFrame> &received() { return m_received; }

private:
    std::unique_ptr<QCanBusDevice> m_device;
    QVector<QCanBusFrame> m_received;
};
