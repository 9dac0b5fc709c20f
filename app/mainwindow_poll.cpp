// The request poll: the attribute request after connecting and the test-mode
// request of the shipment test.
#include "mainwindow.h"
#include "shipmentlog.h"
#include "ui_mainwindow.h"

#include "serialframe.h"

#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int kPollPeriodMs = 500;
constexpr unsigned kRequestId = 0x200;
constexpr quint16 kAttributeCode = 0x0882;
constexpr quint32 kAttributeTries = 10;
constexpr quint32 kStandardTries = 5; // later CAN attribute requests go out extended
constexpr quint32 kTestModeTries = 5;

const char kTestingStyle[] = "background-color: rgb(85, 85, 85);color:blue";
const char kNotEnteredStyle[] = "background-color:yellow;color:black";

QByteArray attributeRequest()
{
    return QByteArrayLiteral("KELO");
}

} // namespace

void MainWindow::canPollTick()
{
    if (linkPhase == 0) {
        if (m_count == kStandardTries)
            canThread->canType = 1;
        if (m_count == kAttributeTries) {
            m_count = 0;
            if (pollTimer)
                pollTimer->stop();
            failKind = 1;
            reportLinkFailure();
            return;
        }
        canThread->sendFrame(kRequestId, attributeRequest());
        ++m_count;
        qCDebug(lcShipment) << "m_count:" << m_count;
    } else if (linkPhase == 1) {
        if (m_count > kTestModeTries - 1) {
            failKind = 2;
            reportLinkFailure();
            return;
        }
        canThread->sendFrame(kRequestId, QByteArrayLiteral("test"));
        ++m_count;
    }
}

void MainWindow::serialPollTick()
{
    if (linkPhase == 0) {
        if (m_count == kAttributeTries) {
            m_count = 0;
            if (pollTimer)
                pollTimer->stop();
            failKind = 1;
            reportLinkFailure();
            return;
        }
        serialThread->writeData(buildCommandPacket(kAttributeCode, attributeRequest(), 4));
        ++m_count;
        qCDebug(lcShipment) << "sendData:" << m_count;
    } else if (linkPhase == 1) {
        if (m_count == kTestModeTries) {
            m_count = 0;
            if (pollTimer)
                pollTimer->stop();
            failKind = 2;
            reportLinkFailure();
            return;
        }
        // The test-mode request is plain text, not a framed command.
        serialThread->writeData(QByteArrayLiteral("shipmentTest\r\n"));
        ++m_count;
    }
}

void MainWindow::reportLinkFailure()
{
    switch (failKind) {
    case 0:
        // Kept for a connection check; nothing sets this kind at present.
        QMessageBox::warning(this, tr("错误"),
                             tr("雷达连接失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n"
                                "1.雷达未连接或未上电\n2.连接波特率选择不对\n3.雷达无数据输出\n"),
                             QMessageBox::Close);
        if (pollTimer)
            pollTimer->stop();
        failKind = 3;
        portDisConnect();
        break;
    case 1:
        if (pollTimer)
            pollTimer->stop();
        failKind = 3;
        QMessageBox::warning(this, tr("错误"),
                             tr("雷达属性信息获取失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n"
                                "1.雷达未连接或未上电\n2.连接波特率选择不对\n"),
                             QMessageBox::Close);
        portDisConnect();
        break;
    case 2:
        if (pollTimer)
            pollTimer->stop();
        failKind = 3;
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
    linkPhase = 1;
    ui->lineEdit_testRange->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);
    ui->label_result->setText(tr("测试中..."));
    ui->label_result->setStyleSheet(QLatin1String(kTestingStyle));

    // The radar reports "Null" when no serial number was ever stored in it.
    if (ui->label_radarSN->text() == QLatin1String("Null")) {
        QMessageBox::warning(this, tr("错误"), tr("雷达未录入SN"), QMessageBox::Close);
        portDisConnect();
        return;
    }

    m_count = 0;
    delete pollTimer;
    pollTimer = new QTimer(this);
    if (checkedLinkKind() == 1)
        connect(pollTimer, &QTimer::timeout, this, &MainWindow::serialPollTick);
    else
        connect(pollTimer, &QTimer::timeout, this, &MainWindow::canPollTick);
    pollTimer->start(kPollPeriodMs);
}
