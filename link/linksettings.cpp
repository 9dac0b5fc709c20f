/*
 * Turns link settings into text and choices for the window: deviceName describes a serial port, or
 * a CAN channel through the adapter layer's channel description, and serialBaudRates lists the
 * system's standard serial rates plus one extra rate.
 */
#include "linksettings.h"

#include "controlcan.h"
#include "uartthread.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <type_traits>

static_assert(std::is_same<DWORD, quint32>::value,
              "LinkSettings keeps the adapter's device, index and channel as DWORD");
static_assert(LinkSettings::kDefaultSerialPollMs == uartThread::kPollPeriodMs,
              "a link reads the serial port at the reception thread's own period");

namespace {

// Not a standard rate, but one the window has always offered for the radars.
constexpr qint32 kWindowSerialBaud = 1250000;

} // namespace

QString LinkSettings::deviceName() const
{
    if (kind == Kind::Serial)
        return QStringLiteral("%1 (%2 baud)").arg(portName).arg(baud);
    // Channels are counted from 0 in the settings but shown from 1, so canChannel 0 reads "CAN
    // channel 1".
    return QStringLiteral("CAN channel %1 (%2, %3 kbit/s)")
        .arg(canChannel + 1)
        .arg(canChannelDescription(canDeviceType, canDeviceIndex, canChannel))
        .arg(canKbps);
}

QList<qint32> LinkSettings::serialBaudRates()
{
    QList<qint32> rates = QSerialPortInfo::standardBaudRates();
    // The extra rate is added only when absent, so it never shows twice.
    if (!rates.contains(kWindowSerialBaud))
        rates.append(kWindowSerialBaud);
    std::sort(rates.begin(), rates.end());
    return rates;
}
