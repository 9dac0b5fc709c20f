#pragma once

#include "controlcan.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QHash>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QVector>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Points the adapter layer at a virtual CAN bus on a loopback port of this
// test's own, so tests running in parallel never share a bus.
//
// Ports come from 10000-19999: below the kernel's range for outgoing
// connections (32768 and up), whose local ports would otherwise collide with a
// bus now and then, and apart from the demo's 20000-29999. A port something
// else already holds is skipped in steps of 16, which keeps the salt's residue,
// so two salts of one process never meet. The first answer for a salt is kept:
// Qt's bus hub stays on its first port for the life of the process.
inline bool loopbackPortFree(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return true;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // as a listening QTcpServer
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

inline quint16 testCanPort(int salt = 0)
{
    static QHash<int, quint16> chosen;
    const auto known = chosen.constFind(salt);
    if (known != chosen.constEnd())
        return *known;
    constexpr int kBase = 10000;
    constexpr int kRange = 10000; // a multiple of 16
    const int start = int((QCoreApplication::applicationPid() * 16 + salt) % kRange);
    int offset = start;
    for (int step = 0; step < kRange / 16; ++step) {
        if (loopbackPortFree(quint16(kBase + offset)))
            break;
        offset = (offset + 16) % kRange;
    }
    const quint16 port = quint16(kBase + offset);
    chosen.insert(salt, port);
    return port;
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
