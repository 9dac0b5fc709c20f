#include "controlcan.h"
#include "cantiming.h"
#include "socketcanrate.h"
#include "vendorcanbackend.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <utility>

namespace {

constexpr int kChannels = 2;
constexpr int kCallTimeoutMs = 3000; // longest a caller waits for the adapter thread
constexpr int kConnectTimeoutMs = 2000; // bus connection set-up
// Frames buffered per channel before the oldest unread ones are dropped,
// like the adapter's own receive FIFO (about 11 s of a saturated 1 Mbit/s bus).
constexpr size_t kRxQueueLimit = 100000;
constexpr int kGatherMs = 1;
// A frame arriving this long after the last hand-over finds a quiet bus (a
// radar reporting 100 times a second): it is handed over at once, without
// waiting for company and without a second wake-up of this thread.
constexpr int kQuietBusMs = 5;

struct Channel
{
    QPointer<QCanBusDevice> device; // lives in the adapter thread
    int kbps = 0;
    // Guarded by Adapter::mutex from here on.
    bool started = false;
    std::deque<VCI_CAN_OBJ> rx;
    // Event-driven reception: frames gathered since the last hand-over, and
    // whether a hand-over is already on its way to the listener's thread.
    bool subscribed = false;
    quint64 subscription = 0; // bumped at every (un)subscribe; stale hand-overs are dropped
    std::shared_ptr<const CanChannelListener> listener;
    QVector<VCI_CAN_OBJ> pending;
    bool deliveryPosted = false; // a hand-over is gathering or on its way
    // Frames arriving within kGatherMs of the first unsent one go in one
    // hand-over, so a saturated bus wakes the listener's thread at most about
    // 1000 times a second instead of once per frame.
    QTimer *gather = nullptr; // adapter thread
    QElapsedTimer sincePosted; // since the last hand-over was posted
    CanBusHealth health;
    bool healthChanged = false;
    QString lastError;
};

struct Adapter
{
    int openCount = 0;
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives in `thread`, parent of the devices
    QMutex mutex;
    Channel channels[kChannels];
};

// One adapter thread for the whole process. Bus plugins may start process-wide
// helpers (the virtual bus hub) on the thread that first opens a device, so the
// thread lives until the application object goes away.
QMutex g_threadMutex;
QThread *g_adapterThread = nullptr;

void stopSharedAdapterThread()
{
    QMutexLocker lock(&g_threadMutex);
    if (!g_adapterThread)
        return;
    g_adapterThread->quit();
    g_adapterThread->wait(kCallTimeoutMs);
    delete g_adapterThread;
    g_adapterThread = nullptr;
}

QThread *sharedAdapterThread()
{
    QMutexLocker lock(&g_threadMutex);
    if (!g_adapterThread) {
        g_adapterThread = new QThread;
        g_adapterThread->setObjectName(QStringLiteral("can-adapter"));
        g_adapterThread->start();
        qAddPostRoutine(stopSharedAdapterThread);
    }
    return g_adapterThread;
}

QMutex g_registryMutex;
QMap<quint64, std::shared_ptr<Adapter>> &registry()
{
    static auto *adapters = new QMap<quint64, std::shared_ptr<Adapter>>;
    return *adapters;
}

QMutex g_errorMutex;
QString g_lastError;

void setLastError(const QString &text)
{
    QMutexLocker lock(&g_errorMutex);
    g_lastError = text;
}

QMutex g_backendMutex;
bool g_backendOverridden = false;
CanBackend g_backend;
QString g_channelOverride[kChannels];

const QLatin1String kSocketCan("socketcan");

// Accumulated error state of vendor-library channels, which report their
// state only when asked.
QMutex g_vendorHealthMutex;
QMap<quint64, CanBusHealth> g_vendorHealth;

quint64 channelKey(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    return (quint64(devType) << 40) ^ (quint64(devIndex) << 8) ^ canIndex;
}

bool onVendorLibrary(DWORD devType, DWORD devIndex)
{
    return VendorCanBackend::openCount(devType, devIndex) > 0;
}

// "VCI_StartCAN failed for channel 1 (bus off, ...)" from the vendor's state.
QString vendorFailure(const char *call, DWORD devType, DWORD devIndex, DWORD canIndex)
{
    QString text = QStringLiteral("%1 %2: %3 failed for channel %4")
                       .arg(QLatin1String(kVendorBackendName), VendorCanLibrary::configuredPath(),
                            QLatin1String(call))
                       .arg(canIndex + 1);
    CanErrorState state;
    if (VendorCanBackend::readErrorState(devType, devIndex, canIndex, &state) && state.any())
        text += QStringLiteral(" (%1)").arg(state.describe());
    return text;
}

quint64 adapterKey(DWORD devType, DWORD devIndex)
{
    return (quint64(devType) << 32) | devIndex;
}

std::shared_ptr<Adapter> findAdapter(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_registryMutex);
    return registry().value(adapterKey(devType, devIndex));
}

