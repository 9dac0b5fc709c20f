#pragma once

#include <QByteArray>
#include <QMainWindow>

class QLabel;

namespace Ui {
class radar_config;
}

// The radar configuration window. It builds request bytes and emits them; the
// main window puts them on the link and hands the radar's replies back.
class radar_config : public QMainWindow
{
    Q_OBJECT

public:
    radar_config(int commType, bool vendorLabelSet, int plotState, QWidget *parent = nullptr);
    ~radar_config() override;

signals:
    void radar_hwVerGet_signal(QByteArray sendData);
    void radar_swVerGet_signal(QByteArray sendData);
    void radar_IDGet_signal(QByteArray sendData);
    void radar_SNGet_signal(QByteArray sendData);
    void radar_sensitivityGet_signal(QByteArray sendData);
    void radar_IDSet_signal(QByteArray sendData);
    void radar_sensitivitySet_signal(QByteArray sendData);
    void radar_CAN_IDSet_signal(QByteArray sendData);
    void radar_CAN_baudSet_signal(QByteArray sendData);
    void radar_CAN_typeSet_signal(QByteArray sendData);

public slots:
    void radar_hwVerGet_ret(QByteArray radarData);
    void radar_swVerGet_ret(QByteArray radarData);
    void radar_IDGet_ret(QByteArray radarData);
    void radar_SNGet_ret(QByteArray radarData);
    void radar_sensitivityGetGet_ret(QByteArray radarData);
    void radar_CAN_IDSet_ret(QByteArray radarData);
    void radar_sensitivitySet_ret(QByteArray radarData);
    void radar_CAN_IDSet_IDSet_ret(QByteArray radarData);
    void radar_CAN_baudSet_IDSet_ret(QByteArray radarData);
    void radar_CAN_typeSet_IDSet_ret(QByteArray radarData);

private slots:
    void on_pushButton_hwGet_clicked();
    void on_pushButton_swGet_clicked();
    void on_pushButton_radarIDGet_clicked();
    void on_pushButton_radarSNGet_clicked();
    void on_pushButton_sensitivityGet_clicked();
    void on_pushButton_radarIDSet_clicked();
    void on_pushButton_sensitivitySet_clicked();
    void on_pushButton_CANID_set_clicked();
    void on_pushButton_CANBaud_set_clicked();
    void on_pushButton_CANType_set_clicked();

private:
    enum ChangeKind { RadarIdChange, SensitivityChange, CanIdChange, BaudChange, FrameTypeChange };
    void showChangeResult(ChangeKind kind, const QByteArray &radarData);
    // False when the radar refused the query: `label` then shows "N/A" and
    // the log the status; otherwise `payload` holds the value's bytes.
    bool takeQueryReply(quint8 command, const QByteArray &radarData, QLabel *label,
                        const char *failedWithCode, QByteArray *payload);

    Ui::radar_config *ui;
    const quint8 commType;
    const quint8 hideSensitivity;
    const quint8 idListKind;
};
