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

// Enlarges the value axis to hold `value` (never shrinks it). Equivalent to
// rescaling on the whole graph after every point, without walking the data.
void enlargeValueAxis(QCPAxis *axis, double value)
{
    if (!axis || !std::isfinite(value))
        return;
    const QCPRange range = axis->range();
    if (value >= range.lower && value <= range.upper)
        return;
    QCPRange enlarged = range;
    enlarged.expand(value);
    if (QCPRange::validRange(enlarged))
        axis->setRange(enlarged);
}

} // namespace

SampleFeed::SampleFeed(QCustomPlot *plot_, ReplotScheduler *scheduler_)
    : plot(plot_), scheduler(scheduler_)
{ }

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
    pending.resize(graphs);
    pendingLegend = legend;
    pendingAngle = sample.angle;
    const double key = double(count);
    for (int i = 0; i < graphs; ++i) {
        QCPGraph *graph = plot->graph(i);
        const double value = double(sample.distances[i]);
        QSharedPointer<QCPGraphDataContainer> data = graph->data();
        data->add(QCPGraphData(key, value));
        if (data->size() > kVisibleSamples + kBackLogSamples + kTrimBatch)
            data->removeBefore(key - (kVisibleSamples + kBackLogSamples));
        enlargeValueAxis(graph->valueAxis(), value);
        pending[i] = {graph, i, sample.distances[i]};
    }
    plot->xAxis->setRange(key - kVisibleSamples, key);
    if (scheduler)
        scheduler->request();
    return true;
}

void SampleFeed::applyLegends()
{
    for (const PendingLegend &p : qAsConst(pending)) {
        if (p.graph)
            p.graph->setName(legendText(pendingLegend, p.index, pendingAngle, p.distance));
    }
    pending.clear();
}
