/*
 * Implements the VCI_* entry points over interchangeable adapter backends. A registry keyed by
 * device type and index holds one open backend per adapter with a user count: repeated opens share
 * it, and only the last close closes it. Every channel call looks the backend up there and fails
 * when the adapter is not open or the channel index is out of range. The backend an open tries
 * comes from CanBackend: the environment or a choice set by setCurrent, plus per-channel interface
 * overrides. Failure text is kept per thread and read back through canLastError.
 */
#include "controlcan.h"
#include "canadapterbackend.h"
#include "qtcanbusbackend.h"
#include "vendorlibrarybackend.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

// --- Where backends are chosen ------------------------------------------------

template<typename Backend> std::unique_ptr<CanAdapterBackend> make(DWORD devType, DWORD devIndex)
{
    return std::make_unique<Backend>(devType, devIndex);
}

struct CanBackendKind
{
    const char *name; // as ORVANE_CAN_PLUGIN names it
    bool triedFirst; // tried before the Qt plugin when nothing named a backend
    std::unique_ptr<CanAdapterBackend> (*create)(DWORD devType, DWORD devIndex);
};

// The backends besides Qt's CAN bus plugins, which take every other name.
const CanBackendKind kBackends[] = {
    {kVendorBackendName, true, &make<VendorLibraryBackend>},
};

// The table row of a backend name; null for a Qt CAN bus plugin.
const CanBackendKind *kindOf(const QString &name)
{
    // Names are compared exactly; any name not in the table, socketcan included, is taken as a Qt
    // plugin and gives null.
    for (const CanBackendKind &kind : kBackends) {
        if (name == QLatin1String(kind.name))
            return &kind;
    }
    return nullptr;
}

// --- Open adapters --------------------------------------------------------------

struct OpenAdapter
{
    std::shared_ptr<CanAdapterBackend> backend;
    int users = 0; // opened and not closed yet
};

// Because backend opens run under it, two threads opening one adapter at once create only one
// backend, and the second thread becomes a user of it.
QMutex g_registryMutex; // guards the registry, and is held through opens and closes
QMap<quint64, OpenAdapter> &registry()
{
    static auto *adapters = new QMap<quint64, OpenAdapter>;
    return *adapters;
}

quint64 adapterKey(DWORD devType, DWORD devIndex)
{
    // devType fills the high 32 bits and devIndex the low ones; for example type 4, index 1 gives
    // 0x0000000400000001.
    return (quint64(devType) << 32) | devIndex;
}

std::shared_ptr<CanAdapterBackend> openBackend(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_registryMutex);
    // value() yields a default OpenAdapter with a null backend when the adapter is not open. The
    // returned shared_ptr keeps the backend alive through the caller's call, even if a close
    // erases the entry meanwhile.
    return registry().value(adapterKey(devType, devIndex)).backend;
}

// The backend of an open adapter's channel, or null.
std::shared_ptr<CanAdapterBackend> channelBackend(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    // An index at or beyond kCanChannels gets null, which keeps the backends' per-channel arrays
    // in range.
    return canIndex < kCanChannels ? openBackend(devType, devIndex) : nullptr;
}

// Per thread: canLastError only sees failures of calls made on the calling thread.
thread_local QString t_lastError;

void setLastError(const QString &text)
{
    t_lastError = text;
}

// The channel's reason for a call that just failed.
void channelFailed(const CanAdapterBackend &backend, DWORD canIndex)
{
    const QString reason = backend.errorText(canIndex);
    // An empty reason leaves whatever error was set before.
    if (!reason.isEmpty())
        setLastError(reason);
}

QMutex g_backendMutex;
bool g_backendOverridden = false;
CanBackend g_backend;
QString g_channelOverride[kCanChannels];

const QLatin1String kSocketCan("socketcan");

} // namespace

