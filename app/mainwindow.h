#pragma once

#include "antennagrader.h"
#include "canthread.h"
#include "mytracer.h"
#include "radar_config.h"
#include "radar_firmwareUpdate.h"
#include "receivedispatch.h"
#include "replotscheduler.h"
#include "samplefeed.h"
#include "targetdecoder.h"
#include "targetreadouts.h"
#include "uartthread.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTextStream>
#include <qcustomplot.h>

#include <functional>
#include <memory>

class QButtonGroup;
class QTimer;
class QTranslator;

namespace Ui {
class MainWindow;
}
namespace PlotLayouts {
struct Controls;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Read-only views for tests and tools.
    int checkedLinkKind() const;
    bool isLinkOpen() const { return m_linkOpen; }
    CANThread *canTransport() const { return canThread; }
    uartThread *serialTransport() const { return serialThread; }
    QTimer *requestPollTimer() const { return pollTimer; }
    int phase() const { return linkPhase; }
    quint32 count() const { return m_count; }
    radar_config *currentConfigWindow() const { return configWindow; }
    radar_firmwareUpdate *currentFirmwareWindow() const { return firmwareWindow; }
    int deviceFamily() const { return m_deviceType; }
    int protocolModeNumber() const { return m_protocolMode; }
    int distanceGraphs() const { return graphNum; }
    int radarId() const { return m_radarID; }
    bool modelT07() const { return isModelT07; }
    int pendingFailure() const { return failKind; }
    QByteArray receiveBuffer() const { return rxBuffer; }
    // Shipment test.
    bool isShipmentTesting() const { return m_shipmentTesting; }
    bool isDisconnectPending() const { return m_disconnectPending; }
    const AntennaRun &antennaTestRun() const { return antennaRun; }
    QString resultFilePath() const { return resultFile.fileName(); }
    // Arrival times of test frames come from here (milliseconds since the epoch).
    void setShipmentClock(std::function<qint64()> clock) { shipmentClock = std::move(clock); }

signals:
    void radar_hwVerGet_ret_signal(QByteArray radarData);
    void radar_swVerGet_ret_signal(QByteArray radarData);
    void radar_IDGet_ret_signal(QByteArray radarData);
    void radar_SNGet_ret_signal(QByteArray radarData);
    void radar_sensitivityGet_ret_signal(QByteArray radarData);
    void radar_IDSet_ret_signal(QByteArray radarData);
    void radar_sensitivitySet_ret_signal(QByteArray radarData);
    void radar_CAN_IDSet_ret_signal(QByteArray radarData);
    void radar_CAN_baudSet_ret_signal(QByteArray radarData);
    void radar_CAN_typeSet_ret_signal(QByteArray radarData);
    void radar_firewareUpdeteOpen_signal(int deviceType, int debicIndex, int debicCom,
                                         int baundRate, int canType, QString portNum, int portBaud);

public slots:
    // Command relay: configuration requests onto the open link.
    void radar_hwVerGet(QByteArray sendData);
    void radar_swVerGet(QByteArray sendData);
    void radar_IDGet(QByteArray sendData);
    void radar_SNGet(QByteArray sendData);
    void radar_sensitivityGetGet(QByteArray sendData);
    void radar_IDSet(QByteArray sendData);
    void radar_sensitivitySet(QByteArray sendData);
    void radar_CAN_IDSet(QByteArray sendData);
    void radar_CAN_CAN_baudSet(QByteArray sendData);
    void radar_CAN_CAN_typeSet(QByteArray sendData);

    void radar_firewareUpdeteStart();
    void slots_portCheck();
    void on_pushButton_portOPen_clicked();
    void on_pushButton_portRefresh_clicked();
    void on_pushButton_radarConfig_clicked();
    void on_pushButton_firmwareUpdate_clicked();
    void canDataReV(VCI_CAN_OBJ *frames, DWORD dwRel);
    void uartDataReV(QByteArray data);
    void on_pushButton_set_clicked();
    void on_pushButton_verRecord_clicked();
    void on_pushButton_helpDoc_clicked();
    void on_pushButton_shipmentTest_clicked();
    void on_checkBox_AntennaPattern_clicked(bool checked);

