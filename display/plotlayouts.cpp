/*
 * Builds the main window's plot layouts on a QCustomPlot: a top view with red guide lines, a
 * scatter view with moving and stationary target graphs, a time view of distances against frame
 * number, and a test layout. Every builder first calls useLayers, so its graphs and items land on
 * the data layer. Each builder ends with a refresh-hint replot. The Ranges a builder gets are
 * filled with defaults where they are 0, and the returned Built tells the caller which controls to
 * show. It also returns the items and data containers the caller fills later.
 */
#include "plotlayouts.h"
#include "steadylegenditem.h"

#include <QCoreApplication>

namespace PlotLayouts {
namespace {

// Texts of the plot belong to the main window's catalogue context.
QString text(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

// Label font family of the scatter, time and test layouts: 10 pt for scatter labels and 15 pt for
// the time and test layouts.
const QString kAxisFont = QStringLiteral("微软雅黑");
constexpr int kAxisFontSmall = 10;
constexpr int kAxisFontLarge = 15;

// The guide lines of the top view, single precision as the radar's sectors are
// drawn: tan 22.5 degrees and its inverse.
constexpr float kTan22_5 = 0.41421318f;
constexpr float kWedgeX3 = 1.2426395f; // 3 x tan 22.5
constexpr float kCot22_5 = 2.414207f;
constexpr float kSideY7 = 2.8995028f; // 7 / cot 22.5

// The text item is anchored by its top-left corner at 1% of the axis rect's width and height, so
// it stays in that corner whatever the axis ranges are. It starts empty for the caller to fill.
QCPItemText *addInfoText(QCustomPlot *plot)
{
    auto *item = new QCPItemText(plot);
    item->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->position->setType(QCPItemPosition::ptAxisRectRatio);
    item->position->setCoords(0.01, 0.01);
    item->setFont(QFont(QStringLiteral("Arial"), 12));
    item->setColor(Qt::black);
    item->setText(QString());
    return item;
}

// Guide lines are red 2-pixel polylines. The circle scatter style of size 0 draws no markers at
// their points.
QCPGraph *addGuideGraph(QCustomPlot *plot)
{
    QCPGraph *graph = plot->addGraph();
    graph->setPen(QPen(Qt::red, 2));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 0));
    return graph;
}

// Every builder ends here. rpRefreshHint lets QCustomPlot skip a full repaint where it can.
void finish(QCustomPlot *plot)
{
    plot->replot(QCustomPlot::rpRefreshHint);
}

} // namespace

void useLayers(QCustomPlot *plot, bool fixedAxes)
{
    // The layer is made only once. Later calls reuse it, so switching layouts repeatedly does not
    // stack data layers.
    if (!plot->layer(kDataLayer))
        plot->addLayer(kDataLayer, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    plot->setCurrentLayer(kDataLayer);
    const QCPLayer::LayerMode mode = fixedAxes ? QCPLayer::lmBuffered : QCPLayer::lmLogical;
    // A plot without an "overlay" layer is skipped, and setMode is called only when the mode
    // actually changes.
    for (const QString &name : {kDataLayer, QStringLiteral("overlay")}) {
        if (QCPLayer *layer = plot->layer(name); layer && layer->mode() != mode)
            layer->setMode(mode);
    }
}

void clearPlot(QCustomPlot *plot)
{
    plot->clearGraphs();
    plot->clearPlottables();
    plot->clearItems();
    plot->replot();
}

Built buildTopView(QCustomPlot *plot, Ranges &ranges)
{
    Built built;
    built.controls.xVisible = built.controls.yVisible = built.controls.setVisible = true;
    useLayers(plot, true);
    plot->legend->setVisible(false);

    plot->xAxis->setLabel(QStringLiteral("X"));
    // xText is written only when the default is taken, so a user-set X range keeps its edit text.
    // yText below is always rewritten with the range in use.
    if (ranges.x == 0) {
        ranges.x = kTopViewX;
        built.controls.xText = QString::number(kTopViewX);
    }
    plot->xAxis->setRange(-ranges.x, ranges.x);

    plot->yAxis->setLabel(QStringLiteral("Y"));
    if (ranges.y == 0)
        ranges.y = kTopViewY;
    built.controls.yText = QString::number(ranges.y);
    plot->yAxis->setRange(0, ranges.y);

    plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));

    const float y = float(ranges.y);
    const float x = float(ranges.x);
    // The +-22.5 degree wedge ahead of the radar.
    QCPGraph *wedge = addGuideGraph(plot);
    // The arm runs through (0,0), (1.24,3) and (tan 22.5 × y, y); with y = 40 it ends at x ≈
    // 16.57. The graph keeps its data sorted by key, so the two arms of opposite sign join at the
    // origin into one V-shaped line.
    wedge->addData({0, double(kWedgeX3), double(kTan22_5 * y)}, {0, 3, double(y)});
    wedge->addData({0, -double(kWedgeX3), -double(kTan22_5 * y)}, {0, 3, double(y)});
    // The side sectors, 22.5 degrees above the X axis.
    QCPGraph *sides = addGuideGraph(plot);
    // Each side arm runs from the origin through (7, 2.90) to the edge of the X range, at height x
    // / cot 22.5. With x = 20 that height is about 8.28.
    sides->addData({0, 7, double(x)}, {0, double(kSideY7), double(x / kCot22_5)});
    sides->addData({0, -7, -double(x)}, {0, double(kSideY7), double(x / kCot22_5)});

    finish(plot);
    return built;
}

