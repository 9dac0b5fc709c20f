// The recording panel in the window's top row, and what a replay changes in
// the rest of the window.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::initRecordingControls()
{
    // At the right of the top row, which has room to spare: the link labels'
    // row below is full, and the window keeps its size in every state.
    recordings = new RecordingPanel(
        ui->horizontalLayout_top, ui->label_commStatus->font(), session,
        {linkPanel->link(LinkPanel::Can), linkPanel->link(LinkPanel::Serial)}, this);
    connect(recordings, &RecordingPanel::replayOpened, this, [this]() {
        ui->pushButton_portOPen->setText(tr("断开连接"));
        plotArea->linkOpened();
        linkPanel->setControlsEnabled(false);
        ui->pushButton_portRefresh->setEnabled(false);
    });
    // A recording answers no configuration request, updates no firmware and
    // passes no test.
    connect(session, &RadarSession::identified, this, [this]() {
        if (!recordings->isReplaying())
            return;
        ui->pushButton_radarConfig->setEnabled(false);
        ui->pushButton_firmwareUpdate->setEnabled(false);
        ui->pushButton_shipmentTest->setEnabled(false);
    });
}

bool MainWindow::playRecording(const QString &path)
{
    return recordings->play(path);
}
