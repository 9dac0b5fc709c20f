#include "replotscheduler.h"

#include <QGuiApplication>
#include <QScreen>
#include <qcustomplot.h>

#include <cmath>

ReplotScheduler::ReplotScheduler(QCustomPlot *plot_, QObject *parent) : QObject(parent), plot(plot_)
{
    int interval = kFallbackRefreshMs;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const qreal rate = screen->refreshRate();
        if (rate >= 1.0)
            interval = qBound(1, int(std::floor(1000.0 / rate)), 100);
    }
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, &ReplotScheduler::replotNow);
}

void ReplotScheduler::request()
{
    if (!timer.isActive())
        timer.start();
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
    if (beforeReplot)
        beforeReplot();
    if (plot)
        plot->replot(QCustomPlot::rpRefreshHint);
}
