// Target decoding of the identified radar, the sample hand-off to the plot and
// the scatter and plan-view readouts.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::dispatchTargetFrame(const VCI_CAN_OBJ &frame)
{
    Q_UNUSED(frame)
}

void MainWindow::dispatchTargetChunk(const QByteArray &chunk)
{
    Q_UNUSED(chunk)
}
