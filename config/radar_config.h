#pragma once

#include <QByteArray>
#include <QMainWindow>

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

    int commType() const { return m_commType; }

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

private:
    Ui::radar_config *ui;
    int m_commType;
    bool m_hideSensitivity;
    int m_idListKind;
};
