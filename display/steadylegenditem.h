#pragma once

#include <qcustomplot.h>

// A legend entry for a graph whose name carries live values ("x:0.52m
// y:12.34m", rewritten at every redraw). Its room is worked out once per shape
// of the text, with every digit counted as wide as the font's widest one: the
// legend box keeps its width while the values change, and laying out the plot
// no longer measures the changing texts at every redraw.
class SteadyLegendItem : public QCPPlottableLegendItem
{
public:
    SteadyLegendItem(QCPLegend *legend, QCPAbstractPlottable *plottable);

    // Puts a steady entry in place of the one QCustomPlot gave `plottable`.
    static void replaceEntry(QCPAbstractPlottable *plottable);

    // `text` with each digit replaced by `digit`.
    static QString shapeOf(const QString &text, QChar digit);

protected:
    QSize minimumOuterSizeHint() const override;

private:
    mutable QString measuredShape;
    mutable QFont measuredFont;
    mutable QSize measuredText;
};
