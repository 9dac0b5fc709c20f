// A stand-in for the USB-CAN adapter vendor's libcontrolcan.so, built for the
// tests: the same exported calls with C linkage, carrying its frames over
// Qt's virtual CAN bus, where the simulated radar (orvane-sim --can ...)
// answers. It reaches the bus through the simulator's own CAN port.
//
// The records are declared here from the adapter's published binary
// interface, independently of link/controlcan.h: frames exchanged through
// both prove that the two agree byte for byte.
//
// Switches (environment, read at every call, so a test can change them
// between calls):
//   ORVANE_FAKECAN_INTERFACES  virtual-bus interfaces of channels 0 and 1,
//                              comma separated (default "can0,can1"), e.g.
//                              tcp://127.0.0.1:PORT/can0,tcp://127.0.0.1:PORT/can1
//   ORVANE_FAKECAN_PLUGIN      Qt CAN bus plugin (default "virtualcan")
//   ORVANE_FAKECAN_ADAPTERS    adapters plugged in (default 1); opening a
//                              higher device index fails
//   ORVANE_FAKECAN_FAIL        comma-separated calls that fail: open, init,
//                              start (return 0), receive (returns 0xFFFFFFFF),
//                              transmit (returns 0, nothing is sent)
//   ORVANE_FAKECAN_FAIL_AFTER  N: the calls of ORVANE_FAKECAN_FAIL fail only
//                              once N frames have been transmitted since the
//                              last VCI_OpenDevice (an adapter that goes away
//                              in the middle of a firmware update)
//   ORVANE_FAKECAN_ERROR       error state VCI_ReadErrInfo reports: warning,
//                              passive, buserror (error frames), busoff (also
//                              refuses every transmit), overflow; default none
//   ORVANE_FAKECAN_CALL_LOG    a file each VCI_OpenDevice and VCI_CloseDevice
//                              appends a line to, with its arguments and
//                              result ("VCI_OpenDevice 4 0 1"), so a test in
//                              another process counts how its adapter was
//                              opened and closed
//   ORVANE_FAKECAN_RATE_FILE   a file each VCI_StartCAN writes its channel's
//                              bit rate into ("1000"), so that the simulated
//                              radar (orvane-sim --bus-rate-file) hears the
//                              adapter only at its own rate, as on a real bus
//
// Like the adapter, a device is opened once: a second VCI_OpenDevice before
// VCI_CloseDevice fails, and VCI_CloseDevice stops both channels. The
// acceptance filter of VCI_InitCAN is not applied (everything is received).
// VCI_Receive honours its wait time: with no frame buffered it waits up to
// WaitTime ms for one (on a condition variable, woken by the frame's
// arrival) and returns as soon as there is one; a close wakes it with the
// error value.

#include "cantiming.h"
#include "simtransport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>

