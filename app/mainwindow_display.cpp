// Plot layouts and axis ranges.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_set_clicked() {}
