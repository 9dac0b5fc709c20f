// Measures the CPU time an open, idle radar link costs: a serial link on a
// pseudo-terminal and a CAN link on the virtual bus, each left open with no
// traffic for a while. Goal: under 1% of one core.
#include "canthread.h"
#include "controlcan.h"
#include "uartthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, seconds and microseconds separately, to get the process's total
    // CPU seconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double measure(int ms)
{
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idle(ms);
    // Percent of one core is CPU seconds over wall seconds times 100. For example, 0.05 s of CPU
    // over a 10 s wait gives 0.5%.
    return 100.0 * (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    const int ms = seconds * 1000;

    // The bare event loop over half the span gives a baseline to set the link figures against.
    std::printf("idle process baseline: %.2f%% of one core\n", measure(ms / 2));

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must succeed before the slave side, named by ptsname, can be opened.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    uartThread serial;
    serial.portNum = QString::fromLocal8Bit(ptsname(master));
    if (!serial.openPort()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(serial.portNum));
        return 1;
    }
    serial.start();
    std::printf("serial link open and idle for %d s: %.2f%% of one core\n", seconds, measure(ms));
    // Shutdown asks the thread to stop, closes the port, ends its event loop, and then waits at
    // most 3 s.
    serial.requestStop();
    serial.closePort();
    serial.quit();
    serial.wait(3000);
    ::close(master);

    // Selects the virtualcan backend with two channels at port 35999 on the local host.
    CanBackend::setCurrent({QStringLiteral("virtualcan"),
                            {QStringLiteral("tcp://127.0.0.1:35999/can0"),
                             QStringLiteral("tcp://127.0.0.1:35999/can1")}});
    CANThread can;
    // Any nonzero result from openCAN is treated as failure.
    if (can.openCAN() != 0) {
        std::fprintf(stderr, "cannot open the virtual CAN bus\n");
        return 1;
    }
    can.start();
    std::printf("CAN link open and idle for %d s: %.2f%% of one core\n", seconds, measure(ms));
    can.requestStop();
    can.closeCAN();
    can.quit();
    can.wait(3000);
    return 0;
}
