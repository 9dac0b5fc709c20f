#pragma once

// The USB-CAN adapter vendor's own library (libcontrolcan.so), loaded at run
// time when a user has it. We never link against it or ship it: the calls are
// resolved by name and reached through function pointers typed from the
// adapter's published binary interface. The records shared with the adapter
// layer (VCI_CAN_OBJ, VCI_INIT_CONFIG) are declared once, in controlcan.h;
// their layout is pinned below because the vendor's code writes them.

#include "controlcan.h"

#include <QLibrary>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>

Q_DECLARE_LOGGING_CATEGORY(lcVendorCan)

// Error state of one channel, as VCI_ReadErrInfo fills it.
struct VCI_ERR_INFO
{
    UINT ErrCode;
    BYTE Passive_ErrData[3]; // error code capture, receive and transmit error counters
    BYTE ArLost_ErrData; // arbitration-lost capture
};

// Bits of VCI_ERR_INFO::ErrCode that the link reports.
constexpr UINT kVciErrOverflow = 0x0001; // adapter receive FIFO overran
constexpr UINT kVciErrWarning = 0x0002; // error counter past the warning limit
constexpr UINT kVciErrPassive = 0x0004; // controller is error passive
constexpr UINT kVciErrArbitrationLost = 0x0008;
constexpr UINT kVciErrBusError = 0x0010; // error frames on the bus
constexpr UINT kVciErrBusOff = 0x0020;

// The vendor library is built for 32-bit DWORD/UINT/ULONG with natural
// alignment; a record that differs here would be written past its end.
static_assert(sizeof(DWORD) == 4 && sizeof(UINT) == 4 && sizeof(ULONG) == 4 && sizeof(INT) == 4,
              "the adapter's integer types are 32-bit");
static_assert(sizeof(VCI_CAN_OBJ) == 24, "VCI_CAN_OBJ is 24 bytes");
static_assert(offsetof(VCI_CAN_OBJ, ID) == 0 && offsetof(VCI_CAN_OBJ, TimeStamp) == 4
                  && offsetof(VCI_CAN_OBJ, TimeFlag) == 8 && offsetof(VCI_CAN_OBJ, SendType) == 9
                  && offsetof(VCI_CAN_OBJ, RemoteFlag) == 10
                  && offsetof(VCI_CAN_OBJ, ExternFlag) == 11 && offsetof(VCI_CAN_OBJ, DataLen) == 12
                  && offsetof(VCI_CAN_OBJ, Data) == 13 && offsetof(VCI_CAN_OBJ, Reserved) == 21,
              "VCI_CAN_OBJ field offsets");
static_assert(sizeof(VCI_INIT_CONFIG) == 16, "VCI_INIT_CONFIG is 16 bytes");
static_assert(offsetof(VCI_INIT_CONFIG, AccCode) == 0 && offsetof(VCI_INIT_CONFIG, AccMask) == 4
                  && offsetof(VCI_INIT_CONFIG, Reserved) == 8
                  && offsetof(VCI_INIT_CONFIG, Filter) == 12
                  && offsetof(VCI_INIT_CONFIG, Timing0) == 13
                  && offsetof(VCI_INIT_CONFIG, Timing1) == 14
                  && offsetof(VCI_INIT_CONFIG, Mode) == 15,
              "VCI_INIT_CONFIG field offsets");
static_assert(sizeof(VCI_ERR_INFO) == 8, "VCI_ERR_INFO is 8 bytes");
static_assert(offsetof(VCI_ERR_INFO, ErrCode) == 0 && offsetof(VCI_ERR_INFO, Passive_ErrData) == 4
                  && offsetof(VCI_ERR_INFO, ArLost_ErrData) == 7,
              "VCI_ERR_INFO field offsets");

// One loaded copy of the vendor library with every call resolved. Each call
// is forwarded unchanged: 1 success, 0 failure; receive gives a count or
// kVciError. Calls on a library that did not load return the failure value.
class VendorCanLibrary
{
public:
    static constexpr const char *kPathVariable = "ORVANE_CONTROLCAN_LIB";
    static constexpr const char *kDefaultFileName = "libcontrolcan.so";

    // ORVANE_CONTROLCAN_LIB when set, else the bare name, searched on the
    // library path like any shared library.
    static QString configuredPath();

    explicit VendorCanLibrary(const QString &path = configuredPath());
    ~VendorCanLibrary();
    VendorCanLibrary(const VendorCanLibrary &) = delete;
    VendorCanLibrary &operator=(const VendorCanLibrary &) = delete;

    // Loads the file and resolves every call; false with errorString() set
    // when the file is missing, is not a library for this machine, or lacks
    // a call.
    bool load();
    bool isLoaded() const { return m_loaded; }
    QString path() const { return m_path; }
    // One sentence naming the file (and the call, when one is missing).
    QString errorString() const { return m_error; }

    DWORD openDevice(DWORD devType, DWORD devIndex, DWORD reserved) const;
    DWORD closeDevice(DWORD devType, DWORD devIndex) const;
    DWORD initCan(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_INIT_CONFIG *config) const;
    DWORD startCan(DWORD devType, DWORD devIndex, DWORD canIndex) const;
    DWORD clearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex) const;
    ULONG transmit(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                   ULONG count) const;
    ULONG receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                  ULONG capacity, INT waitMs) const;
    DWORD readErrInfo(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_ERR_INFO *info) const;

    // Why a file that exists is not a library this process can load, judged
    // from its ELF header; empty when it looks loadable. The system loader
    // says "No such file or directory" for a library of another machine, so
    // this is the only way to tell the user what is wrong.
    static QString describeForeignFile(const QString &filePath);

private:
    using OpenDeviceFn = DWORD (*)(DWORD, DWORD, DWORD);
    using CloseDeviceFn = DWORD (*)(DWORD, DWORD);
    using InitCanFn = DWORD (*)(DWORD, DWORD, DWORD, VCI_INIT_CONFIG *);
    using ChannelFn = DWORD (*)(DWORD, DWORD, DWORD);
    using TransmitFn = ULONG (*)(DWORD, DWORD, DWORD, VCI_CAN_OBJ *, ULONG);
    using ReceiveFn = ULONG (*)(DWORD, DWORD, DWORD, VCI_CAN_OBJ *, ULONG, INT);
    using ReadErrInfoFn = DWORD (*)(DWORD, DWORD, DWORD, VCI_ERR_INFO *);

    QString explainLoadFailure() const;

    QString m_path;
    QLibrary m_library;
    bool m_loaded = false;
    QString m_error;

    OpenDeviceFn m_openDevice = nullptr;
    CloseDeviceFn m_closeDevice = nullptr;
    InitCanFn m_initCan = nullptr;
    ChannelFn m_startCan = nullptr;
    ChannelFn m_clearBuffer = nullptr;
    TransmitFn m_transmit = nullptr;
    ReceiveFn m_receive = nullptr;
    ReadErrInfoFn m_readErrInfo = nullptr;
};
