// CPU time of one redraw of the time layout, offscreen and with nothing else
// running: the window's plot (painted straight onto the window) against
// QCustomPlot's own buffered drawing, both fed the same samples through the
// sample feed and the redraw scheduler as the window feeds them.
//
//   redraw_bench [redraws=600]
//
// Run it with QT_QPA_PLATFORM=offscreen (it sets it when unset).
#include "liveplot.h"
#include "plotlayouts.h"
#include "replotscheduler.h"
#include "samplefeed.h"

#include <QApplication>
#include <QtTest>
#include <qcustomplot.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr int kSamplesPerRedraw = 3; // a radar at 100 frames/s, redrawn 30 times a second
constexpr int kWarmUpRedraws = 60;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Milliseconds of CPU per redraw of `plot`, shown at the main window's plot size.
double measure(QCustomPlot *plot, int redraws)
{
    plot->resize(770, 734);
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    plot->show();
    if (!QTest::qWaitForWindowExposed(plot))
        return -1;
    ReplotScheduler scheduler(plot);
    scheduler.setMaxRate(ReplotScheduler::kMaxRateHz);
    SampleFeed feed(plot, &scheduler);
    scheduler.setBeforeReplot([&feed]() { feed.applyLegends(); });
    PlotLayouts::Ranges ranges;
    PlotLayouts::buildTime(plot, ranges, 3);
    feed.reset();

    quint32 count = 0;
    double start = 0;
    for (int r = 0; r < kWarmUpRedraws + redraws; ++r) {
        if (r == kWarmUpRedraws)
            start = cpuSeconds();
        for (int i = 0; i < kSamplesPerRedraw; ++i) {
            ++count;
            TargetDecoder::Sample s;
            s.angle = 0.25f;
            for (int g = 0; g < 3; ++g)
                s.distances[g] = 4.0f + 3.0f * float(g) + 0.3f * float(count % 17);
            feed.handOff(count, s, 3, SampleFeed::Legend::Position);
        }
        scheduler.flush();
        QCoreApplication::processEvents();
    }
    return (cpuSeconds() - start) * 1000.0 / redraws;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int redraws = argc > 1 ? std::atoi(argv[1]) : 600;
    if (redraws <= 0) {
        std::fprintf(stderr, "usage: redraw_bench [redraws]\n");
        return 2;
    }
    auto live = std::make_unique<LivePlot>();
    auto buffered = std::make_unique<QCustomPlot>();
    const double direct = measure(live.get(), redraws);
    const double viaBuffer = measure(buffered.get(), redraws);
    if (direct < 0 || viaBuffer < 0) {
        std::fprintf(stderr, "the plot was never shown\n");
        return 1;
    }
    std::printf("time layout, 3 graphs, 770x734, %d samples per redraw, %d redraws\n",
                kSamplesPerRedraw, redraws);
    std::printf("%-40s %8.3f ms CPU per redraw\n", "window's plot (painted onto the window)",
                direct);
    std::printf("%-40s %8.3f ms CPU per redraw\n", "QCustomPlot through its buffer", viaBuffer);
    return 0;
}
