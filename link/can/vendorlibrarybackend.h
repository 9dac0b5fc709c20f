#pragma once

// The "controlcan" backend of the adapter layer: the VCI_* calls of
// controlcan.h forwarded to the vendor library, with what the vendor library
// does not do for us:
// - frames pushed to a listener: a thread per subscribed channel waits in the
//   library's VCI_Receive and hands each burst over (canchannelinbox.h); it
//   also reads the adapter's error state every kHealthPeriodMs and tells the
//   listener when the adapter stops answering;
// - the error state of a channel is read and put in words for the link's
//   status and failure messages.
// The adapter layer opens the vendor's device once for all its users (the
// vendor's VCI_CloseDevice stops every channel of it).

#include "canadapterbackend.h"
#include "vendorcan.h"

#include <QString>

#include <memory>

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

// The vendor library's adapter, shared by the process: loaded on first use
// from VendorCanLibrary::configuredPath() and kept until the process ends.
class VendorLibraryBackend : public CanAdapterBackend
{
public:
    // How long one call of the library's VCI_Receive waits for frames: the
    // longest a close waits for a receive thread to notice it.
    static constexpr int kReceiveWaitMs = 20;
    static constexpr int kReceiveCapacity = 2500;
    // The adapter's error state is read this often while frames are pushed.
    static constexpr int kHealthPeriodMs = 200;
    // Failed receives in a row that mean the adapter is gone.
    static constexpr int kLostAfterErrors = 3;

    // Null when the library cannot be loaded; `error` then says why (file, call).
    static const VendorCanLibrary *library(QString *error = nullptr);

    VendorLibraryBackend(DWORD devType, DWORD devIndex);
    ~VendorLibraryBackend() override;

    QString name() const override;
    // Loads the library, then opens the vendor's device; the error names the
    // file, or says the adapter did not open through it.
    bool open(QString *error) override;
    // Joins the receive threads before the vendor's VCI_CloseDevice.
    void close() override;
    // A failed init or start names the call, the channel and the adapter's
    // error state ("VCI_StartCAN failed for channel 1 (bus off, ...)").
    bool init(DWORD canIndex, const VCI_INIT_CONFIG &config) override;
    bool start(DWORD canIndex) override;
    bool clearBuffer(DWORD canIndex) override;
    // Through a writable copy: the vendor's call takes non-const records.
    ULONG transmit(DWORD canIndex, const VCI_CAN_OBJ *frames, ULONG count) override;
    // 0 while the channel is subscribed: its frames go to the listener.
    ULONG receive(DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity, INT waitMs) override;
    // A receive thread per subscribed channel, blocking in the library's
    // VCI_Receive, hands the frames over as they come.
    bool pushes() const override { return true; }
    bool subscribe(DWORD canIndex, const CanChannelListener &listener) override;
    void unsubscribe(DWORD canIndex) override;
    // Error frames counted over the reads since the channel started.
    bool readHealth(DWORD canIndex, CanBusHealth *health) override;
    // "controlcan /opt/usbcan/libcontrolcan.so"
    QString description(DWORD canIndex) const override;

    // False when the adapter is not open or the library refuses.
    bool readErrorState(DWORD canIndex, CanErrorState *state) const;

private:
    struct Channel;
    void stopReceiving(DWORD canIndex);
    void receiveLoop(DWORD canIndex);
    // "controlcan libcontrolcan.so: VCI_StartCAN failed for channel 1 (bus off, ...)"
    QString failure(const char *call, DWORD canIndex) const;

    const VendorCanLibrary *m_library = nullptr; // set by a successful open
    bool m_open = false;
    std::unique_ptr<Channel> m_channels[kCanChannels];
};