namespace {

// --- The binary interface --------------------------------------------------

struct CanObj
{
    uint32_t id;
    uint32_t timeStamp; // 0.1 ms
    uint8_t timeFlag;
    uint8_t sendType;
    uint8_t remoteFlag;
    uint8_t externFlag;
    uint8_t dataLen;
    uint8_t data[8];
    uint8_t reserved[3];
};
static_assert(sizeof(CanObj) == 24 && offsetof(CanObj, dataLen) == 12
                  && offsetof(CanObj, data) == 13,
              "frame record as published");

struct InitConfig
{
    uint32_t accCode;
    uint32_t accMask;
    uint32_t reserved;
    uint8_t filter;
    uint8_t timing0;
    uint8_t timing1;
    uint8_t mode;
};
static_assert(sizeof(InitConfig) == 16 && offsetof(InitConfig, timing0) == 13,
              "initialisation record as published");

struct ErrInfo
{
    uint32_t errCode;
    uint8_t passiveErrData[3]; // error code capture, receive and transmit error counters
    uint8_t arLostErrData;
};
static_assert(sizeof(ErrInfo) == 8 && offsetof(ErrInfo, arLostErrData) == 7,
              "error record as published");

constexpr uint32_t kOk = 1;
constexpr uint32_t kFailed = 0;
constexpr uint32_t kReceiveError = 0xFFFFFFFFu;

constexpr uint32_t kErrOverflow = 0x0001;
constexpr uint32_t kErrWarning = 0x0002;
constexpr uint32_t kErrPassive = 0x0004;
constexpr uint32_t kErrBusError = 0x0010;
constexpr uint32_t kErrBusOff = 0x0020;

// --- The adapter -----------------------------------------------------------

constexpr int kChannels = 2;
constexpr int kCallTimeoutMs = 3000;
constexpr int kConnectTimeoutMs = 2000; // within kCallTimeoutMs
constexpr size_t kRxLimit = 100000; // frames kept per channel, oldest dropped

bool switchedOn(const char *variable, const char *word)
{
    const QList<QByteArray> words = qgetenv(variable).split(',');
    for (const QByteArray &w : words) {
        if (w.trimmed() == word)
            return true;
    }
    return false;
}

// Frames transmitted since the last VCI_OpenDevice.
std::atomic<qint64> g_transmitted {0};

// A call named in ORVANE_FAKECAN_FAIL fails, from the frame that
// ORVANE_FAKECAN_FAIL_AFTER names on when it is set.
bool failing(const char *call)
{
    if (!switchedOn("ORVANE_FAKECAN_FAIL", call))
        return false;
    bool limited = false;
    const qint64 after = qEnvironmentVariable("ORVANE_FAKECAN_FAIL_AFTER").toLongLong(&limited);
    return !limited || g_transmitted >= after;
}

// One line of ORVANE_FAKECAN_CALL_LOG, when it is set; returns `result`.
uint32_t logged(const char *call, uint32_t type, uint32_t index, uint32_t result)
{
    const QByteArray path = qgetenv("ORVANE_FAKECAN_CALL_LOG");
    if (path.isEmpty())
        return result;
    static QMutex logMutex;
    QMutexLocker lock(&logMutex);
    if (FILE *file = std::fopen(path.constData(), "a")) {
        std::fprintf(file, "%s %u %u %u\n", call, type, index, result);
        std::fclose(file);
    }
    return result;
}

// ORVANE_FAKECAN_RATE_FILE, when it is set: the rate the adapter's bus runs at.
void announceRate(int kbps)
{
    const QByteArray path = qgetenv("ORVANE_FAKECAN_RATE_FILE");
    if (path.isEmpty())
        return;
    if (FILE *file = std::fopen(path.constData(), "w")) {
        std::fprintf(file, "%d\n", kbps);
        std::fclose(file);
    }
}

QByteArray errorState()
{
    return qgetenv("ORVANE_FAKECAN_ERROR").trimmed();
}

struct Channel
{
    SimCanPort *port = nullptr; // lives in the bus thread
    bool initialised = false;
    bool started = false;
    int kbps = 0;
    std::deque<CanObj> rx;
    uint32_t latchedErrors = 0; // from error frames, cleared when read
};

struct Device
{
    bool open = false;
    Channel channels[kChannels];
};

class Adapter
{
public:
    static Adapter &instance()
    {
        static Adapter *adapter = new Adapter; // lives as long as the process
        return *adapter;
    }

    QMutex mutex; // guards devices and every channel's queue and flags
    QWaitCondition frameArrived;
    QMap<uint64_t, Device> devices;

    // Runs `fn` on the bus thread and waits (bounded) for its result.
    template<typename Fn> bool onBus(Fn fn)
    {
        QObject *context = busContext();
        if (!context)
            return false;
        if (QThread::currentThread() == context->thread())
            return fn();
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> result = done->get_future();
        if (!QMetaObject::invokeMethod(
                context, [done, fn]() mutable { done->set_value(fn()); }, Qt::QueuedConnection))
            return false;
        if (result.wait_for(std::chrono::milliseconds(kCallTimeoutMs)) != std::future_status::ready)
            return false;
        return result.get();
    }