    // Tick handlers of the request poll, one per link kind.
    void canPollTick();
    void serialPollTick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // --- Receive dispatch (mainwindow_dispatch.cpp) ---
    void routeCanFrame(const VCI_CAN_OBJ &frame);
    void emitReply(const ReceiveDispatch::ReplyItem &item);
    ReceiveDispatch::CanAttributeAssembler attributeAssembler;
    // --- Attribute record and identification (mainwindow_attributes.cpp) ---
    void handleAttributeRecord(const QByteArray &record, bool overCan);
    void identifyDevice(const QByteArray &identification);
    // --- Request poll (mainwindow_poll.cpp) ---
    void reportLinkFailure();
    // --- Plot layouts (mainwindow_display.cpp) ---
    void setupPlot(QCustomPlot *plot);
    void setupTestPlot(QCustomPlot *plot);
    void applyRangeControls(const PlotLayouts::Controls &controls);
    // --- Target decoding and readouts (mainwindow_targets.cpp) ---
    void dispatchTargetFrame(const VCI_CAN_OBJ &frame);
    void dispatchTargetChunk(const QByteArray &chunk);
    // Sample hand-off: draws a sample numbered m_count on the time (or test)
    // layout; the caller adds 1 to m_count first.
    void handOffSample(const TargetDecoder::Sample &sample);
    void pointCloudFrame(quint32 identifier, const VCI_CAN_OBJ &frame);
    void trackFrame(quint32 identifier, const VCI_CAN_OBJ &frame);
    void showSectorDistances(qint16 front, qint16 right, qint16 left);
    void setVendorLabel(const char *label, bool setsVendorFlag);
    ReplotScheduler *plotReplotter();
    ReplotScheduler *replotScheduler = nullptr;
    std::unique_ptr<SampleFeed> sampleFeed;
    ScatterReadout pointCloudReadout;
    ScatterReadout trackReadout;
    quint8 droneCanSensorId = 0;
    // --- Shipment test (mainwindow_shipment.cpp) ---
    void beginTestRun(const VCI_CAN_OBJ &frame);
    void beginTestRun(const QByteArray &chunk);
    void gradeCanFrame(const VCI_CAN_OBJ &frame);
    void gradeSerialData(const QByteArray &bytes);
    void startTestRun();
    void gradeTestSample(float x, float r);
    void giveVerdict(TestVerdict verdict);
    // Called on every disconnect: a run cut off ends here, its file stays put.
    void endTestRun();

    // --- Link (mainwindow_link.cpp) ---
    void initLinkControls();
    void scanSerialPorts();
    void portDisConnect();
    void startPoll();
    void setLinkControlsEnabled(bool enabled);
    void stopTransport();
    // serialCode < 0: a CAN-only request, nothing is sent on serial.
    void relayRequest(const QByteArray &sendData, int serialCode, bool serialPayload);

    Ui::MainWindow *ui;
    QButtonGroup *commTypeGroup = nullptr;
    CANThread *canThread = nullptr;
    uartThread *serialThread = nullptr;
    QPointer<radar_config> configWindow;
    QPointer<radar_firmwareUpdate> firmwareWindow;
    QTranslator *appTranslator = nullptr;
    bool m_linkOpen = false;

    // Request poll and link phase.
    QTimer *pollTimer = nullptr;
    int linkPhase = 2;
    int failKind = 3;
    quint32 m_count = 0;

    // Identified radar.
    int m_deviceType = 10;
    int m_protocolMode = 96;
    quint8 graphNum = 1;
    quint8 m_radarID = 0;
    bool isModelT07 = false;
    bool vendorLabelSet = false;
    QByteArray rxBuffer;

    // Plot state.
    quint8 plotState = 1;
    int XRangeValue = 0;
    int YRangeValue = 0;
    int FraiseRangeValue = 0;
    QPointer<QCPItemText> scatterInfoText;
    QPointer<QCPItemText> timeInfoText;
    QSharedPointer<QCPGraphDataContainer> movingData;
    QSharedPointer<QCPGraphDataContainer> stationaryData;
    QSharedPointer<myTracer> frontTracer;
    QSharedPointer<myTracer> rightTracer;
    QSharedPointer<myTracer> leftTracer;
    float tiltValues[5] = {0, 0, 0, 0, 0};

    // Shipment test.
    bool m_shipmentTesting = false;
    bool m_disconnectPending = false;
    AntennaRun antennaRun; // testFrames, goodFrames, negativeFrames, lastFrameTime
    std::function<qint64()> shipmentClock = &QDateTime::currentMSecsSinceEpoch;
    QString resultFileName;
    QFile resultFile;
    QTextStream resultStream;
    QString passDir;
    QString failDir;
};