// Runs `fn` on the adapter thread and waits (bounded) for its result.
template<typename Fn>
auto runOnAdapter(Adapter &adapter, Fn fn, decltype(fn()) fallback) -> decltype(fn())
{
    using Result = decltype(fn());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    if (QThread::currentThread() == adapter.thread)
        return fn();
    const bool posted = QMetaObject::invokeMethod(
        adapter.context, [promise, fn]() mutable { promise->set_value(fn()); },
        Qt::QueuedConnection);
    if (!posted)
        return fallback;
    if (future.wait_for(std::chrono::milliseconds(kCallTimeoutMs)) != std::future_status::ready)
        return fallback;
    return future.get();
}

VCI_CAN_OBJ toRecord(const QCanBusFrame &frame)
{
    VCI_CAN_OBJ obj;
    std::memset(&obj, 0, sizeof obj);
    obj.ID = frame.frameId();
    // Stamped on arrival, as the adapter stamps frames it receives.
    obj.TimeStamp = UINT(canAdapterClockUs() / 100);
    obj.TimeFlag = 1;
    obj.RemoteFlag = frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 1 : 0;
    obj.ExternFlag = frame.hasExtendedFrameFormat() ? 1 : 0;
    const QByteArray payload = frame.payload();
    obj.DataLen = BYTE(qMin(payload.size(), 8));
    std::memcpy(obj.Data, payload.constData(), obj.DataLen);
    return obj;
}

QString deviceText(const QCanBusDevice *device)
{
    const CanBackend backend = CanBackend::current();
    return QStringLiteral("%1 %2: %3")
        .arg(backend.plugin, device->objectName(), device->errorString());
}

// Hands what has gathered to the listener's thread; called with the mutex held.
void postDelivery(const std::shared_ptr<Adapter> &adapter, DWORD canIndex)
{
    Channel &channel = adapter->channels[canIndex];
    if (!channel.listener || !channel.listener->context)
        return;
    channel.deliveryPosted = true;
    channel.sincePosted.start();
    std::weak_ptr<Adapter> weak = adapter;
    const quint64 subscription = channel.subscription;
    QMetaObject::invokeMethod(
        channel.listener->context,
        [weak, canIndex, subscription]() {
            std::shared_ptr<Adapter> held = weak.lock();
            if (!held)
                return;
            QVector<VCI_CAN_OBJ> frames;
            std::shared_ptr<const CanChannelListener> listener;
            CanBusHealth health;
            bool healthChanged = false;
            {
                QMutexLocker lock(&held->mutex);
                Channel &ch = held->channels[canIndex];
                if (ch.subscription != subscription)
                    return;
                ch.deliveryPosted = false;
                frames.swap(ch.pending);
                listener = ch.listener;
                health = ch.health;
                healthChanged = std::exchange(ch.healthChanged, false);
            }
            if (!frames.isEmpty() && listener->frames)
                listener->frames(frames);
            if (healthChanged && listener->health)
                listener->health(health);
        },
        Qt::QueuedConnection);
}