CanBackend CanBackend::fromEnvironment()
{
    CanBackend backend;
    const QString plugin = qEnvironmentVariable("ORVANE_CAN_PLUGIN").trimmed();
    // When no plugin is named the choice is automatic, and the vendor backend is tried before
    // socketcan.
    backend.automatic = plugin.isEmpty();
    backend.plugin = plugin.isEmpty() ? QString(kSocketCan) : plugin;
    const QString interfaces = qEnvironmentVariable("ORVANE_CAN_INTERFACES").trimmed();
    // Example: " vcan0, ,vcan1" splits into three names, and trimming turns the blank one into an
    // empty name, giving vcan0, an empty name and vcan1.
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
    // Without setCurrent, the environment is read again at every call.
    CanBackend backend = g_backendOverridden ? g_backend : fromEnvironment();
    for (int channel = 0; channel < int(kCanChannels); ++channel) {
        if (g_channelOverride[channel].isEmpty())
            continue;
        // Pads with empty names so the override lands at its channel; for example, interfaces
        // [can0] plus an override for channel 1 become [can0, override].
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
    if (channel >= kCanChannels)
        return;
    QMutexLocker lock(&g_backendMutex);
    g_channelOverride[channel] = name.trimmed();
}

DWORD VCI_OpenDevice(DWORD devType, DWORD devIndex, DWORD)
{
    // Read before the registry lock is taken, since current takes g_backendMutex of its own.
    const CanBackend choice = CanBackend::current();
    QMutexLocker lock(&g_registryMutex);
    const quint64 key = adapterKey(devType, devIndex);
    OpenAdapter open = registry().value(key);
    if (open.backend) {
        // Two users of one adapter share it, on the backend it was opened with.
        if (!choice.automatic && kindOf(choice.plugin) != kindOf(open.backend->name())) {
            setLastError(QStringLiteral("The CAN adapter (device type %1, index %2) is in use "
                                        "through %3")
                             .arg(devType)
                             .arg(devIndex)
                             .arg(open.backend->name()));
            return 0;
        }
        // Goes through registry()[key] because open is only a copy of the entry.
        ++registry()[key].users;
        return 1;
    }
    // A backend named, or those tried first when nothing was named.
    QStringList reasons;
    std::shared_ptr<CanAdapterBackend> backend;
    for (const CanBackendKind &kind : kBackends) {
        // A named backend that fails ends the open with its own reason, without trying Qt;
        // candidates tried only because they come first collect their reasons and the loop goes
        // on.
        const bool named = choice.plugin == QLatin1String(kind.name);
        if (!named && !(choice.automatic && kind.triedFirst))
            continue;
        std::shared_ptr<CanAdapterBackend> candidate = kind.create(devType, devIndex);
        QString reason;
        if (candidate->open(&reason)) {
            backend = candidate;
            break;
        }
        if (named) {
            setLastError(reason);
            return 0;
        }
        reasons << reason;
    }
    // Reached when no table backend was named or opened. If the Qt plugin fails too, the error
    // lists every reason collected, joined by "; ".
    if (!backend) {
        std::shared_ptr<CanAdapterBackend> plugin
            = std::make_shared<QtCanBusBackend>(devType, devIndex);
        QString reason;
        if (!plugin->open(&reason)) {
            reasons << reason;
            setLastError(reasons.join(QStringLiteral("; ")));
            return 0;
        }
        backend = plugin;
    }
    // The opener is counted as the first user.
    registry().insert(key, {backend, 1});
    return 1;
}

DWORD VCI_CloseDevice(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_registryMutex);
    const quint64 key = adapterKey(devType, devIndex);
    auto it = registry().find(key);
    if (it == registry().end())
        return 0;
    // Only the last user's close erases the entry and closes the backend; earlier closes return 1
    // and leave it running.
    if (--it->users > 0)
        return 1;
    const std::shared_ptr<CanAdapterBackend> backend = it->backend;
    // Erased before close so no lookup finds a closing backend, while the local shared_ptr keeps
    // it alive through close.
    registry().erase(it);
    backend->close();
    return 1;
}

DWORD VCI_InitCAN(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_INIT_CONFIG *config)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    if (!backend || !config)
        return 0;
    if (backend->init(canIndex, *config))
        return 1;
    channelFailed(*backend, canIndex);
    return 0;
}

DWORD VCI_StartCAN(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    if (!backend)
        return 0;
    if (backend->start(canIndex))
        return 1;
    channelFailed(*backend, canIndex);
    return 0;
}

DWORD VCI_ClearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    return backend && backend->clearBuffer(canIndex) ? 1 : 0;
}

ULONG VCI_Transmit(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_CAN_OBJ *frames,
                   ULONG count)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    if (!backend || !frames)
        return 0;
    return backend->transmit(canIndex, frames, count);
}

ULONG VCI_Receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                  ULONG capacity, INT waitMs)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    // Returns kVciError rather than 0 when the channel is not open, so callers see a failure
    // instead of an empty read.
    if (!backend || !frames)
        return kVciError;
    const ULONG n = backend->receive(canIndex, frames, capacity, waitMs);
    if (n == kVciError)
        channelFailed(*backend, canIndex);
    return n;
}

bool canSubscribe(DWORD devType, DWORD devIndex, DWORD canIndex, const CanChannelListener &listener)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    // False means no push delivery: the backend cannot push, the adapter is not open, or the
    // listener has no context. Callers then poll, as CANThread does.
    if (!backend || !listener.context || !backend->pushes())
        return false;
    return backend->subscribe(canIndex, listener);
}

void canUnsubscribe(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    if (const std::shared_ptr<CanAdapterBackend> backend
        = channelBackend(devType, devIndex, canIndex))
        backend->unsubscribe(canIndex);
}

qint64 canAdapterClockUs()
{
    // The clock starts on the first call, so times count from then. The static initialisation runs
    // once, even with concurrent first callers.
    static QElapsedTimer clock = []() {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1000;
}

QString canLastError()
{
    return t_lastError;
}

bool canReadHealth(DWORD devType, DWORD devIndex, DWORD canIndex, CanBusHealth *health)
{
    const std::shared_ptr<CanAdapterBackend> backend = channelBackend(devType, devIndex, canIndex);
    return backend && health && backend->readHealth(canIndex, health);
}

QString canChannelDescription(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    if (const std::shared_ptr<CanAdapterBackend> backend = openBackend(devType, devIndex))
        return backend->description(canIndex);
    // Not open yet: what the next open will try.
    const CanBackend choice = CanBackend::current();
    if (const CanBackendKind *kind = kindOf(choice.plugin))
        return kind->create(devType, devIndex)->description(canIndex);
    QStringList tried;
    // Otherwise the description follows VCI_OpenDevice's order: the backends tried first in
    // automatic mode, then the Qt plugin, joined by " or ".
    for (const CanBackendKind &kind : kBackends) {
        if (choice.automatic && kind.triedFirst)
            tried << kind.create(devType, devIndex)->description(canIndex);
    }
    tried << QtCanBusBackend(devType, devIndex).description(canIndex);
    return tried.join(QStringLiteral(" or "));
}
