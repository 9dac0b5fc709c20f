/*
 * Builds the recording and replay controls into the window's top row and drives them against one
 * RadarSession. Live links' opened and closed signals start and stop a LinkRecorder while Record
 * is checked. "Open recording…" makes a ReplayLink the session's link and swaps the session's
 * clock to the replay's time; endReplay undoes both when that link closes. m_replay is the shared
 * switch: while it is set, showState leaves the label to the replay handlers, and Record and Open
 * are disabled. The folder is shared with the ServiceBundleSaver and, when settings are
 * remembered, with QSettings.
 */
#include "recordingpanel.h"

#include "applog.h"
#include "appoptions.h"
#include "recordedidentity.h"
#include "recordingfiles.h"
#include "servicebundlesaver.h"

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

// QSettings key of the recording folder; it is read in the constructor and written by setFolder,
// both only when rememberSettings is on.
const char kFolderKey[] = "recording/folder";
// Indexed by the speed box's row, so its order must match the three items added to
// m_replaySpeedBox; play() and the box's handler both index it.
constexpr double kReplaySpeeds[] = {1.0, 4.0, 0.0}; // 0: as fast as it goes

} // namespace

RecordingPanel::RecordingPanel(QHBoxLayout *row, const QFont &font, RadarSession *session,
                               const QList<RadarLink *> &liveLinks, QWidget *window)
    : QObject(window), m_session(session), m_window(window)
{
    m_recorder = new LinkRecorder(this);
    // Default folder, replaced by a remembered non-empty one; nothing creates it here,
    // startRecording and the Open button call mkpath when they need it.
    m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/recordings");
    if (AppOptions::current().rememberSettings) {
        const QString chosen = QSettings().value(QLatin1String(kFolderKey)).toString();
        if (!chosen.isEmpty())
            m_folder = chosen;
    }

    m_label = new QLabel(window);
    m_label->setObjectName(QStringLiteral("label_recording"));
    m_label->setFont(font);
    // It takes the room the row has to spare and never widens the window;
    // the full text is in its tooltip.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_replayControls = new QWidget(window);
    m_replayControls->setObjectName(QStringLiteral("widget_replayControls"));
    auto *layout = new QHBoxLayout(m_replayControls);
    layout->setContentsMargins(0, 0, 0, 0);
    // Checked means paused: the toggled handler maps the state to pause() or resume() and swaps
    // the text between the two labels.
    m_replayPauseButton = new QPushButton(tr("暂停"), m_replayControls);
    m_replayPauseButton->setObjectName(QStringLiteral("pushButton_replayPause"));
    m_replayPauseButton->setCheckable(true);
    m_replaySpeedBox = new QComboBox(m_replayControls);
    m_replaySpeedBox->setObjectName(QStringLiteral("comboBox_replaySpeed"));
    m_replaySpeedBox->addItems({QStringLiteral("1x"), QStringLiteral("4x"), tr("最快")});
    auto *stepButton = new QPushButton(tr("单步"), m_replayControls);
    stepButton->setObjectName(QStringLiteral("pushButton_replayStep"));
    for (QWidget *widget :
         {static_cast<QWidget *>(m_replayPauseButton), static_cast<QWidget *>(m_replaySpeedBox),
          static_cast<QWidget *>(stepButton)}) {
        widget->setFont(font);
        layout->addWidget(widget);
    }
    // Hidden until play() succeeds; endReplay hides it again.
    m_replayControls->hide();
    row->addWidget(m_label);
    row->addWidget(m_replayControls);

    m_openButton = new QPushButton(tr("打开录制…"), window);
    m_openButton->setObjectName(QStringLiteral("pushButton_openRecording"));
    m_recordButton = new QToolButton(window);
    m_recordButton->setObjectName(QStringLiteral("pushButton_record"));
    m_recordButton->setText(tr("录制"));
    m_recordButton->setCheckable(true);
    // The folder is chosen from the Record button's menu (its arrow).
    m_recordButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(m_recordButton);
    QAction *folderAction = menu->addAction(tr("录制文件夹…"));
    folderAction->setObjectName(QStringLiteral("action_recordingFolder"));
    m_recordButton->setMenu(menu);
    m_recordButton->setToolTip(m_folder);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_openButton),
                                    static_cast<QAbstractButton *>(m_recordButton)}) {
        button->setFont(font);
        row->addWidget(button);
    }
    // The bundle saver adds its own button to the same row after Record and starts in the same
    // folder; setFolder keeps the two in step.
    m_bundleSaver = new ServiceBundleSaver(row, font, session, liveLinks, window);
    m_bundleSaver->setFolder(m_folder);

    connect(m_recordButton, &QToolButton::toggled, this, &RecordingPanel::recordToggled);
    connect(folderAction, &QAction::triggered, this, [this]() {
        const QString folder
            = QFileDialog::getExistingDirectory(m_window, tr("选择录制文件夹"), m_folder);
        // A cancelled dialog returns an empty string, which leaves the folder as it was.
        if (!folder.isEmpty())
            setFolder(folder);
    });
    connect(m_openButton, &QPushButton::clicked, this, [this]() {
        // Created first so the dialog can open in the folder even before anything was recorded.
        QDir().mkpath(m_folder);
        const QString path = QFileDialog::getOpenFileName(
            m_window, tr("打开录制"), m_folder,
            tr("录制文件 (*.log *.asc *.blf *.tar.gz);;所有文件 (*)"));
        if (!path.isEmpty())
            play(path);
    });
    connect(m_replayPauseButton, &QPushButton::toggled, this, [this](bool paused) {
        // Without a replay the click only changes the check state; play() resets it under a signal
        // blocker.
        if (!m_replay)
            return;
        if (paused)
            m_replay->pause();
        else
            m_replay->resume();
        m_replayPauseButton->setText(paused ? tr("播放") : tr("暂停"));
    });
    connect(m_replaySpeedBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int at) {
                // The range check drops -1 (no current item) and rows beyond the table; with no
                // replay the choice is still applied by play(), which reads the current row.
                if (m_replay && at >= 0 && at < int(std::size(kReplaySpeeds)))
                    m_replay->setSpeed(kReplaySpeeds[at]);
            });
    connect(stepButton, &QPushButton::clicked, this, [this]() {
        if (!m_replay)
            return;
        // Checking the pause button fires its toggled handler, so the replay is paused and the
        // button reads "播放" before the single step is taken.
        m_replayPauseButton->setChecked(true);
        m_replay->step();
    });

    // Recording follows the live links; the radar's identity goes into the header.
    for (RadarLink *link : liveLinks) {
        connect(link, &RadarLink::opened, this, [this, link]() {
            m_openButton->setEnabled(false); // one link at a time
            // A Record press made while no link was open waits here; the isRecording check keeps a
            // second opened link from starting another recording.
            if (m_recordButton->isChecked() && !m_recorder->isRecording())
                startRecording(link);
        });
        connect(link, &RadarLink::closed, this, [this]() {
            m_openButton->setEnabled(true);
            // Unchecking runs recordToggled(false), which stops the file; Record stays checked
            // when it was only waiting, so the next connect still records.
            if (m_recorder->isRecording())
                m_recordButton->setChecked(false);
        });
    }
    connect(m_recorder, &LinkRecorder::failed, this, [this](const QString &reason) {
        // The blocker keeps recordToggled(false) from calling stop() on a recorder that has
        // already failed, so showState is called by hand.
        const QSignalBlocker quiet(m_recordButton);
        m_recordButton->setChecked(false);
        showState();
        showFailure(tr("录制失败"), reason);
    });
    connect(m_recorder, &LinkRecorder::overflowed, this, [this](quint64 dropped) {
        // This text stays until the next showState call replaces it.
        m_label->setText(tr("录制：磁盘跟不上，已丢弃 %1 行").arg(dropped));
    });
    connect(session, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
        // Covers an identity that arrives after recording started; startRecording notes one
        // already known.
        if (m_recorder->isRecording())
            m_recorder->noteIdentity(recordedIdentity(identity));
    });
}

