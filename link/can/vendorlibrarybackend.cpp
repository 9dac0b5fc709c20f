/*
 * Adapts the vendor library to the CanAdapterBackend calls. The library is loaded once per process
 * behind a mutex, open and close pair the vendor's device open and close, and init, start,
 * clearBuffer, transmit and receive forward to it for one channel. Each channel owns a Channel
 * record: subscribe starts a thread in receiveLoop that reads the adapter into the channel's inbox
 * and, every kHealthPeriodMs, adds an error-state reading folded in by readHealth. stopReceiving
 * joins that thread before the inbox is unsubscribed or the device closed. While a channel is
 * subscribed, receive returns nothing, so the thread keeps every frame.
 */
#include "vendorlibrarybackend.h"
#include "canchannelinbox.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Passive_ErrData: error code capture, receive counter, transmit counter.
constexpr int kReceiveCounter = 1;
constexpr int kTransmitCounter = 2;

// Held while creating, loading or checking the library, so concurrent first users create and load
// one instance only.
QMutex g_libraryMutex; // guards the two below
VendorCanLibrary *g_library = nullptr;
QString g_libraryError;

} // namespace

// Per-channel state shared by the caller's thread and that channel's receive thread: stop,
// stopMutex and stopWake let stopReceiving cut a pause short, and healthMutex guards health
// between start and readHealth.
struct VendorLibraryBackend::Channel
{
    CanChannelInbox inbox;
    std::thread receiver; // while subscribed
    std::atomic<bool> stop {false};
    std::mutex stopMutex;
    std::condition_variable stopWake;

    QMutex healthMutex;
    CanBusHealth health; // accumulated over the reads since the channel started

    // Waits `ns`, or less when the receiver is told to stop.
    void pause(qint64 ns)
    {
        std::unique_lock<std::mutex> lock(stopMutex);
        // The predicate is checked under stopMutex, and stopReceiving sets stop under the same
        // mutex, so a stop set just before the wait begins is still seen and the pause returns at
        // once.
        stopWake.wait_for(lock, std::chrono::nanoseconds(ns), [this]() { return stop.load(); });
    }
};

CanErrorState CanErrorState::fromErrInfo(const VCI_ERR_INFO &info)
{
    CanErrorState state;
    state.code = info.ErrCode;
    // Indexes 1 and 2 of Passive_ErrData hold the receive and transmit counters; index 0 is not
    // read here.
    state.receiveErrors = info.Passive_ErrData[kReceiveCounter];
    state.transmitErrors = info.Passive_ErrData[kTransmitCounter];
    return state;
}

QString CanErrorState::describe() const
{
    if (!any())
        return QString();
    QStringList parts;
    if (busOff())
        parts << QStringLiteral("bus off");
    // Passive is checked before warning, so a code with both bits set is described only as error
    // passive.
    if (passive())
        parts << QStringLiteral("error passive");
    else if (code & kVciErrWarning)
        parts << QStringLiteral("error warning");
    if (errorFrames())
        parts << QStringLiteral("error frames on the bus");
    if (overflow())
        parts << QStringLiteral("receive overflow");
    // A non-zero code whose bits none of the checks above recognise still gets a text: the code
    // itself in hexadecimal.
    if (parts.isEmpty())
        parts << QStringLiteral("error code 0x%1").arg(code, 0, 16);
    return QStringLiteral("%1 (receive errors %2, transmit errors %3)")
        .arg(parts.join(QStringLiteral(", ")))
        .arg(receiveErrors)
        .arg(transmitErrors);
}

const VendorCanLibrary *VendorLibraryBackend::library(QString *error)
{
    QMutexLocker lock(&g_libraryMutex);
    // The first caller creates and loads the library, and later callers reuse that object even
    // when the load failed. A failed load is therefore not retried and keeps its first error text
    // for the life of the process.
    if (!g_library) {
        g_library = new VendorCanLibrary(VendorCanLibrary::configuredPath());
        if (!g_library->load())
            g_libraryError = g_library->errorString();
    }
    if (!g_library->isLoaded()) {
        if (error)
            *error = g_libraryError;
        return nullptr;
    }
    return g_library;
}

VendorLibraryBackend::VendorLibraryBackend(DWORD devType, DWORD devIndex)
    : CanAdapterBackend(devType, devIndex)
{
    // Every channel slot gets its record up front, so the channel paths dereference
    // m_channels[canIndex] without a null check; keeping canIndex in range is left to the caller.
    for (std::unique_ptr<Channel> &channel : m_channels)
        channel = std::make_unique<Channel>();
}

VendorLibraryBackend::~VendorLibraryBackend()
{
    // close skips the vendor's close when m_open is already false, so destroying an object that
    // was closed or never opened only stops idle channels.
    close();
}

