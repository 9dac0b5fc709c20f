#pragma once

// The bit rate of a SocketCAN interface belongs to the system (ip link): an
// interface that is up cannot change it, and changing it needs privileges.
// Before a channel starts we read what the interface runs at, so that a
// wrong rate is reported with the command that fixes it instead of showing
// up as a silent radar.

#include <QString>
#include <QtGlobal>

struct SocketCanLinkState
{
    bool exists = false;
    bool up = false;
    quint32 bitrate = 0; // 0: not reported (virtual interfaces have none)
};

// From /sys/class/net and the kernel's link information (netlink).
SocketCanLinkState socketCanLinkState(const QString &interfaceName);

// Empty when `state` lets the channel run at `bitrate` (or cannot tell);
// else what is wrong and the ip command that fixes it.
QString socketCanRateAdvice(const QString &interfaceName, const SocketCanLinkState &state,
                            quint32 bitrate);