    // Queues `fn` on the bus thread without waiting.
    template<typename Fn> void postToBus(Fn fn)
    {
        if (QObject *context = busContext())
            QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection);
    }

private:
    // One bus thread for the process, started with the first device; bus
    // plugins may keep process-wide helpers on it, so it ends with the
    // application object.
    QObject *busContext()
    {
        QMutexLocker lock(&m_threadMutex);
        if (!m_context) {
            if (!QCoreApplication::instance())
                return nullptr;
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("fakecan-bus"));
            m_thread->start();
            m_context = new QObject;
            m_context->moveToThread(m_thread);
            qAddPostRoutine(&Adapter::shutDown);
        }
        return m_context;
    }

    static void shutDown()
    {
        Adapter &a = instance();
        QVector<SimCanPort *> ports;
        {
            QMutexLocker lock(&a.mutex);
            for (Device &device : a.devices) {
                device.open = false;
                for (Channel &channel : device.channels) {
                    if (channel.port)
                        ports.append(channel.port);
                    channel = Channel();
                }
            }
            a.frameArrived.wakeAll();
        }
        // Ports close on the thread they live in.
        a.onBus([ports]() {
            qDeleteAll(ports);
            return true;
        });
        QThread *thread = nullptr;
        QObject *context = nullptr;
        {
            QMutexLocker lock(&a.m_threadMutex);
            thread = a.m_thread;
            context = a.m_context;
            a.m_thread = nullptr;
            a.m_context = nullptr;
        }
        if (!thread)
            return;
        thread->quit();
        thread->wait(kCallTimeoutMs);
        delete thread;
        delete context;
    }

    QMutex m_threadMutex;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

uint64_t deviceKey(uint32_t type, uint32_t index)
{
    return (uint64_t(type) << 32) | index;
}

// Null unless the device is open and the channel exists.
Channel *findChannel(Adapter &a, uint32_t type, uint32_t index, uint32_t canIndex)
{
    auto it = a.devices.find(deviceKey(type, index));
    if (it == a.devices.end() || !it->open || canIndex >= uint32_t(kChannels))
        return nullptr;
    return &it->channels[canIndex];
}

QString interfaceFor(uint32_t canIndex)
{
    const QString list = qEnvironmentVariable("ORVANE_FAKECAN_INTERFACES").trimmed();
    const QStringList names = list.isEmpty()
        ? QStringList {QStringLiteral("can0"), QStringLiteral("can1")}
        : list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return int(canIndex) < names.size() ? names.at(int(canIndex)).trimmed() : QString();
}

QString pluginName()
{
    const QString plugin = qEnvironmentVariable("ORVANE_FAKECAN_PLUGIN").trimmed();
    return plugin.isEmpty() ? QStringLiteral("virtualcan") : plugin;
}

CanObj toRecord(const QCanBusFrame &frame)
{
    CanObj obj;
    std::memset(&obj, 0, sizeof obj);
    obj.id = frame.frameId();
    const QCanBusFrame::TimeStamp t = frame.timeStamp();
    obj.timeStamp = uint32_t(t.seconds() * 10000 + t.microSeconds() / 100);
    obj.timeFlag = 1;
    obj.remoteFlag = frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 1 : 0;
    obj.externFlag = frame.hasExtendedFrameFormat() ? 1 : 0;
    const QByteArray payload = frame.payload();
    obj.dataLen = uint8_t(qMin(payload.size(), 8));
    std::memcpy(obj.data, payload.constData(), obj.dataLen);
    return obj;
}

// False for a record no controller would put on the bus.
bool toFrame(const CanObj &obj, QCanBusFrame *frame)
{
    if (obj.dataLen > 8)
        return false;
    if (obj.remoteFlag) {
        // A remote frame carries a length but no data.
        *frame = QCanBusFrame(QCanBusFrame::RemoteRequestFrame);
        frame->setFrameId(obj.id);
        frame->setPayload(QByteArray(obj.dataLen, '\0'));
    } else {
        *frame = QCanBusFrame(obj.id,
                              QByteArray(reinterpret_cast<const char *>(obj.data), obj.dataLen));
    }
    frame->setExtendedFrameFormat(obj.externFlag != 0);
    return frame->isValid();
}

uint32_t errorsFromFrame(const QCanBusFrame &frame)
{
    const QCanBusFrame::FrameErrors errors = frame.error();
    uint32_t code = kErrBusError;
    if (errors & QCanBusFrame::BusOffError)
        code |= kErrBusOff;
    if (errors & QCanBusFrame::ControllerError)
        code |= kErrPassive;
    return code;
}

