// Plot layouts and axis ranges.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::setupPlot(QCustomPlot *plot)
{
    Q_UNUSED(plot)
}

void MainWindow::setupTestPlot(QCustomPlot *plot)
{
    Q_UNUSED(plot)
}

void MainWindow::on_pushButton_set_clicked() { }
