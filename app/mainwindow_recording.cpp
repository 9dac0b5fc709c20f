// Recording the radar link and playing recordings back, from the window's
// bottom row.
//
// "Record" records the open link until it is pressed again or the link
// closes; pressed while no link is open, it waits for the next connect.
// "Open recording…" plays a recording through the radar session as if it
// were the live link, with pause, speed and step controls while it plays.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "applog.h"
#include "appoptions.h"
#include "recordedidentity.h"
#include "recordingfiles.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>

#include <iterator>

namespace {

const char kFolderKey[] = "recording/folder";
constexpr double kReplaySpeeds[] = {1.0, 4.0, 0.0}; // 0: as fast as it goes

} // namespace

void MainWindow::initRecordingControls()
{
    recorder = new LinkRecorder(this);
    recordingFolderPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/recordings");
    if (AppOptions::current().rememberSettings) {
        const QString chosen = QSettings().value(QLatin1String(kFolderKey)).toString();
        if (!chosen.isEmpty())
            recordingFolderPath = chosen;
    }

    // At the right of the top row, which has room to spare: the link labels'
    // row below is full, and the window keeps its size in every state.
    QHBoxLayout *row = ui->horizontalLayout_top;
    const QFont font = ui->label_commStatus->font();
    recordingLabel = new QLabel(this);
    recordingLabel->setObjectName(QStringLiteral("label_recording"));
    recordingLabel->setFont(font);
    // It takes the room the row has to spare and never widens the window;
    // the full text is in its tooltip.
    recordingLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    replayControls = new QWidget(this);
    replayControls->setObjectName(QStringLiteral("widget_replayControls"));
    auto *layout = new QHBoxLayout(replayControls);
    layout->setContentsMargins(0, 0, 0, 0);
    replayPauseButton = new QPushButton(tr("暂停"), replayControls);
    replayPauseButton->setObjectName(QStringLiteral("pushButton_replayPause"));
    replayPauseButton->setCheckable(true);
    replaySpeedBox = new QComboBox(replayControls);
    replaySpeedBox->setObjectName(QStringLiteral("comboBox_replaySpeed"));
    replaySpeedBox->addItems({QStringLiteral("1x"), QStringLiteral("4x"), tr("最快")});
    auto *stepButton = new QPushButton(tr("单步"), replayControls);
    stepButton->setObjectName(QStringLiteral("pushButton_replayStep"));
    for (QWidget *widget :
         {static_cast<QWidget *>(replayPauseButton), static_cast<QWidget *>(replaySpeedBox),
          static_cast<QWidget *>(stepButton)}) {
        widget->setFont(font);
        layout->addWidget(widget);
    }
    replayControls->hide();
    row->addWidget(recordingLabel);
    row->addWidget(replayControls);

    openRecordingButton = new QPushButton(tr("打开录制…"), this);
    openRecordingButton->setObjectName(QStringLiteral("pushButton_openRecording"));
    recordButton = new QToolButton(this);
    recordButton->setObjectName(QStringLiteral("pushButton_record"));
    recordButton->setText(tr("录制"));
    recordButton->setCheckable(true);
    // The folder is chosen from the Record button's menu (its arrow).
    recordButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(recordButton);
    QAction *folderAction = menu->addAction(tr("录制文件夹…"));
    folderAction->setObjectName(QStringLiteral("action_recordingFolder"));
    recordButton->setMenu(menu);
    recordButton->setToolTip(recordingFolderPath);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(openRecordingButton),
                                    static_cast<QAbstractButton *>(recordButton)}) {
        button->setFont(font);
        row->addWidget(button);
    }

    connect(recordButton, &QToolButton::toggled, this, &MainWindow::recordToggled);
    connect(folderAction, &QAction::triggered, this, [this]() {
        const QString folder
            = QFileDialog::getExistingDirectory(this, tr("选择录制文件夹"), recordingFolderPath);
        if (!folder.isEmpty())
            setRecordingFolder(folder);
    });
    connect(openRecordingButton, &QPushButton::clicked, this, [this]() {
        QDir().mkpath(recordingFolderPath);
        const QString path = QFileDialog::getOpenFileName(this, tr("打开录制"), recordingFolderPath,
                                                          tr("录制文件 (*.log);;所有文件 (*)"));
        if (!path.isEmpty())
            playRecording(path);
    });
    connect(replayPauseButton, &QPushButton::toggled, this, [this](bool paused) {
        if (!replayLink)
            return;
        if (paused)
            replayLink->pause();
        else
            replayLink->resume();
        replayPauseButton->setText(paused ? tr("播放") : tr("暂停"));
    });
    connect(replaySpeedBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int at) {
        if (replayLink && at >= 0 && at < int(std::size(kReplaySpeeds)))
            replayLink->setSpeed(kReplaySpeeds[at]);
    });
    connect(stepButton, &QPushButton::clicked, this, [this]() {
        if (!replayLink)
            return;
        replayPauseButton->setChecked(true);
        replayLink->step();
    });

    // Recording follows the live links; the radar's identity goes into the header.
    for (RadarLink *link : {linkPanel->link(LinkPanel::Can), linkPanel->link(LinkPanel::Serial)}) {
        connect(link, &RadarLink::opened, this, [this, link]() {
            openRecordingButton->setEnabled(false); // one link at a time
            if (recordButton->isChecked() && !recorder->isRecording())
                startRecording(link);
        });
        connect(link, &RadarLink::closed, this, [this]() {
            openRecordingButton->setEnabled(true);
            if (recorder->isRecording())
                recordButton->setChecked(false);
        });
    }
    connect(recorder, &LinkRecorder::failed, this, [this](const QString &reason) {
        const QSignalBlocker quiet(recordButton);
        recordButton->setChecked(false);
        showRecordingState();
        QMessageBox box(QMessageBox::Warning, tr("错误"), tr("录制失败"), QMessageBox::Close, this);
        box.setInformativeText(reason);
        box.exec();
    });
    connect(recorder, &LinkRecorder::overflowed, this, [this](quint64 dropped) {
        recordingLabel->setText(tr("录制：磁盘跟不上，已丢弃 %1 行").arg(dropped));
    });
    connect(session, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
        if (recorder->isRecording())
            recorder->noteIdentity(recordedIdentity(identity));
        // A recording answers no configuration request, updates no firmware
        // and passes no test.
        if (replayLink) {
            ui->pushButton_radarConfig->setEnabled(false);
            ui->pushButton_firmwareUpdate->setEnabled(false);
            ui->pushButton_shipmentTest->setEnabled(false);
        }
    });
}

