// The antenna direction test: grading, verdict and result files.
#include "mainwindow.h"
#include "shipmentlog.h"
#include "ui_mainwindow.h"

#include "resultfile.h"
#include "testframes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTimer>

namespace {

const char kPassStyle[] = "background-color:green;color:black";
const char kFailStyle[] = "background-color:red;color:black";

// Shown as it stands, in every interface language.
const char kAntennaInstructions[]
    = "<font size='5' color='red'><b>天线方向测试步骤如下：</b><br><br>以dez雷达为例<br>1.&nbsp;"
      "&nbsp;雷达线束朝左安装(面向雷达)<br>2.&nbsp;&nbsp;雷达的左前方放置角反,使角反放在雷达的左侧"
      "<br><br>以其它雷达为例<br>1.&nbsp;&nbsp;雷达线束朝右安装(面向雷达)<br>2.&nbsp;&nbsp;"
      "雷达的左前方放置角反,使角反放在雷达的左侧<br></font>";

QByteArray canData(const VCI_CAN_OBJ &frame, int length)
{
    return QByteArray(reinterpret_cast<const char *>(frame.Data),
                      qBound(0, length, int(sizeof frame.Data)));
}

} // namespace

void MainWindow::beginTestRun(const VCI_CAN_OBJ &frame)
{
    if (isCanTestAcknowledgement(canData(frame, sizeof frame.Data)))
        startTestRun();
}

void MainWindow::beginTestRun(const QByteArray &chunk)
{
    if (isSerialTestAcknowledgement(chunk))
        startTestRun();
}

void MainWindow::startTestRun()
{
    if (pollTimer)
        pollTimer->stop();
    m_shipmentTesting = true;
    m_count = 0;
    linkPhase = 2;
    antennaRun.begin();
    rxBuffer.clear();

    setupTestPlot(ui->widget_plot);
    graphNum = 1;

    const QString programFolder = QCoreApplication::applicationDirPath();
    passDir = programFolder + QLatin1Char('/') + QLatin1String(ResultFiles::kPassFolder);
    failDir = programFolder + QLatin1Char('/') + QLatin1String(ResultFiles::kFailFolder);
    resultFileName = ResultFiles::fileName(QDateTime::currentDateTime(), ui->label_radarSN->text());
    if (!ResultFiles::open(resultFile, resultStream,
                           programFolder + QLatin1Char('/') + resultFileName)) {
        QMessageBox::warning(this, tr("错误"), tr("创建测试文件失败"), QMessageBox::Ok);
        m_disconnectPending = true;
    }
}

void MainWindow::gradeCanFrame(const VCI_CAN_OBJ &frame)
{
    // Every test frame counts for the run length, even one that is not graded.
    antennaRun.frameArrived(shipmentClock());
    if (const std::optional<TestSample> sample = decodeCanTestFrame(canData(frame, frame.DataLen)))
        gradeTestSample(sample->x, sample->r);
}

void MainWindow::gradeSerialData(const QByteArray &bytes)
{
    rxBuffer.append(bytes);
    if (const std::optional<TestSample> sample = takeSerialTestLine(rxBuffer, isModelT07)) {
        antennaRun.frameArrived(shipmentClock());
        gradeTestSample(sample->x, sample->r);
    }
}

void MainWindow::gradeTestSample(float x, float r)
{
    ++m_count;
    const AntennaRun::Target target {ui->lineEdit_testAngle->text().toDouble(),
                                     ui->lineEdit_testRange->text().toDouble(),
                                     ui->checkBox_AntennaPattern->isChecked()};
    const AntennaRun::Graded graded = antennaRun.grade(x, r, target);

    TargetDecoder::Sample sample;
    sample.angle = graded.angleDeg;
    sample.distances[0] = r;
    handOffSample(sample);

    ResultFiles::append(resultStream, graded.angleDeg, r);
    if (graded.verdict != TestVerdict::Running)
        giveVerdict(graded.verdict);
}

void MainWindow::giveVerdict(TestVerdict verdict)
{
    m_count = 0;
    m_shipmentTesting = false;
    const bool serialLink = checkedLinkKind() == 1;
    if (serialLink)
        qCDebug(lcShipment) << "testPassFile" << passDir;
    if (verdict != TestVerdict::Fail && ui->checkBox_AntennaPattern->isChecked())
        qCDebug(lcShipment) << "天线打开";

    QString text = verdictText(verdict);
    if (resultFile.isOpen()) {
        const ResultFiles::MoveOutcome outcome
            = ResultFiles::moveInto(resultFile, verdict == TestVerdict::Pass ? passDir : failDir);
        if (!outcome.moved) {
            qCWarning(lcShipment) << "result file not moved:" << outcome.error << "- it stays at"
                                  << outcome.path;
            text += QLatin1Char('\n') + tr("结果文件未能移动，仍在：") + outcome.path;
        }
    }
    resultStream.setDevice(nullptr);
    ui->label_result->setText(text);
    ui->label_result->setStyleSheet(
        QLatin1String(verdict == TestVerdict::Pass ? kPassStyle : kFailStyle));
    resultFileName.clear();

    antennaRun.begin();
    ui->lineEdit_testRange->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);

    if (serialLink)
        portDisConnect();
    else
        m_disconnectPending = true;
}

void MainWindow::endTestRun()
{
    if (m_shipmentTesting)
        qCDebug(lcShipment) << "shipment test cut off after" << antennaRun.testFrames << "frames";
    m_shipmentTesting = false;
    if (resultFile.isOpen()) {
        // No verdict, so it belongs in neither folder; every line is already on disk.
        resultFile.close();
        qCWarning(lcShipment) << "unfinished result file left at" << resultFile.fileName();
    }
    resultStream.setDevice(nullptr);
    resultFileName.clear();
    antennaRun.begin();
    ui->lineEdit_testRange->setEnabled(true);
}

void MainWindow::on_checkBox_AntennaPattern_clicked(bool checked)
{
    if (!checked)
        return;
    QMessageBox::information(this, tr("说明"), QString::fromUtf8(kAntennaInstructions),
                             QMessageBox::Close);
}
