#pragma once

// The adapter layer over Qt's CAN bus plugins: SocketCAN for adapters with a
// Linux driver, the virtual CAN bus for the simulator and the tests. The
// plugin and the channels' interfaces come from CanBackend::current().
//
// Every device lives on one adapter thread for the whole process (bus
// plugins may start process-wide helpers, such as the virtual bus hub, on
// the thread that first opens a device). Frames the bus delivers are pushed
// to a subscribed listener (canchannelinbox.h), else queued for receive().

#include "canadapterbackend.h"

#include <memory>

class QtCanBusBackend : public CanAdapterBackend
{
public:
    QtCanBusBackend(DWORD devType, DWORD devIndex);
    ~QtCanBusBackend() override;

    QString name() const override { return m_plugin; }
    bool open(QString *error) override;
    void close() override;
    bool init(DWORD canIndex, const VCI_INIT_CONFIG &config) override;
    bool start(DWORD canIndex) override;
    bool clearBuffer(DWORD canIndex) override;
    ULONG transmit(DWORD canIndex, const VCI_CAN_OBJ *frames, ULONG count) override;
    ULONG receive(DWORD canIndex, VCI_CAN_OBJ *frames, ULONG capacity, INT waitMs) override;
    bool pushes() const override { return true; }
    bool subscribe(DWORD canIndex, const CanChannelListener &listener) override;
    void unsubscribe(DWORD canIndex) override;
    QString description(DWORD canIndex) const override;

    struct Adapter; // shared with the calls queued on the adapter thread

private:
    const QString m_plugin; // chosen at construction
    std::shared_ptr<Adapter> m_adapter;
};
