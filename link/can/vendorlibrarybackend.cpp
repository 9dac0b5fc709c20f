#include "vendorcanbackend.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// Passive_ErrData: error code capture, receive counter, transmit counter.
constexpr int kReceiveCounter = 1;
constexpr int kTransmitCounter = 2;

QMutex g_mutex; // guards everything below
VendorCanLibrary *g_library = nullptr;
QString g_libraryError;
QString g_lastOpenError;
QMap<quint64, int> g_openCounts;

quint64 deviceKey(DWORD devType, DWORD devIndex)
{
    return (quint64(devType) << 32) | devIndex;
}

// Caller holds g_mutex.
const VendorCanLibrary *loadedLibrary()
{
    if (!g_library) {
        g_library = new VendorCanLibrary(VendorCanLibrary::configuredPath());
        if (!g_library->load())
            g_libraryError = g_library->errorString();
    }
    return g_library->isLoaded() ? g_library : nullptr;
}

// The library when the device is open through us, else null.
const VendorCanLibrary *openLibrary(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_mutex);
    if (g_openCounts.value(deviceKey(devType, devIndex)) == 0)
        return nullptr;
    return loadedLibrary();
}

} // namespace

CanErrorState CanErrorState::fromErrInfo(const VCI_ERR_INFO &info)
{
    CanErrorState state;
    state.code = info.ErrCode;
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
    if (passive())
        parts << QStringLiteral("error passive");
    else if (code & kVciErrWarning)
        parts << QStringLiteral("error warning");
    if (errorFrames())
        parts << QStringLiteral("error frames on the bus");
    if (overflow())
        parts << QStringLiteral("receive overflow");
    if (parts.isEmpty())
        parts << QStringLiteral("error code 0x%1").arg(code, 0, 16);
    return QStringLiteral("%1 (receive errors %2, transmit errors %3)")
        .arg(parts.join(QStringLiteral(", ")))
        .arg(receiveErrors)
        .arg(transmitErrors);
}

namespace VendorCanBackend {

const VendorCanLibrary *library(QString *error)
{
    QMutexLocker lock(&g_mutex);
    const VendorCanLibrary *lib = loadedLibrary();
    if (!lib && error)
        *error = g_libraryError;
    return lib;
}

QString lastOpenError()
{
    QMutexLocker lock(&g_mutex);
    return g_lastOpenError;
}

DWORD openDevice(DWORD devType, DWORD devIndex, DWORD reserved)
{
    QMutexLocker lock(&g_mutex);
    const VendorCanLibrary *lib = loadedLibrary();
    if (!lib) {
        g_lastOpenError = g_libraryError;
        return 0;
    }
    int &count = g_openCounts[deviceKey(devType, devIndex)];
    // The vendor library refuses a second open of a device, and its close
    // stops every channel: only the first user opens, only the last closes.
    if (count == 0 && lib->openDevice(devType, devIndex, reserved) != 1) {
        g_lastOpenError = QStringLiteral("The CAN adapter (device type %1, index %2) did not open "
                                         "through %3")
                              .arg(devType)
                              .arg(devIndex)
                              .arg(lib->path());
        return 0;
    }
    ++count;
    g_lastOpenError.clear();
    return 1;
}

DWORD closeDevice(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_mutex);
    const quint64 key = deviceKey(devType, devIndex);
    const int count = g_openCounts.value(key);
    if (count == 0)
        return 0;
    if (count > 1) {
        g_openCounts[key] = count - 1;
        return 1;
    }
    g_openCounts.remove(key);
    const VendorCanLibrary *lib = loadedLibrary();
    return lib ? lib->closeDevice(devType, devIndex) : 0;
}

int openCount(DWORD devType, DWORD devIndex)
{
    QMutexLocker lock(&g_mutex);
    return g_openCounts.value(deviceKey(devType, devIndex));
}

DWORD initCan(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_INIT_CONFIG *config)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    if (!lib || !config)
        return 0;
    VCI_INIT_CONFIG copy = *config; // the vendor's call takes a writable record
    return lib->initCan(devType, devIndex, canIndex, &copy);
}

DWORD startCan(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    return lib ? lib->startCan(devType, devIndex, canIndex) : 0;
}

DWORD clearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    return lib ? lib->clearBuffer(devType, devIndex, canIndex) : 0;
}

ULONG transmit(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_CAN_OBJ *frames,
               ULONG count)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    if (!lib || !frames || count == 0)
        return 0;
    QVarLengthArray<VCI_CAN_OBJ, 8> copy(static_cast<int>(count));
    std::copy(frames, frames + count, copy.begin());
    return lib->transmit(devType, devIndex, canIndex, copy.data(), count);
}

ULONG receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity,
              INT waitMs)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    if (!lib || !frames)
        return kVciError;
    return lib->receive(devType, devIndex, canIndex, frames, capacity, waitMs);
}

bool readErrorState(DWORD devType, DWORD devIndex, DWORD canIndex, CanErrorState *state)
{
    const VendorCanLibrary *lib = openLibrary(devType, devIndex);
    if (!lib || !state)
        return false;
    VCI_ERR_INFO info {};
    if (lib->readErrInfo(devType, devIndex, canIndex, &info) != 1)
        return false;
    *state = CanErrorState::fromErrInfo(info);
    return true;
}

} // namespace VendorCanBackend
