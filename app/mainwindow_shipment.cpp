// The request poll (attributes, then test mode) and the shipment test.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::canPollTick() {}

void MainWindow::serialPollTick() {}

void MainWindow::on_pushButton_shipmentTest_clicked() {}

void MainWindow::on_checkBox_AntennaPattern_clicked(bool checked)
{
    Q_UNUSED(checked)
}
