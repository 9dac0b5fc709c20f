// The whole live-display path through the real main window (offscreen): an
// altimeter radar (UAV_V03, mode 21, three distance graphs) is identified over
// the virtual CAN bus, then CAN batches arrive every 20 ms, as the reception
// thread delivers them, at the rate of a saturated 1 Mbit/s bus.
//
// Phase 1 (real time, default 60 s): every sample kept, longest event-loop
// stall, CPU % of one core, resident memory.
// Phase 2 (accelerated): one hour's worth of saturated input pushed as fast
// as it goes, then the resident memory again.
//
// Usage: live_path_bench [seconds=60] [rate=8500] [hours=1]
#include "mainwindow.h"
#include "virtualcan.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

VCI_CAN_OBJ frame(quint32 id, const QByteArray &bytes, bool extended)
{
    VCI_CAN_OBJ obj;
    std::memset(&obj, 0, sizeof obj);
    obj.ID = id;
    obj.ExternFlag = extended ? 1 : 0;
    obj.DataLen = BYTE(qMin(bytes.size(), 8));
    std::memcpy(obj.Data, bytes.constData(), obj.DataLen);
    return obj;
}

// The attribute record of an UAV_V03 altimeter, code "00", tail "000"
// (mode 21), radar ID 3, in 8-byte fragments on 0x400.
QVector<VCI_CAN_OBJ> attributeRecord()
{
    QByteArray record(1, '\0');
    QByteArray text("UAV_V0300T000");
    text.resize(30);
    record += text;
    record += QByteArray::fromHex("01020007") + QByteArray(1, '\0') + QByteArray(1, '\x03');
    record += QByteArray("SN-BENCH-0001");
    record[0] = char(record.size());
    QVector<VCI_CAN_OBJ> frames;
    for (int i = 0; i < record.size(); i += 8)
        frames << frame(0x400, record.mid(i, 8), false);
    return frames;
}

// A1 frame of mode 21: three distances that change with the sample number.
VCI_CAN_OBJ sampleFrame(quint32 n)
{
    QByteArray bytes(6, '\0');
    for (int g = 0; g < 3; ++g) {
        const quint16 cm = quint16(500 + g * 700 + (n * 7 + quint32(g) * 13) % 1000);
        bytes[2 * g] = char(cm >> 8);
        bytes[2 * g + 1] = char(cm & 0xFF);
    }
    return frame(0xEFF0B, bytes, true);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 8500;
    const double hours = argc > 3 ? std::atof(argv[3]) : 1.0;

    const quint16 port = testCanPort(41);
    useVirtualCan(port);
    TestCanPeer hub(port);
    if (!hub.isConnected()) {
        std::fprintf(stderr, "no virtual CAN bus\n");
        return 1;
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
    settleBus();
    QVector<VCI_CAN_OBJ> record = attributeRecord();
    w.canDataReV(record.data(), DWORD(record.size()));
    if (w.phase() != 2) {
        std::fprintf(stderr, "the radar was not identified (phase %d)\n", w.phase());
        return 1;
    }
    auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
    std::printf("identified: %s, %d graphs; feeding %d frames/s in 20 ms batches for %d s\n",
                qPrintable(w.findChild<QLabel *>(QStringLiteral("label_swVer"))->text()),
                plot->graphCount(), rate, seconds);

    // Phase 1: real time.
    quint32 sent = 0;
    qint64 longestGapNs = 0, longestBatchNs = 0, longestReplotNs = 0;
    int replots = 0;
    QElapsedTimer clock;
    QElapsedTimer replotClock;
    QObject::connect(plot, &QCustomPlot::beforeReplot, [&]() { replotClock.start(); });
    QObject::connect(plot, &QCustomPlot::afterReplot, [&]() {
        ++replots;
        longestReplotNs = qMax(longestReplotNs, replotClock.nsecsElapsed());
    });
    QVector<VCI_CAN_OBJ> batch;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(CANThread::kPollPeriodMs);
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        const quint32 due = quint32(clock.nsecsElapsed() / 1000000 * rate / 1000);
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
    // The event loop's pulse: a 5 ms timer; a late tick is a stall.
    QElapsedTimer pulseClock;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(5);
    QObject::connect(&pulse, &QTimer::timeout, [&]() {
        if (pulseClock.isValid())
            longestGapNs = qMax(longestGapNs, pulseClock.nsecsElapsed());
        pulseClock.start();
    });

    const double memBefore = residentMb();
    const double cpuBefore = cpuSeconds();
    const quint32 countBefore = w.count();
    clock.start();
    feeder.start();
    pulse.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    feeder.stop();
    pulse.stop();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    QCoreApplication::processEvents();
    const quint32 counted = w.count() - countBefore;
    const double memMinute = residentMb();

    std::printf("phase 1, real time: %.1f s, %u frames sent, %u samples counted, %lld lost\n", wall,
                sent, counted, qlonglong(sent) - qlonglong(counted));
    std::printf("  longest event-loop stall: %.1f ms (5 ms pulse, gap minus period)\n",
                qMax(0.0, double(longestGapNs) / 1e6 - 5.0));
    std::printf("  longest batch: %.2f ms, replots: %d (%.1f/s), longest replot: %.2f ms\n",
                double(longestBatchNs) / 1e6, replots, replots / wall,
                double(longestReplotNs) / 1e6);
    std::printf("  CPU: %.1f %% of one core (goal < 30 %%)\n", cpu);
    std::printf("  resident memory: %.1f MB before, %.1f MB after\n", memBefore, memMinute);
    std::printf("  points held per graph: %d\n", plot->graph(0)->data()->size());

    // Phase 2: accelerated long session.
    const quint64 total = quint64(hours * 3600.0 * rate);
    QElapsedTimer fast;
    fast.start();
    for (quint64 done = 0; done < total;) {
        batch.clear();
        for (int i = 0; i < 170 && done < total; ++i, ++done)
            batch << sampleFrame(++sent);
        w.canDataReV(batch.data(), DWORD(batch.size()));
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double memHour = residentMb();
    std::printf(
        "phase 2, %.2f h of input (%llu frames) in %.1f s: %llu samples kept in all, lost %lld\n",
        hours, qulonglong(total), double(fast.elapsed()) / 1000.0, qulonglong(w.count()),
        qlonglong(sent) - qlonglong(w.count()));
    std::printf("  resident memory: %.1f MB (after phase 1: %.1f MB, difference %+.1f MB)\n",
                memHour, memMinute, memHour - memMinute);
    std::printf("  points held per graph: %d\n", plot->graph(0)->data()->size());
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    return 0;
}
