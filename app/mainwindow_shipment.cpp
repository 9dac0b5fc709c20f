// The antenna direction test: grading, verdict and result files.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "appoptions.h"
#include "testtarget.h"

#include "resultfolders.h"
#include "stationstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>

namespace {

const char kPassStyle[] = "background-color:green;color:black";
const char kFailStyle[] = "background-color:red;color:black";
// A pass whose result is on no disk is not a plain green pass.
const char kNotRecordedStyle[] = "background-color:orange;color:black";

// Shown as it stands, in every interface language.
const char kAntennaInstructions[]
    = "<font size='5' color='red'><b>天线方向测试步骤如下：</b><br><br>以dez雷达为例<br>1.&nbsp;"
      "&nbsp;雷达线束朝左安装(面向雷达)<br>2.&nbsp;&nbsp;雷达的左前方放置角反,使角反放在雷达的左侧"
      "<br><br>以其它雷达为例<br>1.&nbsp;&nbsp;雷达线束朝右安装(面向雷达)<br>2.&nbsp;&nbsp;"
      "雷达的左前方放置角反,使角反放在雷达的左侧<br></font>";

// Points of the verdict's lines on a production station: several lines in
// the designed size would need more room than the column has.
constexpr int kVerdictLinesPointSize = 11;

// The verdict's lines (a result path among them) wrap within the width the
// label had, rather than widening the column and squeezing the plot away; a
// path breaks after a slash where it must. The window's layout does not ask a
// wrapped label how tall it is at its width, so the label says so itself.
void wrapInColumn(QLabel *label)
{
    if (!label->wordWrap()) {
        label->setMaximumWidth(label->width());
        label->setWordWrap(true);
    }
    QFont font = label->font();
    font.setPointSize(kVerdictLinesPointSize);
    label->setFont(font);
    label->setMinimumHeight(label->heightForWidth(label->maximumWidth()));
}

} // namespace

// Read afresh for every graded frame; a field edited into something that is
// not a number keeps the value the run started with.
AntennaRun::Target MainWindow::testTarget() const
{
    AntennaRun::Target target = startTarget;
    const TestTargetInput input
        = readTestTarget(ui->lineEdit_testAngle->text(), ui->lineEdit_testRange->text());
    if (input.valid) {
        target.angleDeg = input.angleDeg;
        target.rangeM = input.distanceM;
    }
    target.checkAntenna = ui->checkBox_AntennaPattern->isChecked();
    return target;
}

// The session tells when the radar is in test mode and hands over its test
// frames; the run grades them, keeps the result and gives the verdict; the
// session then lets go of the radar as the run ended.
void MainWindow::wireShipmentRun()
{
    shipmentRun->setTargetSource([this]() { return testTarget(); });
    connect(session, &RadarSession::testRunStarted, this, [this]() {
        showTestRunStarted();
        const RadarIdentity &identity = session->identity();
        const TestedRadar radar {identity.serialNumber, identity.hardwareText, identity.versionText,
                                 session->link() ? session->link()->deviceName() : QString()};
        if (!shipmentRun->begin(radar, session->now()))
            session->endTestMode(RadarSession::TestEnd::NoResultFile);
    });
    connect(session, &RadarSession::testFrame, shipmentRun, &ShipmentRun::frame);
    connect(session, &RadarSession::clockTick, shipmentRun, &ShipmentRun::tick);
    connect(session, &RadarSession::testRunCutOff, shipmentRun, &ShipmentRun::cutOff);
    connect(shipmentRun, &ShipmentRun::graded, this, [this](quint32 frame, float angle, float r) {
        TargetDecoder::Sample drawn;
        drawn.angle = angle;
        drawn.distances[0] = r;
        handOffSample(frame, drawn);
    });
    connect(shipmentRun, &ShipmentRun::fileFailed, this, &MainWindow::showResultFileFailure);
    connect(shipmentRun, &ShipmentRun::finished, this, [this](const TestRunReport &report) {
        showVerdict(report);
        if (report.commit.saved)
            stationStatus->committed(report.commit.path);
        session->endTestMode(RadarSession::TestEnd::Verdict);
    });
    connect(shipmentRun, &ShipmentRun::stalled, this,
            [this](qint64 silentMs, const QString &leftover) {
                showTestStalled(silentMs, leftover);
                session->endTestMode(RadarSession::TestEnd::Stalled);
            });
}