void closeChannelPorts(Adapter &a, Device &device)
{
    SimCanPort *ports[kChannels] = {};
    for (int i = 0; i < kChannels; ++i) {
        ports[i] = device.channels[i].port;
        device.channels[i] = Channel();
    }
    a.postToBus([ports]() {
        for (SimCanPort *port : ports)
            delete port;
    });
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint32_t openDevice(uint32_t type, uint32_t index)
{
    if (failing("open") || !QCoreApplication::instance())
        return kFailed;
    bool countOk = false;
    int adapters = qEnvironmentVariableIntValue("ORVANE_FAKECAN_ADAPTERS", &countOk);
    if (!countOk)
        adapters = 1;
    if (index >= uint32_t(qMax(0, adapters)))
        return kFailed;
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    Device &device = a.devices[deviceKey(type, index)];
    if (device.open)
        return kFailed;
    device.open = true;
    g_transmitted = 0;
    return kOk;
}

uint32_t closeDevice(uint32_t type, uint32_t index)
{
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    auto it = a.devices.find(deviceKey(type, index));
    if (it == a.devices.end() || !it->open)
        return kFailed;
    it->open = false;
    closeChannelPorts(a, *it);
    a.frameArrived.wakeAll();
    return kOk;
}

} // namespace

FAKE_EXPORT uint32_t VCI_OpenDevice(uint32_t type, uint32_t index, uint32_t /*reserved*/)
{
    return logged("VCI_OpenDevice", type, index, openDevice(type, index));
}

FAKE_EXPORT uint32_t VCI_CloseDevice(uint32_t type, uint32_t index)
{
    return logged("VCI_CloseDevice", type, index, closeDevice(type, index));
}

FAKE_EXPORT uint32_t VCI_InitCAN(uint32_t type, uint32_t index, uint32_t canIndex,
                                 InitConfig *config)
{
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    Channel *channel = findChannel(a, type, index, canIndex);
    if (!channel || !config || failing("init"))
        return kFailed;
    const int kbps = canRateForTiming(config->timing0, config->timing1);
    if (kbps == 0)
        return kFailed;
    channel->kbps = kbps;
    channel->initialised = true;
    return kOk;
}

FAKE_EXPORT uint32_t VCI_StartCAN(uint32_t type, uint32_t index, uint32_t canIndex)
{
    Adapter &a = Adapter::instance();
    int kbps = 0;
    {
        QMutexLocker lock(&a.mutex);
        Channel *channel = findChannel(a, type, index, canIndex);
        if (!channel || !channel->initialised || failing("start"))
            return kFailed;
        if (channel->started)
            return kOk;
        kbps = channel->kbps;
    }
    const QString plugin = pluginName();
    const QString interfaceName = interfaceFor(canIndex);
    if (interfaceName.isEmpty())
        return kFailed;

    // The port is made, connected and handed to the channel on the bus thread,
    // so a caller that gave up waiting leaves nothing half done.
    const bool connected = a.onBus([&a, plugin, interfaceName, kbps, type, index, canIndex]() {
        auto *port = new SimCanPort;
        if (!port->open(plugin, interfaceName, kbps)) {
            delete port;
            return false;
        }
        if (!port->isConnected()) {
            QEventLoop wait;
            QTimer::singleShot(kConnectTimeoutMs, &wait, &QEventLoop::quit);
            QObject::connect(port, &SimCanPort::stateChanged, &wait,
                             [&wait](QCanBusDevice::CanBusDeviceState s) {
                                 if (s != QCanBusDevice::ConnectingState)
                                     wait.quit();
                             });
            wait.exec();
        }
        QMutexLocker lock(&a.mutex);
        Channel *channel = findChannel(a, type, index, canIndex);
        if (!port->isConnected() || !channel || channel->started) {
            delete port;
            return channel && channel->started;
        }
        QObject::connect(port, &SimCanPort::frameReceived, port,
                         [&a, type, index, canIndex](const QCanBusFrame &frame) {
                             QMutexLocker lock(&a.mutex);
                             Channel *ch = findChannel(a, type, index, canIndex);
                             if (!ch || !ch->started)
                                 return;
                             if (ch->rx.size() >= kRxLimit)
                                 ch->rx.pop_front();
                             ch->rx.push_back(toRecord(frame));
                             a.frameArrived.wakeAll();
                         });
        QObject::connect(port, &SimCanPort::errorFrameReceived, port,
                         [&a, type, index, canIndex](const QCanBusFrame &frame) {
                             QMutexLocker lock(&a.mutex);
                             if (Channel *ch = findChannel(a, type, index, canIndex))
                                 ch->latchedErrors |= errorsFromFrame(frame);
                         });
        channel->port = port;
        channel->started = true;
        return true;
    });
    if (connected)
        announceRate(kbps);
    return connected ? kOk : kFailed;
}

