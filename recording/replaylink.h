#pragma once

#include "radarlink.h"
#include "recordingheader.h"
#include "recordingreader.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <memory>

class QTemporaryDir;

// A recording played back as if it were the live link: the recorded
// received frames (or serial reads) come out of canFramesReceived /
// serialBytesReceived at their recorded pace times the speed factor, so the
// radar session, the decoders and the display work on them unchanged. What
// the session sends (its poll) is accepted and dropped; what the tool sent
// while recording is not played.
class ReplayLink : public RadarLink
{
    Q_OBJECT

public:
    // As many frames in one hand-over as the adapter layer's receive area.
    // As many frames as the adapter layer hands over at once (CANThread::kReceiveCapacity).
    static constexpr int kDefaultMaxBatch = 2500;
    // As fast as possible: play this long, then let the event loop run.
    static constexpr int kFastSliceMs = 10;
    // Longest timer wait, so that a long gap in the recording still lets
    // position updates through.
    static constexpr int kMaxWaitMs = 100;
    static constexpr int kPositionPeriodMs = 100;
    // How far open() looks for the first received frame (its frame format).
    static constexpr int kPeekEvents = 10000;

    // Looks at the file at once: its kind and settings come from the header
    // beside it, or from its first line. A service bundle (servicebundle.h)
    // plays its recording with the header it holds; one that cannot be read
    // whole is not played at all (open() says why).
    explicit ReplayLink(const QString &path, QObject *parent = nullptr);
    // A Vector log's channel `logChannel` (from 1; 0: its first frame's).
    ReplayLink(const QString &path, int logChannel, QObject *parent = nullptr);
    ~ReplayLink() override;

    QString path() const { return m_path; }
    bool isBundle() const { return m_isBundle; }
    bool hasHeader() const { return m_hasHeader; }
    const RecordingHeader &header() const { return m_header; }
    // Why FILE.json beside it was not used (the file and the cause); empty
    // when it was, or when there is none.
    QString headerProblem() const { return m_headerProblem; }

    // Fails for a missing, unreadable or empty file (or one without a line
    // we can play), naming the file. Playback starts from the event loop.
    LinkOpenResult open() override;
    void close() override;
    bool sendFrame(quint32 id, const QByteArray &data) override;
    bool write(const QByteArray &bytes) override;
    QString deviceName() const override;

    // 1.0 the recorded pace, 4.0 four times as fast, 0 as fast as possible.
    void setSpeed(double factor);
    double speed() const { return m_speed; }
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }
    // Pauses and plays the next received frame or serial read; false at the end.
    bool step();
    // Frames handed over in one canFramesReceived (1: one by one).
    void setMaxBatch(int frames) { m_maxBatch = qMax(1, frames); }

    // The playhead: recorded time (Unix µs) played up to; at first the start.
    qint64 currentTimeUs() const { return m_currentUs; }
    // Where the recording began: its header's start, else its first event.
    qint64 startTimeUs() const { return m_startUs; }
    double progress() const;
    bool atEnd() const { return m_finished; }
    // The frame format of the first received CAN frame.
    bool firstFrameExtended() const { return m_firstExtended; }
    const RecordingReader::Stats &readerStats() const { return m_reader.stats(); }
    // The Vector log channel played (0 for our recordings and candump logs).
    int logChannel() const { return m_reader.channel(); }
    VectorLog::Format format() const { return m_reader.format(); }
    quint64 sendsDropped() const { return m_sendsDropped; }

signals:
    void positionChanged(qint64 timeUs, double progress);
    // The last event was played; the link stays open, silent.
    void finished();

private:
    bool takeNext();
    void playSlice();
    // Plays due events up to `untilUs`, at most `maxEvents`; false when the
    // link was closed or paused by a receiver meanwhile.
    bool playUntil(qint64 untilUs, int maxEvents);
    bool playOne();
    void flushBatch();
    void reachedEnd();
    void reanchor();
    qint64 playheadUs() const;
    void reportPosition(bool force);

    // The bundle's recording and header, unpacked into a folder of their own.
    bool unpackBundle();

    QString m_path;
    QString m_playPath; // the recording read: m_path, or the bundle's unpacked
    bool m_isBundle = false;
    std::unique_ptr<QTemporaryDir> m_unpacked;
    QString m_problem; // why open() will fail, found when looking at the file
    bool m_hasHeader = false;
    RecordingHeader m_header;
    QString m_headerProblem;
    RecordingReader m_reader;
    RecordingFormat::Event m_pending;
    bool m_hasPending = false;
    QVector<VCI_CAN_OBJ> m_batch;
    int m_maxBatch = kDefaultMaxBatch;
    QTimer m_timer;
    QElapsedTimer m_wall;
    QElapsedTimer m_positionClock;
    qint64 m_anchorUs = 0; // recorded time at m_wall's start
    qint64 m_currentUs = 0;
    qint64 m_startUs = 0;
    double m_speed = 1.0;
    bool m_paused = false;
    bool m_finished = false;
    bool m_firstExtended = false;
    quint64 m_sendsDropped = 0;
};
