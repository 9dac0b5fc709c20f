// What the radar session learns reaches the widgets here; received data go
// to the session.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QHBoxLayout>
#include <QMessageBox>

// Connects each session signal to the window method that shows it, with the shipment run's own
// wiring made partway through by wireShipmentRun.
void MainWindow::wireSession()
{
    connect(session, &RadarSession::canTraffic, this, &MainWindow::showCanTraffic);
    connect(session, &RadarSession::serialTraffic, this, &MainWindow::showSerialTraffic);
    connect(session, &RadarSession::identified, this, &MainWindow::showIdentity);
    connect(session, &RadarSession::protocolRecognised, this, &MainWindow::setVendorLabel);
    connect(session, &RadarSession::sample, this, &MainWindow::handOffSample);
    connect(session, &RadarSession::droneCanSource, this, &MainWindow::showDroneCanSource);
    connect(session, &RadarSession::scatterItem, this, &MainWindow::showScatterItem);
    connect(session, &RadarSession::sectorDistances, this, &MainWindow::showSectorDistances);
    connect(session, &RadarSession::reply, this, &MainWindow::emitReply);
    connect(session, &RadarSession::pollFailed, this, &MainWindow::reportLinkFailure);
    wireShipmentRun();
    connect(session, &RadarSession::disconnectRequested, this, &MainWindow::portDisConnect);
    connect(session, &RadarSession::linkFailed, this, &MainWindow::showLinkFailure);
    connect(session, &RadarSession::dataSilent, this, &MainWindow::showSilence);
    // When data flows again, -1 is passed, which drops the silence part from the health label.
    connect(session, &RadarSession::dataFlowing, this, [this]() { showSilence(-1); });
    connect(session, &RadarSession::busHealthChanged, this, &MainWindow::showBusHealth);

    // Beside the link labels: silence of an identified radar and bus errors.
    healthLabel = new QLabel(this);
    healthLabel->setObjectName(QStringLiteral("label_linkHealth"));
    healthLabel->setFont(ui->label_commStatus->font());
    healthLabel->setStyleSheet(QStringLiteral("color: red"));
    healthLabel->hide();
    // The label is inserted just right of the frame-type label. If that label were not in the
    // layout, indexOf would give -1 and the health label would go first.
    const int at = ui->horizontalLayout_bottom->indexOf(ui->label_canType);
    ui->horizontalLayout_bottom->insertWidget(at + 1, healthLabel);
}

// Raw CAN frames go straight to the session, which decodes them and answers through the signals
// wired above.
void MainWindow::canDataReV(VCI_CAN_OBJ *frames, DWORD dwRel)
{
    session->receiveCanFrames(frames, dwRel);
}

void MainWindow::uartDataReV(QByteArray data)
{
    session->receiveSerialBytes(data);
}

void MainWindow::showCanTraffic(int externFlag)
{
    // Only the values 0 and 1 change the frame-type label; any other value leaves its previous
    // text.
    if (externFlag == 0)
        ui->label_canType->setText(tr("标准帧"));
    else if (externFlag == 1)
        ui->label_canType->setText(tr("扩展帧"));
    ui->label_commType->setText(tr("CAN 通信"));
    ui->label_commStatus->setText(tr("已连接"));
}

void MainWindow::showSerialTraffic()
{
    ui->label_commType->setText(tr("串口通信"));
    ui->label_commStatus->setText(tr("已连接"));
}

void MainWindow::showLinkFailure(const QString &reason)
{
    // The window resets as on a manual disconnect before the box appears, so
    // nothing on screen claims a link that is gone.
    portDisConnect();
    QMessageBox box(QMessageBox::Warning, tr("错误"), tr("雷达连接已断开"), QMessageBox::Close,
                    this);
    box.setInformativeText(reason);
    box.exec();
}

void MainWindow::showSilence(qint64 ms)
{
    silentMs = ms;
    refreshHealthLabel();
}

void MainWindow::showBusHealth(const CanBusHealth &health)
{
    busHealth = health;
    refreshHealthLabel();
}

// Combines the stored silence and bus health into one label. For example, silentMs 4500, bus off
// and 3 error frames give the silence text with 4 seconds, the bus-off text and the error-frame
// text with 3, joined by two spaces; with none of them the label hides.
void MainWindow::refreshHealthLabel()
{
    if (!healthLabel)
        return;
    QStringList parts;
    if (silentMs >= 0)
        parts << tr("无数据 %1 秒").arg(silentMs / 1000);
    if (busHealth.busOff)
        parts << tr("总线关闭");
    if (busHealth.errorFrames > 0)
        parts << tr("错误帧 %1").arg(busHealth.errorFrames);
    healthLabel->setText(parts.join(QStringLiteral("  ")));
    healthLabel->setVisible(!parts.isEmpty());
}

// Turns each reply kind into the signal an open configuration window listens to; Swallowed replies
// reach no window.
void MainWindow::emitReply(ReceiveDispatch::Reply kind, const QByteArray &data)
{
    using ReceiveDispatch::Reply;
    switch (kind) {
    case Reply::HwVerGet:
        emit radar_hwVerGet_ret_signal(data);
        break;
    case Reply::SwVerGet:
        emit radar_swVerGet_ret_signal(data);
        break;
    case Reply::IDGet:
        emit radar_IDGet_ret_signal(data);
        break;
    case Reply::SNGet:
        emit radar_SNGet_ret_signal(data);
        break;
    case Reply::SensitivityGet:
        emit radar_sensitivityGet_ret_signal(data);
        break;
    case Reply::IDSet:
        emit radar_IDSet_ret_signal(data);
        break;
    case Reply::SensitivitySet:
        emit radar_sensitivitySet_ret_signal(data);
        break;
    case Reply::CanIdSet:
        emit radar_CAN_IDSet_ret_signal(data);
        break;
    case Reply::CanBaudSet:
        emit radar_CAN_baudSet_ret_signal(data);
        break;
    case Reply::CanTypeSet:
        emit radar_CAN_typeSet_ret_signal(data);
        break;
    case Reply::Swallowed:
        break;
    }
}
