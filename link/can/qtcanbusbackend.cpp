/*
 * Drives a set of CAN channels through a Qt CAN bus plugin, with every device created, connected,
 * written to and deleted on one process-wide adapter thread. Caller-thread methods reach that
 * thread in two ways: runOnAdapter queues a function on the adapter's context object and waits up
 * to kCallTimeoutMs for its Outcome, while transmit queues its writes without waiting. Received
 * frames go from each device's framesReceived signal through takeFrames into the channel's inbox,
 * and a single-shot gather timer calls handOver when the inbox asks for one. The Adapter is held
 * by shared_ptr, and queued lambdas keep only weak pointers, so work that outlives the backend
 * does nothing. The expected order is open, then init and start per channel, then transmit and
 * receive, and close last.
 */
#include "qtcanbusbackend.h"
#include "canchannelinbox.h"
#include "cantiming.h"
#include "socketcanrate.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <cstring>
#include <future>

namespace {

constexpr int kCallTimeoutMs = 3000; // longest a caller waits for the adapter thread
constexpr int kConnectTimeoutMs = 2000; // bus connection set-up

// Compared against CanBackend::current().plugin to switch on the SocketCAN-only interface and
// bit-rate checks.
const QLatin1String kSocketCan("socketcan");

// One adapter thread for the whole process; it lives until the application
// object goes away.
QMutex g_threadMutex;
// Created on first use by sharedAdapterThread and reset to null by stopSharedAdapterThread, both
// under g_threadMutex.
QThread *g_adapterThread = nullptr;

// Runs as a Qt post routine when the application object is destroyed. It quits the thread's event
// loop and waits at most kCallTimeoutMs before deleting the thread.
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
        // Registered only when a thread is created, so there is one post routine per thread made.
        qAddPostRoutine(stopSharedAdapterThread);
    }
    return g_adapterThread;
}

// What a call run on the adapter thread reports back to its caller's thread.
struct Outcome
{
    // ok false with an empty error is what runOnAdapter returns when fn never ran (no context, or
    // the call could not be queued). init and start then return false without replacing the
    // channel's error text.
    bool ok = false;
    QString error;
};

Outcome failed(const QString &error)
{
    return {false, error};
}

// The record is zeroed first, so fields not set here, such as SendType and Reserved, read as zero.
// A payload longer than 8 bytes is cut to 8, e.g. a 12-byte payload gives DataLen 8.
VCI_CAN_OBJ toRecord(const QCanBusFrame &frame)
{
    VCI_CAN_OBJ obj;
    std::memset(&obj, 0, sizeof obj);
    obj.ID = frame.frameId();
    // Stamped on arrival, as the adapter stamps frames it receives.
    obj.TimeStamp = UINT(canAdapterClockUs() / 100);
    // TimeStamp holds the clock value divided by 100, e.g. 2,500,000 becomes 25,000, and the UINT
    // cast wraps larger values.
    obj.TimeFlag = 1;
    obj.RemoteFlag = frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 1 : 0;
    obj.ExternFlag = frame.hasExtendedFrameFormat() ? 1 : 0;
    const QByteArray payload = frame.payload();
    obj.DataLen = BYTE(qMin(payload.size(), 8));
    std::memcpy(obj.Data, payload.constData(), obj.DataLen);
    return obj;
}

// Joins the configured plugin name, the interface name set as objectName in createDevice, and the
// device's latest error string.
QString deviceText(const QCanBusDevice *device)
{
    return QStringLiteral("%1 %2: %3")
        .arg(CanBackend::current().plugin, device->objectName(), device->errorString());
}

// True when the plugin is installed and, for SocketCAN only, at least one configured interface
// exists. An empty interface list under SocketCAN gives false.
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

struct Channel
{
    // The QPointer reads null once the device is deleted, so deleteDevice, connectDevice and
    // transmit's queued call all treat a deleted device as absent.
    QPointer<QCanBusDevice> device; // lives in the adapter thread
    int kbps = 0;
    // Made by the first createDevice for the channel and reused by later ones. It is a child of
    // the context, so it is deleted together with the context.
    QTimer *gather = nullptr; // adapter thread; hands over what waited kGatherMs
    CanChannelInbox inbox;
    // Guarded by Adapter::mutex.
    bool started = false;
    QString deviceError; // the device's latest error, the reason given when the bus goes
};

} // namespace