void MainWindow::setRecordingFolder(const QString &folder)
{
    recordingFolderPath = folder;
    recordButton->setToolTip(folder);
    if (AppOptions::current().rememberSettings)
        QSettings().setValue(QLatin1String(kFolderKey), folder);
}

void MainWindow::recordToggled(bool on)
{
    if (!on) {
        if (recorder->isRecording()) {
            QString error;
            if (!recorder->stop(&error)) {
                QMessageBox box(QMessageBox::Warning, tr("错误"), tr("录制失败"),
                                QMessageBox::Close, this);
                box.setInformativeText(error);
                box.exec();
            }
        }
        showRecordingState();
        return;
    }
    RadarLink *live = session->link();
    if (live && live->isOpen() && !replayLink)
        startRecording(live);
    else
        showRecordingState(); // waits for the next connect
}

void MainWindow::startRecording(RadarLink *link)
{
    if (!QDir().mkpath(recordingFolderPath)) {
        const QSignalBlocker quiet(recordButton);
        recordButton->setChecked(false);
        QMessageBox box(QMessageBox::Warning, tr("错误"), tr("录制失败"), QMessageBox::Close, this);
        box.setInformativeText(tr("无法创建文件夹 %1").arg(recordingFolderPath));
        box.exec();
        showRecordingState();
        return;
    }
    const QString stem
        = QStringLiteral("orvane_%1_%2")
              .arg(link->kind() == RadarLink::Kind::Can ? QStringLiteral("can")
                                                        : QStringLiteral("serial"),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A name that is taken (by a file, its header, or a link even if it
    // leads nowhere) gets a suffix; the recorder refuses to replace anything.
    auto nameTaken = [](const QString &path) {
        return RecordingFiles::taken(path)
            || RecordingFiles::taken(RecordingHeader::sidecarPath(path));
    };
    QString path = QDir(recordingFolderPath).filePath(stem + QStringLiteral(".log"));
    for (int n = 2; nameTaken(path); ++n)
        path = QDir(recordingFolderPath).filePath(QStringLiteral("%1_%2.log").arg(stem).arg(n));
    QString error;
    if (!recorder->start(path, link->settings(), &error, LinkRecorder::Existing::Refuse)) {
        const QSignalBlocker quiet(recordButton);
        recordButton->setChecked(false);
        showRecordingState();
        QMessageBox box(QMessageBox::Warning, tr("错误"), tr("录制失败"), QMessageBox::Close, this);
        box.setInformativeText(error);
        box.exec();
        return;
    }
    recorder->attach(link);
    if (session->isIdentified())
        recorder->noteIdentity(recordedIdentity(session->identity()));
    qCDebug(lcApp) << "recording into" << path;
    showRecordingState();
}

void MainWindow::showRecordingState()
{
    if (replayLink)
        return;
    if (recorder->isRecording()) {
        recordingLabel->setText(tr("录制中：%1").arg(QFileInfo(recorder->path()).fileName()));
        recordingLabel->setToolTip(recordingLabel->text() + QLatin1Char('\n') + recorder->path());
    } else if (recordButton->isChecked()) {
        recordingLabel->setText(tr("连接设备后开始录制"));
        recordingLabel->setToolTip(recordingFolderPath);
    } else {
        recordingLabel->clear();
        recordingLabel->setToolTip(QString());
    }
}

bool MainWindow::playRecording(const QString &path)
{
    if (session->isLinkOpen())
        return false;
    auto *replay = new ReplayLink(path, this);
    replay->setSpeed(kReplaySpeeds[qMax(0, replaySpeedBox->currentIndex())]);
    replayLink = replay;
    connect(replay, &ReplayLink::positionChanged, this, [this](qint64 timeUs, double progress) {
        if (!replayLink)
            return;
        const double seconds = double(timeUs - replayLink->startTimeUs()) / 1e6;
        recordingLabel->setText(tr("回放 %1：%2 秒（%3%）")
                                    .arg(QFileInfo(replayLink->path()).fileName())
                                    .arg(seconds, 0, 'f', 1)
                                    .arg(qRound(progress * 100)));
    });
    connect(replay, &ReplayLink::finished, this, [this]() {
        if (!replayLink)
            return;
        // Lines the reader could not take are told, in decode's words.
        const QString name = QFileInfo(replayLink->path()).fileName();
        const quint64 unreadable = replayLink->readerStats().malformed;
        recordingLabel->setText(unreadable == 0
                                    ? tr("回放结束：%1").arg(name)
                                    : tr("回放结束：%1，%2 行无法读取").arg(name).arg(unreadable));
        replayPauseButton->setEnabled(false);
    });
    connect(replay, &RadarLink::closed, this, &MainWindow::endReplay);
    // The silence watchdog counts the recording's time: a paused replay is not a silent radar.
    session->setClock([replay]() { return replay->currentTimeUs() / 1000; });

    const LinkOpenResult result = session->connectLink(replay);
    if (!result.ok()) {
        replayLink = nullptr;
        session->setClock(&QDateTime::currentMSecsSinceEpoch);
        replay->deleteLater();
        QMessageBox box(QMessageBox::Warning, tr("错误"), tr("无法回放录制文件"),
                        QMessageBox::Close, this);
        box.setInformativeText(result.reason);
        box.exec();
        return false;
    }
    ui->pushButton_portOPen->setText(tr("断开连接"));
    plotArea->linkOpened();
    linkPanel->setControlsEnabled(false);
    ui->pushButton_portRefresh->setEnabled(false);
    recordButton->setEnabled(false);
    openRecordingButton->setEnabled(false);
    {
        const QSignalBlocker quiet(replayPauseButton);
        replayPauseButton->setChecked(false);
        replayPauseButton->setText(tr("暂停"));
    }
    replayPauseButton->setEnabled(true);
    replayControls->show();
    recordingLabel->setText(tr("回放 %1").arg(QFileInfo(path).fileName()));
    recordingLabel->setToolTip(path);
    return true;
}

// The replay link closed: the window's disconnect resets the rest.
void MainWindow::endReplay()
{
    if (!replayLink)
        return;
    ReplayLink *replay = replayLink;
    replayLink = nullptr;
    session->setClock(&QDateTime::currentMSecsSinceEpoch);
    replay->deleteLater();
    replayControls->hide();
    recordButton->setEnabled(true);
    openRecordingButton->setEnabled(true);
    showRecordingState();
}