void takeFrames(const std::shared_ptr<Adapter> &adapter, DWORD canIndex,
                const QVector<QCanBusFrame> &frames)
{
    QMutexLocker lock(&adapter->mutex);
    Channel &ch = adapter->channels[canIndex];
    if (!ch.started)
        return;
    for (const QCanBusFrame &frame : frames) {
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            ++ch.health.errorFrames;
            if (frame.error() & QCanBusFrame::BusOffError)
                ch.health.busOff = true;
            ch.healthChanged = true;
            continue;
        }
        if (!frame.isValid() || frame.frameType() == QCanBusFrame::InvalidFrame)
            continue;
        if (ch.subscribed) {
            if (size_t(ch.pending.size()) >= kRxQueueLimit)
                ch.pending.removeFirst();
            ch.pending.append(toRecord(frame));
        } else {
            if (ch.rx.size() >= kRxQueueLimit)
                ch.rx.pop_front();
            ch.rx.push_back(toRecord(frame));
        }
    }
    if (!ch.subscribed || ch.deliveryPosted || (ch.pending.isEmpty() && !ch.healthChanged))
        return;
    ch.deliveryPosted = true;
    const bool quiet = !ch.sincePosted.isValid() || ch.sincePosted.elapsed() >= kQuietBusMs;
    if (ch.gather && !quiet)
        ch.gather->start(); // runs on this (the adapter) thread
    else
        postDelivery(adapter, canIndex);
}

void channelLost(const std::shared_ptr<Adapter> &adapter, DWORD canIndex,
                 const QCanBusDevice *device)
{
    QMutexLocker lock(&adapter->mutex);
    Channel &ch = adapter->channels[canIndex];
    if (!ch.started)
        return;
    ch.started = false;
    QString reason = ch.lastError;
    if (reason.isEmpty())
        reason = QStringLiteral("%1 %2: the bus connection was closed")
                     .arg(CanBackend::current().plugin, device->objectName());
    if (!ch.subscribed || !ch.listener || !ch.listener->context || !ch.listener->lost)
        return;
    const std::function<void(const QString &)> lost = ch.listener->lost;
    const quint64 subscription = ch.subscription;
    std::weak_ptr<Adapter> weak = adapter;
    QMetaObject::invokeMethod(
        ch.listener->context,
        [weak, canIndex, subscription, lost, reason]() {
            std::shared_ptr<Adapter> held = weak.lock();
            if (!held)
                return;
            {
                QMutexLocker lock(&held->mutex);
                if (held->channels[canIndex].subscription != subscription)
                    return;
            }
            lost(reason);
        },
        Qt::QueuedConnection);
}

void releaseAdapterContext(Adapter &adapter)
{
    if (!adapter.context)
        return;
    adapter.context->deleteLater();
    adapter.context = nullptr;
    adapter.thread = nullptr;
}

bool backendPresent(const CanBackend &backend)
{
    if (!QCanBus::instance()->plugins().contains(backend.plugin))
        return false;
    // A SocketCAN adapter is present when one of its interfaces exists; one
    // that is down is reported with the command that brings it up.
    if (backend.plugin == kSocketCan) {
        for (const QString &name : backend.interfaces) {
            if (socketCanLinkState(name).exists)
                return true;
        }
        return false;
    }
    return true;
}

} // namespace

CanBackend CanBackend::fromEnvironment()
{
    CanBackend backend;
    const QString plugin = qEnvironmentVariable("ORVANE_CAN_PLUGIN").trimmed();
    backend.automatic = plugin.isEmpty();
    backend.plugin = plugin.isEmpty() ? QString(kSocketCan) : plugin;
    const QString interfaces = qEnvironmentVariable("ORVANE_CAN_INTERFACES").trimmed();
    backend.interfaces = interfaces.isEmpty()
        ? QStringList {QStringLiteral("can0"), QStringLiteral("can1")}
        : interfaces.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &name : backend.interfaces)
        name = name.trimmed();
    return backend;
}

void CanBackend::setCurrent(const CanBackend &backend)
{
    QMutexLocker lock(&g_backendMutex);
    g_backend = backend;
    g_backendOverridden = true;
}

