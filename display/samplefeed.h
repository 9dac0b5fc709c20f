#pragma once

#include "targetdecoder.h"

#include <QPointer>
#include <QString>
#include <QVector>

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
class SampleFeed
{
public:
    static constexpr int kVisibleSamples = 200;
    static constexpr int kBackLogSamples = 100000;
    static constexpr int kTrimBatch = 4096;

    enum class Legend {
        Position, // "x:<angle>m  y:<distance>m"
        ShipmentTest, // "angle:<angle>°  r:<distance>m"
        Zone, // "分区<n>  y:<distance>m"
    };

    SampleFeed(QCustomPlot *plot, ReplotScheduler *scheduler);

    // Sample `count`; false when it is not drawn: a count that does not follow
    // the last one only resynchronises, and layouts other than the time
    // layout (`timeLayout` false) are never drawn on.
    bool handOff(quint32 count, const TargetDecoder::Sample &sample, int graphNum, Legend legend,
                 bool timeLayout = true);

    quint32 lastPlottedCount() const { return lastPlotted; }

    // Writes the legend texts of the newest sample; the scheduler calls it
    // before each replot.
    void applyLegends();

    static QString legendText(Legend legend, int graphIndex, float angle, float distance);

private:
    QCustomPlot *plot;
    ReplotScheduler *scheduler;
    quint32 lastPlotted = 0;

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
