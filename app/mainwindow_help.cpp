// The version record and the user manual, opened with the desktop's viewer.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_verRecord_clicked() { }

void MainWindow::on_pushButton_helpDoc_clicked() { }