CanBackend CanBackend::current()
{
    QMutexLocker lock(&g_backendMutex);
    CanBackend backend = g_backendOverridden ? g_backend : fromEnvironment();
    for (int channel = 0; channel < kChannels; ++channel) {
        if (g_channelOverride[channel].isEmpty())
            continue;
        while (backend.interfaces.size() <= channel)
            backend.interfaces.append(QString());
        backend.interfaces[channel] = g_channelOverride[channel];
        // An interface picked by name is that interface, never the vendor adapter.
        backend.automatic = false;
    }
    return backend;
}

void CanBackend::setChannelInterface(DWORD channel, const QString &name)
{
    if (channel >= DWORD(kChannels))
        return;
    QMutexLocker lock(&g_backendMutex);
    g_channelOverride[channel] = name.trimmed();
}

DWORD VCI_OpenDevice(DWORD devType, DWORD devIndex, DWORD reserved)
{
    const CanBackend backend = CanBackend::current();
    // The vendor library when asked for, or first when nothing was chosen
    // (unless another user already runs this adapter on the Qt plugin).
    QString vendorReason;
    if (backend.plugin == QLatin1String(kVendorBackendName)
        || (backend.automatic && !findAdapter(devType, devIndex))) {
        if (VendorCanBackend::openDevice(devType, devIndex, reserved) == 1)
            return 1;
        vendorReason = VendorCanBackend::lastOpenError();
        if (!backend.automatic) {
            setLastError(vendorReason);
            return 0;
        }
    }
    if (!backendPresent(backend)) {
        QString reason;
        if (!QCanBus::instance()->plugins().contains(backend.plugin))
            reason
                = QStringLiteral("the CAN bus plugin \"%1\" is not installed").arg(backend.plugin);
        else
            reason = QStringLiteral("no %1 interface %2 on this system")
                         .arg(backend.plugin, backend.interfaces.join(QStringLiteral(" or ")));
        if (!vendorReason.isEmpty())
            reason = vendorReason + QStringLiteral("; ") + reason;
        setLastError(reason);
        return 0;
    }
    QMutexLocker lock(&g_registryMutex);
    std::shared_ptr<Adapter> &adapter = registry()[adapterKey(devType, devIndex)];
    if (!adapter)
        adapter = std::make_shared<Adapter>();
    if (adapter->openCount++ == 0) {
        adapter->thread = sharedAdapterThread();
        adapter->context = new QObject;
        adapter->context->moveToThread(adapter->thread);
    }
    return 1;
}

DWORD VCI_CloseDevice(DWORD devType, DWORD devIndex)
{
    if (onVendorLibrary(devType, devIndex)) {
        if (VendorCanBackend::openCount(devType, devIndex) == 1) {
            QMutexLocker lock(&g_vendorHealthMutex);
            for (DWORD ch = 0; ch < DWORD(kChannels); ++ch)
                g_vendorHealth.remove(channelKey(devType, devIndex, ch));
        }
        return VendorCanBackend::closeDevice(devType, devIndex);
    }
    std::shared_ptr<Adapter> adapter;
    {
        QMutexLocker lock(&g_registryMutex);
        adapter = registry().value(adapterKey(devType, devIndex));
        if (!adapter || adapter->openCount == 0)
            return 0;
        if (--adapter->openCount > 0)
            return 1;
        registry().remove(adapterKey(devType, devIndex));
    }
    {
        QMutexLocker lock(&adapter->mutex);
        for (Channel &channel : adapter->channels) {
            channel.started = false;
            channel.rx.clear();
            channel.subscribed = false;
            ++channel.subscription;
            channel.listener.reset();
            channel.pending.clear();
            channel.deliveryPosted = false;
        }
    }
    runOnAdapter(
        *adapter,
        [a = adapter.get()]() {
            for (Channel &channel : a->channels) {
                if (channel.device) {
                    if (channel.device->state() != QCanBusDevice::UnconnectedState)
                        channel.device->disconnectDevice();
                    delete channel.device.data();
                }
            }
            return true;
        },
        false);
    releaseAdapterContext(*adapter);
    return 1;
}

