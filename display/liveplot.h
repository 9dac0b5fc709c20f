#pragma once

#include <qcustomplot.h>

// The main window's plot. When no layer keeps a buffer of its own (the time
// layouts, whose axes move with every sample), a redraw paints the layers
// straight onto the window's backing store: QCustomPlot would first clear a
// buffer the size of the plot, draw into it and then blend it over a filled
// background, three passes over every pixel where one fill does. Layouts with
// buffered layers (fixed axes, a data layer redrawn alone) keep QCustomPlot's
// buffers.
//
// Every path shows the same picture: replot() still works as QCustomPlot's,
// and whatever triggered the paint, a plot without buffered layers is painted
// from its current state.
//
// The legend follows the widget's font. QCustomPlot copies the font into its
// legend when the plot is made, before the window sets the plot's own font;
// the painter then draws the entries in the widget's font while the legend
// still sizes them for the copy, and a larger widget font gets its entries cut
// off.
class LivePlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit LivePlot(QWidget *parent = nullptr);

    // A whole redraw, painted before it returns, between beforeReplot() and
    // afterReplot() as replot() does.
    void redraw();

    // True when the layers are painted straight onto the window.
    bool paintsDirectly() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
