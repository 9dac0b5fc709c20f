#pragma once

// The "controlcan" backend of the adapter layer: the VCI_* calls of
// controlcan.h forwarded to the vendor library, with two things the vendor
// library does not do for us:
// - opens are counted per device, because the two channels of one adapter,
//   the main window and the firmware window each open the device, while the
//   vendor's VCI_CloseDevice stops every channel of it;
// - the error state of a channel is read and put in words for the link's
//   status and failure messages.

#include "vendorcan.h"

#include <QString>

// The error state VCI_ReadErrInfo reports, in the terms the link shows.
struct CanErrorState
{
    UINT code = 0;
    int receiveErrors = 0;
    int transmitErrors = 0;

    static CanErrorState fromErrInfo(const VCI_ERR_INFO &info);

    bool busOff() const { return code & kVciErrBusOff; }
    bool passive() const { return code & kVciErrPassive; }
    bool errorFrames() const { return code & (kVciErrBusError | kVciErrArbitrationLost); }
    bool overflow() const { return code & kVciErrOverflow; }
    bool any() const { return code != 0; }
    // For example "bus off, error passive (receive errors 0, transmit errors 255)";
    // empty when there is no error.
    QString describe() const;
};

namespace VendorCanBackend {

// The process's copy of the vendor library, loaded on first use from
// VendorCanLibrary::configuredPath() and kept until the process ends. Null
// when it cannot be loaded; `error` then says why (file, call).
const VendorCanLibrary *library(QString *error = nullptr);
// Why the last open of a device failed: the library's load message, or that
// the adapter did not open. Empty after a successful open.
QString lastOpenError();

DWORD openDevice(DWORD devType, DWORD devIndex, DWORD reserved);
DWORD closeDevice(DWORD devType, DWORD devIndex);
// Users of the device that have opened it and not closed it yet.
int openCount(DWORD devType, DWORD devIndex);
DWORD initCan(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_INIT_CONFIG *config);
DWORD startCan(DWORD devType, DWORD devIndex, DWORD canIndex);
DWORD clearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex);
ULONG transmit(DWORD devType, DWORD devIndex, DWORD canIndex, const VCI_CAN_OBJ *frames,
               ULONG count);
ULONG receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity,
              INT waitMs);
// False when the device is not open or the library refuses.
bool readErrorState(DWORD devType, DWORD devIndex, DWORD canIndex, CanErrorState *state);

} // namespace VendorCanBackend
