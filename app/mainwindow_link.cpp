// Choosing, opening and closing the radar link, and relaying configuration
// requests onto it.
#include "linklog.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "mytracer.h"
#include "radar_config.h"
#include "serialframe.h"
#include "serialportlist.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QSerialPortInfo>
#include <QTimer>
#include <qcustomplot.h>

namespace {

constexpr int kPollPeriodMs = 500;
constexpr int kStopWaitMs = 3000;
const char kResultIdleStyle[] = "background-color: rgb(85, 85, 85);color: rgb(255, 255, 255)";

bool topViewShown(int deviceType, int protocolMode)
{
    return (deviceType == 1 && protocolMode == 38) || (deviceType == 9 && protocolMode == 59);
}

} // namespace

void MainWindow::slots_portCheck()
{
    m_shipmentTesting = false;
    m_disconnectPending = false;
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
        ui->comboBox_portNum->clear();
        ui->comboBox_portNum->addItems({tr("通道Ⅰ"), tr("通道Ⅱ")});
        ui->label_2->show();
        ui->label_canType->show();
        ui->pushButton_portRefresh->hide();
    }
}

void MainWindow::on_pushButton_portRefresh_clicked()
{
    scanSerialPorts();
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
    m_shipmentTesting = false;
    m_disconnectPending = false;
    ui->label_result->setText(QStringLiteral("N/A"));
    ui->label_result->setStyleSheet(QLatin1String(kResultIdleStyle));

    if (checkedLinkKind() == 1) {
        if (m_linkOpen) {
            if (topViewShown(m_deviceType, m_protocolMode)) {
                for (const QSharedPointer<myTracer> &tracer :
                     {frontTracer, rightTracer, leftTracer}) {
                    if (tracer)
                        tracer->setVisible(false);
                }
            }
            portDisConnect();
            return;
        }
        const QString text = ui->comboBox_portNum->currentText();
        serialThread->portNum = text.section(QLatin1Char(' '), 0, 0);
        serialThread->portBaud = int(ui->comboBox_portBaud->currentText().toUInt());
        if (!serialThread->openPort()) {
            QMessageBox::warning(this, tr("错误"), tr("串口打开失败"), QMessageBox::Close);
            return;
        }
        m_linkOpen = true;
        ui->pushButton_portOPen->setText(tr("断开连接"));
        ui->widget_plot->setInteractions(QCP::Interactions());
        setLinkControlsEnabled(false);
        ui->pushButton_portRefresh->setEnabled(false);
        serialThread->start();
        startPoll();
        return;
    }

    if (m_linkOpen) {
        portDisConnect();
        return;
    }
    canThread->deviceType = 4;
    canThread->debicIndex = 0;
    canThread->debicCom = ui->comboBox_portNum->currentText() == tr("通道Ⅱ") ? 1 : 0;
    canThread->baundRate
        = ui->comboBox_portBaud->currentText() == QLatin1String("500K") ? 500 : 1000;
    const int result = canThread->openCAN();
    if (result != 0) {
        canThread->closeCAN();
        QString text;
        if (result == -1)
            text = tr("CAN 设备打开失败，CAN设备未连接或CAN设备不支持");
        else if (result == -2)
            text = tr("CAN 通道初始化失败");
        else
            text = tr("CAN 通道打开失败");
        QMessageBox::warning(this, tr("错误"), text, QMessageBox::Close);
        return;
    }
    m_linkOpen = true;
    ui->pushButton_portOPen->setText(tr("断开连接"));
    ui->widget_plot->setInteractions(QCP::Interactions());
    setLinkControlsEnabled(false);
    canThread->start();
    canThread->canType = 0;
    startPoll();
}

void MainWindow::startPoll()
{
    m_count = 0;
    delete pollTimer;
    pollTimer = new QTimer(this);
    pollTimer->setInterval(kPollPeriodMs);
    if (checkedLinkKind() == 1)
        connect(pollTimer, &QTimer::timeout, this, &MainWindow::serialPollTick);
    else
        connect(pollTimer, &QTimer::timeout, this, &MainWindow::canPollTick);
    linkPhase = 0;
    pollTimer->start();
}