DWORD VCI_InitCAN(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_INIT_CONFIG *config)
{
    if (onVendorLibrary(devType, devIndex)) {
        if (VendorCanBackend::initCan(devType, devIndex, canIndex, config) == 1)
            return 1;
        setLastError(vendorFailure("VCI_InitCAN", devType, devIndex, canIndex));
        return 0;
    }
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || !config || canIndex >= kChannels)
        return 0;
    const int kbps = canRateForTiming(config->Timing0, config->Timing1);
    if (kbps == 0) {
        setLastError(QStringLiteral("no bit rate has the timing %1 %2")
                         .arg(config->Timing0, 2, 16, QLatin1Char('0'))
                         .arg(config->Timing1, 2, 16, QLatin1Char('0')));
        return 0;
    }
    const CanBackend backend = CanBackend::current();
    if (int(canIndex) >= backend.interfaces.size()) {
        setLastError(
            QStringLiteral("no interface is configured for channel %1 (ORVANE_CAN_INTERFACES)")
                .arg(canIndex + 1));
        return 0;
    }
    const QString interfaceName = backend.interfaces.at(int(canIndex));
    if (backend.plugin == kSocketCan) {
        const SocketCanLinkState state = socketCanLinkState(interfaceName);
        if (state.exists && !state.up) {
            setLastError(QStringLiteral("socketcan ")
                         + socketCanRateAdvice(interfaceName, state, quint32(kbps) * 1000));
            return 0;
        }
    }
    Adapter *a = adapter.get();
    const bool ok = runOnAdapter(
        *adapter,
        [a, adapter, canIndex, kbps, backend, interfaceName]() {
            Channel &channel = a->channels[canIndex];
            if (channel.device) {
                if (channel.device->state() != QCanBusDevice::UnconnectedState)
                    channel.device->disconnectDevice();
                delete channel.device.data();
            }
            QString error;
            QCanBusDevice *device
                = QCanBus::instance()->createDevice(backend.plugin, interfaceName, &error);
            if (!device) {
                setLastError(QStringLiteral("%1 %2: %3").arg(backend.plugin, interfaceName, error));
                return false;
            }
            device->setParent(a->context);
            device->setObjectName(interfaceName);
            // SocketCAN applies it through libsocketcan where the system lets
            // this process (VCI_StartCAN checks what the interface runs at).
            device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(kbps * 1000));
            std::weak_ptr<Adapter> weak = adapter;
            QObject::connect(device, &QCanBusDevice::framesReceived, device,
                             [weak, canIndex, device]() {
                                 if (std::shared_ptr<Adapter> held = weak.lock())
                                     takeFrames(held, canIndex, device->readAllFrames());
                             });
            QObject::connect(device, &QCanBusDevice::errorOccurred, device,
                             [weak, canIndex, device](QCanBusDevice::CanBusError error) {
                                 if (error == QCanBusDevice::NoError)
                                     return;
                                 if (std::shared_ptr<Adapter> held = weak.lock()) {
                                     QMutexLocker lock(&held->mutex);
                                     held->channels[canIndex].lastError = deviceText(device);
                                 }
                             });
            QObject::connect(device, &QCanBusDevice::stateChanged, device,
                             [weak, canIndex, device](QCanBusDevice::CanBusDeviceState state) {
                                 if (state != QCanBusDevice::UnconnectedState)
                                     return;
                                 if (std::shared_ptr<Adapter> held = weak.lock())
                                     channelLost(held, canIndex, device);
                             });
            if (!channel.gather) {
                channel.gather = new QTimer(a->context);
                channel.gather->setSingleShot(true);
                channel.gather->setTimerType(Qt::PreciseTimer);
                channel.gather->setInterval(kGatherMs);
                std::weak_ptr<Adapter> owner = adapter;
                QObject::connect(channel.gather, &QTimer::timeout, a->context, [owner, canIndex]() {
                    if (std::shared_ptr<Adapter> held = owner.lock()) {
                        QMutexLocker lock(&held->mutex);
                        if (held->channels[canIndex].subscribed)
                            postDelivery(held, canIndex);
                    }
                });
            }
            channel.device = device;
            channel.kbps = kbps;
            return true;
        },
        false);
    return ok ? 1 : 0;
}

