// Choosing, opening and closing the radar link, and relaying configuration
// requests onto it.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "linklog.h"
#include "mytracer.h"
#include "radar_config.h"
#include "radaroutput.h"
#include "serialframe.h"
#include "serialportlist.h"

#include <QButtonGroup>
#include <QCanBus>
#include <QMessageBox>
#include <QSerialPortInfo>
#include <qcustomplot.h>

namespace {

const char kResultIdleStyle[] = "background-color: rgb(85, 85, 85);color: rgb(255, 255, 255)";

} // namespace

void MainWindow::slots_portCheck()
{
    ui->label_result->setText(QStringLiteral("N/A"));
    ui->label_result->setStyleSheet(QLatin1String(kResultIdleStyle));

    if (checkedLinkKind() == 1) {
        ui->label_portNum->setText(tr("串口号："));
        ui->comboBox_portBaud->clear();
        ui->comboBox_portBaud->addItems({QStringLiteral("115200"), QStringLiteral("38400"),
                                         QStringLiteral("921600"), QStringLiteral("1250000")});
        ui->pushButton_portRefresh->show();
        // A device the scan does not list (a pseudo-terminal, a simulated
        // radar) can be typed in; the scanned entries stay in the list.
        ui->comboBox_portNum->setEditable(true);
        ui->comboBox_portNum->setInsertPolicy(QComboBox::NoInsert);
        ui->label_2->hide();
        ui->label_canType->hide();
        scanSerialPorts();
    } else {
        ui->label_portNum->setText(tr("CAN 通道："));
        ui->comboBox_portBaud->clear();
        ui->comboBox_portBaud->addItems({QStringLiteral("500K"), QStringLiteral("1000K")});
        ui->comboBox_portNum->setEditable(false);
        fillCanChannels();
        ui->label_2->show();
        ui->label_canType->show();
        ui->pushButton_portRefresh->hide();
    }
}

void MainWindow::on_pushButton_portRefresh_clicked()
{
    scanSerialPorts();
}

void MainWindow::fillCanChannels()
{
    ui->comboBox_portNum->clear();
    ui->comboBox_portNum->addItems({tr("通道Ⅰ"), tr("通道Ⅱ")});
    // An interface picked by name runs as channel 1; its name is the item data.
    if (CanBackend::current().plugin != QLatin1String("socketcan"))
        return;
    const QList<QCanBusDeviceInfo> interfaces
        = QCanBus::instance()->availableDevices(QStringLiteral("socketcan"));
    for (const QCanBusDeviceInfo &info : interfaces)
        ui->comboBox_portNum->addItem(info.name(), info.name());
}

void MainWindow::scanSerialPorts()
{
    ui->comboBox_portNum->clear();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    qCDebug(lcLink) << "Total numbers of ports: " << ports.size();
    const SerialPortListing listing = listSerialPorts(ports);
    for (const QString &entry : listing.entries) {
        if (listing.placeholder)
            ui->comboBox_portNum->addItem(entry);
        else
            ui->comboBox_portNum->addItem(entry, entry);
    }
    ui->comboBox_portNum->view()->setFixedWidth(listing.dropDownWidth);
}

void MainWindow::setLinkControlsEnabled(bool enabled)
{
    ui->comboBox_portNum->setEnabled(enabled);
    ui->comboBox_portBaud->setEnabled(enabled);
    ui->radioButton_canPort->setEnabled(enabled);
    ui->radioButton_serialPort->setEnabled(enabled);
}

void MainWindow::on_pushButton_portOPen_clicked()
{
    ui->label_result->setText(QStringLiteral("N/A"));
    ui->label_result->setStyleSheet(QLatin1String(kResultIdleStyle));

    if (checkedLinkKind() == 1) {
        if (session->isLinkOpen()) {
            if (RadarOutput::isTopView(session->deviceFamily(), session->protocolModeNumber()))
                plotArea->hideTracers();
            portDisConnect();
            return;
        }
        LinkSettings settings = serialLink->settings();
        settings.portName = ui->comboBox_portNum->currentText().section(QLatin1Char(' '), 0, 0);
        settings.baud = int(ui->comboBox_portBaud->currentText().toUInt());
        serialLink->setSettings(settings);
        const LinkOpenResult result = session->connectLink(serialLink);
        if (!result.ok()) {
            showOpenFailure(tr("串口打开失败"), result);
            return;
        }
        ui->pushButton_portOPen->setText(tr("断开连接"));
        plotArea->linkOpened();
        setLinkControlsEnabled(false);
        ui->pushButton_portRefresh->setEnabled(false);
        saveSettings();
        return;
    }

    if (session->isLinkOpen()) {
        portDisConnect();
        return;
    }
    LinkSettings settings = canLink->settings();
    settings.canDeviceType = 4;
    settings.canDeviceIndex = 0;
    settings.canChannel = ui->comboBox_portNum->currentText() == tr("通道Ⅱ") ? 1 : 0;
    CanBackend::setChannelInterface(0, ui->comboBox_portNum->currentData().toString());
    settings.canKbps = ui->comboBox_portBaud->currentText() == QLatin1String("500K") ? 500 : 1000;
    settings.canExtended = false;
    canLink->setSettings(settings);
    const LinkOpenResult result = session->connectLink(canLink);
    if (!result.ok()) {
        QString text;
        if (result.code == -1)
            text = tr("CAN 设备打开失败，CAN设备未连接或CAN设备不支持");
        else if (result.code == -2)
            text = tr("CAN 通道初始化失败");
        else
            text = tr("CAN 通道打开失败");
        showOpenFailure(text, result);
        return;
    }
    ui->pushButton_portOPen->setText(tr("断开连接"));
    plotArea->linkOpened();
    setLinkControlsEnabled(false);
    saveSettings();
}

