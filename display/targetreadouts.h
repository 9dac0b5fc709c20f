#pragma once

#include "mytracer.h"
#include "targetdecoder.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <qcustomplot.h>

class ReplotScheduler;

// What a scatter layout offers the readout: the containers of its "moving"
// and "stationary" graphs and its text item.
struct ScatterTargets
{
    QSharedPointer<QCPGraphDataContainer> moving;
    QSharedPointer<QCPGraphDataContainer> stationary;
    QPointer<QCPItemText> text;
};

// Point-cloud or tracking view: a header announces a radar frame, its targets
// follow one CAN frame each, and the frame is drawn once, when its last
// target has arrived. Points are gathered aside and handed to the graphs at
// that moment, so a replot never shows half a frame.
class ScatterReadout
{
public:
    // No header can announce more; a stream of targets without headers is
    // cut here so it cannot grow without bound.
    static constexpr int kMaxTargets = 65535;

    void take(const TargetDecoder::ScatterItem &item, const ScatterTargets &targets,
              ReplotScheduler *scheduler);

    quint16 expectedTargets = 0;
    // 16 bits like the announced count: a frame of more than 255 targets
    // completes too.
    quint16 receivedTargets = 0;
    quint16 frameNumber = 0;

private:
    void publish(const ScatterTargets &targets, ReplotScheduler *scheduler);

    QVector<QCPGraphData> moving;
    QVector<QCPGraphData> stationary;
    QString text;
    bool textChanged = false;
};

// Plan view of the serial obstacle radar: three sector distances in
// millimetres (0: no target) become three points on graph 2 and a tracer with
// a value label for each sector that has a target.
struct SectorTracers
{
    QSharedPointer<myTracer> &front;
    QSharedPointer<myTracer> &right;
    QSharedPointer<myTracer> &left;
};

void showSectorDistances(QCustomPlot *plot, qint16 front, qint16 right, qint16 left,
                         SectorTracers tracers, ReplotScheduler *scheduler);