// Channels are indexed directly by canIndex everywhere, so callers must keep canIndex below
// kCanChannels.
struct QtCanBusBackend::Adapter
{
    QThread *thread = nullptr;
    // Created in open and cleared in close. runOnAdapter and transmit treat a null context as a
    // closed backend.
    QObject *context = nullptr; // lives in `thread`, parent of the devices
    QMutex mutex;
    Channel channels[kCanChannels];
};

namespace {

using Adapter = QtCanBusBackend::Adapter;

// Runs `fn` on the adapter thread and waits (bounded) for its result.
Outcome runOnAdapter(Adapter &adapter, std::function<Outcome()> fn)
{
    // Closed backend: fn does not run and the empty Outcome reports failure with no text.
    if (!adapter.context)
        return {};
    // Already on the adapter thread, for example from a slot there. Queueing would wait on the
    // thread that is itself waiting, so fn runs directly.
    if (QThread::currentThread() == adapter.thread)
        return fn();
    // The promise is shared with the queued lambda. If the wait below times out, fn still runs
    // later when the thread reaches it and can still set a value after this function has returned.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        adapter.context, [promise, fn]() { promise->set_value(fn()); }, Qt::QueuedConnection);
    if (!posted)
        return {};
    if (future.wait_for(std::chrono::milliseconds(kCallTimeoutMs)) != std::future_status::ready)
        return failed(QStringLiteral("%1: the CAN adapter thread did not answer within %2 ms")
                          .arg(CanBackend::current().plugin)
                          .arg(kCallTimeoutMs));
    return future.get();
}

// Runs on the adapter thread for each framesReceived signal and holds Adapter::mutex for the whole
// pass, so it sees started consistently with channelLost and close. Error frames are counted, not
// queued: each one raises errorFrames, and a bus-off bit sets busOff. For a burst of three data
// frames and one error frame, three records are put and health is put with errorFrames one higher.
// Invalid frames are dropped.
void takeFrames(Adapter &adapter, DWORD canIndex, const QVector<QCanBusFrame> &frames)
{
    QMutexLocker lock(&adapter.mutex);
    Channel &ch = adapter.channels[canIndex];
    if (!ch.started)
        return;
    QVector<VCI_CAN_OBJ> records;
    records.reserve(frames.size());
    CanBusHealth health = ch.inbox.health();
    bool errors = false;
    for (const QCanBusFrame &frame : frames) {
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            ++health.errorFrames;
            if (frame.error() & QCanBusFrame::BusOffError)
                health.busOff = true;
            errors = true;
            continue;
        }
        if (!frame.isValid() || frame.frameType() == QCanBusFrame::InvalidFrame)
            continue;
        records.append(toRecord(frame));
    }
    const bool gatherFrames = ch.inbox.put(records.constData(), records.size());
    const bool gatherHealth = errors && ch.inbox.putHealth(health);
    // QTimer::start on a running timer restarts its kGatherMs interval.
    if ((gatherFrames || gatherHealth) && ch.gather)
        ch.gather->start(); // runs on this (the adapter) thread
}

// Called when a device reaches UnconnectedState. Clearing started means only the first loss after
// a start is reported, and a disconnect made after close has already cleared started reports
// nothing. The reason is the device's latest error if one was recorded, otherwise a generic
// closed-connection text.
void channelLost(Adapter &adapter, DWORD canIndex, const QCanBusDevice *device)
{
    QMutexLocker lock(&adapter.mutex);
    Channel &ch = adapter.channels[canIndex];
    if (!ch.started)
        return;
    ch.started = false;
    QString reason = ch.deviceError;
    if (reason.isEmpty())
        reason = QStringLiteral("%1 %2: the bus connection was closed")
                     .arg(CanBackend::current().plugin, device->objectName());
    ch.inbox.reportLost(reason);
}

// Must run on the adapter thread, where the device lives. Deleting through the QPointer leaves
// channel.device null.
void deleteDevice(Channel &channel)
{
    if (!channel.device)
        return;
    if (channel.device->state() != QCanBusDevice::UnconnectedState)
        channel.device->disconnectDevice();
    delete channel.device.data();
}