// The box keeps the short text users know; the device and the system's reason
// follow underneath, with the usual fix.
void MainWindow::showOpenFailure(const QString &text, const LinkOpenResult &result)
{
    QMessageBox box(QMessageBox::Warning, tr("错误"), text, QMessageBox::Close, this);
    const RadarLink *link = radarLink(checkedLinkKind());
    QString detail = link->deviceName();
    if (!result.reason.isEmpty())
        detail += QLatin1Char('\n') + result.reason;
    if (link->kind() == RadarLink::Kind::Serial)
        detail += QLatin1Char('\n')
            + tr("请检查串口是否存在、是否被其他程序占用，以及当前用户是否有权限访问（dialout "
                 "组）。");
    else
        detail += QLatin1Char('\n')
            + tr("请检查 CAN 适配器是否已连接，以及 ORVANE_CAN_PLUGIN / ORVANE_CAN_INTERFACES "
                 "的设置。");
    box.setInformativeText(detail);
    box.exec();
}

void MainWindow::stopTransport()
{
    session->disconnectLink();
}

void MainWindow::portDisConnect()
{
    stopTransport();

    plotArea->linkClosed();

    if (configWindow)
        configWindow->close();

    for (QLabel *label :
         {ui->label_radarVendor, ui->label_commType, ui->label_commStatus, ui->label_canType,
          ui->label_swVer, ui->label_hwVer, ui->label_radarSN, ui->label_radarID})
        label->setText(QStringLiteral("N/A"));
    silentMs = -1;
    busHealth = CanBusHealth();
    refreshHealthLabel();

    setLinkControlsEnabled(true);
    ui->pushButton_portRefresh->setEnabled(true);
    ui->pushButton_portOPen->setText(tr("连接设备"));

    ui->pushButton_radarConfig->setEnabled(false);
    ui->pushButton_firmwareUpdate->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);

    ui->label_x->hide();
    ui->lineEdit_x->hide();
    ui->label_y->hide();
    ui->lineEdit_y->hide();
    ui->pushButton_set->hide();

    plotArea->removeInfoTexts();

    ui->checkBox_AntennaPattern->setChecked(false);
    plotState = 1;
    ui->lineEdit_testRange->setEnabled(true);
}

void MainWindow::radar_firewareUpdeteStart()
{
    portDisConnect();
}

// While the firmware window has the radar link, a poll from this window would
// take the radar's firmware replies away from it.
void MainWindow::holdLinkForFirmware(radar_firmwareUpdate *window)
{
    if (firmwareLinkHolder == window)
        return;
    firmwareLinkHolder = window;
    ui->pushButton_portOPen->setEnabled(false);
    ui->pushButton_portOPen->setToolTip(
        tr("固件升级窗口正在使用雷达连接，关闭该窗口后才能重新连接设备"));
    // Compared as QObjects: `destroyed` comes while the window is half gone.
    const QObject *holder = window;
    connect(window, &QObject::destroyed, this, [this, holder]() {
        if (firmwareLinkHolder && firmwareLinkHolder.data() != holder)
            return; // another firmware window holds it now
        firmwareLinkHolder = nullptr;
        ui->pushButton_portOPen->setEnabled(true);
        ui->pushButton_portOPen->setToolTip(QString());
    });
}

// Configuration requests: on CAN the bytes go out as one frame addressed to the
// identified radar; on serial they become a command packet of the request's code.
void MainWindow::relayRequest(const QByteArray &sendData, RadarConfigCodec::Command command)
{
    const RadarConfigCodec::SerialForm form = RadarConfigCodec::serialForm(command);
    session->relayRequest(sendData, form.code, form.payload);
}

void MainWindow::radar_hwVerGet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kHwVersionGet);
}
void MainWindow::radar_swVerGet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kSwVersionGet);
}
void MainWindow::radar_IDGet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kRadarIdGet);
}
void MainWindow::radar_SNGet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kSerialNumberGet);
}
void MainWindow::radar_sensitivityGetGet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kSensitivityGet);
}
void MainWindow::radar_sensitivitySet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kSensitivitySet);
}
void MainWindow::radar_CAN_CAN_baudSet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kCanBaudSet);
}
void MainWindow::radar_IDSet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kRadarIdSet);
}
void MainWindow::radar_CAN_IDSet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kCanIdSet);
}
void MainWindow::radar_CAN_CAN_typeSet(QByteArray sendData)
{
    relayRequest(sendData, RadarConfigCodec::kCanTypeSet);
}
