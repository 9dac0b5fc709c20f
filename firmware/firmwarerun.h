#pragma once

#include "radarlink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

class CanUpdate;
class SerialUpdate;

// One firmware update over an open radar link, for the firmware window and
// `orvane-cli flash` alike: it picks the serial or the CAN step machine by the
// link's kind, feeds it the link's data and the step timer, sends its frames
// (the CAN data frames from the pacer's thread) and says how it ended. It
// owns neither the link nor the window's texts: the owner opens the link
// before start() and closes it when finished() comes.
//
//   FirmwareRun run;
//   connect(&run, &FirmwareRun::finished, ...);   // then close the link
//   run.start(link, image);                       // link already open
class FirmwareRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Success,
        // A step gave up or the radar refused the image; the message is the
        // step machine's last line.
        Failed,
        // The link failed under the update; the message is the link's.
        LinkFailed,
    };
    Q_ENUM(Outcome)

    explicit FirmwareRun(QObject *parent = nullptr);
    ~FirmwareRun() override;

    // Starts an update of `image` over `link`, which must be open and stay
    // alive until finished() or abort(). An empty image or a closed link is
    // refused before anything is sent: false, with the reason in `error`.
    bool start(RadarLink *link, const QByteArray &image, QString *error = nullptr);
    // Ends a running update at once and quietly: no finished().
    void abort();
    // What the link received; start() connects them, and they do nothing
    // while no update runs.
    void receiveCanFrames(VCI_CAN_OBJ *frames, DWORD count);
    void receiveSerialBytes(const QByteArray &bytes);

    bool isRunning() const { return m_running; }
    qint64 imageSize() const { return m_imageSize; }
    // CAN data frames the link took during the last update.
    quint64 dataFramesSent() const { return m_dataFrames.load(); }

    // The step machines, for views that show their state.
    const SerialUpdate *serialUpdate() const { return m_serial; }
    const CanUpdate *canUpdate() const { return m_can; }

signals:
    // Bytes of the image sent so far, of `total`; 0 after a failure.
    void progress(qint64 done, qint64 total);
    // The step machine's lines, in the window's catalogue.
    void logLine(const QString &text);
    // Once per started update, after the step machine has let go of the link.
    void finished(FirmwareRun::Outcome outcome, const QString &message);

private:
    void end();
    // Lets go of the link and stops the timers; the machine keeps its state.
    void release();
    void onLinkFailed(const QString &reason);

    SerialUpdate *m_serial;
    CanUpdate *m_can;
    QTimer m_stepTimer;
    // The CAN machine gives the adapter back a moment after its verdict.
    QTimer m_endTimer;
    RadarLink *m_link = nullptr;
    QList<QMetaObject::Connection> m_linkConnections;
    bool m_running = false;
    qint64 m_imageSize = 0;
    QString m_lastLine;
    std::atomic<quint64> m_dataFrames {0};
};