// Makes the channel's device on the adapter thread and wires its signals.
Outcome createDevice(const std::shared_ptr<Adapter> &adapter, DWORD canIndex, int kbps,
                     const QString &plugin, const QString &interfaceName)
{
    Channel &channel = adapter->channels[canIndex];
    // Calling init again replaces the channel's previous device.
    deleteDevice(channel);
    QString error;
    QCanBusDevice *device = QCanBus::instance()->createDevice(plugin, interfaceName, &error);
    if (!device)
        return failed(QStringLiteral("%1 %2: %3").arg(plugin, interfaceName, error));
    // Parenting to the context keeps the device on the adapter thread, because the context was
    // moved there in open.
    device->setParent(adapter->context);
    device->setObjectName(interfaceName);
    // SocketCAN applies it through libsocketcan where the system lets this
    // process (start() checks what the interface runs at).
    device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(kbps * 1000));
    // Every slot below locks this weak pointer, so signals that arrive after the backend is gone
    // do nothing.
    std::weak_ptr<Adapter> weak = adapter;
    // Using the device as the connection context runs the slot on the adapter thread and removes
    // the connection when the device is deleted.
    QObject::connect(device, &QCanBusDevice::framesReceived, device, [weak, canIndex, device]() {
        if (std::shared_ptr<Adapter> held = weak.lock())
            takeFrames(*held, canIndex, device->readAllFrames());
    });
    QObject::connect(device, &QCanBusDevice::errorOccurred, device,
                     [weak, canIndex, device](QCanBusDevice::CanBusError error) {
                         if (error == QCanBusDevice::NoError)
                             return;
                         if (std::shared_ptr<Adapter> held = weak.lock()) {
                             QMutexLocker lock(&held->mutex);
                             // Stored for channelLost to give as the reason. connectDevice clears
                             // it on each successful start.
                             held->channels[canIndex].deviceError = deviceText(device);
                         }
                     });
    QObject::connect(device, &QCanBusDevice::stateChanged, device,
                     [weak, canIndex, device](QCanBusDevice::CanBusDeviceState state) {
                         if (state != QCanBusDevice::UnconnectedState)
                             return;
                         if (std::shared_ptr<Adapter> held = weak.lock())
                             channelLost(*held, canIndex, device);
                     });
    if (!channel.gather) {
        channel.gather = new QTimer(adapter->context);
        channel.gather->setSingleShot(true);
        // PreciseTimer keeps the 1 ms interval at millisecond accuracy, which a coarse timer may
        // stretch.
        channel.gather->setTimerType(Qt::PreciseTimer);
        channel.gather->setInterval(CanChannelInbox::kGatherMs);
        QObject::connect(channel.gather, &QTimer::timeout, adapter->context, [weak, canIndex]() {
            if (std::shared_ptr<Adapter> held = weak.lock())
                held->channels[canIndex].inbox.handOver();
        });
    }
    // The device is stored only after it is fully wired. If creation fails, the old device is
    // already deleted and channel.device stays null, so start returns an empty failed Outcome.
    channel.device = device;
    channel.kbps = kbps;
    return {true, QString()};
}

