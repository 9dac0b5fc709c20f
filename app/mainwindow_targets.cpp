// Decoded targets on the plot: the sample hand-off, the scatter and plan-view
// readouts. Decoding happens in the session; this file only draws.
#include "appoptions.h"
#include "mainwindow.h"
#include "radaroutput.h"
#include "ui_mainwindow.h"

namespace {

using namespace TargetDecoder;

const QString kNotAvailable = QStringLiteral("N/A");

} // namespace

void MainWindow::setVendorLabel(const QString &label)
{
    if (ui->label_radarVendor->text() != kNotAvailable)
        return;
    ui->label_radarVendor->setText(label);
}

void MainWindow::showDroneCanSource(int nodeId, int sensorId)
{
    plotArea->setTimeInfo(tr("NodeId") + QStringLiteral(":") + QString::number(nodeId)
                          + QStringLiteral(",") + tr("SensorId") + QStringLiteral(":")
                          + QString::number(sensorId));
}

void MainWindow::handOffSample(quint32 frame, const Sample &sample)
{
    const bool testing = session->isShipmentTesting();
    const int mode = session->protocolModeNumber();
    SampleFeed::Legend legend = SampleFeed::Legend::Position;
    if (testing)
        legend = SampleFeed::Legend::ShipmentTest;
    else if (RadarOutput::hasZoneLegend(mode))
        legend = SampleFeed::Legend::Zone;
    // The plan view and the scatter views have no frame axis to draw on.
    const bool timeLayout = testing
        || RadarOutput::chooseLayout(session->deviceFamily(), mode) == RadarOutput::Layout::Time;
    plotArea->handOffSample(frame, sample, quint8(session->distanceGraphs()), legend, timeLayout);
    if (testing && AppOptions::current().production) {
        const AntennaRun &run = shipmentRun->antennaRun();
        ui->label_result->setText(
            tr("测试中...") + QStringLiteral(" %1/%2").arg(run.testFrames).arg(run.runLength));
    }
}

void MainWindow::showScatterItem(ScatterKind kind, const ScatterItem &item)
{
    plotArea->showScatterItem(kind, item);
}

void MainWindow::showSectorDistances(qint16 front, qint16 right, qint16 left)
{
    plotArea->showSectorDistances(front, right, left);
}
