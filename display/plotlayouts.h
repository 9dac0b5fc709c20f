#pragma once

#include "radaroutput.h"

#include <QSharedPointer>
#include <QString>
#include <qcustomplot.h>

// The plot layouts of the main window's plot. Each builder takes the plot and
// the range settings, falls back to the layout's default for a range of 0 (and
// stores the default), and says which range controls to show and what to
// write into them.
namespace PlotLayouts {

// Which layout an identified radar gets: RadarOutput::chooseLayout().
using Layout = RadarOutput::Layout;

// Axis ranges in metres; 0 means not set yet.
struct Ranges
{
    int x = 0; // half-width of the X axis (top view, scatter)
    int y = 0; // upper end of the Y axis (top view, scatter)
    int fraise = 0; // upper end of the distance axis (time layout)
};

// The range controls below the plot after a layout is built. A null text
// leaves the edit as the user left it.
struct Controls
{
    bool xVisible = false;
    bool yVisible = false;
    bool setVisible = false;
    QString xText;
    QString yText;
};

struct Built
{
    Controls controls;
    QCPItemText *infoText = nullptr;
    QSharedPointer<QCPGraphDataContainer> movingData;
    QSharedPointer<QCPGraphDataContainer> stationaryData;
};

// Removes every graph, plottable and item and replots.
void clearPlot(QCustomPlot *plot);

// Graphs and items of every layout are made on this layer, between the plot's
// "main" layer (below) and its axes and legend (above).
inline const QString kDataLayer = QStringLiteral("data");

// Makes the data layer when the plot has none and makes it the layer new
// graphs and items go on. With `fixedAxes` (plan view, scatter views) the data
// and overlay layers keep buffers of their own, so a new radar frame redraws
// only them; when the axes move with every sample (time and test layouts)
// everything shares one buffer, which is cheaper to redraw and to show.
void useLayers(QCustomPlot *plot, bool fixedAxes);

Built buildTopView(QCustomPlot *plot, Ranges &ranges);
Built buildScatter(QCustomPlot *plot, Ranges &ranges, bool tracking);
Built buildTime(QCustomPlot *plot, Ranges &ranges, int graphCount);
// The shipment test's layout: one distance graph against frame number.
void buildTest(QCustomPlot *plot);

// Default ranges, metres.
constexpr int kTopViewX = 20;
constexpr int kTopViewY = 40;
constexpr int kScatterX = 20;
constexpr int kScatterY = 70;
constexpr int kTimeY = 30;
constexpr int kFramesShown = 200;
constexpr double kFrameTickStep = 25;
constexpr double kScatterTickStep = 2.0;

} // namespace PlotLayouts
