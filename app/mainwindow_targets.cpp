// Target decoding of the identified radar, the sample hand-off to the plot and
// the scatter and plan-view readouts. The decoding itself lives in the radar
// library; this file routes its results to the widgets.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modecatalogue.h"

#include <cstring>

namespace {

using namespace TargetDecoder;

const QString kNotAvailable = QStringLiteral("N/A");

CanFrame toFrame(const VCI_CAN_OBJ &obj)
{
    CanFrame frame;
    frame.id = obj.ID;
    frame.extended = obj.ExternFlag == 1;
    frame.length = quint8(qMin<int>(obj.DataLen, 8));
    std::memcpy(frame.data, obj.Data, frame.length);
    return frame;
}

bool topViewShown(int deviceType, int protocolMode)
{
    return (deviceType == 1 && protocolMode == 38) || (deviceType == 9 && protocolMode == 59);
}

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

void MainWindow::setVendorLabel(const char *label, bool setsVendorFlag)
{
    if (ui->label_radarVendor->text() != kNotAvailable)
        return;
    ui->label_radarVendor->setText(ModeCatalogue::displayLabel(label));
    if (setsVendorFlag)
        vendorLabelSet = true;
}

void MainWindow::dispatchTargetFrame(const VCI_CAN_OBJ &obj)
{
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(m_deviceType);
    if (table != ModeCatalogue::Table::ObstacleCan && table != ModeCatalogue::Table::AltimeterCan)
        return;
    const ModeCatalogue::CanMode *row = ModeCatalogue::findCanMode(table, m_protocolMode);
    if (!row)
        return;
    const CanFrame frame = toFrame(obj);
    const CanResult result = decodeCanRow(*row, frame, {m_radarID, canThread->baundRate},
                                          {tiltValues, &droneCanSensorId});
    if (result.outcome == Outcome::Unrecognised)
        return;
    setVendorLabel(row->label, false);

    switch (result.outcome) {
    case Outcome::PointCloud:
        pointCloudFrame(frame.id, obj);
        break;
    case Outcome::Tracking:
        trackFrame(frame.id, obj);
        break;
    case Outcome::SampleReady:
        ++m_count;
        if (result.droneCan && timeInfoText) {
            timeInfoText->setText(tr("NodeId") + QStringLiteral(":")
                                  + QString::number(result.nodeId) + QStringLiteral(",")
                                  + tr("SensorId") + QStringLiteral(":")
                                  + QString::number(result.sensorId));
        }
        handOffSample(result.sample);
        break;
    default:
        break;
    }
}

void MainWindow::dispatchTargetChunk(const QByteArray &chunk)
{
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(m_deviceType);
    const ModeCatalogue::SerialMode *row = ModeCatalogue::findSerialMode(table, m_protocolMode);

    if (table == ModeCatalogue::Table::AltimeterSerial) {
        if (!row)
            return;
        setVendorLabel(row->label, row->setsVendorFlag);
        if (const std::optional<Sample> sample = decodeAltimeterSerial(*row, chunk, m_radarID)) {
            ++m_count;
            handOffSample(*sample);
        }
        return;
    }
    if (table != ModeCatalogue::Table::ObstacleSerial)
        return;
    // Modes without a row still scan, but leave the label alone.
    if (row)
        setVendorLabel(row->label, row->setsVendorFlag);
    const ObstacleSerialResult result = decodeObstacleSerial(chunk, m_radarID);
    if (result.type == ObstacleSerialResult::Distance) {
        ++m_count;
        handOffSample(result.sample);
    } else if (result.type == ObstacleSerialResult::Sectors) {
        showSectorDistances(result.front, result.right, result.left);
    }
}

void MainWindow::handOffSample(const Sample &sample)
{
    plotReplotter(); // makes the feed on first use
    SampleFeed::Legend legend = SampleFeed::Legend::Position;
    if (m_shipmentTesting)
        legend = SampleFeed::Legend::ShipmentTest;
    else if (m_protocolMode == 92)
        legend = SampleFeed::Legend::Zone;
    // The plan view and the scatter views have no frame axis to draw on.
    const bool timeLayout = m_shipmentTesting
        || !(topViewShown(m_deviceType, m_protocolMode) || m_protocolMode == 93
             || m_protocolMode == 94);
    sampleFeed->handOff(m_count, sample, graphNum, legend, timeLayout);
}

void MainWindow::pointCloudFrame(quint32 identifier, const VCI_CAN_OBJ &obj)
{
    CanFrame frame = toFrame(obj);
    frame.id = identifier;
    pointCloudReadout.take(decodeScatter(ScatterKind::PointCloud, frame, m_radarID),
                           {movingData, stationaryData, scatterInfoText}, plotReplotter());
}

void MainWindow::trackFrame(quint32 identifier, const VCI_CAN_OBJ &obj)
{
    CanFrame frame = toFrame(obj);
    frame.id = identifier;
    trackReadout.take(decodeScatter(ScatterKind::Tracking, frame, m_radarID),
                      {movingData, stationaryData, scatterInfoText}, plotReplotter());
}

void MainWindow::showSectorDistances(qint16 front, qint16 right, qint16 left)
{
    ::showSectorDistances(ui->widget_plot, front, right, left,
                          {frontTracer, rightTracer, leftTracer}, plotReplotter());
}
