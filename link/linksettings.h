#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What a link is opened with. The CAN fields follow the adapter's calls (device
// type 4, device 0, channel 0 or 1); the serial fields name the port. Plain
// data, so that a recording's header can keep it without the transports.
struct LinkSettings
{
    enum class Kind { Can, Serial };
    // The serial reception thread's own period (uartThread::kPollPeriodMs).
    static constexpr int kDefaultSerialPollMs = 20;

    Kind kind = Kind::Can;

    // The adapter's DWORD arguments.
    quint32 canDeviceType = 4;
    quint32 canDeviceIndex = 0;
    quint32 canChannel = 0;
    int canKbps = 500;
    bool canExtended = false; // frame format of sent frames

    QString portName;
    int baud = 115200;
    // How often the serial reception thread reads the port.
    int serialPollMs = kDefaultSerialPollMs;

    // "CAN channel 1 (virtualcan can0, 500 kbit/s)", "/dev/ttyUSB0 (115200 baud)".
    QString deviceName() const;

    // The serial rates a link is opened with, ascending: the standard rates of
    // the system's serial ports (on Linux the termios rates, 50 to 4000000
    // baud), which the port sets as they are, and 1250000, which the window
    // offers too and the port sets through the driver's custom-rate call.
    static QList<qint32> serialBaudRates();
};
