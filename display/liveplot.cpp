/*
 * Implements the plot's direct painting path. paintsDirectly() decides on each call from the
 * layers' modes. redraw() either hands a buffered plot to replot() or repaints at once between the
 * replot signals, and paintEvent() fills the background and draws every layer itself.
 */
#include "liveplot.h"

LivePlot::LivePlot(QWidget *parent) : QCustomPlot(parent) { }

void LivePlot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && legend) {
        legend->setFont(font()); // and every entry's
        legend->setSelectedFont(font());
    }
    QCustomPlot::changeEvent(event);
}

bool LivePlot::paintsDirectly() const
{
    for (int i = 0; i < layerCount(); ++i) {
        if (layer(i)->mode() == QCPLayer::lmBuffered)
            return false;
    }
    return true;
}

void LivePlot::redraw()
{
    if (!paintsDirectly()) {
        replot(QCustomPlot::rpRefreshHint);
        return;
    }
    // mReplotting blocks a nested redraw from a slot connected to beforeReplot or afterReplot.
    if (mReplotting)
        return;
    mReplotting = true;
    emit beforeReplot();
    repaint();
    emit afterReplot();
    mReplotting = false;
}

void LivePlot::paintEvent(QPaintEvent *event)
{
    if (!paintsDirectly()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    if (mBackgroundBrush.style() != Qt::NoBrush)
        painter.fillRect(viewport(), mBackgroundBrush);
    draw(&painter); // lays the plot out, then paints every layer
}
