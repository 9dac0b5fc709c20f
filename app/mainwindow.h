#pragma once

#include "antennagrader.h"
#include "canthread.h"
#include "linkpanel.h"
#include "mytracer.h"
#include "plotpanel.h"
#include "radar_config.h"
#include "radar_firmwareUpdate.h"
#include "radarconfigcodec.h"
#include "radarlink.h"
#include "radarsession.h"
#include "receivedispatch.h"
#include "recordingpanel.h"
#include "replaylink.h"
#include "shipmentrun.h"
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

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class StationStatus;
class QPushButton;
class QTimer;
class QToolButton;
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

    // The radar conversation this window shows, and its two links.
    RadarSession *radarSession() const { return session; }
    RadarLink *radarLink(int linkKind) const;

    // The shipment test's run, which the session's test frames drive.
    ShipmentRun *shipmentTest() const { return shipmentRun; }
    // What the window shows of the link and the windows it opened.
    int checkedLinkKind() const;
    bool isLinkOpen() const { return session->isLinkOpen(); }
    CANThread *canTransport() const { return linkPanel->canLink()->transport(); }
    uartThread *serialTransport() const { return linkPanel->serialLink()->transport(); }
    radar_config *currentConfigWindow() const { return configWindow; }
    radar_firmwareUpdate *currentFirmwareWindow() const { return firmwareWindow; }
    // Samples drawn since the connect, or frames graded in a shipment test.
    quint32 count() const
    {
        return session->isShipmentTesting() ? shipmentRun->gradedFrames() : session->count();
    }
    // Recording and replay: the panel at the right of the top row.
    RecordingPanel *recordingPanel() const { return recordings; }
    // "Open recording…" for `path`: plays it as the radar link.
    bool playRecording(const QString &path);
    // The plot: what the session sends drawn, pause and export, the session's data.
    PlotPanel *plotPanel() const { return plotArea; }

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
    // --- Session events (mainwindow_dispatch.cpp) ---
    void wireSession();
    void emitReply(ReceiveDispatch::Reply kind, const QByteArray &data);
    void showCanTraffic(int externFlag);
    void showSerialTraffic();
    void showLinkFailure(const QString &reason);
    void showSilence(qint64 ms);
    void showBusHealth(const CanBusHealth &health);
    void refreshHealthLabel();
    // --- Attribute record and identification (mainwindow_attributes.cpp) ---
    void showIdentity(const RadarIdentity &identity);
    // --- Request poll (mainwindow_poll.cpp) ---
    void reportLinkFailure();
    // --- Plot layouts (mainwindow_display.cpp) ---
    void setupPlot(QCustomPlot *plot);
    void setupTestPlot(QCustomPlot *plot);
    void applyRangeControls(const PlotLayouts::Controls &controls);
    // --- Target readouts (mainwindow_targets.cpp) ---
    void handOffSample(quint32 frame, const TargetDecoder::Sample &sample);
    void showScatterItem(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item);
    void showSectorDistances(qint16 front, qint16 right, qint16 left);
    void showDroneCanSource(int nodeId, int sensorId);
    void setVendorLabel(const QString &label);
    PlotPanel *plotArea = nullptr;
    // --- Shipment test (mainwindow_shipment.cpp) ---
    void wireShipmentRun();
    void applyRecordsOptions();
    void showTestRunStarted();
    void showResultFileFailure(const QStringList &problems);
    void showVerdict(const TestRunReport &report);
    void showTestStalled(qint64 silentMs, const QString &leftover);
    AntennaRun::Target testTarget() const;
    void chooseResultFolder();
    QPushButton *resultFolderButton = nullptr;
    StationStatus *stationStatus = nullptr;

    // --- Recording and replay (mainwindow_recording.cpp) ---
    void initRecordingControls();
    RecordingPanel *recordings = nullptr;

    // --- Link (mainwindow_link.cpp) ---
    void initLinkControls();
    void portDisConnect();
    void stopTransport();
    void showOpenFailure(const QString &text, const LinkOpenResult &result);
    // The link, plot ranges and geometry of the last run (mainwindow.cpp).
    void restoreSettings();
    void saveSettings() const;
    // serialCode < 0: a CAN-only request, nothing is sent on serial.
    void relayRequest(const QByteArray &sendData, RadarConfigCodec::Command command);

    Ui::MainWindow *ui;
    RadarSession *session = nullptr;
    ShipmentRun *shipmentRun = nullptr;
    LinkPanel *linkPanel = nullptr;
    QPointer<radar_config> configWindow;
    QPointer<radar_firmwareUpdate> firmwareWindow;
    QTranslator *appTranslator = nullptr;
    QLabel *healthLabel = nullptr;
    AntennaRun::Target startTarget; // the checked values a run started with
    qint64 silentMs = -1;
    CanBusHealth busHealth;

    // Plot state.
    quint8 plotState = 1;
    int XRangeValue = 0;
    int YRangeValue = 0;
    int FraiseRangeValue = 0;
};
