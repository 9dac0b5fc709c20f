#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

// The CAN firmware update as a step machine: stop the radar, erase its flash,
// stream the image in 8-byte frames at one frame per millisecond, send the
// byte sum and wait for the radar's verdict. Like SerialUpdate it owns no timer
// and no link; the clock that paces the data frames is injected so tests can
// drive the whole exchange without waiting.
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
    static constexpr int kDataPeriodMs = 1;
    static constexpr int kSumPeriodMs = 10000;
    // After a whole-file stop reply the radar needs a moment after erasing.
    static constexpr int kErasePauseMs = 2000;
    static constexpr int kDisconnectDelayMs = 500;
    static constexpr int kMaxSends = 5;
    static constexpr int kFrameBytes = 8;
    // Pacing: a 1 ms timer ticks late, so each tick sends the frames that have
    // come due since the data step began, at most this many at once...
    static constexpr int kMaxFramesPerTick = 4;
    // ...and a long stall is not made up for beyond this many frames.
    static constexpr int kMaxBacklogFrames = 16;

    using Clock = std::function<qint64()>; // monotonic milliseconds

    explicit CanUpdate(QObject *parent = nullptr);

    void setClock(Clock clock);

    // Starts a new update of `firmware` from the first step.
    void start(const QByteArray &firmware);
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

    // The four bytes of a sum, most significant first.
    static QByteArray sumBytes(quint32 sum);
    static QByteArray eraseRequest();

signals:
    void frameOut(quint32 id, const QByteArray &data);
    void logLine(const QString &text);
    void timerRestart(int periodMs);
    void timerStop();
    void progress(int value);
    // The update has ended: the owner gives the adapter back after the delay.
    void disconnectRequested(int delayMs);

private:
    qint64 now() const;
    void runSender();
    void sendDue();
    void sendOneDataAction();
    void beginData();
    void giveUp();
    void handleResult(quint8 code);

    Clock m_clock;
    QElapsedTimer m_monotonic;
    QByteArray m_firmware;
    Step m_step = Idle;
    int m_count = 0;
    int m_fileOffset = 0;
    quint32 m_crc = 0;
    bool m_wholeFile = false;
    bool m_pausing = false;
    qint64 m_pauseEnd = 0;
    qint64 m_dataStart = 0;
    qint64 m_dataActions = 0;
    int m_framesSent = 0;
    int m_lastProgress = -1;
};
