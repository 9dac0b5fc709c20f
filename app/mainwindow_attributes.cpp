// The radar's identity as the session read it from the attribute record.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::showIdentity(const RadarIdentity &identity)
{
    ui->label_swVer->setText(identity.versionText);
    ui->label_hwVer->setText(identity.hardwareText);
    // This only ever checks the box; portDisConnect is what clears it.
    if (identity.checkAntennaPattern)
        ui->checkBox_AntennaPattern->setChecked(true);
    // The plot is rebuilt for the layout that the identified radar's family and protocol mode
    // select.
    setupPlot(ui->widget_plot);

    if (identity.hasRadarId) {
        // The ID is shown as a signed 8-bit number, so an ID byte of 0xFF displays as -1.
        ui->label_radarID->setText(QString::number(qint8(identity.radarId)));
        ui->label_radarSN->setText(identity.serialNumber);
    } else {
        ui->label_radarID->setText(QStringLiteral("N/A"));
        ui->label_radarSN->setText(QStringLiteral("N/A"));
    }

    // Identification unlocks the buttons that initLinkControls and portDisConnect disable.
    ui->pushButton_radarConfig->setEnabled(true);
    ui->pushButton_firmwareUpdate->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);
}
