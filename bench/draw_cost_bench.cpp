// What drawing the live plot costs: the real main window on an X server
// (an Xvfb this program starts, xcb platform) shows a simulated altimeter
// (mode 21, three distance graphs) on the virtual CAN bus, and the CPU time of
// this process (the tool) and of the X server is read from /proc over the
// measured span.
//
//   draw_cost_bench [--redraw-hz N] [seconds=20] [rate ...]   (default 100 and 8500 frames/s)
//
// Up to 1,000 frames/s the radar is orvane-sim (it sends one frame per timer
// tick, 1 ms at the shortest); above that a radar process of this program
// answers the attribute request and streams A1 frames in bursts, as a
// saturated bus delivers them. The radar process starts first and hosts the
// virtual bus, so its work is not counted as the tool's.
// --redraw-hz writes display/maxRedrawHz into a scratch settings folder and lets
// the window read its remembered settings from there.
#include "appoptions.h"
#include "appstart.h"
#include "eventwait.h"
#include "mainwindow.h"
#include "virtualcan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kWarmUpMs = 2000; // identification done, plot set up, caches warm
constexpr int kFeedMs = 5; // the burst radar tops up what is due this often
constexpr int kRadarId = 3;
constexpr quint32 kA1Identifier = 0xEFF0B; // mode 21, radar ID 3
constexpr int kSimulatorMaxRate = 1000;

// utime + stime of a process, seconds; -1 when it cannot be read.
double processCpuSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The command name may hold spaces; the fields start after its ')'.
    const char *at = std::strrchr(buffer, ')');
    if (!at)
        return -1;
    unsigned long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime)
        != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// An Xvfb of our own, on the display number it picks itself.
class XServer
{
public:
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr,
                                    const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (devNull >= 0)
            ::close(devNull);
        ::close(fds[1]);
        if (rc != 0) {
            std::fprintf(stderr, "Xvfb could not be started: %s\n", std::strerror(rc));
            ::close(fds[0]);
            pid = -1;
            return false;
        }
        // Xvfb writes its display number once it accepts clients.
        char number[32] = {};
        size_t got = 0;
        while (got < sizeof number - 1) {
            const ssize_t r = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
            if (std::memchr(number, '\n', got))
                break;
        }
        ::close(fds[0]);
        display = std::atoi(number);
        if (got == 0) {
            std::fprintf(stderr, "Xvfb did not report a display\n");
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    ~XServer() { stop(); }

    pid_t pid = -1;
    int display = -1;
};

// Lets the event loop run for `ms` without waking it in between, so the
// measured process does only the window's own work.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray distanceBytes(quint32 n)
{
    QByteArray bytes(6, '\0');
    for (int g = 0; g < 3; ++g) {
        const quint16 cm = quint16(500 + g * 700 + (n * 7 + quint32(g) * 13) % 1000);
        bytes[2 * g] = char(cm >> 8);
        bytes[2 * g + 1] = char(cm & 0xFF);
    }
    return bytes;
}

// The burst radar: answers the attribute request, then streams `rate` A1 frames
// per second for `seconds`.
int runBurstRadar(quint16 port, int rate, int seconds)
{
    TestCanPeer radar(port);
    if (!radar.isConnected())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!radar.waitFrames(1, 20000))
        return 2;
    QByteArray record(1, '\0');
    record += QByteArray("UAV_V0300T000").leftJustified(30, '\0');
    record += QByteArray::fromHex("01020007") + QByteArray(1, '\0') + char(kRadarId);
    record += QByteArray("SN-DRAW-BENCH");
    record[0] = char(record.size());
    for (int at = 0; at < record.size(); at += 8)
        radar.send(0x400, record.mid(at, 8), true);
    quint32 sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        const quint32 due = quint32(clock.nsecsElapsed() / 1000000 * rate / 1000);
        while (sent < due)
            radar.send(kA1Identifier, distanceBytes(++sent), true);
    });
    feeder.start(kFeedMs);
    runFor(seconds * 1000);
    return 0;
}

struct Figures
{
    double wall = 0;
    double toolPercent = 0;
    double xPercent = 0;
    double samplesPerSecond = 0;
    double replotsPerSecond = 0;
    double replotMedianMs = 0; // the plot's own time per redraw, painting included
};

class Bench
{
public:
    Bench(pid_t xServer, int seconds) : xServer(xServer), seconds(seconds) { }