// Connects the channel's device on the adapter thread, within kConnectTimeoutMs.
Outcome connectDevice(Adapter &adapter, DWORD canIndex)
{
    Channel &channel = adapter.channels[canIndex];
    QCanBusDevice *device = channel.device;
    if (!device)
        return {};
    if (device->state() != QCanBusDevice::ConnectedState) {
        if (!device->connectDevice())
            return failed(deviceText(device));
        // Plugins that connect asynchronously report ConnectingState. A local event loop then
        // waits until the state leaves Connecting or kConnectTimeoutMs passes. At 2000 ms this is
        // below the caller's 3000 ms wait, so the caller normally receives this outcome rather
        // than the adapter-thread timeout.
        if (device->state() == QCanBusDevice::ConnectingState) {
            QEventLoop loop;
            QTimer::singleShot(kConnectTimeoutMs, &loop, &QEventLoop::quit);
            QObject::connect(device, &QCanBusDevice::stateChanged, &loop,
                             [&loop](QCanBusDevice::CanBusDeviceState s) {
                                 if (s != QCanBusDevice::ConnectingState)
                                     loop.quit();
                             });
            // While waiting, the loop also processes other events on the adapter thread, including
            // other channels' signals.
            loop.exec();
        }
        if (device->state() != QCanBusDevice::ConnectedState)
            return failed(device->error() != QCanBusDevice::NoError
                              ? deviceText(device)
                              : QStringLiteral("%1 %2: no connection within %3 ms")
                                    .arg(CanBackend::current().plugin, device->objectName())
                                    .arg(kConnectTimeoutMs));
    }
    if (CanBackend::current().plugin == kSocketCan) {
        const QString advice
            = socketCanRateAdvice(device->objectName(), socketCanLinkState(device->objectName()),
                                  quint32(channel.kbps) * 1000);
        // A non-empty advice fails the start and disconnects the device again, after it has
        // already connected.
        if (!advice.isEmpty()) {
            device->disconnectDevice();
            return failed(QStringLiteral("socketcan ") + advice);
        }
    }
    // The mutex guards only the fields shared with the receive and loss paths. restart() resets
    // the inbox, so nothing from an earlier run is handed out.
    QMutexLocker lock(&adapter.mutex);
    channel.started = true;
    channel.deviceError.clear();
    channel.inbox.restart();
    return {true, QString()};
}

} // namespace

// The plugin name is captured once for name(); the other methods read CanBackend::current() each
// time.
QtCanBusBackend::QtCanBusBackend(DWORD devType, DWORD devIndex)
    : CanAdapterBackend(devType, devIndex),
      m_plugin(CanBackend::current().plugin),
      m_adapter(std::make_shared<Adapter>())
{ }

QtCanBusBackend::~QtCanBusBackend()
{
    close();
}

bool QtCanBusBackend::open(QString *error)
{
    const CanBackend backend = CanBackend::current();
    // Tells a missing plugin apart from a SocketCAN setup with none of its interfaces present.
    if (!backendPresent(backend)) {
        if (!QCanBus::instance()->plugins().contains(backend.plugin))
            *error
                = QStringLiteral("the CAN bus plugin \"%1\" is not installed").arg(backend.plugin);
        else
            *error = QStringLiteral("no %1 interface %2 on this system")
                         .arg(backend.plugin, backend.interfaces.join(QStringLiteral(" or ")));
        return false;
    }
    m_adapter->thread = sharedAdapterThread();
    // Created on the calling thread and then moved, so it has the adapter thread's affinity before
    // any device is parented to it.
    m_adapter->context = new QObject;
    m_adapter->context->moveToThread(m_adapter->thread);
    return true;
}

// First, under the mutex, it stops every channel and detaches its listener, so no frame or loss
// report reaches a listener after close. Then it deletes the devices on the adapter thread with a
// bounded wait. Finally it queues deletion of the context, which also deletes the gather timers.
// The lambda holds a shared copy of m_adapter so the Adapter outlives the call.
void QtCanBusBackend::close()
{
    Adapter &a = *m_adapter;
    if (!a.context)
        return;
    {
        QMutexLocker lock(&a.mutex);
        for (Channel &channel : a.channels) {
            channel.started = false;
            channel.inbox.unsubscribe();
            channel.inbox.clear();
        }
    }
    runOnAdapter(a, [adapter = m_adapter]() {
        for (Channel &channel : adapter->channels)
            deleteDevice(channel);
        return Outcome {true, QString()};
    });
    a.context->deleteLater();
    a.context = nullptr;
    a.thread = nullptr;
}