QString VendorLibraryBackend::name() const
{
    return QLatin1String(kVendorBackendName);
}

bool VendorLibraryBackend::open(QString *error)
{
    const VendorCanLibrary *lib = library(error);
    if (!lib)
        return false;
    // The vendor call reports success as 1. On any other result m_library stays unset, so the
    // later channel calls keep returning failure.
    if (lib->openDevice(m_devType, m_devIndex, 0) != 1) {
        *error = QStringLiteral("The CAN adapter (device type %1, index %2) did not open "
                                "through %3")
                     .arg(m_devType)
                     .arg(m_devIndex)
                     .arg(lib->path());
        return false;
    }
    m_library = lib;
    m_open = true;
    return true;
}

void VendorLibraryBackend::close()
{
    for (DWORD ch = 0; ch < kCanChannels; ++ch) {
        stopReceiving(ch);
        m_channels[ch]->inbox.unsubscribe();
    }
    // Receivers are joined first, so none is inside the library's receive when the device closes.
    // The exchange makes a second close, such as the destructor's after an explicit one, skip the
    // vendor call.
    if (std::exchange(m_open, false))
        m_library->closeDevice(m_devType, m_devIndex);
}

bool VendorLibraryBackend::init(DWORD canIndex, const VCI_INIT_CONFIG &config)
{
    if (!m_library)
        return false;
    VCI_INIT_CONFIG copy = config; // the vendor's call takes a writable record
    if (m_library->initCan(m_devType, m_devIndex, canIndex, &copy) == 1)
        return true;
    setErrorText(canIndex, failure("VCI_InitCAN", canIndex));
    return false;
}

bool VendorLibraryBackend::start(DWORD canIndex)
{
    if (!m_library)
        return false;
    if (m_library->startCan(m_devType, m_devIndex, canIndex) != 1) {
        setErrorText(canIndex, failure("VCI_StartCAN", canIndex));
        return false;
    }
    Channel &channel = *m_channels[canIndex];
    // The receive thread may be in readHealth at the same moment, so the reset takes healthMutex.
    // Error frames counted during an earlier run of the channel are dropped here.
    QMutexLocker lock(&channel.healthMutex);
    channel.health = CanBusHealth();
    return true;
}

bool VendorLibraryBackend::clearBuffer(DWORD canIndex)
{
    return m_library && m_library->clearBuffer(m_devType, m_devIndex, canIndex) == 1;
}

ULONG VendorLibraryBackend::transmit(DWORD canIndex, const VCI_CAN_OBJ *frames, ULONG count)
{
    if (!m_library || count == 0)
        return 0;
    // Up to 8 frames fit in the array's inline storage; larger batches allocate on the heap.
    QVarLengthArray<VCI_CAN_OBJ, 8> copy(static_cast<int>(count));
    std::copy(frames, frames + count, copy.begin());
    return m_library->transmit(m_devType, m_devIndex, canIndex, copy.data(), count);
}

ULONG VendorLibraryBackend::receive(DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity, INT waitMs)
{
    if (!m_library)
        return kVciError;
    // While the receive thread owns the channel, a direct read would take frames away from the
    // listener, so callers get 0 frames instead.
    if (m_channels[canIndex]->inbox.subscribed())
        return 0;
    const ULONG n = m_library->receive(m_devType, m_devIndex, canIndex, frames, capacity, waitMs);
    if (n == kVciError)
        setErrorText(canIndex, failure("VCI_Receive", canIndex));
    return n;
}

bool VendorLibraryBackend::subscribe(DWORD canIndex, const CanChannelListener &listener)
{
    if (!m_library)
        return false;
    Channel &channel = *m_channels[canIndex];
    stopReceiving(canIndex); // a receiver that ended with the adapter
    channel.inbox.subscribe(listener);
    // Cleared only after the join, since stopReceiving leaves stop set to true.
    channel.stop = false;
    // The previous thread was joined above; assigning to a std::thread that is still joinable
    // would terminate the process.
    channel.receiver = std::thread(&VendorLibraryBackend::receiveLoop, this, canIndex);
    return true;
}

void VendorLibraryBackend::unsubscribe(DWORD canIndex)
{
    stopReceiving(canIndex);
    m_channels[canIndex]->inbox.unsubscribe();
}

void VendorLibraryBackend::stopReceiving(DWORD canIndex)
{
    Channel &channel = *m_channels[canIndex];
    // Returns early when no thread was started or it was already joined, so unsubscribe and close
    // may call this at any time.
    if (!channel.receiver.joinable())
        return;
    {
        // Setting stop under stopMutex pairs with the predicate in pause, so the thread cannot
        // check stop, miss the store, and then sleep through the full wait.
        std::lock_guard<std::mutex> lock(channel.stopMutex);
        channel.stop = true;
    }
    channel.stopWake.notify_all();
    // Within one library wait (kReceiveWaitMs).
    channel.receiver.join();
}