    bool measure(int rate, Figures *figures)
    {
        const quint16 port = testCanPort(rate % 13);
        QProcess radar;
        radar.setProcessChannelMode(QProcess::SeparateChannels);
        radar.setStandardErrorFile(QProcess::nullDevice());
        const int runSeconds = seconds + kWarmUpMs / 1000 + 30;
        if (rate <= kSimulatorMaxRate) {
            const QString simulator = QCoreApplication::applicationDirPath()
                + QStringLiteral("/../tools/simulator/orvane-sim");
            if (!QFileInfo(simulator).isExecutable()) {
                std::fprintf(stderr, "no simulator at %s\n", qPrintable(simulator));
                return false;
            }
            radar.start(simulator,
                        {QStringLiteral("--model"), QStringLiteral("UAV_V0300T000"),
                         QStringLiteral("--can"), virtualCanInterface(port, 0),
                         QStringLiteral("--rate"), QString::number(rate)});
        } else {
            radar.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--radar"), QString::number(port), QString::number(rate),
                         QString::number(runSeconds)});
        }
        // Both print a line once they are on the bus.
        if (!radar.waitForReadyRead(10000)) {
            std::fprintf(stderr, "the radar process did not start\n");
            return false;
        }
        useVirtualCan(port);

        bool ok = false;
        {
            MainWindow w;
            w.show();
            runUntil([&]() { return w.windowHandle() && w.windowHandle()->isExposed(); }, 5000);
            auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
            w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
            if (!w.isLinkOpen()) {
                std::fprintf(stderr, "the CAN link did not open\n");
            } else if (!runUntil([&]() { return w.radarSession()->phase() == 2; }, 20000)) {
                std::fprintf(stderr, "the radar was not identified\n");
            } else {
                // The radar process ending its bus is not what is measured.
                QObject::disconnect(w.radarSession(), &RadarSession::linkFailed, &w, nullptr);
                runFor(kWarmUpMs);
                int replots = 0;
                std::vector<double> replotMs;
                QElapsedTimer replotClock;
                QMetaObject::Connection starting = QObject::connect(
                    plot, &QCustomPlot::beforeReplot, [&replotClock]() { replotClock.start(); });
                QMetaObject::Connection counting
                    = QObject::connect(plot, &QCustomPlot::afterReplot, [&]() {
                          ++replots;
                          replotMs.push_back(double(replotClock.nsecsElapsed()) / 1e6);
                      });
                const quint32 countBefore = w.count();
                const double toolBefore = processCpuSeconds(::getpid());
                const double xBefore = processCpuSeconds(xServer);
                QElapsedTimer clock;
                clock.start();
                runFor(seconds * 1000);
                const double wall = double(clock.nsecsElapsed()) / 1e9;
                const double toolAfter = processCpuSeconds(::getpid());
                const double xAfter = processCpuSeconds(xServer);
                QObject::disconnect(counting);
                QObject::disconnect(starting);
                std::sort(replotMs.begin(), replotMs.end());
                figures->replotMedianMs = replotMs.empty() ? 0 : replotMs[replotMs.size() / 2];
                figures->wall = wall;
                figures->toolPercent = 100.0 * (toolAfter - toolBefore) / wall;
                figures->xPercent = 100.0 * (xAfter - xBefore) / wall;
                figures->samplesPerSecond = double(w.count() - countBefore) / wall;
                figures->replotsPerSecond = double(replots) / wall;
                ok = true;
            }
            if (w.isLinkOpen())
                w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
            w.close();
        }
        radar.terminate();
        if (!radar.waitForFinished(3000)) {
            radar.kill();
            radar.waitForFinished(3000);
        }
        return ok;
    }

private:
    pid_t xServer;
    int seconds;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--radar") == 0) {
        QCoreApplication app(argc, argv);
        return runBurstRadar(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    }

    int seconds = 20;
    int redrawHz = 0;
    QList<int> rates;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--redraw-hz") == 0 && i + 1 < argc) {
            redrawHz = std::atoi(argv[++i]);
        } else if (!secondsGiven) {
            seconds = std::atoi(argv[i]);
            secondsGiven = true;
        } else {
            rates << std::atoi(argv[i]);
        }
    }
    if (rates.isEmpty())
        rates = {100, 8500};
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: draw_cost_bench [--redraw-hz N] [seconds] [rate ...]\n");
        return 2;
    }

    XServer x;
    if (!x.start())
        return 1;
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(x.display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.canbus*=false");
    AppStart::nameTimeZoneOnce(); // as the tool starts
    QApplication app(argc, argv);

    QTemporaryDir settingsDir;
    if (redrawHz > 0) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
        QCoreApplication::setApplicationName(QStringLiteral("orvane"));
        QSettings().setValue(QStringLiteral("display/maxRedrawHz"), redrawHz);
        AppOptions options;
        options.rememberSettings = true;
        AppOptions::setCurrent(options);
    }

    std::printf("X server: Xvfb :%d (pid %d), 1280x1024x24; window %s; %d s per rate after "
                "%d ms warm-up\n",
                x.display, int(x.pid), "1150x854", seconds, kWarmUpMs);
    if (redrawHz > 0)
        std::printf("display/maxRedrawHz = %d\n", redrawHz);
    std::printf("%10s %12s %12s %12s %10s %10s %10s\n", "frames/s", "samples/s", "replots/s",
                "replot ms", "tool %", "X server %", "sum %");
    Bench bench(x.pid, seconds);
    int failures = 0;
    for (int rate : qAsConst(rates)) {
        Figures f;
        if (!bench.measure(rate, &f)) {
            std::printf("%10d  (no figures)\n", rate);
            ++failures;
            continue;
        }
        std::printf("%10d %12.0f %12.1f %12.2f %10.1f %10.1f %10.1f\n", rate, f.samplesPerSecond,
                    f.replotsPerSecond, f.replotMedianMs, f.toolPercent, f.xPercent,
                    f.toolPercent + f.xPercent);
        std::fflush(stdout);
    }
    std::printf("CPU as %% of one core (utime + stime from /proc over the span); replot ms: median "
                "wall time of one redraw of the plot, painting included\n");
    return failures == 0 ? 0 : 1;
}
