// Everything the radar sends arrives here and is routed by link phase.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::canDataReV(VCI_CAN_OBJ *frames, DWORD dwRel)
{
    Q_UNUSED(frames)
    Q_UNUSED(dwRel)
    if (m_disconnectPending) {
        portDisConnect();
        return;
    }
}

void MainWindow::uartDataReV(QByteArray data)
{
    Q_UNUSED(data)
}
