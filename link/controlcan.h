#pragma once

// Our own USB-CAN adapter layer. It offers the calls and records of the
// vendor's ControlCAN interface (same names, arguments and results) and drives
// one of these backends underneath (can/canadapterbackend.h), chosen when an
// adapter is first opened:
// - the vendor's own library (libcontrolcan.so), loaded at run time when a
//   user has it (backend "controlcan", can/vendorlibrarybackend.h);
// - Qt's CAN bus plugins: SocketCAN for adapters with a Linux driver, the
//   virtual CAN bus for the simulator and the tests (can/qtcanbusbackend.h).
// Two users of one adapter (its two channels, the main and the firmware
// window) share it: it is opened by the first and closed by the last.
//
// Results follow the vendor convention: 1 = success, 0 = failure;
// VCI_Receive returns a frame count, or kVciError when the channel is not
// running.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

typedef quint32 DWORD;
typedef quint32 UINT;
typedef quint32 ULONG;
typedef quint8 BYTE;
typedef quint8 UCHAR;
typedef qint32 INT;

struct VCI_CAN_OBJ
{
    UINT ID;
    UINT TimeStamp; // units of 0.1 ms
    BYTE TimeFlag;
    BYTE SendType;
    BYTE RemoteFlag; // 0 data frame, 1 remote frame
    BYTE ExternFlag; // 0 standard (11-bit id), 1 extended (29-bit id)
    BYTE DataLen;
    BYTE Data[8];
    BYTE Reserved[3];
};

struct VCI_INIT_CONFIG
{
    DWORD AccCode;
    DWORD AccMask;
    DWORD Reserved;
    UCHAR Filter;
    UCHAR Timing0;
    UCHAR Timing1;
    UCHAR Mode;
};

constexpr DWORD kVciError = 0xFFFFFFFFu;

DWORD VCI_OpenDevice(DWORD devType, DWORD devIndex, DWORD reserved);
DWORD VCI_CloseDevice(DWORD devType, DWORD devIndex);
DWORD VCI_InitCAN(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_INIT_CONFIG *config);
DWORD VCI_StartCAN(DWORD devType, DWORD devIndex, DWORD canIndex);
DWORD VCI_ClearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex);
ULONG VCI_Transmit(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_CAN_OBJ *frames,
                   ULONG count);
ULONG VCI_Receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                  ULONG capacity, INT waitMs);

// Which backend the adapter calls go to, and for Qt plugins which interfaces
// the adapter channels map to: channel N of every adapter uses interfaces[N].
// From the environment:
//   ORVANE_CAN_PLUGIN      "controlcan" (the vendor library), or a Qt CAN bus
//                          plugin ("socketcan", "virtualcan", ...). Unset: the
//                          vendor library when it loads and the adapter opens,
//                          else "socketcan".
//   ORVANE_CAN_INTERFACES  comma-separated, default "can0,can1".
//   ORVANE_CONTROLCAN_LIB  the vendor library (default libcontrolcan.so on the
//                          library path).
struct CanBackend
{
    QString plugin;
    QStringList interfaces;
    // No backend was chosen (by ORVANE_CAN_PLUGIN, a program's options or an
    // interface picked by name): the vendor library is tried first, `plugin` after it.
    bool automatic = false;

    static CanBackend fromEnvironment();
    // Overrides the environment for this process (tests, simulator).
    static void setCurrent(const CanBackend &backend);
    // The configured backend with the channel interfaces the user picked.
    static CanBackend current();
    // Channel `channel` uses `name` instead of its configured interface until
    // set back with an empty name (an interface picked by name in a window).
    static void setChannelInterface(DWORD channel, const QString &name);
};

constexpr const char *kVendorBackendName = "controlcan";

// --- Beyond the vendor interface ---------------------------------------------

// Error state of one channel, as the bus reports it.
struct CanBusHealth
{
    quint64 errorFrames = 0;
    bool busOff = false;
    bool errorPassive = false; // where the adapter tells (the vendor library)
    bool operator==(const CanBusHealth &o) const
    {
        return errorFrames == o.errorFrames && busOff == o.busOff && errorPassive == o.errorPassive;
    }
    bool operator!=(const CanBusHealth &o) const { return !(*this == o); }
};

// Event-driven reception. While a channel is subscribed, its frames are not
// queued for VCI_Receive: each burst the bus delivers is handed to `context`'s
// thread through one queued call (bursts that arrive before that call runs are
// merged into it), so frames reach the receiver without a polling hop. Both
// backends push: Qt's plugins from their notifications, the vendor library
// from a receive thread per subscribed channel (can/canchannelinbox.h).
struct CanChannelListener
{
    QObject *context = nullptr;
    std::function<void(const QVector<VCI_CAN_OBJ> &frames)> frames;
    std::function<void(const CanBusHealth &health)> health;
    // The bus went away under an open channel (adapter unplugged, bus closed).
    std::function<void(const QString &reason)> lost;
};

// False when the backend cannot push frames; the caller then polls VCI_Receive.
bool canSubscribe(DWORD devType, DWORD devIndex, DWORD canIndex,
                  const CanChannelListener &listener);
void canUnsubscribe(DWORD devType, DWORD devIndex, DWORD canIndex);

// The clock received frames are stamped with on arrival at the adapter layer
// (VCI_CAN_OBJ::TimeStamp counts its 0.1 ms units), in microseconds.
qint64 canAdapterClockUs();

// The reason the last failing call of this thread failed ("virtualcan can0: Connection refused").
QString canLastError();

// The error state of a started channel, for backends that are asked rather
// than told (the vendor library); false when there is nothing to ask.
bool canReadHealth(DWORD devType, DWORD devIndex, DWORD canIndex, CanBusHealth *health);

// What the channel runs on, for messages: "controlcan /opt/lib/libcontrolcan.so",
// "socketcan can0".
QString canChannelDescription(DWORD devType, DWORD devIndex, DWORD canIndex);
