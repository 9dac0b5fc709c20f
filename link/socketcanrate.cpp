/*
 * Reads a SocketCAN interface's state from the system and words advice about it.
 * socketCanLinkState takes existence and the up flag from sysfs, then asks the kernel over a route
 * netlink socket for the interface's bit timing. socketCanRateAdvice compares that state with the
 * wanted rate and returns either nothing or a message with the ip command that fixes it.
 */
#include "socketcanrate.h"

#include <QFile>

#include <cstring>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kReplyBytes = 16384;
constexpr int kReplyTimeoutMs = 500;

// An empty result stands for a missing file, so a missing interface reads as not existing.
QByteArray sysfs(const QString &interfaceName, const char *leaf)
{
    QFile file(QStringLiteral("/sys/class/net/%1/%2").arg(interfaceName, QLatin1String(leaf)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

// The attribute `type` inside a run of attributes, or null.
const rtattr *findAttribute(const rtattr *first, int length, unsigned short type)
{
    for (const rtattr *a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        // NLA_TYPE_MASK strips the nested and byte-order flag bits, so flagged attributes still
        // match their plain type.
        if ((a->rta_type & NLA_TYPE_MASK) == type)
            return a;
    }
    return nullptr;
}

quint32 readBitrate(unsigned index)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return 0;
    // The 500 ms receive timeout keeps a silent kernel from blocking the caller; a timeout makes
    // recv return -1, the loop never runs and the rate stays 0.
    timeval timeout {0, kReplyTimeoutMs * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct
    {
        nlmsghdr header;
        ifinfomsg info;
    } request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = int(index);

    quint32 bitrate = 0;
    QByteArray reply(kReplyBytes, '\0');
    if (::send(fd, &request, request.header.nlmsg_len, 0) == ssize_t(request.header.nlmsg_len)) {
        const ssize_t n = ::recv(fd, reply.data(), size_t(reply.size()), 0);
        int remaining = int(n);
        for (const auto *h = reinterpret_cast<const nlmsghdr *>(reply.constData());
             n > 0 && NLMSG_OK(h, unsigned(remaining)); h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type != RTM_NEWLINK)
                continue;
            const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
            // The rate sits three levels deep: link info, then its data, then the CAN bit timing;
            // a missing level ends the walk with 0.
            const rtattr *linkInfo
                = findAttribute(IFLA_RTA(info), int(IFLA_PAYLOAD(h)), IFLA_LINKINFO);
            if (!linkInfo)
                break;
            const rtattr *data = findAttribute(static_cast<const rtattr *>(RTA_DATA(linkInfo)),
                                               int(RTA_PAYLOAD(linkInfo)), IFLA_INFO_DATA);
            if (!data)
                break;
            const rtattr *timing = findAttribute(static_cast<const rtattr *>(RTA_DATA(data)),
                                                 int(RTA_PAYLOAD(data)), IFLA_CAN_BITTIMING);
            // The payload is checked against the structure's size before copying, so a short
            // attribute leaves the rate at 0.
            if (timing && RTA_PAYLOAD(timing) >= sizeof(can_bittiming)) {
                can_bittiming bt;
                std::memcpy(&bt, RTA_DATA(timing), sizeof bt);
                bitrate = bt.bitrate;
            }
            // Only the first link message is examined.
            break;
        }
    }
    ::close(fd);
    return bitrate;
}

} // namespace

SocketCanLinkState socketCanLinkState(const QString &interfaceName)
{
    SocketCanLinkState state;
    const QByteArray flags = sysfs(interfaceName, "flags");
    if (flags.isEmpty())
        return state;
    state.exists = true;
    // Base 0 accepts the hex text sysfs gives, for example "0x1003", whose lowest bit IFF_UP marks
    // the interface as up.
    state.up = flags.toUInt(nullptr, 0) & IFF_UP;
    const unsigned index = if_nametoindex(interfaceName.toLocal8Bit().constData());
    // An unknown name gives index 0, and the rate then stays unreported.
    if (index != 0)
        state.bitrate = readBitrate(index);
    return state;
}

QString socketCanRateAdvice(const QString &interfaceName, const SocketCanLinkState &state,
                            quint32 bitrate)
{
    if (!state.exists)
        return QString();
    // Rates are in bit/s: for 500000 the message reads "500 kbit/s" and the command "bitrate
    // 500000".
    if (!state.up)
        return QStringLiteral("%1 is down; bring it up at %2 kbit/s with: sudo ip link set %1 up "
                              "type can bitrate %3")
            .arg(interfaceName)
            .arg(bitrate / 1000)
            .arg(bitrate);
    // An unreported rate, as virtual interfaces have, gives no advice; 250000 against 500000 reads
    // "runs at 250 kbit/s, not 500".
    if (state.bitrate == 0 || state.bitrate == bitrate)
        return QString();
    return QStringLiteral("%1 runs at %2 kbit/s, not %3; set it with: sudo ip link set %1 down && "
                          "sudo ip link set %1 up type can bitrate %4")
        .arg(interfaceName)
        .arg(state.bitrate / 1000)
        .arg(bitrate / 1000)
        .arg(bitrate);
}