void MainWindow::showTestRunStarted()
{
    setupTestPlot(ui->widget_plot);
    // Back to the designed size (that of its caption) for the run's progress.
    ui->label_result->setFont(ui->label_7->font());
    ui->label_result->setMinimumHeight(0);
}

void MainWindow::showResultFileFailure(const QStringList &problems)
{
    QMessageBox box(QMessageBox::Warning, tr("错误"), tr("创建测试文件失败"), QMessageBox::Ok,
                    this);
    box.setInformativeText(problems.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::showVerdict(const TestRunReport &report)
{
    QString text = report.text;
    if (AppOptions::current().production) {
        // A station keeps which radar it was and why the run ended as it did,
        // also after the link has been closed.
        const quint32 needed = report.frames > AntennaRun::kAllowedMisses
            ? report.frames - AntennaRun::kAllowedMisses + 1
            : report.frames;
        if (report.verdict == TestVerdict::BoardReversed)
            text += QLatin1Char('\n') + tr("天线方向检查未通过：目标在雷达的另一侧");
        else
            text += QLatin1Char('\n')
                + tr("合格帧 %1/%2（至少需要 %3）")
                      .arg(report.goodFrames)
                      .arg(report.frames)
                      .arg(needed);
        if (report.plain)
            text += QLatin1Char('\n') + resultOutcomeText(report.result);
        const RadarIdentity &identity = session->identity();
        text += QLatin1Char('\n')
            + tr("SN：%1  硬件：%2  软件：%3")
                  .arg(identity.serialNumber, identity.hardwareText, identity.versionText);
    }
    ui->label_result->setText(text);
    if (AppOptions::current().production)
        wrapInColumn(ui->label_result);
    const char *style = kFailStyle;
    if (report.verdict == TestVerdict::Pass)
        style = report.recorded() ? kPassStyle : kNotRecordedStyle;
    ui->label_result->setStyleSheet(QLatin1String(style));
    ui->lineEdit_testRange->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);
}

// The radar stopped sending test data: the run ends without a verdict, and
// the operator learns which radar, for how long, and what became of the file.
void MainWindow::showTestStalled(qint64 silentMs, const QString &leftover)
{
    QString text = tr("雷达 %1 已 %2 秒没有发送测试数据，测试已停止，没有结论。")
                       .arg(radarLink(checkedLinkKind())->deviceName())
                       .arg(silentMs / 1000.0, 0, 'f', 1);
    const QString detail = leftover.isEmpty()
        ? tr("未保留结果文件。")
        : tr("未完成的结果文件：%1").arg(QDir::toNativeSeparators(leftover));
    ui->label_result->setText(text + QLatin1Char('\n') + detail);
    if (AppOptions::current().production)
        wrapInColumn(ui->label_result);
    ui->label_result->setStyleSheet(QLatin1String(kNotRecordedStyle));
    ui->lineEdit_testRange->setEnabled(true);
    ui->pushButton_shipmentTest->setEnabled(true);
    QMessageBox box(QMessageBox::Warning, tr("错误"), text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

// Where result files go, for this station; remembered between runs.
void MainWindow::chooseResultFolder()
{
    const QString current = shipmentRun->resultFolder().isEmpty()
        ? ResultFolders::choose(QString(), QCoreApplication::applicationDirPath()).root
        : shipmentRun->resultFolder();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("选择结果文件夹"), current);
    if (folder.isEmpty())
        return;
    shipmentRun->setResultFolder(folder);
    resultFolderButton->setToolTip(folder);
    if (AppOptions::current().rememberSettings)
        QSettings().setValue(QStringLiteral("shipment/resultFolder"), folder);
}

void MainWindow::on_checkBox_AntennaPattern_clicked(bool checked)
{
    if (!checked)
        return;
    QMessageBox::information(this, tr("说明"), QString::fromUtf8(kAntennaInstructions),
                             QMessageBox::Close);
}