// The folder is not checked or created here; it is passed to the tooltip, the bundle saver and, if
// remembered, QSettings.
void RecordingPanel::setFolder(const QString &folder)
{
    m_folder = folder;
    m_recordButton->setToolTip(folder);
    m_bundleSaver->setFolder(folder);
    if (AppOptions::current().rememberSettings)
        QSettings().setValue(QLatin1String(kFolderKey), folder);
}

void RecordingPanel::recordToggled(bool on)
{
    // Turning off stops a running recorder, with a box if stop fails, then refreshes the label; it
    // also serves the case where Record was only waiting.
    if (!on) {
        if (m_recorder->isRecording()) {
            QString error;
            if (!m_recorder->stop(&error)) {
                showFailure(tr("录制失败"), error);
            }
        }
        showState();
        return;
    }
    RadarLink *live = m_session->link();
    // Recording starts only on an open session link while no replay is the session's link;
    // otherwise the label shows that it waits.
    if (live && live->isOpen() && !m_replay)
        startRecording(live);
    else
        showState(); // waits for the next connect
}

void RecordingPanel::startRecording(RadarLink *link)
{
    // A folder that cannot be created unchecks Record under a blocker, so recordToggled does not
    // run.
    if (!QDir().mkpath(m_folder)) {
        const QSignalBlocker quiet(m_recordButton);
        m_recordButton->setChecked(false);
        showFailure(tr("录制失败"), tr("无法创建文件夹 %1").arg(m_folder));
        showState();
        return;
    }
    // The stem names the link kind and the local time to the second, so two recordings in the same
    // second share it and the loop below tells them apart.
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
    QString path = QDir(m_folder).filePath(stem + QStringLiteral(".log"));
    // Example: when stem.log or its sidecar exists, stem_2.log is tried, then stem_3.log, until
    // both the log and its sidecar paths are free.
    for (int n = 2; nameTaken(path); ++n)
        path = QDir(m_folder).filePath(QStringLiteral("%1_%2.log").arg(stem).arg(n));
    QString error;
    // Refuse is a second guard for a file that appears between the name check and start.
    if (!m_recorder->start(path, link->settings(), &error, LinkRecorder::Existing::Refuse)) {
        const QSignalBlocker quiet(m_recordButton);
        m_recordButton->setChecked(false);
        showState();
        showFailure(tr("录制失败"), error);
        return;
    }
    // The link is attached only after start succeeded, and an identity already known is written at
    // once.
    m_recorder->attach(link);
    if (m_session->isIdentified())
        m_recorder->noteIdentity(recordedIdentity(m_session->identity()));
    qCDebug(lcApp) << "recording into" << path;
    showState();
}

