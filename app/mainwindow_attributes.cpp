// The radar's attribute record: versions, radar ID, serial number, and the
// device family and protocol mode derived from its identification text.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::handleAttributeRecord(const QByteArray &record, bool overCan)
{
    Q_UNUSED(record)
    Q_UNUSED(overCan)
}

void MainWindow::identifyDevice(const QByteArray &identification)
{
    Q_UNUSED(identification)
}
