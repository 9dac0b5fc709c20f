// The whole live-display path through the real main window (offscreen), fed
// at the rate of a saturated link.
//
// CAN (default): an altimeter radar (UAV_V03, mode 21, three distance graphs)
// is identified, then batches of A1 frames reach the CAN receive slot every
// 20 ms, as the reception thread delivers them, at 8,500 frames/s.
// --bus: the same, but a second process plays the radar on the virtual CAN
// bus: it answers the attribute request and streams its frames, which travel
// through the adapter layer and the reception thread like a real adapter's.
// --serial: a serial altimeter (UAV_V04, mode 26, S2 frames) on a
// pseudo-terminal at 1,250,000 baud, streaming 125,000 bytes/s.
//
// Phase 1 (real time, default 60 s): every sample kept (checked point by point
// on the plot), longest event-loop stall, CPU % of one core, resident memory.
// Phase 2 (accelerated): one hour's worth of the same input pushed through the
// receive slot as fast as it goes, then the resident memory again.
//
// Usage: live_path_bench [--bus | --serial] [seconds=60] [rate=8500 frames/s
//        or 125000 bytes/s] [hours=1]
#include "mainwindow.h"
#include "pty.h"
#include "serialframe.h"
#include "virtualcan.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kPulseMs = 5; // the event loop's heartbeat; a late tick is a stall
constexpr int kFeedMs = 5; // how often the feeders top up what is due
constexpr int kCanRadarId = 3;
constexpr int kS2FrameBytes = 11;

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// length | 30-byte identification text | 4 version numbers | unused | radar ID | SN
QByteArray attributeRecord(const QByteArray &identification, quint8 radarId)
{
    QByteArray record(1, '\0');
    record += identification.leftJustified(30, '\0', true);
    record += QByteArray::fromHex("01020007") + QByteArray(1, '\0') + QByteArray(1, char(radarId));
    record += QByteArray("SN-BENCH-0001");
    record[0] = char(record.size());
    return record;
}

VCI_CAN_OBJ canObject(quint32 id, const QByteArray &bytes, bool extended)
{
    VCI_CAN_OBJ obj;
    std::memset(&obj, 0, sizeof obj);
    obj.ID = id;
    obj.ExternFlag = extended ? 1 : 0;
    obj.DataLen = BYTE(qMin(bytes.size(), 8));
    std::memcpy(obj.Data, bytes.constData(), obj.DataLen);
    return obj;
}

// Distance in centimetres of graph `g` in sample `n`.
quint16 sampleCm(quint32 n, int g)
{
    return quint16(500 + g * 700 + (n * 7 + quint32(g) * 13) % 1000);
}

// Six bytes of an A1 frame (mode 21) or of an S2 frame body: three BE distances.
QByteArray distanceBytes(quint32 n)
{
    QByteArray bytes(6, '\0');
    for (int g = 0; g < 3; ++g) {
        const quint16 cm = sampleCm(n, g);
        bytes[2 * g] = char(cm >> 8);
        bytes[2 * g + 1] = char(cm & 0xFF);
    }
    return bytes;
}

constexpr quint32 kA1Identifier = 0xEFF0B;

VCI_CAN_OBJ sampleFrame(quint32 n)
{
    return canObject(kA1Identifier, distanceBytes(n), true);
}

QByteArray s2Frame(quint32 n)
{
    return QByteArray::fromHex("FEFC") + distanceBytes(n) + QByteArray(3, '\0');
}

// The radar's serial answer (direction 0x01) to the attribute request.
QByteArray radarReply(quint16 code, const QByteArray &payload)
{
    QByteArray frame = buildCommandPacket(code, payload, quint16(payload.size()));
    frame[2] = char(0x01);
    frame[8 + payload.size()] = char(SerialFrame::checksum(frame.mid(2, payload.size() + 6)));
    return frame;
}