void RecordingPanel::showState()
{
    // During a replay the label belongs to the replay's handlers.
    if (m_replay)
        return;
    if (m_recorder->isRecording()) {
        m_label->setText(tr("录制中：%1").arg(QFileInfo(m_recorder->path()).fileName()));
        m_label->setToolTip(m_label->text() + QLatin1Char('\n') + m_recorder->path());
    } else if (m_recordButton->isChecked()) {
        m_label->setText(tr("连接设备后开始录制"));
        m_label->setToolTip(m_folder);
    } else {
        m_label->clear();
        m_label->setToolTip(QString());
    }
}

bool RecordingPanel::play(const QString &path)
{
    // With a link open nothing is created and false is returned at once.
    if (m_session->isLinkOpen())
        return false;
    auto *replay = new ReplayLink(path, this);
    // qMax turns a current index of -1 into row 0, the 1x speed.
    replay->setSpeed(kReplaySpeeds[qMax(0, m_replaySpeedBox->currentIndex())]);
    // Set before connectLink so the handlers below act on this replay; a failed connect clears it
    // again.
    m_replay = replay;
    connect(replay, &ReplayLink::positionChanged, this, [this](qint64 timeUs, double progress) {
        if (!m_replay)
            return;
        // Example: 2,500,000 µs after the start time with progress 0.425 shows "2.5" seconds and
        // 43%.
        const double seconds = double(timeUs - m_replay->startTimeUs()) / 1e6;
        m_label->setText(tr("回放 %1：%2 秒（%3%）")
                             .arg(QFileInfo(m_replay->path()).fileName())
                             .arg(seconds, 0, 'f', 1)
                             .arg(qRound(progress * 100)));
    });
    connect(replay, &ReplayLink::finished, this, [this]() {
        if (!m_replay)
            return;
        // Lines the reader could not take are told, in decode's words.
        const QString name = QFileInfo(m_replay->path()).fileName();
        const quint64 unreadable = m_replay->readerStats().malformed;
        // With no malformed lines only the name is shown; otherwise their count follows it.
        m_label->setText(unreadable == 0
                             ? tr("回放结束：%1").arg(name)
                             : tr("回放结束：%1，%2 行无法读取").arg(name).arg(unreadable));
        // Only pausing is disabled at the end; the controls stay visible until the link closes and
        // endReplay runs.
        m_replayPauseButton->setEnabled(false);
    });
    connect(replay, &RadarLink::closed, this, &RecordingPanel::endReplay);
    // A file that fails part-way (a damaged log) ends the replay; what was
    // played is not the whole file, and the label says so after the replay
    // has ended (the box tells why).
    connect(replay, &RadarLink::failed, this, [this, path]() {
        m_label->setText(tr("回放中断：%1 无法完整读取").arg(QFileInfo(path).fileName()));
        m_label->setToolTip(path);
    });
    // The silence watchdog counts the recording's time: a paused replay is not a silent radar.
    m_session->setClock([replay]() { return replay->currentTimeUs() / 1000; });

    const LinkOpenResult result = m_session->connectLink(replay);
    if (!result.ok()) {
        // A failed connect undoes every step above: no replay, the wall clock back, and the link
        // deleted later.
        m_replay = nullptr;
        m_session->setClock(&QDateTime::currentMSecsSinceEpoch);
        replay->deleteLater();
        showFailure(tr("无法回放录制文件"), result.reason);
        return false;
    }
    // Both stay disabled until endReplay re-enables them.
    m_recordButton->setEnabled(false);
    m_openButton->setEnabled(false);
    {
        // Blocked so resetting the button does not call resume() on the new replay.
        const QSignalBlocker quiet(m_replayPauseButton);
        m_replayPauseButton->setChecked(false);
        m_replayPauseButton->setText(tr("暂停"));
    }
    m_replayPauseButton->setEnabled(true);
    m_replayControls->show();
    m_label->setText(tr("回放 %1").arg(QFileInfo(path).fileName()));
    m_label->setToolTip(path);
    emit replayOpened();
    return true;
}

// The replay link closed: the window's disconnect resets the rest.
void RecordingPanel::endReplay()
{
    // Runs once per replay; a second closed signal finds m_replay already cleared.
    if (!m_replay)
        return;
    ReplayLink *replay = m_replay;
    // Cleared before showState so the label shows the recording state again instead of being left
    // alone.
    m_replay = nullptr;
    m_session->setClock(&QDateTime::currentMSecsSinceEpoch);
    // deleteLater because this runs inside the replay's own closed signal.
    replay->deleteLater();
    m_replayControls->hide();
    m_recordButton->setEnabled(true);
    m_openButton->setEnabled(true);
    showState();
}

void RecordingPanel::showFailure(const QString &text, const QString &detail)
{
    // exec() is modal: the caller continues only after the box is closed.
    QMessageBox box(QMessageBox::Warning, tr("错误"), text, QMessageBox::Close, m_window);
    box.setInformativeText(detail);
    box.exec();
}
