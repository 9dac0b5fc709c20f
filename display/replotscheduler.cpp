/*
 * Throttles redraws of one QCustomPlot. request() starts a single-shot timer that merges requests
 * until it fires. replotNow() then redraws either the whole plot or only the buffered data and
 * overlay layers. noteFullReplot() records the axis ranges and viewport after every replot of the
 * plot. onlyDataLayerChanged() compares that recorded geometry with the current one to choose
 * between the two kinds of redraw. The window's event filter retries a replot that was skipped
 * while the window was minimized.
 */
#include "replotscheduler.h"

#include "displaylog.h"
#include "liveplot.h"
#include "plotlayouts.h"

#include <cmath>

ReplotScheduler::ReplotScheduler(QCustomPlot *plot_, QObject *parent) : QObject(parent), plot(plot_)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &ReplotScheduler::replotNow);
    setMaxRate(kDefaultMaxRateHz);
    if (plot) {
        connect(plot, &QCustomPlot::afterReplot, this, &ReplotScheduler::noteFullReplot);
        // The window's events are watched so that a replot skipped while minimized can be made
        // when the window is restored.
        plot->window()->installEventFilter(this);
    }
}

bool ReplotScheduler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && deferred && plot
        && !plot->window()->isMinimized()) {
        deferred = false;
        request();
    }
    return QObject::eventFilter(watched, event);
}

void ReplotScheduler::setMaxRate(int hz)
{
    rateHz = qBound(kMinRateHz, hz, kMaxRateHz);
    // Rounded up: 30 Hz gives 34 ms, and 240 Hz gives 5 ms.
    interval = int(std::ceil(1000.0 / rateHz));
    qCDebug(lcDisplay) << "plot redrawn at most" << rateHz << "times a second";
}

void ReplotScheduler::request(Change change)
{
    if (change == Change::All)
        wholePlot = true;
    // A running timer already covers this request; only the All flag is merged into it.
    if (timer.isActive())
        return;
    int wait = 0;
    if (sinceReplot.isValid())
        wait = int(qMax<qint64>(0, interval - sinceReplot.elapsed()));
    timer.start(wait);
}

void ReplotScheduler::flush()
{
    if (!timer.isActive())
        return;
    timer.stop();
    replotNow();
}

void ReplotScheduler::replotNow()
{
    if (plot && plot->window()->isMinimized()) {
        deferred = true;
        // Marked whole so that the redraw on restore repaints everything.
        wholePlot = true;
        return;
    }
    // Restarted before drawing, so the interval counts from the start of each redraw.
    sinceReplot.start();
    const bool full = wholePlot || !onlyDataLayerChanged();
    wholePlot = false;
    if (!plot)
        return;
    if (full) {
        if (beforeReplot)
            beforeReplot();
        if (auto *live = qobject_cast<LivePlot *>(plot.data()))
            live->redraw();
        else
            plot->replot(QCustomPlot::rpRefreshHint);
    } else {
        // Each buffered layer redraws its own buffer and schedules one repaint.
        plot->layer(PlotLayouts::kDataLayer)->replot();
        if (QCPLayer *overlay = plot->layer(QStringLiteral("overlay"));
            overlay && overlay->mode() == QCPLayer::lmBuffered)
            overlay->replot();
    }
    emit replotted(full);
}

void ReplotScheduler::noteFullReplot()
{
    // Recorded after every replot of the plot, whoever made it. Until the first one, drawnViewport
    // is null and every redraw is full.
    drawnX = plot->xAxis->range();
    drawnY = plot->yAxis->range();
    drawnViewport = plot->viewport();
}

bool ReplotScheduler::onlyDataLayerChanged() const
{
    if (!plot)
        return false;
    const QCPLayer *data = plot->layer(PlotLayouts::kDataLayer);
    return data && data->mode() == QCPLayer::lmBuffered && !drawnViewport.isNull()
        && plot->viewport() == drawnViewport && plot->xAxis->range() == drawnX
        && plot->yAxis->range() == drawnY;
}