// The radar process of --bus: answers the first attribute request on the
// virtual bus, then streams `rate` frames per second for `seconds` and prints
// how many it sent.
int runRadarPeer(quint16 port, int rate, int seconds)
{
    TestCanPeer radar(port);
    if (!radar.isConnected())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!radar.waitFrames(1, 10000))
        return 2;
    const QByteArray record = attributeRecord("UAV_V0300T000", kCanRadarId);
    for (int at = 0; at < record.size(); at += 8)
        radar.send(0x400, record.mid(at, 8), true);
    waitMs(200); // the tool identifies the radar before the stream starts
    quint32 sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        const quint32 due = quint32(clock.nsecsElapsed() / 1000000 * rate / 1000);
        while (sent < due) {
            ++sent;
            radar.send(kA1Identifier, distanceBytes(sent), true);
        }
    });
    feeder.start(kFeedMs);
    waitMs(seconds * 1000);
    feeder.stop();
    waitMs(200); // let the hub pass on the last frames
    std::printf("sent %u\n", sent);
    std::fflush(stdout);
    return 0;
}

// Event-loop heartbeat, replot timing, CPU and memory of one measured span.
class Probe
{
public:
    explicit Probe(QCustomPlot *plot)
    {
        QObject::connect(plot, &QCustomPlot::beforeReplot, [this]() { replotClock.start(); });
        QObject::connect(plot, &QCustomPlot::afterReplot, [this]() {
            ++replots;
            longestReplotNs = qMax(longestReplotNs, replotClock.nsecsElapsed());
        });
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(kPulseMs);
        QObject::connect(&pulse, &QTimer::timeout, [this]() {
            const qint64 cpuNow = threadCpuNs();
            if (pulseClock.isValid()) {
                const qint64 gap = pulseClock.nsecsElapsed();
                const qint64 busy = cpuNow - lastPulseCpuNs;
                if (gap > longestGapNs) {
                    longestGapNs = gap;
                    longestGapBusyNs = busy;
                }
                longestBusyNs = qMax(longestBusyNs, busy);
            }
            lastPulseCpuNs = cpuNow;
            pulseClock.start();
        });
    }

    void start()
    {
        memBefore = residentMb();
        cpuBefore = cpuSeconds();
        replots = 0;
        longestGapNs = longestGapBusyNs = longestBusyNs = longestReplotNs = 0;
        pulseClock.invalidate();
        clock.start();
        pulse.start();
    }

    void stop()
    {
        pulse.stop();
        wall = double(clock.nsecsElapsed()) / 1e9;
        cpuPercent = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    }

    void print(qint64 longestBatchNs) const
    {
        // On a shared machine a gap can also be time the scheduler gave to other
        // processes; the GUI thread's own CPU time tells the two apart.
        std::printf("  longest event-loop stall: %.1f ms (goal <= 50 ms; %d ms pulse, gap minus "
                    "period), of which %.1f ms working on the GUI thread; most work between two "
                    "pulses: %.1f ms\n",
                    qMax(0.0, double(longestGapNs) / 1e6 - kPulseMs), kPulseMs,
                    double(longestGapBusyNs) / 1e6, double(longestBusyNs) / 1e6);
        std::printf("  longest batch: %.2f ms, replots: %d (%.1f/s), longest replot: %.2f ms\n",
                    double(longestBatchNs) / 1e6, replots, replots / wall,
                    double(longestReplotNs) / 1e6);
        std::printf("  CPU: %.1f %% of one core (goal < 30 %%)\n", cpuPercent);
        std::printf("  resident memory: %.1f MB before, %.1f MB after\n", memBefore, residentMb());
    }

    QElapsedTimer clock;
    double wall = 0;

private:
    QTimer pulse;
    QElapsedTimer pulseClock;
    QElapsedTimer replotClock;
    qint64 longestGapNs = 0;
    qint64 longestGapBusyNs = 0; // GUI-thread CPU time within the longest gap
    qint64 longestBusyNs = 0; // most GUI-thread CPU time between two pulses
    qint64 lastPulseCpuNs = 0;
    qint64 longestReplotNs = 0;
    int replots = 0;
    double memBefore = 0;
    double cpuBefore = 0;
    double cpuPercent = 0;
};

