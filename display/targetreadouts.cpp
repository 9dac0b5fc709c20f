/*
 * Turns decoded radar targets into plot updates. ScatterReadout::take gathers a frame's targets
 * into moving and stationary lists after its header. publish then hands both lists and the header
 * text to the layout's graphs in one step and requests a data replot. showSectorDistances redraws
 * the sector graph and rebuilds one tracer per non-zero sector.
 */
#include "targetreadouts.h"

#include "replotscheduler.h"

#include <QCoreApplication>

namespace {

constexpr int kSectorGraph = 2; // graphs 0 and 1 are the guide lines

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

void ScatterReadout::take(const TargetDecoder::ScatterItem &item, const ScatterTargets &targets,
                          ReplotScheduler *scheduler)
{
    using TargetDecoder::ScatterItem;
    // A header restarts the gathering; with a count of 0 no target can complete the frame, so
    // empty graphs are published at once.
    if (item.type == ScatterItem::Header) {
        moving.clear();
        stationary.clear();
        receivedTargets = 0;
        expectedTargets = item.count;
        frameNumber = item.frameNumber;
        text = tr("帧数") + QStringLiteral(":") + QString::number(item.frameNumber)
            + QStringLiteral(",") + tr("目标") + QStringLiteral(":") + QString::number(item.count);
        textChanged = true;
        if (item.count == 0)
            publish(targets, scheduler);
        return;
    }
    if (item.type != ScatterItem::Target)
        return;
    // Only the gathered points are dropped here; receivedTargets keeps counting toward the
    // announced total.
    if (moving.size() + stationary.size() >= kMaxTargets) {
        moving.clear();
        stationary.clear();
    }
    (item.moving ? moving : stationary).append(QCPGraphData(double(item.x), double(item.y)));
    ++receivedTargets;
    // Publishes on an exact match only; the lists are kept, so targets past the count add to them
    // and publish again after another full count.
    if (receivedTargets == expectedTargets) {
        publish(targets, scheduler);
        receivedTargets = 0;
    }
}

void ScatterReadout::publish(const ScatterTargets &targets, ReplotScheduler *scheduler)
{
    if (targets.moving)
        targets.moving->set(moving);
    if (targets.stationary)
        targets.stationary->set(stationary);
    // Only a header sets textChanged, so a second publish of the same frame leaves the text item
    // untouched.
    if (textChanged && targets.text)
        targets.text->setText(text);
    textChanged = false;
    // Graphs and text sit on the data layer; the axes of a scatter view stay.
    if (scheduler)
        scheduler->request(ReplotScheduler::Change::Data);
}

void showSectorDistances(QCustomPlot *plot, qint16 front, qint16 right, qint16 left,
                         SectorTracers tracers, ReplotScheduler *scheduler)
{
    if (!plot)
        return;
    // Front straight ahead, right and left on the 45-degree diagonals.
    const double keys[3] = {0.0, right / 1000.0, -left / 1000.0};
    // Example: front 1500, right 800, left 0 gives points (0, 1.5), (0.8, 0.8) and (-0, 0), and no
    // tracer for left.
    const double values[3] = {front / 1000.0, right / 1000.0, left / 1000.0};
    const qint16 raw[3] = {front, right, left};

    // The old sector graph goes first; the new one appended lands at index 2 when only the two
    // guide lines precede it.
    if (plot->graphCount() > kSectorGraph)
        plot->removeGraph(kSectorGraph);
    QCPGraph *graph = plot->addGraph();
    graph->setPen(QPen(Qt::red, 2));
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    for (int i = 0; i < 3; ++i)
        graph->addData(keys[i], values[i]);

    QSharedPointer<myTracer> *sectorSlots[3] = {&tracers.front, &tracers.right, &tracers.left};
    // All three are cleared before rebuilding, so a sector that drops to 0 loses its tracer.
    for (QSharedPointer<myTracer> *tracer : sectorSlots)
        tracer->reset();
    for (int i = 0; i < 3; ++i) {
        if (raw[i] == 0)
            continue;
        auto tracer = QSharedPointer<myTracer>::create(plot, graph, 2);
        tracer->setPositions(keys[i], values[i]);
        tracer->setText(QString::number(keys[i], 'f', 0), QString::number(values[i], 'f', 2));
        *sectorSlots[i] = tracer;
    }
    // Without a scheduler a queued replot is used instead.
    if (scheduler)
        scheduler->request(ReplotScheduler::Change::Data);
    else
        plot->replot(QCustomPlot::rpQueuedReplot);
}
