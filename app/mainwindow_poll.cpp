// The request poll (run by the session) and what the window shows when it
// gives up; the shipment-test button that starts the test-mode poll.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "radar_config.h"
#include "testtarget.h"

#include <QMessageBox>
#include <QTimer>

namespace {

const char kTestingStyle[] = "background-color: rgb(85, 85, 85);color:blue";
const char kNotEnteredStyle[] = "background-color:yellow;color:black";

} // namespace

void MainWindow::canPollTick()
{
    session->canPollTick();
}

void MainWindow::serialPollTick()
{
    session->serialPollTick();
}

void MainWindow::reportLinkFailure()
{
    // The configuration window opened the link again with a profile's new
    // settings: a radar that does not answer there is its news.
    if (configWindow && configWindow->profileRelinking())
        return;
    switch (session->pendingFailure()) {
    case RadarSession::ConnectionCheck:
        // Kept for a connection check; nothing sets this kind at present.
        QMessageBox::warning(this, tr("错误"),
                             tr("雷达连接失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n"
                                "1.雷达未连接或未上电\n2.连接波特率选择不对\n3.雷达无数据输出\n"),
                             QMessageBox::Close);
        if (session->pollTimer())
            session->pollTimer()->stop();
        session->clearFailure();
        portDisConnect();
        break;
    case RadarSession::AttributePoll:
        if (session->pollTimer())
            session->pollTimer()->stop();
        session->clearFailure();
        QMessageBox::warning(this, tr("错误"),
                             tr("雷达属性信息获取失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n"
                                "1.雷达未连接或未上电\n2.连接波特率选择不对\n"),
                             QMessageBox::Close);
        portDisConnect();
        break;
    case RadarSession::TestMode:
        if (session->pollTimer())
            session->pollTimer()->stop();
        session->clearFailure();
        portDisConnect();
        ui->label_result->setStyleSheet(QLatin1String(kNotEnteredStyle));
        ui->label_result->setText(tr("雷达进入测试模式失败"));
        break;
    default:
        break;
    }
}

void MainWindow::on_pushButton_shipmentTest_clicked()
{
    // A field that is no number would grade every frame against 0.
    const TestTargetInput input
        = readTestTarget(ui->lineEdit_testAngle->text(), ui->lineEdit_testRange->text());
    if (!input.valid) {
        QMessageBox::warning(this, tr("错误"), input.error, QMessageBox::Close);
        return;
    }
    startTarget = {input.angleDeg, input.distanceM, ui->checkBox_AntennaPattern->isChecked()};

    session->enterTestModePhase();
    ui->lineEdit_testRange->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);
    ui->label_result->setText(tr("测试中..."));
    ui->label_result->setStyleSheet(QLatin1String(kTestingStyle));

    if (ShipmentRun::serialNumberMissing(ui->label_radarSN->text())) {
        QMessageBox::warning(this, tr("错误"), tr("雷达未录入SN"), QMessageBox::Close);
        portDisConnect();
        return;
    }
    session->startTestModePoll();
}
