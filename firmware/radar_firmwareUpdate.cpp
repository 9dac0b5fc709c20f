#include "radar_firmwareUpdate.h"
#include "ui_radar_firmwareUpdate.h"

#include "canupdate.h"
#include "firmwareimage.h"
#include "radarlink.h"
#include "serialupdate.h"
#include "uartthread.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace {

constexpr int kSerialReplyPollMs = 1;
constexpr int kThreadStopWaitMs = 3000;
// Every kind of file the tool has always offered: the radars' images come
// under several names.
const char *const kFirmwarePatterns = " (*.bin *.appimage *.img *.rbl)";

} // namespace

radar_firmwareUpdate::radar_firmwareUpdate(int commType, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::radar_firmwareUpdate), commType(quint8(commType))
{
    ui->setupUi(this);
    setFixedSize(size());
    statusBar()->hide();
    ui->textEdit_updateProc->clear();
    setWindowTitle(tr("固件升级"));

    filePicker = [](QWidget *parent, const QString &caption, const QString &folder,
                    const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };

    stepTimer = new QTimer(this);
    stepTimer->setTimerType(Qt::PreciseTimer);
    disconnectTimer = new QTimer(this);
    connect(disconnectTimer, &QTimer::timeout, this, &radar_firmwareUpdate::Disconnect_slot);

    if (this->commType == 0) {
        canLink = new CANThread;
        connect(canLink, &CANThread::revCANDataStatus_signal, this,
                &radar_firmwareUpdate::radar_firmwareDataReV_CAN);
        canSteps = new CanUpdate(this);
        connect(stepTimer, &QTimer::timeout, canSteps, &CanUpdate::tick);
        // Called from the pacing thread too; the adapter layer takes frames
        // from any thread. The step machine goes before the link (destructor).
        CANThread *link = canLink;
        canSteps->setSender(
            [link](quint32 id, const QByteArray &data) { return link->sendFrame(id, data) == 1; });
        connect(canSteps, &CanUpdate::logLine, this,
                [this](const QString &text) { appendLog(text); });
        connect(canSteps, &CanUpdate::timerRestart, stepTimer, qOverload<int>(&QTimer::start));
        connect(canSteps, &CanUpdate::timerStop, stepTimer, &QTimer::stop);
        connect(canSteps, &CanUpdate::progress, ui->progressBar, &QProgressBar::setValue);
        connect(canSteps, &CanUpdate::disconnectRequested, disconnectTimer,
                qOverload<int>(&QTimer::start));
        // A lost adapter ends the update at once, named as the main window names it.
        connect(canLink, &CANThread::channelLost, this, [this](const QString &cause) {
            LinkSettings link;
            link.canDeviceType = DWORD(deviceType);
            link.canDeviceIndex = DWORD(debicIndex);
            link.canChannel = DWORD(debicCom);
            link.canKbps = baundRate;
            canSteps->linkLost(link.deviceName() + QStringLiteral(": ") + cause);
        });
    } else {
        serialLink = new uartThread;
        // Every packet waits for its reply: read the port often, or the 20 ms
        // cycle of the live display would cap the transfer at about 50 packets/s.
        serialLink->pollPeriodMs = kSerialReplyPollMs;
        connect(serialLink, &uartThread::revUARTDataStatus_signal, this,
                &radar_firmwareUpdate::radar_firmwareDataReV_UART);
        serialSteps = new SerialUpdate(this);
        connect(stepTimer, &QTimer::timeout, serialSteps, &SerialUpdate::tick);
        connect(serialSteps, &SerialUpdate::frameOut, this,
                [this](const QByteArray &frame) { serialLink->writeData(frame); });
        connect(serialSteps, &SerialUpdate::logLine, this,
                [this](const QString &text) { appendLog(text); });
        connect(serialSteps, &SerialUpdate::timerRestart, stepTimer,
                qOverload<int>(&QTimer::start));
        connect(serialSteps, &SerialUpdate::timerStop, stepTimer, &QTimer::stop);
        connect(serialSteps, &SerialUpdate::progress, ui->progressBar, &QProgressBar::setValue);
        connect(serialSteps, &SerialUpdate::linkCloseRequested, this,
                &radar_firmwareUpdate::closeSerialLink);
    }
}

radar_firmwareUpdate::~radar_firmwareUpdate()
{
    // Its pacing thread sends through canLink.
    delete canSteps;
    canSteps = nullptr;
    stepTimer->stop();
    disconnectTimer->stop();
    stopRunningLink();
    delete canLink;
    delete serialLink;
    delete ui;
}

bool radar_firmwareUpdate::isLinkRunning() const
{
    return (canLink && canLink->isRunning()) || (serialLink && serialLink->isRunning());
}

void radar_firmwareUpdate::appendLog(const QString &text, const QString &timeFormat)
{
    ui->textEdit_updateProc->append(QStringLiteral("[") + QTime::currentTime().toString(timeFormat)
                                    + QStringLiteral("]>>>>>>>") + text);
}

void radar_firmwareUpdate::setFilePicker(FilePicker picker)
{
    filePicker = std::move(picker);
}

void radar_firmwareUpdate::setControlsEnabled(bool enabled)
{
    ui->pushButton_startUpdate->setEnabled(enabled);
    ui->pushButton_firewareUpdate->setEnabled(enabled);
}

