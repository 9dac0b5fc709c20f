#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QBrush;
class QCPGraph;
class QCPItemText;
class QCPItemTracer;
class QCustomPlot;
class QPen;

// A marker on the plot with a value label beside it.
class myTracer : public QObject
{
    Q_OBJECT

public:
    // kind 0: X in plot coordinates, Y as axis-rect ratio; kind 1: the reverse;
    // kind 2: both in plot coordinates.
    myTracer(QCustomPlot *plot, QCPGraph *graph, int kind);
    ~myTracer() override;

    void setPositions(double x, double y);
    void setText(const QString &xText, const QString &yText);
    void setVisible(bool visible);
    void setPen(const QPen &pen);
    void setBrush(const QBrush &brush);
    void setLabelPen(const QPen &pen);

    QCPItemTracer *tracerItem() const { return tracer; }
    QCPItemText *labelItem() const { return label; }
    bool isShown() const { return shown; }

private:
    QPointer<QCustomPlot> plot;
    QCPGraph *graph;
    QCPItemTracer *tracer;
    QCPItemText *label;
    int kind;
    bool shown = false;
};
