#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Streams the data frames of a CAN firmware update on a thread of its own,
// one frame per deadline of a monotonic clock (the deadlines are absolute, so
// wake-up latency never adds up over a transfer).
//
// The radar does not acknowledge data frames and its bootloader has a small
// receive queue: frames sent back to back can overrun it, and nothing shows it
// until the final byte sum fails. So a late wake-up is never made up by a
// burst. Frames stay at least kMinGapNs apart and close the lag gradually; lag
// beyond kMaxLagNs (the machine was busy elsewhere) is not made up at all.
class CanDataPacer : public QObject
{
    Q_OBJECT

public:
    // Sends one frame; false when the link refused it. Called on the pacer's
    // thread.
    using Sender = std::function<bool(quint32 id, const QByteArray &data)>;

    struct Clock
    {
        std::function<qint64()> nowNs; // monotonic nanoseconds
        // Returns once `deadlineNs` has passed; may return early once `stop`
        // is set.
        std::function<void(qint64 deadlineNs, const std::atomic<bool> &stop)> sleepUntilNs;
    };

    // Gaps between consecutive frames as they were handed to the sender.
    struct GapStats
    {
        static constexpr qint64 kBucketNs = 10000;
        static constexpr int kBuckets = 500; // up to 5 ms; longer gaps count in the last

        int frames = 0;
        qint64 firstNs = 0;
        qint64 lastNs = 0;
        qint64 minGapNs = 0;
        qint64 maxGapNs = 0;
        int buckets[kBuckets] = {};

        void add(qint64 sentAtNs);
        int gaps() const { return frames > 1 ? frames - 1 : 0; }
        qint64 spanNs() const { return lastNs - firstNs; }
        // The gap below which `fraction` of all gaps lie, to one bucket.
        qint64 percentileNs(double fraction) const;
        // How many gaps lie in [fromNs, toNs).
        int gapsBetween(qint64 fromNs, qint64 toNs) const;
    };

    static constexpr qint64 kPeriodNs = 1000000;
    static constexpr qint64 kMinGapNs = 900000;
    static constexpr qint64 kMaxLagNs = 50 * kPeriodNs;
    static constexpr int kFrameBytes = 8;
    // About 20 progress reports a second are plenty for a progress bar.
    static constexpr int kProgressEveryFrames = 50;

    // CLOCK_MONOTONIC, and clock_nanosleep on absolute deadlines.
    static Clock systemClock();

    explicit CanDataPacer(QObject *parent = nullptr);
    ~CanDataPacer() override;

    void setClock(Clock clock);
    void setSender(Sender sender);

    // Streams `image` from byte `offset` on `id`, the last frame padded with
    // zeros to 8 bytes, then waits one more deadline and reports finished. A
    // stream still running is stopped first. Returns the new run's number,
    // which every report carries.
    quint64 start(quint32 id, const QByteArray &image, int offset);
    // Ends the stream and waits for the thread; it sleeps at most one period.
    void stop();

    bool isRunning() const { return m_running; }
    quint64 run() const { return m_run; }
    // The byte offset after the last frame sent.
    int offset() const { return m_offset; }
    int framesSent() const { return m_frames; }
    // Byte sum of the data sent, modulo 2^32.
    quint32 sum() const { return m_sum; }
    // Complete once the run has finished or was stopped.
    GapStats stats() const;

signals:
    // Emitted on the pacer's thread.
    void progressed(quint64 run, int offset);
    void finished(quint64 run);
    void sendFailed(quint64 run);

private:
    void stream(quint64 run, quint32 id, QByteArray image, int offset);

    Clock m_clock;
    Sender m_sender;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_running {false};
    quint64 m_run = 0;
    std::atomic<int> m_offset {0};
    std::atomic<int> m_frames {0};
    std::atomic<quint32> m_sum {0};
    mutable std::mutex m_statsMutex;
    GapStats m_stats;
};
