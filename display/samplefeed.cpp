/*
 * Feeds numbered samples into the time layout's graphs. handOff checks that the count follows the
 * last one and moves the live axis ranges. It then either holds the sample aside while frozen or
 * adds the points at once, grows the value axes and queues legend texts. applyLegends writes the
 * queued texts before a replot, and the ReplotScheduler is asked for the redraw. thaw replays the
 * held samples in order, and showLatest moves the axes back to the live ranges.
 */
#include "samplefeed.h"

#include "replotscheduler.h"

#include <QCoreApplication>
#include <qcustomplot.h>

#include <cmath>

namespace {

QString twoDecimals(float value)
{
    return QString::number(double(value), 'f', 2);
}

// Enlarges `range` to hold `value` (never shrinks it). Equivalent to
// rescaling on the whole graph after every point, without walking the data.
bool enlarge(QCPRange &range, double value)
{
    // NaN and infinities are ignored. QCPRange::expand moves only the bound the value lies beyond,
    // and a result QCPRange rejects as invalid leaves `range` unchanged.
    if (!std::isfinite(value) || (value >= range.lower && value <= range.upper))
        return false;
    QCPRange enlarged = range;
    enlarged.expand(value);
    if (!QCPRange::validRange(enlarged))
        return false;
    range = enlarged;
    return true;
}

} // namespace

SampleFeed::SampleFeed(QCustomPlot *plot_, ReplotScheduler *scheduler_)
    : plot(plot_), scheduler(scheduler_)
{
    if (plot) {
        liveKeyRange = plot->xAxis->range();
        liveValueRange = plot->yAxis->range();
    }
}

QString SampleFeed::legendText(Legend legend, int graphIndex, float angle, float distance)
{
    switch (legend) {
    case Legend::ShipmentTest:
        return QStringLiteral("angle:") + twoDecimals(angle) + QStringLiteral("°")
            + QStringLiteral("  ") + QStringLiteral("r:") + twoDecimals(distance)
            + QStringLiteral("m");
    case Legend::Zone:
        return QCoreApplication::translate("MainWindow", "分区") + QString::number(graphIndex + 1)
            + QStringLiteral("  ") + QStringLiteral("y:") + twoDecimals(distance)
            + QStringLiteral("m");
    case Legend::Position:
    default:
        return QStringLiteral("x:") + twoDecimals(angle) + QStringLiteral("m")
            + QStringLiteral("  ") + QStringLiteral("y:") + twoDecimals(distance)
            + QStringLiteral("m");
    }
}

bool SampleFeed::handOff(quint32 count, const TargetDecoder::Sample &sample, int graphNum,
                         Legend legend, bool timeLayout)
{
    // A reset or a skipped sample: take up the new count without drawing.
    const bool follows = !(count < lastPlotted) && count - 1 == lastPlotted;
    lastPlotted = count;
    if (!follows || !timeLayout || !plot)
        return false;

    const int graphs = qMin(qMin(graphNum, plot->graphCount()), TargetDecoder::kMaxSlots);
    const double key = double(count);
    latestLegend = legend;
    latestAngle = sample.angle;
    // The live ranges advance even while frozen, so thawing with showLatest jumps to where the
    // axes would have been.
    liveKeyRange = QCPRange(key - kVisibleSamples, key);
    for (int i = 0; i < graphs; ++i)
        enlarge(liveValueRange, double(sample.distances[i]));

    if (frozen) {
        HeldSample h;
        h.count = count;
        h.graphs = graphs;
        std::copy(sample.distances, sample.distances + graphs, h.values);
        held.push_back(h);
        if (int(held.size()) > kMaxHeldSamples)
            held.pop_front(); // it would have left the graphs' history by now
        return true;
    }

    addPoints(count, sample.distances, graphs);
    pending.resize(graphs);
    pendingLegend = legend;
    pendingAngle = sample.angle;
    // Each graph's value axis only grows. Legend texts are not set here: they are stored in
    // `pending` for applyLegends to write before the next replot.
    for (int i = 0; i < graphs; ++i) {
        QCPGraph *graph = plot->graph(i);
        QCPRange range = graph->valueAxis()->range();
        if (enlarge(range, double(sample.distances[i])))
            graph->valueAxis()->setRange(range);
        pending[i] = {graph, i, sample.distances[i]};
    }
    // The key axis shows the last 200 counts, for example 800..1000 for count 1000.
    plot->xAxis->setRange(liveKeyRange);
    if (scheduler)
        scheduler->request();
    return true;
}

void SampleFeed::addPoints(quint32 count, const float *values, int graphs)
{
    const double key = double(count);
    graphs = qMin(graphs, plot->graphCount());
    for (int i = 0; i < graphs; ++i) {
        QSharedPointer<QCPGraphDataContainer> data = plot->graph(i)->data();
        data->add(QCPGraphData(key, double(values[i])));
        // Trims once a graph holds more than 104296 points, keeping only keys within 100200 of the
        // newest. Points are therefore removed in batches of about 4096, not one per sample.
        if (data->size() > kVisibleSamples + kBackLogSamples + kTrimBatch)
            data->removeBefore(key - (kVisibleSamples + kBackLogSamples));
    }
}

void SampleFeed::applyLegends()
{
    // Entries whose graph has been deleted since are skipped through their QPointer.
    for (const PendingLegend &p : qAsConst(pending)) {
        if (p.graph)
            p.graph->setName(legendText(pendingLegend, p.index, pendingAngle, p.distance));
    }
    pending.clear();
}

void SampleFeed::freeze()
{
    frozen = true;
}

void SampleFeed::thaw(bool latest)
{
    if (frozen) {
        frozen = false;
        if (plot && !held.empty()) {
            // Held samples go in in their original order and are trimmed like live ones. Only the
            // newest held sample's values end up in the legends.
            for (const HeldSample &h : held)
                addPoints(h.count, h.values, h.graphs);
            const HeldSample &newest = held.back();
            const int graphs = qMin(newest.graphs, plot->graphCount());
            pending.resize(graphs);
            pendingLegend = latestLegend;
            pendingAngle = latestAngle;
            for (int i = 0; i < graphs; ++i)
                pending[i] = {plot->graph(i), i, newest.values[i]};
        }
        held.clear();
    }
    // This runs even when the feed was not frozen.
    if (latest)
        showLatest();
    else if (scheduler)
        scheduler->request();
}

void SampleFeed::showLatest()
{
    if (!plot)
        return;
    plot->xAxis->setRange(liveKeyRange);
    plot->yAxis->setRange(liveValueRange);
    if (scheduler)
        scheduler->request();
}

void SampleFeed::reset()
{
    frozen = false;
    held.clear();
    // lastPlotted is kept, so the next count is still checked against the last one taken.
    pending.clear();
    if (plot) {
        liveKeyRange = plot->xAxis->range();
        liveValueRange = plot->yAxis->range();
    }
}
