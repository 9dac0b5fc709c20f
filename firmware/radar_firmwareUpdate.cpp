#include "radar_firmwareUpdate.h"
#include "ui_radar_firmwareUpdate.h"

#include "firmwareimage.h"
#include "radarlink.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTime>

namespace {

constexpr int kSerialReplyPollMs = 1;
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

    LinkSettings settings;
    settings.kind = this->commType == 0 ? LinkSettings::Kind::Can : LinkSettings::Kind::Serial;
    // Every packet waits for its reply: read the port often, or the 20 ms
    // cycle of the live display would cap the transfer at about 50 packets/s.
    settings.serialPollMs = kSerialReplyPollMs;
    updateLink = RadarLink::create(settings);
    run = new FirmwareRun(this);
    connect(run, &FirmwareRun::logLine, this, [this](const QString &text) { appendLog(text); });
    connect(run, &FirmwareRun::progress, this,
            [this](qint64 done) { ui->progressBar->setValue(int(done)); });
    // A serial update gives the port back at once, a CAN update the adapter
    // after the step machine's delay; a lost link has closed itself already.
    connect(run, &FirmwareRun::finished, this, [this]() {
        if (this->commType == 0)
            Disconnect_slot();
        else
            closeSerialLink();
    });
}

radar_firmwareUpdate::~radar_firmwareUpdate()
{
    // Its pacing thread sends through the link.
    delete run;
    run = nullptr;
    delete updateLink;
    delete ui;
}

bool radar_firmwareUpdate::isLinkRunning() const
{
    return updateLink->isOpen();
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
    run->abort();
    stopRunningLink();

    setControlsEnabled(false);
    if (!beginUpdate())
        setControlsEnabled(true);
}

bool radar_firmwareUpdate::beginUpdate()
{
    ui->textEdit_updateProc->clear();
    appendLog(tr("开始固件升级，固件路径：") + firmwarePath);

    LinkSettings settings = updateLink->settings();
    settings.portName = portNum;
    settings.baud = m_portBaud;
    settings.canDeviceType = DWORD(deviceType);
    settings.canDeviceIndex = DWORD(debicIndex);
    settings.canChannel = DWORD(debicCom);
    settings.canKbps = baundRate;
    settings.canExtended = canType != 0;
    updateLink->setSettings(settings);

    // Read (and closed again) before the link is taken, so a file that cannot
    // be sent never starts an update.
    QByteArray content;
    if (!acceptFile(FirmwareImage::load(firmwarePath, &content), firmwarePath))
        return false;

    if (!updateLink->open().ok()) {
        appendLog(commType == 1 ? tr("串口打开失败") : tr("CAN 设备重新打开失败"));
        return false;
    }
    appendLog(commType == 1 ? tr("串口打开成功") : tr("CAN 设备重新打开成功"));

    firewareData = content;
    ui->progressBar->setValue(0);
    ui->progressBar->setMaximum(firewareData.size());
    // The file check above refused an empty image: the run cannot refuse it.
    run->start(updateLink, firewareData);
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
    run->receiveCanFrames(frames, count);
}

void radar_firmwareUpdate::radar_firmwareDataReV_UART(QByteArray data)
{
    run->receiveSerialBytes(data);
}

void radar_firmwareUpdate::Disconnect_slot()
{
    if (commType != 0)
        return;
    run->abort();
    updateLink->close();
    setControlsEnabled(true);
}

void radar_firmwareUpdate::closeSerialLink()
{
    if (commType != 1)
        return;
    updateLink->close();
    setControlsEnabled(true);
}

void radar_firmwareUpdate::stopRunningLink()
{
    if (!isLinkRunning())
        return;
    if (commType == 0)
        Disconnect_slot();
    else
        closeSerialLink();
}
