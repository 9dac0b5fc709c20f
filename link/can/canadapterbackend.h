#pragma once

// One backend of the adapter layer (controlcan.h): the calls of one adapter
// (device type and index) once it is open, its channels by index. The VCI_*
// calls choose the backend at the adapter's first open, count its users and
// check the channel index, so a backend sees one open, one close and channels
// 0 and 1 only. Every call may come from any thread.
//
// The backends: qtcanbusbackend.h (Qt's CAN bus plugins), vendorlibrarybackend.h
// (the vendor's library). A new one implements this class in its own files
// (listed in link/CMakeLists.txt) and gets a row in the table of backends in
// controlcan.cpp: its name, whether an automatic choice tries it before the
// Qt plugin, and its class. Frames it receives go through a CanChannelInbox
// per channel (canchannelinbox.h), which hands them to a listener by the
// common gathering rule.

#include "controlcan.h"

#include <QMutex>
#include <QString>

#include <memory>

constexpr DWORD kCanChannels = 2; // channels of one adapter

class CanAdapterBackend
{
public:
    CanAdapterBackend(DWORD devType, DWORD devIndex) : m_devType(devType), m_devIndex(devIndex) { }
    virtual ~CanAdapterBackend() = default;
    CanAdapterBackend(const CanAdapterBackend &) = delete;
    CanAdapterBackend &operator=(const CanAdapterBackend &) = delete;

    // The name ORVANE_CAN_PLUGIN gives it: "controlcan", "socketcan", ...
    virtual QString name() const = 0;
    // False, with `error` saying why, when the adapter cannot be used.
    virtual bool open(QString *error) = 0;
    // The last user has gone: stops receiving and lets go of the adapter.
    // Later calls fail.
    virtual void close() = 0;

    // Results as the VCI_* call of the same name; a failing call leaves its
    // reason in errorText(canIndex) when it has one.
    virtual bool init(DWORD canIndex, const VCI_INIT_CONFIG &config) = 0;
    virtual bool start(DWORD canIndex) = 0;
    virtual bool clearBuffer(DWORD canIndex) = 0;
    virtual ULONG transmit(DWORD canIndex, const VCI_CAN_OBJ *frames, ULONG count) = 0;
    virtual ULONG receive(DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity, INT waitMs) = 0;

    // True when the backend hands frames to a listener as they arrive
    // (subscribe); false when the caller has to poll receive().
    virtual bool pushes() const = 0;
    virtual bool subscribe(DWORD canIndex, const CanChannelListener &listener) = 0;
    virtual void unsubscribe(DWORD canIndex) = 0;
    // The channel's error state, for backends that are asked rather than told.
    virtual bool readHealth(DWORD /*canIndex*/, CanBusHealth * /*health*/) { return false; }
    // What the channel runs on, for messages: "socketcan can0".
    virtual QString description(DWORD canIndex) const = 0;

    // Why the latest failing call on the channel failed.
    QString errorText(DWORD canIndex) const
    {
        QMutexLocker lock(&m_errorMutex);
        return canIndex < kCanChannels ? m_errorText[canIndex] : QString();
    }

protected:
    void setErrorText(DWORD canIndex, const QString &text)
    {
        QMutexLocker lock(&m_errorMutex);
        if (canIndex < kCanChannels)
            m_errorText[canIndex] = text;
    }

    const DWORD m_devType;
    const DWORD m_devIndex;

private:
    mutable QMutex m_errorMutex;
    QString m_errorText[kCanChannels];
};