bool QtCanBusBackend::init(DWORD canIndex, const VCI_INIT_CONFIG &config)
{
    // A zero rate means the timing pair matched no known rate. The message prints each byte as two
    // hex digits, e.g. 0x1c as "1c".
    const int kbps = canRateForTiming(config.Timing0, config.Timing1);
    if (kbps == 0) {
        setErrorText(canIndex,
                     QStringLiteral("no bit rate has the timing %1 %2")
                         .arg(config.Timing0, 2, 16, QLatin1Char('0'))
                         .arg(config.Timing1, 2, 16, QLatin1Char('0')));
        return false;
    }
    const CanBackend backend = CanBackend::current();
    // Channels map to the configured interfaces by position; the message counts channels from 1.
    if (int(canIndex) >= backend.interfaces.size()) {
        setErrorText(
            canIndex,
            QStringLiteral("no interface is configured for channel %1 (ORVANE_CAN_INTERFACES)")
                .arg(canIndex + 1));
        return false;
    }
    const QString interfaceName = backend.interfaces.at(int(canIndex));
    if (backend.plugin == kSocketCan) {
        const SocketCanLinkState state = socketCanLinkState(interfaceName);
        // An interface that exists but is down fails here. A missing interface goes on to
        // createDevice, whose plugin error is reported.
        if (state.exists && !state.up) {
            setErrorText(canIndex,
                         QStringLiteral("socketcan ")
                             + socketCanRateAdvice(interfaceName, state, quint32(kbps) * 1000));
            return false;
        }
    }
    // The shared copy is captured so the Adapter stays alive while the queued call runs.
    std::shared_ptr<Adapter> adapter = m_adapter;
    const Outcome outcome = runOnAdapter(
        *adapter, [adapter, canIndex, kbps, plugin = backend.plugin, interfaceName]() {
            return createDevice(adapter, canIndex, kbps, plugin, interfaceName);
        });
    if (!outcome.error.isEmpty())
        setErrorText(canIndex, outcome.error);
    return outcome.ok;
}

bool QtCanBusBackend::start(DWORD canIndex)
{
    std::shared_ptr<Adapter> adapter = m_adapter;
    const Outcome outcome = runOnAdapter(
        *adapter, [adapter, canIndex]() { return connectDevice(*adapter, canIndex); });
    if (!outcome.error.isEmpty())
        setErrorText(canIndex, outcome.error);
    return outcome.ok;
}

bool QtCanBusBackend::clearBuffer(DWORD canIndex)
{
    m_adapter->channels[canIndex].inbox.clear();
    return true;
}

// The started check is made under the mutex, but the frames are built on the caller's thread.
// Conversion stops at the first invalid frame, so sending 5 frames whose third is invalid returns
// 2. The write is queued and not awaited, so the count is of frames accepted, not of frames that
// reached the bus.
ULONG QtCanBusBackend::transmit(DWORD canIndex, const VCI_CAN_OBJ *frames, ULONG count)
{
    Adapter *a = m_adapter.get();
    {
        QMutexLocker lock(&a->mutex);
        if (!a->context || !a->channels[canIndex].started)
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
    std::weak_ptr<Adapter> weak = m_adapter;
    QMetaObject::invokeMethod(
        a->context,
        [weak, canIndex, out]() {
            std::shared_ptr<Adapter> held = weak.lock();
            // By the time this runs, the device may have been deleted or replaced by a later init.
            QCanBusDevice *device = held ? held->channels[canIndex].device.data() : nullptr;
            if (!device || device->state() != QCanBusDevice::ConnectedState)
                return;
            for (const QCanBusFrame &frame : out)
                device->writeFrame(frame);
        },
        Qt::QueuedConnection);
    return ULONG(out.size());
}

// waitMs is ignored; the call returns at once with whatever is queued, or kVciError when the
// channel is not started.
ULONG QtCanBusBackend::receive(DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity, INT)
{
    Channel &channel = m_adapter->channels[canIndex];
    {
        QMutexLocker lock(&m_adapter->mutex);
        if (!channel.started)
            return kVciError;
    }
    // The inbox has its own lock, so take runs outside Adapter::mutex.
    return channel.inbox.take(frames, capacity);
}

bool QtCanBusBackend::subscribe(DWORD canIndex, const CanChannelListener &listener)
{
    m_adapter->channels[canIndex].inbox.subscribe(listener);
    return true;
}

void QtCanBusBackend::unsubscribe(DWORD canIndex)
{
    m_adapter->channels[canIndex].inbox.unsubscribe();
}

QString QtCanBusBackend::description(DWORD canIndex) const
{
    const CanBackend backend = CanBackend::current();
    // A channel with no configured interface is described with "?".
    const QString name = int(canIndex) < backend.interfaces.size()
        ? backend.interfaces.at(int(canIndex))
        : QStringLiteral("?");
    return backend.plugin + QLatin1Char(' ') + name;
}
