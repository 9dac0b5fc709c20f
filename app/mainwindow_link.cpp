// Choosing, opening and closing the radar link, and relaying configuration
// requests onto it.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "radar_config.h"
#include "radaroutput.h"

#include <QMessageBox>
#include <qcustomplot.h>

namespace {

// A grey background with white text: the look the result label returns to whenever the link choice
// or the connection changes.
const char kResultIdleStyle[] = "background-color: rgb(85, 85, 85);color: rgb(255, 255, 255)";

} // namespace

void MainWindow::slots_portCheck()
{
    // Picking a link kind clears any previous test result before the panel switches its widgets.
    ui->label_result->setText(QStringLiteral("N/A"));
    ui->label_result->setStyleSheet(QLatin1String(kResultIdleStyle));
    linkPanel->showChosenKind();
}

void MainWindow::on_pushButton_portRefresh_clicked()
{
    linkPanel->scanSerialPorts();
}

void MainWindow::on_pushButton_portOPen_clicked()
{
    ui->label_result->setText(QStringLiteral("N/A"));
    ui->label_result->setStyleSheet(QLatin1String(kResultIdleStyle));

    // Kind 1 takes this branch, which also locks the port refresh button; every other kind takes
    // the branch below, whose messages name CAN.
    if (checkedLinkKind() == 1) {
        // The same button toggles: with a link open, it disconnects instead.
        if (session->isLinkOpen()) {
            // In the top view, the tracers are hidden before the reset.
            if (RadarOutput::isTopView(session->deviceFamily(), session->protocolModeNumber()))
                plotArea->hideTracers();
            portDisConnect();
            return;
        }
        // The panel builds the link from the current choices; the session opens it and reports
        // success, or a code and a reason.
        const LinkOpenResult result = session->connectLink(linkPanel->linkAsChosen());
        if (!result.ok()) {
            showOpenFailure(tr("串口打开失败"), result);
            return;
        }
        ui->pushButton_portOPen->setText(tr("断开连接"));
        plotArea->linkOpened();
        linkPanel->setControlsEnabled(false);
        ui->pushButton_portRefresh->setEnabled(false);
        // Saving here records the link choices that just worked.
        saveSettings();
        return;
    }

    if (session->isLinkOpen()) {
        portDisConnect();
        return;
    }
    const LinkOpenResult result = session->connectLink(linkPanel->linkAsChosen());
    if (!result.ok()) {
        QString text;
        // Codes -1 and -2 have their own messages; any other failure code gets the third.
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
    // Unlike the other branch, this one leaves the refresh button enabled.
    linkPanel->setControlsEnabled(false);
    saveSettings();
}

// The box keeps the short text users know; the device and the system's reason
// follow underneath, with the usual fix.
void MainWindow::showOpenFailure(const QString &text, const LinkOpenResult &result)
{
    QMessageBox box(QMessageBox::Warning, tr("错误"), text, QMessageBox::Close, this);
    // The link is looked up from the current radio choice, so the device name matches the attempt
    // just made.
    const RadarLink *link = radarLink(checkedLinkKind());
    QString detail = link->deviceName();
    // The system's reason is added only when the session gave one; a hint chosen by the link's
    // kind always follows.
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

// Every teardown path (the destructor, closeEvent and portDisConnect) stops the link through here.
void MainWindow::stopTransport()
{
    session->disconnectLink();
}

void MainWindow::portDisConnect()
{
    // The link stops first; then every widget the connection filled is reset to what
    // initLinkControls set up.
    stopTransport();

    plotArea->linkClosed();

    // An open configuration window is closed along with the link.
    if (configWindow)
        configWindow->close();

    for (QLabel *label :
         {ui->label_radarVendor, ui->label_commType, ui->label_commStatus, ui->label_canType,
          ui->label_swVer, ui->label_hwVer, ui->label_radarSN, ui->label_radarID})
        label->setText(QStringLiteral("N/A"));
    // Clearing both health inputs and refreshing hides the health label.
    silentMs = -1;
    busHealth = CanBusHealth();
    refreshHealthLabel();

    linkPanel->setControlsEnabled(true);
    ui->pushButton_portRefresh->setEnabled(true);
    ui->pushButton_portOPen->setText(tr("连接设备"));

    // These stay disabled until the next identification enables them.
    ui->pushButton_radarConfig->setEnabled(false);
    ui->pushButton_firmwareUpdate->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);

    ui->label_x->hide();
    ui->lineEdit_x->hide();
    ui->label_y->hide();
    ui->lineEdit_y->hide();
    ui->pushButton_set->hide();

    plotArea->removeInfoTexts();

    // plotState returns to 1, so a configuration window opened later gets 1 unless a scatter
    // layout is built again.
    ui->checkBox_AntennaPattern->setChecked(false);
    plotState = 1;
    ui->lineEdit_testRange->setEnabled(true);
}

void MainWindow::radar_firewareUpdeteStart()
{
    // Starting a firmware update drops the link through the full disconnect, before the panel
    // holds its controls for the firmware window.
    portDisConnect();
}

// Configuration requests: on CAN the bytes go out as one frame addressed to the
// identified radar; on serial they become a command packet of the request's code.
void MainWindow::relayRequest(const QByteArray &sendData, RadarConfigCodec::Command command)
{
    // serialForm supplies the serial command code and payload; the session receives them together
    // with the raw bytes and uses the form that fits the open link.
    const RadarConfigCodec::SerialForm form = RadarConfigCodec::serialForm(command);
    session->relayRequest(sendData, form.code, form.payload);
}

// Each slot below only names the codec command for its request; radar_IDSet uses the radar-ID
// command, and radar_CAN_IDSet uses the CAN-ID command.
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