// Walks the history of every graph: consecutive sample numbers ending at
// `lastCount`, each with the value `expected` gives (nullptr: keys only).
// Returns the number of faults and prints the first.
int checkHistory(QCustomPlot *plot, quint32 lastCount,
                 const std::function<double(quint32, int)> &expected)
{
    int faults = 0;
    for (int g = 0; g < plot->graphCount(); ++g) {
        const QSharedPointer<QCPGraphDataContainer> data = plot->graph(g)->data();
        if (data->isEmpty()) {
            ++faults;
            continue;
        }
        double key = (data->constEnd() - 1)->key;
        if (key != double(lastCount)) {
            if (faults++ == 0)
                std::printf("  graph %d ends at %.0f, the count is %u\n", g, key, lastCount);
        }
        key = data->constBegin()->key - 1;
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
            const bool next = it->key == key + 1;
            const bool value
                = !expected || std::fabs(it->value - expected(quint32(it->key), g)) < 1e-4;
            if ((!next || !value) && faults++ == 0)
                std::printf("  graph %d: point (%.0f, %.3f) after %.0f\n", g, it->key, it->value,
                            key);
            key = it->key;
        }
    }
    return faults;
}

double expectedMetres(quint32 n, int g)
{
    return double(float(sampleCm(n, g)) / 100.0f);
}

// What the user finally sees, once the pending redraw has run: the 200-sample
// window and the newest sample's legend texts.
void printFinalView(QCustomPlot *plot, const QString &expectedLegend = QString())
{
    waitMs(100);
    std::printf("  final view: x %.0f .. %.0f, legend \"%s\"%s\n", plot->xAxis->range().lower,
                plot->xAxis->range().upper, qPrintable(plot->graph(0)->name()),
                expectedLegend.isEmpty()                       ? ""
                    : plot->graph(0)->name() == expectedLegend ? " (the newest sample)"
                                                               : " (NOT the newest sample)");
}

QString newestLegend(quint32 count)
{
    return SampleFeed::legendText(SampleFeed::Legend::Position, 0, 0,
                                  float(sampleCm(count, 0)) / 100.0f);
}

// Resident memory at each quarter of the long session, to show where it levels off.
class Quarters
{
public:
    explicit Quarters(quint64 total) : total(total) { }

    void at(quint64 done)
    {
        if (quarter <= 4 && done >= total * quint64(quarter) / 4) {
            line += QString::asprintf(" %.1f", residentMb());
            ++quarter;
        }
    }

    void print() const
    {
        std::printf("  resident memory at each quarter of the input:%s MB\n", qPrintable(line));
    }

private:
    quint64 total;
    int quarter = 1;
    QString line;
};

struct Options
{
    enum Kind { Direct, Bus, Serial } kind = Direct;
    int seconds = 60;
    int rate = 8500;
    double hours = 1.0;
};

