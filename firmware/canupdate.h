#pragma once

#include "candatapacer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

// The CAN firmware update as a step machine: stop the radar, erase its flash,
// stream the image in 8-byte frames at one frame per millisecond, send the
// byte sum and wait for the radar's verdict. Like SerialUpdate it owns no timer
// and no link: frames go out through an injected sender, and the clock of the
// step timer and the one that paces the data frames are injected, so tests can
// drive the whole exchange without waiting. The data frames are paced on a
// thread of their own (CanDataPacer); everything else runs on the owner's
// thread.
class CanUpdate : public QObject
{
    Q_OBJECT

public:
    enum Step { StopRadar = 0, EraseFlash = 1, SendData = 2, SendSum = 3, Success = 4, Idle = 5 };

    static constexpr quint32 kStopRequestId = 0x7E0;
    static constexpr quint32 kStopReplyId = 0x7E1;
    static constexpr quint32 kEraseRequestId = 0x7E2;
    static constexpr quint32 kEraseReplyId = 0x7E3;
    static constexpr quint32 kDataId = 0x7E4;
    static constexpr quint32 kSumId = 0x7E5;
    static constexpr quint32 kResultId = 0x7E6;

    static constexpr quint8 kStopCommand = 0xA2;
    static constexpr quint8 kErased = 0xA6;
    static constexpr quint8 kResultSuccess = 0x66;

    static constexpr int kStopPeriodMs = 2000;
    static constexpr int kErasePeriodMs = 6000;
    static constexpr int kSumPeriodMs = 10000;
    // A lost result frame must not leave the update waiting for ever: the sum
    // is repeated this many times, and one period after the last repeat the
    // update fails.
    static constexpr int kMaxSumRepeats = 3;
    // After a whole-file stop reply the radar needs a moment after erasing.
    static constexpr int kErasePauseMs = 2000;
    static constexpr int kDisconnectDelayMs = 500;
    static constexpr int kMaxSends = 5;
    static constexpr int kFrameBytes = CanDataPacer::kFrameBytes;

    using Clock = std::function<qint64()>; // monotonic milliseconds
    using Sender = CanDataPacer::Sender;

    explicit CanUpdate(QObject *parent = nullptr);
    ~CanUpdate() override;

    void setClock(Clock clock);
    void setPaceClock(CanDataPacer::Clock clock);
    // Every frame goes out through `sender`, the data frames from the pacer's
    // thread.
    void setSender(Sender sender);

    // Starts a new update of `firmware` from the first step.
    void start(const QByteArray &firmware);
    // Ends a running update at once and quietly (the owner is going away or
    // starting again).
    void abort();
    // The link failed under a running update (the adapter stopped receiving,
    // the bus went away): the update ends at once, as a failed one does (the
    // adapter is given back), with a line naming `reason`.
    void linkLost(const QString &reason);
    // The step timer's time-out.
    void tick();
    // One frame from the radar; the data length is data.size().
    void receiveFrame(quint32 id, const QByteArray &data);

    int step() const { return m_step; }
    int sendCount() const { return m_count; }
    int fileOffset() const { return m_fileOffset; }
    quint32 crc() const { return m_crc; }
    bool wholeFile() const { return m_wholeFile; }
    bool pausing() const { return m_pausing; }
    bool succeeded() const { return m_step == Success; }
    bool paceRunning() const { return m_pacer.isRunning(); }
    // The pace of the last data step.
    CanDataPacer::GapStats paceStats() const { return m_pacer.stats(); }

    // The four bytes of a sum, most significant first.
    static QByteArray sumBytes(quint32 sum);
    static QByteArray eraseRequest();

signals:
    void logLine(const QString &text);
    void timerRestart(int periodMs);
    void timerStop();
    // Bytes of the image sent so far; the image size on success, 0 on failure.
    void progress(int value);
    // The update has ended: the owner gives the adapter back after the delay.
    void disconnectRequested(int delayMs);

private:
    qint64 now() const;
    void runSender();
    bool send(quint32 id, const QByteArray &data);
    void beginData();
    void onDataProgress(quint64 run, int offset);
    void onDataFinished(quint64 run);
    void onDataSendFailed(quint64 run);
    void stopData();
    void fail(const QString &line);
    void handleResult(quint8 code);

    Clock m_clock;
    QElapsedTimer m_monotonic;
    Sender m_sender;
    CanDataPacer m_pacer;
    quint64 m_dataRun = 0;
    QByteArray m_firmware;
    Step m_step = Idle;
    int m_count = 0;
    int m_sumSends = 0;
    int m_fileOffset = 0;
    quint32 m_crc = 0;
    bool m_wholeFile = false;
    bool m_pausing = false;
    qint64 m_pauseEnd = 0;
};
