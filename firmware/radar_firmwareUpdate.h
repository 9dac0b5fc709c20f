#pragma once

#include "canthread.h"

#include "firmwareimage.h"
#include "firmwarerun.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <functional>

class CanUpdate;
class RadarLink;
class SerialUpdate;

namespace Ui {
class radar_firmwareUpdate;
}

// The firmware update window: picks the firmware file, takes the radar link over
// from the main window and runs the update on its own link, showing a
// time-stamped log and a progress bar. The update itself is a FirmwareRun, the
// same one `orvane-cli flash` drives; this window opens the link, starts the run
// and shows what it says.
class radar_firmwareUpdate : public QMainWindow
{
    Q_OBJECT

public:
    // Asks the user for a firmware file and returns its path, empty when
    // cancelled. The window shows a file dialog; tests answer without one.
    using FilePicker = std::function<QString(QWidget *parent, const QString &caption,
                                             const QString &folder, const QString &filter)>;

    explicit radar_firmwareUpdate(int commType, QWidget *parent = nullptr);
    ~radar_firmwareUpdate() override;

    void setFilePicker(FilePicker picker);

    // Read-only views for tests.
    int communicationType() const { return commType; }
    QString currentFirmwarePath() const { return firmwarePath; }
    QByteArray firmwareContent() const { return firewareData; }
    bool isLinkRunning() const;
    const SerialUpdate *serialUpdate() const { return run->serialUpdate(); }
    const CanUpdate *canUpdate() const { return run->canUpdate(); }

signals:
    void radar_firewareUpdeteStart_signal();

public slots:
    void on_pushButton_firewareUpdate_clicked();
    void on_pushButton_startUpdate_clicked();
    void radar_firewareUpdeteOpen(int deviceType, int debicIndex, int debicCom, int baundRate,
                                  int canType, QString portNum, int portBaud);
    void radar_firmwareDataReV_CAN(VCI_CAN_OBJ *frames, DWORD count);
    void radar_firmwareDataReV_UART(QByteArray data);
    void Disconnect_slot();

private:
    // "[HH.mm.ss]>>>>>>>" + text.
    void appendLog(const QString &text, const QString &timeFormat = QStringLiteral("HH.mm.ss"));
    // Logs why a firmware file cannot be used; false if it cannot.
    bool acceptFile(FirmwareImage::LoadResult result, const QString &path);
    // Opens this window's link and starts the step machine; false if it did not start.
    bool beginUpdate();
    // The file and upgrade buttons, off while an update runs.
    void setControlsEnabled(bool enabled);
    void closeSerialLink();
    void stopRunningLink();

    Ui::radar_firmwareUpdate *ui;
    const quint8 commType;
    QString firmwarePath;
    QByteArray firewareData;
    FilePicker filePicker;
    quint8 releaseRequested = 0;

    int deviceType = 4;
    int debicIndex = 0;
    int debicCom = 0;
    int baundRate = 500;
    int canType = 0;
    QString portNum;
    int m_portBaud = 115200;

    // CAN or serial by commType; the run goes before the link (destructor).
    RadarLink *updateLink = nullptr;
    FirmwareRun *run = nullptr;
};