DWORD VCI_StartCAN(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    if (onVendorLibrary(devType, devIndex)) {
        if (VendorCanBackend::startCan(devType, devIndex, canIndex) == 1) {
            QMutexLocker lock(&g_vendorHealthMutex);
            g_vendorHealth.insert(channelKey(devType, devIndex, canIndex), CanBusHealth());
            return 1;
        }
        setLastError(vendorFailure("VCI_StartCAN", devType, devIndex, canIndex));
        return 0;
    }
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || canIndex >= kChannels)
        return 0;
    Adapter *a = adapter.get();
    const bool ok = runOnAdapter(
        *adapter,
        [a, canIndex]() {
            Channel &channel = a->channels[canIndex];
            QCanBusDevice *device = channel.device;
            if (!device)
                return false;
            if (device->state() != QCanBusDevice::ConnectedState) {
                if (!device->connectDevice()) {
                    setLastError(deviceText(device));
                    return false;
                }
                if (device->state() == QCanBusDevice::ConnectingState) {
                    QEventLoop loop;
                    QTimer::singleShot(kConnectTimeoutMs, &loop, &QEventLoop::quit);
                    QObject::connect(device, &QCanBusDevice::stateChanged, &loop,
                                     [&loop](QCanBusDevice::CanBusDeviceState s) {
                                         if (s != QCanBusDevice::ConnectingState)
                                             loop.quit();
                                     });
                    loop.exec();
                }
                if (device->state() != QCanBusDevice::ConnectedState) {
                    setLastError(device->error() != QCanBusDevice::NoError
                                     ? deviceText(device)
                                     : QStringLiteral("%1 %2: no connection within %3 ms")
                                           .arg(CanBackend::current().plugin, device->objectName())
                                           .arg(kConnectTimeoutMs));
                    return false;
                }
            }
            if (CanBackend::current().plugin == kSocketCan) {
                const QString advice = socketCanRateAdvice(device->objectName(),
                                                           socketCanLinkState(device->objectName()),
                                                           quint32(channel.kbps) * 1000);
                if (!advice.isEmpty()) {
                    setLastError(QStringLiteral("socketcan ") + advice);
                    device->disconnectDevice();
                    return false;
                }
            }
            QMutexLocker lock(&a->mutex);
            channel.started = true;
            channel.health = CanBusHealth();
            channel.lastError.clear();
            return true;
        },
        false);
    return ok ? 1 : 0;
}

DWORD VCI_ClearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    if (onVendorLibrary(devType, devIndex))
        return VendorCanBackend::clearBuffer(devType, devIndex, canIndex);
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || canIndex >= kChannels)
        return 0;
    QMutexLocker lock(&adapter->mutex);
    adapter->channels[canIndex].rx.clear();
    return 1;
}

ULONG VCI_Transmit(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_CAN_OBJ *frames,
                   ULONG count)
{
    if (onVendorLibrary(devType, devIndex))
        return VendorCanBackend::transmit(devType, devIndex, canIndex, frames, count);
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || !frames || canIndex >= kChannels)
        return 0;
    {
        QMutexLocker lock(&adapter->mutex);
        if (!adapter->channels[canIndex].started)
            return 0;
    }
    QVector<QCanBusFrame> out;
    out.reserve(int(count));
    for (ULONG i = 0; i < count; ++i) {
        const VCI_CAN_OBJ &obj = frames[i];
        QCanBusFrame frame(
            obj.ID,
            QByteArray(reinterpret_cast<const char *>(obj.Data), qMin<int>(obj.DataLen, 8)));
        frame.setExtendedFrameFormat(obj.ExternFlag == 1);
        if (obj.RemoteFlag)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        if (!frame.isValid()) // e.g. an 11-bit frame with a 29-bit identifier
            break;
        out.append(frame);
    }
    if (out.isEmpty())
        return 0;
    Adapter *a = adapter.get();
    QMetaObject::invokeMethod(
        adapter->context,
        [a, canIndex, out]() {
            QCanBusDevice *device = a->channels[canIndex].device;
            if (!device || device->state() != QCanBusDevice::ConnectedState)
                return;
            for (const QCanBusFrame &frame : out)
                device->writeFrame(frame);
        },
        Qt::QueuedConnection);
    return ULONG(out.size());
}