int runCan(const Options &o)
{
    const quint16 port = testCanPort(15);
    useVirtualCan(port);

    // --bus: the radar process hosts the bus hub; here only the tool's adapter talks.
    QProcess radarProcess;
    std::unique_ptr<TestCanPeer> hub;
    if (o.kind == Options::Bus) {
        radarProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        radarProcess.start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--radar-peer"), QString::number(port),
                            QString::number(o.rate), QString::number(o.seconds)});
        if (!radarProcess.waitForReadyRead(10000) || !radarProcess.readLine().startsWith("ready")) {
            std::fprintf(stderr, "the radar process did not start\n");
            return 1;
        }
    } else {
        hub = std::make_unique<TestCanPeer>(port);
        if (!hub->isConnected()) {
            std::fprintf(stderr, "no virtual CAN bus\n");
            return 1;
        }
    }

    MainWindow w;
    w.show();
    w.findChild<QComboBox *>(QStringLiteral("comboBox_portBaud"))
        ->setCurrentText(QStringLiteral("500K"));
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    if (!w.isLinkOpen()) {
        std::fprintf(stderr, "the CAN link did not open\n");
        return 1;
    }
    auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
    Probe probe(plot);
    qint64 longestBatchNs = 0;
    quint32 sent = 0;

    if (o.kind == Options::Bus) {
        if (!QTest::qWaitFor([&]() { return w.radarSession()->phase() == 2; }, 10000)) {
            std::fprintf(stderr, "the radar was not identified over the bus\n");
            return 1;
        }
        std::printf("identified over the bus: %s, %d graphs; the radar process sends %d "
                    "frames/s for %d s\n",
                    qPrintable(w.findChild<QLabel *>(QStringLiteral("label_swVer"))->text()),
                    plot->graphCount(), o.rate, o.seconds);
        // The radar process ends its bus when it is done; that is no failure to report here.
        QObject::disconnect(w.radarSession(), &RadarSession::linkFailed, &w, nullptr);
        // The receive slot, timed: the same call the window's own connection makes.
        RadarLink *canLink = w.radarLink(0);
        QObject::disconnect(canLink, &RadarLink::canFramesReceived, w.radarSession(), nullptr);
        QObject::connect(canLink, &RadarLink::canFramesReceived, &w,
                         [&](VCI_CAN_OBJ *frames, DWORD n) {
                             QElapsedTimer t;
                             t.start();
                             w.canDataReV(frames, n);
                             longestBatchNs = qMax(longestBatchNs, t.nsecsElapsed());
                         });
        probe.start();
        QEventLoop loop;
        QObject::connect(&radarProcess,
                         QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         &QEventLoop::quit);
        QTimer::singleShot((o.seconds + 30) * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray tail = radarProcess.readAll();
        const int at = tail.indexOf("sent ");
        sent = at < 0 ? 0 : tail.mid(at + 5).trimmed().toUInt();
        // The last batches may still be on their way through the reception thread.
        (void)QTest::qWaitFor([&]() { return w.count() >= sent; }, 3000);
        probe.stop();
    } else {
        settleBus();
        settleBus();
        QVector<VCI_CAN_OBJ> record;
        const QByteArray bytes = attributeRecord("UAV_V0300T000", kCanRadarId);
        for (int i = 0; i < bytes.size(); i += 8)
            record << canObject(0x400, bytes.mid(i, 8), false);
        w.canDataReV(record.data(), DWORD(record.size()));
        if (w.radarSession()->phase() != 2) {
            std::fprintf(stderr, "the radar was not identified (phase %d)\n",
                         w.radarSession()->phase());
            return 1;
        }
        std::printf("identified: %s, %d graphs; feeding %d frames/s in 20 ms batches for %d s\n",
                    qPrintable(w.findChild<QLabel *>(QStringLiteral("label_swVer"))->text()),
                    plot->graphCount(), o.rate, o.seconds);
        QVector<VCI_CAN_OBJ> batch;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(CANThread::kPollPeriodMs);
        QObject::connect(&feeder, &QTimer::timeout, [&]() {
            const quint32 due = quint32(probe.clock.nsecsElapsed() / 1000000 * o.rate / 1000);
            batch.clear();
            while (sent < due)
                batch << sampleFrame(++sent);
            if (batch.isEmpty())
                return;
            QElapsedTimer t;
            t.start();
            w.canDataReV(batch.data(), DWORD(batch.size()));
            longestBatchNs = qMax(longestBatchNs, t.nsecsElapsed());
        });
        probe.start();
        feeder.start();
        waitMs(o.seconds * 1000);
        feeder.stop();
        probe.stop();
    }
    QCoreApplication::processEvents();
    const quint32 counted = w.count();
    const int faults = checkHistory(plot, counted, expectedMetres);
    std::printf("phase 1, real time: %.1f s, %u frames sent, %u samples counted, %lld lost, "
                "%d faults in the %d points held per graph\n",
                probe.wall, sent, counted, qlonglong(sent) - qlonglong(counted), faults,
                plot->graph(0)->dataCount());
    probe.print(longestBatchNs);
    printFinalView(plot, newestLegend(counted));
    const double memMinute = residentMb();

    // Phase 2: accelerated long session, straight into the receive slot.
    const quint64 total = quint64(o.hours * 3600.0 * o.rate);
    const int perBatch = o.rate * CANThread::kPollPeriodMs / 1000;
    QVector<VCI_CAN_OBJ> batch;
    QElapsedTimer fast;
    fast.start();
    Quarters quarters(total);
    for (quint64 done = 0; done < total;) {
        batch.clear();
        for (int i = 0; i < perBatch && done < total; ++i, ++done)
            batch << sampleFrame(++sent);
        w.canDataReV(batch.data(), DWORD(batch.size()));
        QCoreApplication::processEvents();
        quarters.at(done);
    }
    printFinalView(plot, newestLegend(w.count()));
    const double memHour = residentMb();
    std::printf("phase 2, %.2f h of input (%llu frames) in %.1f s: %u samples counted in all, "
                "lost %lld, %d faults in the %d points held per graph\n",
                o.hours, qulonglong(total), double(fast.elapsed()) / 1000.0, w.count(),
                qlonglong(sent) - qlonglong(w.count()),
                checkHistory(plot, w.count(), expectedMetres), plot->graph(0)->dataCount());
    std::printf("  resident memory: %.1f MB (after phase 1: %.1f MB, difference %+.1f MB)\n",
                memHour, memMinute, memHour - memMinute);
    quarters.print();
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    if (radarProcess.state() != QProcess::NotRunning) {
        radarProcess.kill();
        radarProcess.waitForFinished(3000);
    }
    return 0;
}

