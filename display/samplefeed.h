#pragma once

#include "targetdecoder.h"

#include <QPointer>
#include <QString>
#include <QVector>
#include <qcustomplot.h>

#include <deque>

class QCPGraph;
class QCustomPlot;
class ReplotScheduler;

// The sample hand-off of the time layout: one point per graph at the sample
// number, legend texts with the newest values, the key axis following the
// last 200 samples.
//
// History: each graph keeps the visible window plus a back-log of
// kBackLogSamples older samples (about 12 s of a saturated 1 Mbit/s bus, or
// 16 minutes of a radar reporting 100 times a second); older points are
// dropped in batches so memory stays bounded however long the session.
//
// Frozen (the plot paused): samples are still taken in order but held aside,
// so the drawn curves and axes stay exactly as they were while the user
// zooms and scrolls through the history; at most as many as a graph keeps are
// held. Thawing hands the held samples to the graphs at once.
class SampleFeed
{
public:
    static constexpr int kVisibleSamples = 200;
    static constexpr int kBackLogSamples = 100000;
    static constexpr int kTrimBatch = 4096;
    static constexpr int kMaxHeldSamples = kVisibleSamples + kBackLogSamples;

    enum class Legend {
        Position, // "x:<angle>m  y:<distance>m"
        ShipmentTest, // "angle:<angle>°  r:<distance>m"
        Zone, // "分区<n>  y:<distance>m"
    };

    SampleFeed(QCustomPlot *plot, ReplotScheduler *scheduler);

    // Sample `count`; false when it is not drawn: a count that does not follow
    // the last one only resynchronises, and layouts other than the time
    // layout (`timeLayout` false) are never drawn on. A sample taken while
    // frozen counts as drawn: it is drawn when the feed thaws.
    bool handOff(quint32 count, const TargetDecoder::Sample &sample, int graphNum, Legend legend,
                 bool timeLayout = true);

    quint32 lastPlottedCount() const { return lastPlotted; }

    // Writes the legend texts of the newest sample; the scheduler calls it
    // before each replot.
    void applyLegends();

    static QString legendText(Legend legend, int graphIndex, float angle, float distance);

    void freeze();
    // Hands the held samples to the graphs. With `showLatest` the axes return
    // to the newest samples (the value axis as it would have grown);
    // otherwise they stay where the user left them.
    void thaw(bool showLatest);
    bool isFrozen() const { return frozen; }
    int heldSamples() const { return int(held.size()); }
    // The axes back on the newest samples, as they follow while live.
    void showLatest();
    // Forgets held samples and the newest key: a new layout or session.
    void reset();

private:
    struct HeldSample
    {
        quint32 count = 0;
        int graphs = 0;
        float values[TargetDecoder::kMaxSlots] = {};
    };

    void addPoints(quint32 count, const float *values, int graphs);

    QCustomPlot *plot;
    ReplotScheduler *scheduler;
    quint32 lastPlotted = 0;

    bool frozen = false;
    std::deque<HeldSample> held;
    // The axes as they would be had the feed not been frozen.
    QCPRange liveKeyRange;
    QCPRange liveValueRange;
    Legend latestLegend = Legend::Position;
    float latestAngle = 0;

    struct PendingLegend
    {
        QPointer<QCPGraph> graph;
        int index = 0;
        float distance = 0;
    };
    QVector<PendingLegend> pending;
    Legend pendingLegend = Legend::Position;
    float pendingAngle = 0;
};