ULONG VCI_Receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                  ULONG capacity, INT waitMs)
{
    if (onVendorLibrary(devType, devIndex)) {
        const ULONG n
            = VendorCanBackend::receive(devType, devIndex, canIndex, frames, capacity, waitMs);
        if (n == kVciError)
            setLastError(vendorFailure("VCI_Receive", devType, devIndex, canIndex));
        return n;
    }
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || !frames || canIndex >= kChannels)
        return kVciError;
    QMutexLocker lock(&adapter->mutex);
    Channel &channel = adapter->channels[canIndex];
    if (!channel.started)
        return kVciError;
    ULONG n = 0;
    while (n < capacity && !channel.rx.empty()) {
        frames[n++] = channel.rx.front();
        channel.rx.pop_front();
    }
    return n;
}

bool canSubscribe(DWORD devType, DWORD devIndex, DWORD canIndex, const CanChannelListener &listener)
{
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || canIndex >= kChannels || !listener.context)
        return false;
    QMutexLocker lock(&adapter->mutex);
    Channel &channel = adapter->channels[canIndex];
    channel.subscribed = true;
    ++channel.subscription;
    channel.listener = std::make_shared<const CanChannelListener>(listener);
    channel.deliveryPosted = false;
    channel.healthChanged = false;
    // Frames that arrived before the subscription are handed over first.
    for (const VCI_CAN_OBJ &obj : channel.rx)
        channel.pending.append(obj);
    channel.rx.clear();
    if (!channel.pending.isEmpty())
        postDelivery(adapter, canIndex);
    return true;
}

void canUnsubscribe(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    std::shared_ptr<Adapter> adapter = findAdapter(devType, devIndex);
    if (!adapter || canIndex >= kChannels)
        return;
    QMutexLocker lock(&adapter->mutex);
    Channel &channel = adapter->channels[canIndex];
    channel.subscribed = false;
    ++channel.subscription;
    channel.listener.reset();
    channel.pending.clear();
    channel.deliveryPosted = false;
}

qint64 canAdapterClockUs()
{
    static QElapsedTimer clock = []() {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1000;
}

QString canLastError()
{
    QMutexLocker lock(&g_errorMutex);
    return g_lastError;
}

bool canReadHealth(DWORD devType, DWORD devIndex, DWORD canIndex, CanBusHealth *health)
{
    if (!health || !onVendorLibrary(devType, devIndex))
        return false;
    CanErrorState state;
    if (!VendorCanBackend::readErrorState(devType, devIndex, canIndex, &state))
        return false;
    QMutexLocker lock(&g_vendorHealthMutex);
    CanBusHealth &known = g_vendorHealth[channelKey(devType, devIndex, canIndex)];
    // The adapter reports (and forgets) its latest errors at each read: a read
    // that shows bus errors stands for at least one error frame.
    if (state.errorFrames() || state.passive())
        ++known.errorFrames;
    known.busOff = state.busOff();
    known.errorPassive = state.passive();
    *health = known;
    return true;
}

QString canChannelDescription(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    const CanBackend backend = CanBackend::current();
    const QString vendor
        = QLatin1String(kVendorBackendName) + QLatin1Char(' ') + VendorCanLibrary::configuredPath();
    if (backend.plugin == QLatin1String(kVendorBackendName) || onVendorLibrary(devType, devIndex))
        return vendor;
    const QString name = int(canIndex) < backend.interfaces.size()
        ? backend.interfaces.at(int(canIndex))
        : QStringLiteral("?");
    const QString plugin = backend.plugin + QLatin1Char(' ') + name;
    // Not chosen and not open yet: both were (or will be) tried.
    if (backend.automatic && !findAdapter(devType, devIndex))
        return vendor + QStringLiteral(" or ") + plugin;
    return plugin;
}
