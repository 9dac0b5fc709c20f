// Latency of the CAN receive path through the real main window: from a
// frame's write by the radar's end of the virtual bus to its sample being
// handed to the plot. Prints p50, p99 and the worst case per rate.
//
//   can_latency_bench [--controlcan LIB] [seconds] [rate ...]
//                                      (default 10 s at 100 and 8500 frames/s)
//
// --controlcan runs the "controlcan" backend over the vendor library LIB (the
// fake one, build/tests/link/fakecontrolcan/libcontrolcan.so, which carries
// the frames over the same virtual bus) instead of Qt's virtual bus plugin.
// ORVANE_CAN_POLL=1 runs the same through the 20 ms polling path, for a
// before/after comparison. The vendor library stamps frames on its own clock,
// so over it only the figures from the peer's write are given. CPU is the
// whole process's (window, radar's end of the bus and the bus itself) over
// the sending time, in % of one core, then each thread's share. Over the fake
// library its bus thread stands in for the adapter itself (a real adapter
// receives on its own hardware), so the CPU without that thread is given too.
#include "eventwait.h"
#include "mainwindow.h"
#include "radarframes.h"
#include "virtualcan.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Figures
{
    double p50 = 0, p99 = 0, worst = 0; // arrival at the adapter layer to the plot
    double busP50 = 0, busP99 = 0; // the peer's write to the plot, virtual bus included
    quint32 sent = 0, handed = 0, busSamples = 0;
    double cpuPercent = 0;
    double adapterPercent = 0; // the fake library's bus thread: the adapter's own work
    QMap<QString, double> threadPercent; // by thread name
};

// Run time of each thread of this process by name, from the scheduler's own
// nanosecond count (/proc/self/task/*/schedstat).
QMap<QString, qint64> threadCpuNs()
{
    QMap<QString, qint64> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        byName[name] += sched.readAll().split(' ').value(0).toLongLong();
    }
    return byName;
}

qint64 processCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

