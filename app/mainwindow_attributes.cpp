// The radar's attribute record: versions, radar ID, serial number, and the
// device family and protocol mode derived from its identification text.
#include "mainwindow.h"
#include "radarlog.h"
#include "ui_mainwindow.h"

#include "attributerecord.h"
#include "identification.h"

void MainWindow::handleAttributeRecord(const QByteArray &record, bool overCan)
{
    const AttributeRecord parsed = AttributeRecord::parse(record);
    ui->label_swVer->setText(parsed.versionText);
    ui->label_hwVer->setText(parsed.hardwareVersionText());
    qCDebug(lcRadar) << "版本信息:" << parsed.identification;
    identifyDevice(parsed.identification.toUtf8());

    // A record too short to hold the radar ID tells nothing about the ID or
    // the serial number; requests keep going to radar ID 0.
    if (parsed.hasRadarId) {
        ui->label_radarID->setText(QString::number(qint8(parsed.radarId)));
        m_radarID = parsed.radarId;
        ui->label_radarSN->setText(parsed.serialNumberText(overCan));
    } else {
        ui->label_radarID->setText(QStringLiteral("N/A"));
        m_radarID = 0;
        ui->label_radarSN->setText(QStringLiteral("N/A"));
    }

    linkPhase = 2;
    ui->pushButton_radarConfig->setEnabled(true);
    ui->pushButton_firmwareUpdate->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);
    rxBuffer.clear();
}

void MainWindow::identifyDevice(const QByteArray &identification)
{
    const QString text = QString::fromUtf8(identification);
    const Identification::TextViews views = Identification::splitText(text);
    qCDebug(lcRadar) << "m_deviceType:" << text << views.model << views.code << views.tail;

    const Identification::Result result = Identification::identify(text, m_protocolMode, graphNum);
    m_deviceType = result.deviceType;
    m_protocolMode = result.protocolMode;
    graphNum = result.graphNum;
    if (result.modelT07)
        isModelT07 = true;
    if (result.checkAntennaPattern)
        ui->checkBox_AntennaPattern->setChecked(true);

    setupPlot(ui->widget_plot);
    qCDebug(lcRadar) << "m_deviceType" << m_deviceType;
}
