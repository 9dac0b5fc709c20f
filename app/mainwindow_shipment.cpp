// The antenna direction test: grading, verdict and result files.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::beginTestRun(const VCI_CAN_OBJ &frame)
{
    Q_UNUSED(frame)
}

void MainWindow::beginTestRun(const QByteArray &chunk)
{
    Q_UNUSED(chunk)
}

void MainWindow::gradeCanFrame(const VCI_CAN_OBJ &frame)
{
    Q_UNUSED(frame)
}

void MainWindow::gradeSerialData(const QByteArray &bytes)
{
    Q_UNUSED(bytes)
}

void MainWindow::on_checkBox_AntennaPattern_clicked(bool checked)
{
    Q_UNUSED(checked)
}
