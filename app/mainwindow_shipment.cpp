// The antenna direction test: grading, verdict and result files.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QMessageBox>

namespace {

const char kPassStyle[] = "background-color:green;color:black";
const char kFailStyle[] = "background-color:red;color:black";

// Shown as it stands, in every interface language.
const char kAntennaInstructions[]
    = "<font size='5' color='red'><b>天线方向测试步骤如下：</b><br><br>以dez雷达为例<br>1.&nbsp;"
      "&nbsp;雷达线束朝左安装(面向雷达)<br>2.&nbsp;&nbsp;雷达的左前方放置角反,使角反放在雷达的左侧"
      "<br><br>以其它雷达为例<br>1.&nbsp;&nbsp;雷达线束朝右安装(面向雷达)<br>2.&nbsp;&nbsp;"
      "雷达的左前方放置角反,使角反放在雷达的左侧<br></font>";

} // namespace

AntennaRun::Target MainWindow::testTarget() const
{
    return {ui->lineEdit_testAngle->text().toDouble(), ui->lineEdit_testRange->text().toDouble(),
            ui->checkBox_AntennaPattern->isChecked()};
}

void MainWindow::showTestRunStarted()
{
    setupTestPlot(ui->widget_plot);
}

void MainWindow::showResultFileFailure(const QString &path)
{
    QMessageBox box(QMessageBox::Warning, tr("错误"), tr("创建测试文件失败"), QMessageBox::Ok,
                    this);
    box.setInformativeText(path);
    box.exec();
}

void MainWindow::showVerdict(TestVerdict verdict, const QString &text)
{
    ui->label_result->setText(text);
    ui->label_result->setStyleSheet(
        QLatin1String(verdict == TestVerdict::Pass ? kPassStyle : kFailStyle));
    ui->lineEdit_testRange->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);
}

void MainWindow::on_checkBox_AntennaPattern_clicked(bool checked)
{
    if (!checked)
        return;
    QMessageBox::information(this, tr("说明"), QString::fromUtf8(kAntennaInstructions),
                             QMessageBox::Close);
}