int runSerial(const Options &o)
{
    PseudoTerminal pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    MainWindow w;
    w.show();
    w.findChild<QRadioButton *>(QStringLiteral("radioButton_serialPort"))->click();
    auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"));
    ports->addItem(pty.slavePath());
    ports->setCurrentIndex(ports->count() - 1);
    w.findChild<QComboBox *>(QStringLiteral("comboBox_portBaud"))
        ->setCurrentText(QStringLiteral("1250000"));
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    if (!w.isLinkOpen()) {
        std::fprintf(stderr, "the serial link did not open\n");
        return 1;
    }
    if (pty.read(15, 3000).size() < 15) {
        std::fprintf(stderr, "no attribute request\n");
        return 1;
    }
    pty.write(radarReply(0x0882, attributeRecord("UAV_V0403T000", 3)));
    if (!QTest::qWaitFor([&]() { return w.radarSession()->phase() == 2; }, 5000)) {
        std::fprintf(stderr, "the radar was not identified\n");
        return 1;
    }
    pty.readAvailable();
    auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
    std::printf("identified: %s, mode %d, %d graphs; streaming %d bytes/s of S2 frames at "
                "1,250,000 baud for %d s\n",
                qPrintable(w.findChild<QLabel *>(QStringLiteral("label_swVer"))->text()),
                w.radarSession()->protocolModeNumber(), plot->graphCount(), o.rate, o.seconds);

    // Every chunk the reception thread hands over, counted on its own thread.
    std::atomic<quint64> deliveredBytes {0};
    std::atomic<quint32> chunks {0}, framedChunks {0};
    // A chunk of 21 bytes or more of the back-to-back 11-byte frames holds a whole one.
    constexpr int kHoldsAFrame = 2 * kS2FrameBytes - 1;
    QObject::connect(
        w.serialTransport(), &uartThread::revUARTDataStatus_signal, w.serialTransport(),
        [&](const QByteArray &chunk) {
            deliveredBytes += quint64(chunk.size());
            ++chunks;
            if (chunk.size() >= kHoldsAFrame)
                ++framedChunks;
        },
        Qt::DirectConnection);

    Probe probe(plot);
    qint64 longestBatchNs = 0;
    // The receive slot, timed: the same queued call the window's own connection makes.
    RadarLink *serialLink = w.radarLink(1);
    QObject::disconnect(serialLink, &RadarLink::serialBytesReceived, w.radarSession(), nullptr);
    QObject::connect(serialLink, &RadarLink::serialBytesReceived, &w, [&](const QByteArray &chunk) {
        QElapsedTimer t;
        t.start();
        w.uartDataReV(chunk);
        longestBatchNs = qMax(longestBatchNs, t.nsecsElapsed());
    });

    QByteArray stream;
    quint32 framesMade = 0;
    quint64 written = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        const quint64 due = quint64(probe.clock.nsecsElapsed() / 1000000) * quint64(o.rate) / 1000;
        while (written + quint64(stream.size()) < due) {
            stream += s2Frame(++framesMade);
        }
        const qint64 wanted
            = qint64(qMin<quint64>(due - qMin(due, written), quint64(stream.size())));
        if (wanted <= 0)
            return;
        const ssize_t n = ::write(pty.masterFd(), stream.constData(), size_t(wanted));
        if (n > 0) {
            written += quint64(n);
            stream.remove(0, int(n));
        }
    });
    const quint32 countBefore = w.count();
    probe.start();
    feeder.start(kFeedMs);
    waitMs(o.seconds * 1000);
    feeder.stop();
    (void)QTest::qWaitFor([&]() { return deliveredBytes.load() >= written; }, 3000);
    QCoreApplication::processEvents();
    probe.stop();
    const quint32 counted = w.count() - countBefore;
    const int faults = checkHistory(plot, w.count(), nullptr);
    std::printf("phase 1, real time: %.1f s, %llu bytes written, %llu delivered in %u chunks "
                "(%u holding a whole frame), %u samples counted, %lld lost, %d faults in the %d "
                "points held per graph\n",
                probe.wall, qulonglong(written), qulonglong(deliveredBytes.load()), chunks.load(),
                framedChunks.load(), counted, qlonglong(framedChunks.load()) - qlonglong(counted),
                faults, plot->graph(0)->dataCount());
    probe.print(longestBatchNs);
    printFinalView(plot);
    const double memMinute = residentMb();

    // Phase 2: an hour of 20 ms chunks straight into the receive slot.
    const quint64 total = quint64(o.hours * 3600.0 * 1000.0 / uartThread::kPollPeriodMs);
    const int chunkBytes = o.rate * uartThread::kPollPeriodMs / 1000;
    QByteArray chunk;
    QElapsedTimer fast;
    fast.start();
    const quint32 phase2Before = w.count();
    Quarters quarters(total);
    for (quint64 done = 0; done < total; ++done) {
        while (stream.size() < chunkBytes)
            stream += s2Frame(++framesMade);
        chunk = stream.left(chunkBytes);
        stream.remove(0, chunkBytes);
        w.uartDataReV(chunk);
        if (done % 8 == 0)
            QCoreApplication::processEvents();
        quarters.at(done + 1);
    }
    printFinalView(plot);
    const double memHour = residentMb();
    std::printf("phase 2, %.2f h of input (%llu chunks of %d bytes) in %.1f s: %u samples, "
                "lost %lld, %d faults in the %d points held per graph\n",
                o.hours, qulonglong(total), chunkBytes, double(fast.elapsed()) / 1000.0,
                w.count() - phase2Before, qlonglong(total) - qlonglong(w.count() - phase2Before),
                checkHistory(plot, w.count(), nullptr), plot->graph(0)->dataCount());
    std::printf("  resident memory: %.1f MB (after phase 1: %.1f MB, difference %+.1f MB)\n",
                memHour, memMinute, memHour - memMinute);
    quarters.print();
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--radar-peer") == 0) {
        QCoreApplication app(argc, argv);
        return runRadarPeer(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.canbus*=false");
    QApplication app(argc, argv);

    Options o;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--bus") == 0) {
        o.kind = Options::Bus;
        ++arg;
    } else if (arg < argc && std::strcmp(argv[arg], "--serial") == 0) {
        o.kind = Options::Serial;
        o.rate = 125000;
        ++arg;
    }
    if (arg < argc)
        o.seconds = std::atoi(argv[arg++]);
    if (arg < argc)
        o.rate = std::atoi(argv[arg++]);
    if (arg < argc)
        o.hours = std::atof(argv[arg++]);
    if (o.seconds <= 0 || o.rate <= 0 || o.hours < 0) {
        std::fprintf(stderr,
                     "usage: live_path_bench [--bus | --serial] [seconds] [rate] [hours]\n");
        return 2;
    }
    return o.kind == Options::Serial ? runSerial(o) : runCan(o);
}