bool radar_firmwareUpdate::acceptFile(FirmwareImage::LoadResult result, const QString &path)
{
    using FirmwareImage::LoadResult;
    switch (result) {
    case LoadResult::Ok:
        return true;
    case LoadResult::OpenFailed:
        appendLog(tr("固件文件打开失败，请检查固件路径是否正确") + path);
        break;
    case LoadResult::NotRegular:
        appendLog(tr("固件文件不是普通文件，无法使用：") + path);
        break;
    case LoadResult::Empty:
        appendLog(tr("固件文件为空，无法使用：") + path);
        break;
    case LoadResult::TooLarge:
        appendLog(tr("固件文件过大，无法升级，允许的最大字节数：")
                  + QString::number(FirmwareImage::kMaxFirmwareBytes));
        break;
    case LoadResult::ReadFailed:
        appendLog(tr("固件文件读取失败") + path);
        break;
    }
    return false;
}

void radar_firmwareUpdate::on_pushButton_firewareUpdate_clicked()
{
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("orvane"));
    const QString lastPath = settings.value(QStringLiteral("lastPath")).toString();
    const QString chosen = filePicker(this, tr("选择固件文件"), lastPath,
                                      tr("固件") + QLatin1String(kFirmwarePatterns));
    if (!chosen.isEmpty())
        settings.setValue(QStringLiteral("lastPath"), QFileInfo(chosen).absolutePath());

    // A file that can never be sent is refused now, before the main window
    // gives up its link for it.
    firmwarePath.clear();
    if (!chosen.isEmpty() && acceptFile(FirmwareImage::check(chosen), chosen))
        firmwarePath = chosen;
    ui->lineEdit->setText(firmwarePath);
    if (firmwarePath.isEmpty())
        return;

    // The main window lets go of the radar link once, before this window opens its own.
    if (releaseRequested == 0) {
        releaseRequested = 1;
        emit radar_firewareUpdeteStart_signal();
    }
}

void radar_firmwareUpdate::on_pushButton_startUpdate_clicked()
{
    if (firmwarePath.isEmpty()) {
        appendLog(tr("未选取固件文件路径"), QStringLiteral("HH:mm:ss"));
        return;
    }
    // A second start while an update runs begins again on a freshly opened link.
    if (canSteps)
        canSteps->abort();
    stepTimer->stop();
    disconnectTimer->stop();
    stopRunningLink();

    setControlsEnabled(false);
    if (!beginUpdate())
        setControlsEnabled(true);
}

bool radar_firmwareUpdate::beginUpdate()
{
    ui->textEdit_updateProc->clear();
    appendLog(tr("开始固件升级，固件路径：") + firmwarePath);

    if (commType == 1) {
        serialLink->portNum = portNum;
        serialLink->portBaud = m_portBaud;
    } else {
        canLink->deviceType = DWORD(deviceType);
        canLink->debicIndex = DWORD(debicIndex);
        canLink->debicCom = DWORD(debicCom);
        canLink->baundRate = baundRate;
        canLink->canType = quint8(canType);
    }

    // Read (and closed again) before the link is taken, so a file that cannot
    // be sent never starts an update.
    QByteArray content;
    if (!acceptFile(FirmwareImage::load(firmwarePath, &content), firmwarePath))
        return false;

    if (commType == 1) {
        if (!serialLink->openPort()) {
            appendLog(tr("串口打开失败"));
            return false;
        }
        appendLog(tr("串口打开成功"));
        serialLink->start(QThread::InheritPriority);
    } else {
        if (canLink->openCAN() != 0) {
            canLink->closeCAN();
            appendLog(tr("CAN 设备重新打开失败"));
            return false;
        }
        appendLog(tr("CAN 设备重新打开成功"));
        canLink->start(QThread::InheritPriority);
    }

    firewareData = content;
    ui->progressBar->setValue(0);
    ui->progressBar->setMaximum(firewareData.size());
    if (commType == 1)
        serialSteps->start(firewareData);
    else
        canSteps->start(firewareData);
    return true;
}

void radar_firmwareUpdate::radar_firewareUpdeteOpen(int deviceType, int debicIndex, int debicCom,
                                                    int baundRate, int canType, QString portNum,
                                                    int portBaud)
{
    this->deviceType = deviceType;
    this->debicIndex = debicIndex;
    this->debicCom = debicCom;
    this->baundRate = baundRate;
    this->canType = canType;
    this->portNum = portNum;
    m_portBaud = portBaud;
}

void radar_firmwareUpdate::radar_firmwareDataReV_CAN(VCI_CAN_OBJ *frames, DWORD count)
{
    if (!canSteps || !frames)
        return;
    for (DWORD i = 0; i < count; ++i) {
        const VCI_CAN_OBJ &frame = frames[i];
        const int length = qMin<int>(frame.DataLen, 8);
        canSteps->receiveFrame(frame.ID,
                               QByteArray(reinterpret_cast<const char *>(frame.Data), length));
    }
}

void radar_firmwareUpdate::radar_firmwareDataReV_UART(QByteArray data)
{
    if (serialSteps)
        serialSteps->receive(data);
}

void radar_firmwareUpdate::Disconnect_slot()
{
    disconnectTimer->stop();
    if (!canLink)
        return;
    canLink->requestStop();
    canLink->closeCAN();
    canLink->quit();
    canLink->exit(0);
    canLink->wait(kThreadStopWaitMs);
    setControlsEnabled(true);
}

void radar_firmwareUpdate::closeSerialLink()
{
    if (!serialLink)
        return;
    serialLink->closePort();
    serialLink->requestStop();
    serialLink->quit();
    serialLink->wait(kThreadStopWaitMs);
    setControlsEnabled(true);
}

void radar_firmwareUpdate::stopRunningLink()
{
    if (!isLinkRunning())
        return;
    if (canLink)
        Disconnect_slot();
    else
        closeSerialLink();
}
