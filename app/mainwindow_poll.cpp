// The request poll: the attribute request after connecting and the test-mode
// request of the shipment test.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::canPollTick() { }

void MainWindow::serialPollTick() { }

void MainWindow::reportLinkFailure() { }

void MainWindow::on_pushButton_shipmentTest_clicked() { }