void MainWindow::stopTransport()
{
    if (!m_linkOpen)
        return;
    if (checkedLinkKind() == 1) {
        serialThread->requestStop();
        serialThread->closePort();
        serialThread->quit();
        serialThread->wait(kStopWaitMs);
    } else {
        qCDebug(lcLink) << "portDisConnect";
        canThread->requestStop();
        canThread->closeCAN();
        canThread->quit();
        canThread->exit(0);
        canThread->wait(kStopWaitMs);
    }
    m_linkOpen = false;
}

void MainWindow::portDisConnect()
{
    stopTransport();

    QCustomPlot *plot = ui->widget_plot;
    for (int i = 0; i < graphNum && i < plot->graphCount(); ++i)
        plot->graph(i)->data()->clear();
    plot->legend->setVisible(false);
    frontTracer.reset();
    rightTracer.reset();
    leftTracer.reset();
    plot->clearGraphs();
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);

    if (configWindow)
        configWindow->close();

    m_deviceType = 10;
    m_protocolMode = 96;
    m_radarID = 0;
    vendorLabelSet = false;
    rxBuffer.clear();

    for (QLabel *label :
         {ui->label_radarVendor, ui->label_commType, ui->label_commStatus, ui->label_canType,
          ui->label_swVer, ui->label_hwVer, ui->label_radarSN, ui->label_radarID})
        label->setText(QStringLiteral("N/A"));

    setLinkControlsEnabled(true);
    ui->pushButton_portRefresh->setEnabled(true);
    ui->pushButton_portOPen->setText(tr("连接设备"));

    ui->pushButton_radarConfig->setEnabled(false);
    ui->pushButton_firmwareUpdate->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);

    m_count = 0;
    if (pollTimer) {
        pollTimer->stop();
        delete pollTimer;
        pollTimer = nullptr;
    }

    ui->label_x->hide();
    ui->lineEdit_x->hide();
    ui->label_y->hide();
    ui->lineEdit_y->hide();
    ui->pushButton_set->hide();

    if (scatterInfoText && plot->hasItem(scatterInfoText))
        plot->removeItem(scatterInfoText);
    if (timeInfoText && plot->hasItem(timeInfoText))
        plot->removeItem(timeInfoText);

    ui->checkBox_AntennaPattern->setChecked(false);
    isModelT07 = false;
    plotState = 1;
    endTestRun();
}

void MainWindow::radar_firewareUpdeteStart()
{
    portDisConnect();
}

// Configuration requests: on CAN the bytes go out as one frame addressed to the
// identified radar; on serial they become a command packet.
void MainWindow::relayRequest(const QByteArray &sendData, int serialCode, bool serialPayload)
{
    if (checkedLinkKind() == 0) {
        canThread->sendFrame(0x200u | (unsigned(m_radarID) * 16u), sendData);
        return;
    }
    if (serialCode < 0)
        return; // CAN-only setting
    const quint16 length = serialPayload ? quint16(sendData.size()) : 0;
    serialThread->writeData(buildCommandPacket(quint16(serialCode), sendData, length));
}

void MainWindow::radar_hwVerGet(QByteArray sendData)
{
    relayRequest(sendData, 0x0001, false);
}
void MainWindow::radar_swVerGet(QByteArray sendData)
{
    relayRequest(sendData, 0x0002, false);
}
void MainWindow::radar_IDGet(QByteArray sendData)
{
    relayRequest(sendData, 0x0880, false);
}
void MainWindow::radar_SNGet(QByteArray sendData)
{
    relayRequest(sendData, 0x0885, false);
}
void MainWindow::radar_sensitivityGetGet(QByteArray sendData)
{
    relayRequest(sendData, 0x0887, false);
}
void MainWindow::radar_sensitivitySet(QByteArray sendData)
{
    relayRequest(sendData, 0x0888, true);
}
void MainWindow::radar_CAN_CAN_baudSet(QByteArray sendData)
{
    relayRequest(sendData, 0x0007, true);
}
void MainWindow::radar_IDSet(QByteArray sendData)
{
    relayRequest(sendData, -1, false);
}
void MainWindow::radar_CAN_IDSet(QByteArray sendData)
{
    relayRequest(sendData, -1, false);
}
void MainWindow::radar_CAN_CAN_typeSet(QByteArray sendData)
{
    relayRequest(sendData, -1, false);
}
