/*
 * Keeps a tracer dot and a text label on a QCustomPlot, with the label anchored to the dot so that
 * it follows it. The constructor styles both items according to kind and hides them; the first
 * setPositions() shows them, and each call places the dot and the label's offset. The plot owns
 * both items and may delete them, so the methods check the guarded plot pointer and hasItem()
 * before touching them.
 */
#include "mytracer.h"

#include <qcustomplot.h>

myTracer::myTracer(QCustomPlot *plot_, QCPGraph *graph_, int kind_)
    : plot(plot_), graph(graph_), kind(kind_)
{
    tracer = new QCPItemTracer(plot_);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(6);
    tracer->setPen(QPen(Qt::green));
    tracer->setBrush(QBrush(Qt::green));

    label = new QCPItemText(plot_);
    label->setLayer(QStringLiteral("overlay"));
    label->setClipToAxisRect(false);
    label->setPadding(QMargins(5, 5, 5, 5));
    // With the tracer's position as parent anchor, the label coordinates set in setPositions are
    // pixel offsets from the dot.
    label->position->setParentAnchor(tracer->position);
    label->setFont(QFont(QStringLiteral("宋体"), 10));

    switch (kind) {
    case 0:
        tracer->position->setTypeX(QCPItemPosition::ptPlotCoords);
        // The ratio 1 that setPositions gives pins the dot to the bottom edge of the axis rect, at
        // plot X.
        tracer->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->setBrush(QBrush(QColor(244, 244, 244, 100)));
        label->setPen(QPen(Qt::black));
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        break;
    case 1:
        tracer->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        tracer->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->setBrush(QBrush(QColor(244, 244, 244, 100)));
        label->setPen(QPen(Qt::black));
        label->setPositionAlignment(Qt::Alignment(6)); // right | horizontal centre
        break;
    case 2:
        tracer->position->setTypeX(QCPItemPosition::ptPlotCoords);
        tracer->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    tracer->setVisible(false);
    label->setVisible(false);
}

// removeItem deletes the item; the checks skip an item the plot has already removed, and a
// destroyed plot leaves nothing to remove.
myTracer::~myTracer()
{
    if (!plot)
        return;
    if (plot->hasItem(label))
        plot->removeItem(label);
    if (plot->hasItem(tracer))
        plot->removeItem(tracer);
}

void myTracer::setPositions(double x, double y)
{
    if (!plot || !plot->hasItem(tracer))
        return;
    if (!shown) {
        shown = true;
        tracer->setVisible(true);
        label->setVisible(true);
    }
    switch (kind) {
    case 0:
        tracer->position->setCoords(x, 1);
        label->position->setCoords(0, 15);
        break;
    case 1:
        // Dot on the right edge of the axis rect at value y, label 20 px to its left.
        tracer->position->setCoords(1, y);
        label->position->setCoords(-20, 0);
        break;
    case 2:
        tracer->position->setCoords(x, y);
        label->position->setCoords(-20, -30);
        break;
    default:
        break;
    }
}

void myTracer::setText(const QString &xText, const QString &yText)
{
    // %2 is the only placeholder, so arg() fills it with yText; the label shows only the Y value,
    // e.g. "Y:12.5m".
    Q_UNUSED(xText)
    if (plot && plot->hasItem(label))
        label->setText(tr("Y:%2m").arg(yText));
}

void myTracer::setVisible(bool visible)
{
    if (!plot)
        return;
    if (plot->hasItem(tracer))
        tracer->setVisible(visible);
    if (plot->hasItem(label))
        label->setVisible(visible);
}

void myTracer::setPen(const QPen &pen)
{
    if (plot && plot->hasItem(tracer))
        tracer->setPen(pen);
}

void myTracer::setBrush(const QBrush &brush)
{
    if (plot && plot->hasItem(tracer))
        tracer->setBrush(brush);
}

void myTracer::setLabelPen(const QPen &pen)
{
    if (plot && plot->hasItem(label))
        label->setPen(pen);
}
