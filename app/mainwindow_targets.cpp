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

ReplotScheduler *MainWindow::plotReplotter()
{
    if (!replotScheduler) {
        replotScheduler = new ReplotScheduler(ui->widget_plot, this);
        replotScheduler->setObjectName(QStringLiteral("plotReplotter"));
        sampleFeed = std::make_unique<SampleFeed>(ui->widget_plot, replotScheduler);
        replotScheduler->setBeforeReplot([this]() { sampleFeed->applyLegends(); });
    }
    return replotScheduler;
}

void MainWindow::setVendorLabel(const QString &label)
{
    if (ui->label_radarVendor->text() != kNotAvailable)
        return;
    ui->label_radarVendor->setText(label);
}

void MainWindow::showDroneCanSource(int nodeId, int sensorId)
{
    if (!timeInfoText)
        return;
    timeInfoText->setText(tr("NodeId") + QStringLiteral(":") + QString::number(nodeId)
                          + QStringLiteral(",") + tr("SensorId") + QStringLiteral(":")
                          + QString::number(sensorId));
}

void MainWindow::handOffSample(quint32 frame, const Sample &sample)
{
    plotReplotter(); // makes the feed on first use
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
    const int graphs = quint8(session->distanceGraphs());
    sampleFeed->handOff(frame, sample, graphs, legend, timeLayout);
    sessionLog.addSample(frame, sample,
                         qBound(1, qMin(sample.slotCount, graphs), TargetDecoder::kMaxSlots));
    if (testing && AppOptions::current().production) {
        const AntennaRun &run = shipmentRun->antennaRun();
        ui->label_result->setText(
            tr("测试中...") + QStringLiteral(" %1/%2").arg(run.testFrames).arg(run.runLength));
    }
}

void MainWindow::showScatterItem(ScatterKind kind, const ScatterItem &item)
{
    ScatterReadout &readout = kind == ScatterKind::PointCloud ? pointCloudReadout : trackReadout;
    // Paused: frames are still put together (and kept), only not drawn; the
    // next complete frame after the pause is.
    if (plotPaused)
        readout.take(item, ScatterTargets(), nullptr);
    else
        readout.take(item, {movingData, stationaryData, scatterInfoText}, plotReplotter());
    sessionLog.addTarget(kind, readout.frameNumber, item);
}

void MainWindow::showSectorDistances(qint16 front, qint16 right, qint16 left)
{
    sessionLog.addSectors(front, right, left);
    if (plotPaused) {
        heldSectors = std::array<qint16, 3> {front, right, left};
        return;
    }
    ::showSectorDistances(ui->widget_plot, front, right, left,
                          {frontTracer, rightTracer, leftTracer}, plotReplotter());
}