Figures measure(MainWindow &w, TestCanPeer &radar, int rate, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> sentAt;
    // Arrival at the adapter layer, on its own clock (0.1 ms units), frame by frame.
    std::vector<qint64> arrivedUs;
    arrivedUs.reserve(size_t(rate) * size_t(seconds) + 16);
    std::vector<double> fromArrival;
    fromArrival.reserve(arrivedUs.capacity());
    // Seen before the session reads (and clears) the batch.
    CANThread *transport = w.canTransport();
    RadarLink *link = w.radarLink(0);
    QObject::disconnect(transport, &CANThread::revCANDataStatus_signal, link, nullptr);
    QMetaObject::Connection arrivals = QObject::connect(
        transport, &CANThread::revCANDataStatus_signal, &w, [&](VCI_CAN_OBJ *frames, DWORD n) {
            for (DWORD i = 0; i < n; ++i) {
                if (frames[i].ID == 0x123)
                    arrivedUs.push_back(qint64(frames[i].TimeStamp) * 100);
            }
        });
    QObject::connect(transport, &CANThread::revCANDataStatus_signal, link,
                     &RadarLink::canFramesReceived);
    sentAt.reserve(size_t(rate) * size_t(seconds) + 16);
    std::vector<double> latencies;
    latencies.reserve(sentAt.capacity());
    const quint32 firstFrame = w.count();

    QMetaObject::Connection sampleSeen = QObject::connect(
        w.radarSession(), &RadarSession::sample, &w,
        [&](quint32 frame, const TargetDecoder::Sample &) {
            const qint64 now = clock.nsecsElapsed();
            const size_t index = size_t(frame - firstFrame - 1);
            if (index < sentAt.size())
                latencies.push_back(double(now - sentAt[index]) / 1e6);
            if (index < arrivedUs.size())
                fromArrival.push_back(double(canAdapterClockUs() - arrivedUs[index]) / 1e3);
        });

    // Frames go out on a 1 ms timer, as many as have come due.
    const qint64 total = qint64(rate) * seconds;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(1);
    QObject::connect(&pace, &QTimer::timeout, [&]() {
        const qint64 due = std::min(total, clock.nsecsElapsed() * rate / 1000000000);
        while (qint64(sentAt.size()) < due) {
            const quint16 cm = quint16(100 + sentAt.size() % 1000);
            QByteArray data;
            for (int i = 0; i < 3; ++i)
                data += char(cm >> 8), data += char(cm & 0xFF);
            sentAt.push_back(clock.nsecsElapsed());
            radar.send(0x123, data);
        }
        if (qint64(sentAt.size()) >= total)
            pace.stop();
    });
    const qint64 cpuAtStart = processCpuNs();
    const QMap<QString, qint64> threadsAtStart = threadCpuNs();
    const qint64 wallAtStart = clock.nsecsElapsed();
    pace.start();
    if (!runUntil([&]() { return !pace.isActive(); }, (seconds + 30) * 1000))
        std::fprintf(stderr, "the sender did not finish\n");
    const double wallNs = double(clock.nsecsElapsed() - wallAtStart);
    const double cpuPercent = 100.0 * double(processCpuNs() - cpuAtStart) / wallNs;
    const QMap<QString, qint64> threadsAtEnd = threadCpuNs();
    QMap<QString, double> threadPercent;
    for (auto it = threadsAtEnd.cbegin(); it != threadsAtEnd.cend(); ++it)
        threadPercent[it.key()]
            = 100.0 * double(it.value() - threadsAtStart.value(it.key())) / wallNs;
    if (!runUntil([&]() { return latencies.size() >= sentAt.size(); }, 5000))
        std::fprintf(stderr, "%u samples of %u frames reached the plot (window count %u)\n",
                     unsigned(latencies.size()), unsigned(sentAt.size()), w.count());
    QObject::disconnect(sampleSeen);
    QObject::disconnect(arrivals);

    Figures f;
    f.sent = quint32(sentAt.size());
    f.handed = quint32(fromArrival.size());
    f.cpuPercent = cpuPercent;
    f.threadPercent = threadPercent;
    f.adapterPercent = threadPercent.value(QStringLiteral("fakecan-bus"));
    f.busSamples = quint32(latencies.size());
    f.p50 = percentile(fromArrival, 0.50);
    f.p99 = percentile(fromArrival, 0.99);
    f.worst = fromArrival.empty() ? 0 : *std::max_element(fromArrival.begin(), fromArrival.end());
    f.busP50 = percentile(latencies, 0.50);
    f.busP99 = percentile(latencies, 0.99);
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int libraryAt = args.indexOf(QStringLiteral("--controlcan"));
    QString vendorLibrary;
    if (libraryAt >= 0 && libraryAt + 1 < args.size()) {
        vendorLibrary = args.at(libraryAt + 1);
        args.erase(args.begin() + libraryAt, args.begin() + libraryAt + 2);
    }
    const int seconds = args.isEmpty() ? 10 : args.at(0).toInt();
    QList<int> rates;
    for (int i = 1; i < args.size(); ++i)
        rates << args.at(i).toInt();
    if (rates.isEmpty())
        rates = {100, 8500};

    const quint16 port = testCanPort(15);
    useVirtualCan(port);
    if (!vendorLibrary.isEmpty()) {
        qputenv("ORVANE_CONTROLCAN_LIB", vendorLibrary.toUtf8());
        qputenv("ORVANE_FAKECAN_INTERFACES",
                (virtualCanInterface(port, 0) + QLatin1Char(',') + virtualCanInterface(port, 1))
                    .toUtf8());
        CanBackend::setCurrent({QLatin1String(kVendorBackendName), {}});
    }
    TestCanPeer radar(port);
    if (!radar.isConnected()) {
        std::fprintf(stderr, "no virtual CAN bus on port %u\n", port);
        return 1;
    }
    MainWindow w;
    w.show();
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    settleBus();
    if (!radar.waitFrames(1)) {
        std::fprintf(stderr, "the window sent no request\n");
        return 1;
    }
    const QByteArray record = Fixture::attributeRecord("UAV_V0302T200", 3, "BENCH");
    for (int at = 0; at < record.size(); at += 8)
        radar.send(0x400, record.mid(at, 8));
    if (!runUntil([&]() { return w.radarSession()->phase() == 2; }, 5000)) {
        std::fprintf(stderr, "the radar was not identified\n");
        return 1;
    }
    std::printf("identified mode %d\n", w.radarSession()->protocolModeNumber());
    std::printf("backend: %s\n", qPrintable(canChannelDescription(4, 0, 0)));
    std::printf("receive path: %s\n",
                w.canTransport()->isPushDelivery() ? "pushed by the adapter"
                                                   : "polled every 20 ms");
    std::printf("latency from arrival at the adapter layer to the sample handed to the plot;\n"
                "the last two columns count from the peer's write, the virtual bus's TCP hops "
                "included\n");
    std::printf("%10s %10s %10s %10s %10s %10s %12s %12s %8s\n", "frames/s", "sent", "handed",
                "p50 ms", "p99 ms", "worst ms", "bus p50 ms", "bus p99 ms", "CPU %");
    for (int rate : qAsConst(rates)) {
        const Figures f = measure(w, radar, rate, seconds);
        if (vendorLibrary.isEmpty())
            std::printf("%10d %10u %10u %10.2f %10.2f %10.2f %12.2f %12.2f %8.1f\n", rate, f.sent,
                        f.handed, f.p50, f.p99, f.worst, f.busP50, f.busP99, f.cpuPercent);
        else
            std::printf("%10d %10u %10u %10s %10s %10s %12.2f %12.2f %8.1f\n", rate, f.sent,
                        f.busSamples, "-", "-", "-", f.busP50, f.busP99, f.cpuPercent);
        std::printf("%10s CPU %% by thread:", "");
        for (auto it = f.threadPercent.cbegin(); it != f.threadPercent.cend(); ++it)
            if (it.value() >= 0.05)
                std::printf(" %s %.1f", qPrintable(it.key()), it.value());
        std::printf("\n");
        if (!vendorLibrary.isEmpty())
            std::printf(
                "%10s CPU without the stand-in adapter's bus thread (fakecan-bus): %.1f %%\n", "",
                f.cpuPercent - f.adapterPercent);
        std::fflush(stdout);
    }
    return 0;
}
