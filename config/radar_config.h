#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class ProfileRun;
class QLabel;
class QPushButton;
class QTimer;
class RadarSession;
struct LinkSettings;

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

    // Picks the profile file to save into (`save`) or to apply; empty: none.
    using FilePicker
        = std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter, bool save)>;
    // The session "Save profile…" and "Apply profile…" run over: they read
    // and set the radar identified on it, the same run as orvane-cli config
    // dump and apply, each setting's line in the result log. Without a
    // session the two buttons stay disabled.
    void setProfileSession(RadarSession *session);
    void setFilePicker(FilePicker picker);
    // A profile run has closed the link to open it with new settings and
    // waits for the radar to answer: a failed poll is the run's, not the
    // main window's.
    bool profileRelinking() const { return m_relinking; }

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

    void addProfileButtons();
    void refreshProfileButtons();
    void saveProfile();
    void applyProfile();
    void startProfileRun(int mode);
    void relink(const LinkSettings &settings);
    void showProfileLine(const QJsonObject &line);
    void profileRunFinished(int outcome);
    void appendResult(const QString &text);

    Ui::radar_config *ui;
    const quint8 commType;
    const quint8 hideSensitivity;
    const quint8 idListKind;

    QPointer<RadarSession> m_session;
    ProfileRun *m_profileRun = nullptr;
    QTimer *m_profileTimer = nullptr;
    QPushButton *m_saveProfile = nullptr;
    QPushButton *m_applyProfile = nullptr;
    FilePicker m_picker;
    QString m_profilePath;
    QString m_profileFolder;
    QString m_profileModel; // identification text of the profile being applied
    QJsonObject m_profileCounts;
    bool m_relinking = false;
};