FAKE_EXPORT uint32_t VCI_ClearBuffer(uint32_t type, uint32_t index, uint32_t canIndex)
{
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    Channel *channel = findChannel(a, type, index, canIndex);
    if (!channel)
        return kFailed;
    channel->rx.clear();
    return kOk;
}

FAKE_EXPORT uint32_t VCI_Transmit(uint32_t type, uint32_t index, uint32_t canIndex, CanObj *frames,
                                  uint32_t count)
{
    Adapter &a = Adapter::instance();
    SimCanPort *port = nullptr;
    {
        QMutexLocker lock(&a.mutex);
        Channel *channel = findChannel(a, type, index, canIndex);
        if (!channel || !channel->started || !frames)
            return kFailed;
        port = channel->port;
    }
    if (failing("transmit") || errorState() == "busoff")
        return kFailed;
    QVector<QCanBusFrame> out;
    for (uint32_t i = 0; i < count; ++i) {
        QCanBusFrame frame;
        if (!toFrame(frames[i], &frame))
            break;
        out.append(frame);
    }
    if (out.isEmpty())
        return kFailed;
    g_transmitted += out.size();
    a.postToBus([&a, port, out, type, index, canIndex]() {
        {
            // The port may have gone with a close since the frames were queued.
            QMutexLocker lock(&a.mutex);
            Channel *ch = findChannel(a, type, index, canIndex);
            if (!ch || ch->port != port)
                return;
        }
        for (const QCanBusFrame &frame : out)
            port->send(frame);
    });
    return uint32_t(out.size());
}

FAKE_EXPORT uint32_t VCI_Receive(uint32_t type, uint32_t index, uint32_t canIndex, CanObj *frames,
                                 uint32_t capacity, int32_t waitMs)
{
    if (failing("receive"))
        return kReceiveError;
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    Channel *channel = findChannel(a, type, index, canIndex);
    if (!channel || !channel->started || !frames)
        return kReceiveError;
    // Like the adapter: with nothing buffered, wait up to waitMs for the first
    // frame and return as soon as there is one. Frames of the other channel
    // wake this wait too, so it waits on until its own deadline.
    const QDeadlineTimer deadline(std::max(0, waitMs), Qt::PreciseTimer);
    while (channel->rx.empty() && !deadline.hasExpired()) {
        a.frameArrived.wait(&a.mutex, deadline);
        channel = findChannel(a, type, index, canIndex);
        if (!channel || !channel->started)
            return kReceiveError;
    }
    uint32_t n = 0;
    while (n < capacity && !channel->rx.empty()) {
        frames[n++] = channel->rx.front();
        channel->rx.pop_front();
    }
    return n;
}

FAKE_EXPORT uint32_t VCI_ReadErrInfo(uint32_t type, uint32_t index, uint32_t canIndex,
                                     ErrInfo *info)
{
    Adapter &a = Adapter::instance();
    QMutexLocker lock(&a.mutex);
    Channel *channel = findChannel(a, type, index, canIndex);
    if (!channel || !info)
        return kFailed;
    std::memset(info, 0, sizeof *info);
    const QByteArray state = errorState();
    uint8_t txErrors = 0;
    if (state == "warning") {
        info->errCode = kErrWarning;
        txErrors = 96;
    } else if (state == "passive") {
        info->errCode = kErrPassive | kErrWarning;
        txErrors = 128;
    } else if (state == "buserror") {
        info->errCode = kErrBusError;
        txErrors = 8;
    } else if (state == "busoff") {
        info->errCode = kErrBusOff | kErrPassive | kErrWarning;
        txErrors = 255;
    } else if (state == "overflow") {
        info->errCode = kErrOverflow;
    }
    info->errCode |= channel->latchedErrors;
    channel->latchedErrors = 0;
    info->passiveErrData[2] = txErrors;
    return kOk;
}