void VendorLibraryBackend::receiveLoop(DWORD canIndex)
{
    pthread_setname_np(pthread_self(), "can-receive"); // as top and gdb show it
    Channel &channel = *m_channels[canIndex];
    std::vector<VCI_CAN_OBJ> area(kReceiveCapacity);
    QElapsedTimer sinceHealth;
    sinceHealth.start();
    int failures = 0;
    // kGatherMs converted to nanoseconds, the unit pause takes.
    constexpr qint64 kGatherNs = qint64(CanChannelInbox::kGatherMs) * 1000000;
    // Frames wait for company (a busy bus): the adapter buffers the rest of
    // the burst for kGatherMs, then one read takes it and one hand-over sends
    // it. A quiet bus is waited for in the library and handed over at once.
    bool gathering = false;
    // Trace of a burst. A blocking read returns frames and put returns true, so gathering turns
    // on. The next pass pauses kGatherMs, reads without waiting, puts what came and hands
    // everything over. While such reads keep finding frames it stays in gathering; the first empty
    // read hands over and returns to the blocking wait.
    while (!channel.stop) {
        if (gathering)
            channel.pause(kGatherNs);
        const ULONG n = m_library->receive(m_devType, m_devIndex, canIndex, area.data(),
                                           kReceiveCapacity, gathering ? 0 : kReceiveWaitMs);
        if (n == kVciError) {
            // Not a count: the adapter has gone (unplugged), or is going.
            if (++failures >= kLostAfterErrors) {
                if (!channel.stop)
                    channel.inbox.reportLost(failure("VCI_Receive", canIndex));
                return;
            }
            // A failing read returns without its usual wait, so this pause keeps retries one
            // library wait apart and still ends early on stop.
            channel.pause(qint64(kReceiveWaitMs) * 1000000);
            continue;
        }
        failures = 0;
        // A count larger than the area is not treated as frames.
        const bool got = n > 0 && n <= ULONG(kReceiveCapacity);
        bool waiting = got && channel.inbox.put(area.data(), int(n));
        // Health is read on elapsed time rather than per read, so on a busy bus and on a quiet one
        // it is read about every kHealthPeriodMs.
        if (sinceHealth.elapsed() >= kHealthPeriodMs) {
            sinceHealth.restart();
            CanBusHealth health;
            if (readHealth(canIndex, &health))
                waiting = channel.inbox.putHealth(health) || waiting;
        }
        if (gathering) {
            // A gathering pass always hands over, whether or not this read added frames.
            channel.inbox.handOver();
            gathering = got; // still busy: gather the next burst
        } else {
            gathering = waiting;
        }
    }
}

bool VendorLibraryBackend::readErrorState(DWORD canIndex, CanErrorState *state) const
{
    if (!m_library || !state)
        return false;
    VCI_ERR_INFO info {};
    if (m_library->readErrInfo(m_devType, m_devIndex, canIndex, &info) != 1)
        return false;
    *state = CanErrorState::fromErrInfo(info);
    return true;
}

bool VendorLibraryBackend::readHealth(DWORD canIndex, CanBusHealth *health)
{
    CanErrorState state;
    if (!health || !readErrorState(canIndex, &state))
        return false;
    Channel &channel = *m_channels[canIndex];
    QMutexLocker lock(&channel.healthMutex);
    CanBusHealth &known = channel.health;
    // The adapter reports (and forgets) its latest errors at each read: a read
    // that shows bus errors stands for at least one error frame.
    if (state.errorFrames() || state.passive())
        ++known.errorFrames;
    known.busOff = state.busOff();
    known.errorPassive = state.passive();
    *health = known;
    return true;
}

QString VendorLibraryBackend::description(DWORD) const
{
    return QLatin1String(kVendorBackendName) + QLatin1Char(' ')
        + VendorCanLibrary::configuredPath();
}

QString VendorLibraryBackend::failure(const char *call, DWORD canIndex) const
{
    // Channels are numbered from 1 in the text, so canIndex 0 reads as channel 1.
    QString text = QStringLiteral("%1 %2: %3 failed for channel %4")
                       .arg(QLatin1String(kVendorBackendName), VendorCanLibrary::configuredPath(),
                            QLatin1String(call))
                       .arg(canIndex + 1);
    CanErrorState state;
    // Only a readable, non-zero error state is appended; a closed or unreadable adapter gives the
    // bare call text.
    if (readErrorState(canIndex, &state) && state.any())
        text += QStringLiteral(" (%1)").arg(state.describe());
    return text;
}
