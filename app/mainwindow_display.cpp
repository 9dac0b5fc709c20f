// Plot layouts and axis ranges.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "displaylog.h"
#include "plotlayouts.h"

// Visibility comes straight from the layout. A null text leaves the edit's current value, while an
// empty non-null text clears it.
void MainWindow::applyRangeControls(const PlotLayouts::Controls &controls)
{
    ui->label_x->setVisible(controls.xVisible);
    ui->lineEdit_x->setVisible(controls.xVisible);
    ui->label_y->setVisible(controls.yVisible);
    ui->lineEdit_y->setVisible(controls.yVisible);
    ui->pushButton_set->setVisible(controls.setVisible);
    if (!controls.xText.isNull())
        ui->lineEdit_x->setText(controls.xText);
    if (!controls.yText.isNull())
        ui->lineEdit_y->setText(controls.yText);
}

void MainWindow::setupPlot(QCustomPlot *plot)
{
    PlotLayouts::clearPlot(plot);
    qCDebug(lcDisplay) << "graphNum:" << session->distanceGraphs();

    // The current ranges go to the builder and are copied back into the members below, so
    // saveSettings stores whatever the build left in them.
    PlotLayouts::Ranges ranges {XRangeValue, YRangeValue, FraiseRangeValue};
    PlotLayouts::Built built;
    // kept stays empty for the top view, takes the whole build for both scatter layouts, and takes
    // only the info text for the time layout.
    PlotLayouts::Built kept; // what the plot panel keeps of the layout
    const PlotLayouts::Layout layout
        = RadarOutput::chooseLayout(session->deviceFamily(), session->protocolModeNumber());
    switch (layout) {
    case PlotLayouts::Layout::TopView:
        ui->label_x->setText(tr("X轴范围"));
        built = PlotLayouts::buildTopView(plot, ranges);
        break;
    case PlotLayouts::Layout::PointCloud:
    case PlotLayouts::Layout::Tracking:
        // Scatter layouts set plotState to 2; nothing here sets it back, only portDisConnect
        // resets it to 1.
        plotState = 2;
        built = PlotLayouts::buildScatter(plot, ranges, layout == PlotLayouts::Layout::Tracking);
        kept = built;
        break;
    case PlotLayouts::Layout::Time:
        built = PlotLayouts::buildTime(plot, ranges, quint8(session->distanceGraphs()));
        kept.infoText = built.infoText;
        break;
    }
    XRangeValue = ranges.x;
    YRangeValue = ranges.y;
    FraiseRangeValue = ranges.fraise;
    applyRangeControls(built.controls);
    // The first argument tells the panel whether the time layout is showing.
    plotArea->layoutBuilt(layout == PlotLayouts::Layout::Time, kept);
}

void MainWindow::setupTestPlot(QCustomPlot *plot)
{
    PlotLayouts::buildTest(plot);
    applyRangeControls(PlotLayouts::Controls());
    // The test plot gets default controls and is reported to the panel as a time layout.
    plotArea->layoutBuilt(true);
}

void MainWindow::on_pushButton_set_clicked()
{
    // The top view and both scatter layouts read the X and Y ranges; the time
    // layout reads the distance range.
    if (RadarOutput::chooseLayout(session->deviceFamily(), session->protocolModeNumber())
        != PlotLayouts::Layout::Time) {
        // toInt returns 0 for text that is not a base-10 number, so a bad entry sets that range to
        // 0.
        XRangeValue = ui->lineEdit_x->text().toInt(nullptr, 10);
        YRangeValue = ui->lineEdit_y->text().toInt(nullptr, 10);
    } else {
        // The time layout's distance range is typed into the Y edit.
        FraiseRangeValue = ui->lineEdit_y->text().toInt(nullptr, 10);
    }
    qCDebug(lcDisplay) << "XRangeValue:" << XRangeValue << "YRangeValue:" << YRangeValue
                       << "FraiseRangeValue:" << FraiseRangeValue;
    // The plot is rebuilt at once with the new values.
    setupPlot(ui->widget_plot);
}
