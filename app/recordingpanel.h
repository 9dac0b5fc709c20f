#pragma once

#include "linkrecorder.h"
#include "radarsession.h"
#include "replaylink.h"

#include <QObject>
#include <QPointer>

class QComboBox;
class QFont;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class ServiceBundleSaver;

// The main window's recording and replay as a panel, at the right of its top
// row. "Record" records the open link until it is pressed again or the link
// closes; pressed while no link is open, it waits for the next connect.
// "Open recording…" plays a recording through the radar session as if it were
// the live link, with pause, speed and step controls while it plays.
class RecordingPanel : public QObject
{
    Q_OBJECT

public:
    // `row` takes the controls in `font`; `liveLinks` are the links a
    // recording follows; `window` parents the dialogs and message boxes.
    RecordingPanel(QHBoxLayout *row, const QFont &font, RadarSession *session,
                   const QList<RadarLink *> &liveLinks, QWidget *window);

    LinkRecorder *recorder() const { return m_recorder; }
    // "Save service bundle…" beside Record.
    ServiceBundleSaver *bundleSaver() const { return m_bundleSaver; }
    // The recording playing now, if any.
    ReplayLink *replay() const { return m_replay; }
    bool isReplaying() const { return m_replay; }
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);

    // Plays `path` as the session's link; false (with a box saying why) when
    // a link is open or the recording cannot be played.
    bool play(const QString &path);

signals:
    // A replay is the session's link now: the window shows it as a connect.
    void replayOpened();

private:
    void recordToggled(bool on);
    void startRecording(RadarLink *link);
    void showState();
    void endReplay();
    void showFailure(const QString &text, const QString &detail);

    RadarSession *m_session;
    QWidget *m_window;
    LinkRecorder *m_recorder = nullptr;
    ServiceBundleSaver *m_bundleSaver = nullptr;
    QPointer<ReplayLink> m_replay;
    QString m_folder;
    QLabel *m_label = nullptr;
    QToolButton *m_recordButton = nullptr;
    QPushButton *m_openButton = nullptr;
    QWidget *m_replayControls = nullptr;
    QPushButton *m_replayPauseButton = nullptr;
    QComboBox *m_replaySpeedBox = nullptr;
};