Built buildScatter(QCustomPlot *plot, Ranges &ranges, bool tracking)
{
    Built built;
    built.controls.xVisible = built.controls.yVisible = built.controls.setVisible = true;
    useLayers(plot, true);

    if (ranges.x == 0) {
        ranges.x = kScatterX;
        built.controls.xText = QString::number(kScatterX);
    }
    plot->xAxis->setRange(-ranges.x, ranges.x);
    if (ranges.y == 0)
        ranges.y = kScatterY;
    built.controls.yText = QString::number(ranges.y);
    plot->yAxis->setRange(0, ranges.y);

    plot->xAxis->setLabel(QStringLiteral("x"));
    plot->yAxis->setLabel(QStringLiteral("Y"));
    plot->xAxis->setLabelFont(QFont(kAxisFont, kAxisFontSmall));
    plot->yAxis->setLabelFont(QFont(kAxisFont, kAxisFontSmall));

    // Grid lines every 2 m: the default view of -20..20 by 0..70 has 20 by 35 cells.
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        ticker->setTickStep(kScatterTickStep);
        axis->setTicker(ticker);
        axis->grid()->setVisible(true);
    }
    plot->setBackground(QBrush(QColor(255, 255, 255, 255)));

    // Tracking frames draw 10-pixel triangles and point clouds draw 8-pixel circles. Moving
    // targets are red, stationary ones blue, and neither graph draws connecting lines.
    const QCPScatterStyle::ScatterShape shape
        = tracking ? QCPScatterStyle::ssTriangle : QCPScatterStyle::ssCircle;
    const double size = tracking ? 10.0 : 8.0;
    QCPGraph *moving = plot->addGraph();
    moving->setName(text("运动"));
    moving->setLineStyle(QCPGraph::lsNone);
    moving->setScatterStyle(QCPScatterStyle(shape, QPen(Qt::red), QBrush(Qt::red), size));
    QCPGraph *stationary = plot->addGraph();
    stationary->setName(text("静止"));
    stationary->setLineStyle(QCPGraph::lsNone);
    stationary->setScatterStyle(QCPScatterStyle(shape, QPen(Qt::blue), QBrush(Qt::blue), size));
    plot->legend->setVisible(true);

    built.infoText = addInfoText(plot);
    // The caller fills the two graphs through these containers directly, without going through the
    // graphs.
    built.movingData = moving->data();
    built.stationaryData = stationary->data();
    finish(plot);
    return built;
}

Built buildTime(QCustomPlot *plot, Ranges &ranges, int graphCount)
{
    Built built;
    useLayers(plot, false);
    // Only the first three graphs get a colour of their own; any further graph keeps QCustomPlot's
    // default pen.
    const QColor pens[] = {Qt::blue, Qt::green, Qt::red};
    for (int i = 0; i < graphCount; ++i) {
        QCPGraph *graph = plot->addGraph();
        if (i < 3)
            graph->setPen(QPen(pens[i]));
        graph->setAntialiasedFill(true);
        // Zoomed out over the history, many samples share a pixel column.
        graph->setAdaptiveSampling(true);
        graph->setName(QString());
        SteadyLegendItem::replaceEntry(graph); // its name carries the newest values
    }
    plot->xAxis->setLabel(text("帧数"));
    plot->xAxis->setLabelFont(QFont(kAxisFont, kAxisFontLarge));
    // kFramesShown frames with a 25-frame tick step give 8 tick intervals.
    plot->xAxis->setRange(0, kFramesShown);
    // Adds top and right axes as a frame without tying their ranges to the bottom and left axes.
    plot->axisRect()->setupFullAxesBox(false);

    // Only the distance range is used here. The x and y fields of Ranges are left alone and the X
    // control stays hidden.
    if (ranges.fraise == 0)
        ranges.fraise = kTimeY;
    built.controls.yText = QString::number(ranges.fraise);
    plot->yAxis->setRange(0, ranges.fraise);
    plot->yAxis->setLabel(text("障碍物距离(m)"));
    plot->yAxis->setLabelFont(QFont(kAxisFont, kAxisFontLarge));

    QSharedPointer<QCPAxisTickerFixed> frames(new QCPAxisTickerFixed);
    frames->setTickStep(kFrameTickStep);
    plot->xAxis->setTicker(frames);
    plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));

    built.controls.yVisible = built.controls.setVisible = true;
    plot->legend->setVisible(true);
    built.infoText = addInfoText(plot);
    finish(plot);
    return built;
}

void buildTest(QCustomPlot *plot)
{
    // Unlike the other builders this one clears the plot itself. Its value axis is always
    // 0..kTimeY, and it hands back no controls or items.
    clearPlot(plot);
    useLayers(plot, false);
    QCPGraph *graph = plot->addGraph();
    graph->setPen(QPen(Qt::blue));
    graph->setAntialiasedFill(true);
    graph->setAdaptiveSampling(true);
    graph->setName(QString());
    SteadyLegendItem::replaceEntry(graph);

    plot->xAxis->setLabel(text("帧数"));
    plot->xAxis->setLabelFont(QFont(kAxisFont, kAxisFontLarge));
    plot->xAxis->setRange(0, kFramesShown);
    QSharedPointer<QCPAxisTickerFixed> frames(new QCPAxisTickerFixed);
    frames->setTickStep(kFrameTickStep);
    plot->xAxis->setTicker(frames);

    plot->yAxis->setLabel(text("目标距离(m)"));
    plot->yAxis->setLabelFont(QFont(kAxisFont, kAxisFontLarge));
    plot->yAxis->setRange(0, kTimeY);
    plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));

    plot->legend->setVisible(true);
    finish(plot);
}

} // namespace PlotLayouts
