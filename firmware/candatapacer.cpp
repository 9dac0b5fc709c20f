/*
 * Paces the data frames of a firmware image on a worker thread and records the gaps between them.
 * start() stops any earlier stream, resets the shared counters and statistics, and launches
 * stream() with a new run number. stream() sleeps to each deadline through the injected clock and
 * sends one 8-byte frame through the injected sender. It then updates the atomic offset, frame
 * count and sum, which the owner's thread may read at any time. Gap statistics are built locally
 * on the thread and copied into m_stats under m_statsMutex when the stream finishes, fails or is
 * stopped; stop() sets the atomic flag and joins, and the destructor calls it.
 */
#include "candatapacer.h"
#include "firmwarelog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Splits a nanosecond count into whole seconds and the remainder, e.g. 2500000000 becomes 2 s and
// 500000000 ns.
timespec toTimespec(qint64 ns)
{
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

// One nanosecond count on CLOCK_MONOTONIC, the same timebase the sleep in systemClock() uses for
// its absolute deadlines.
qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// The first call only records the start; each later call measures the gap from the previous frame,
// so gaps() is frames - 1. minGapNs is taken outright on the first gap, since its zero default
// would otherwise never be beaten. A gap of 25 µs goes to bucket 2 (25000 / 10000), anything from
// 4.99 ms up lands in the last bucket, and a negative gap is clamped into bucket 0.
void CanDataPacer::GapStats::add(qint64 sentAtNs)
{
    if (frames == 0) {
        firstNs = sentAtNs;
    } else {
        const qint64 gap = sentAtNs - lastNs;
        if (frames == 1 || gap < minGapNs)
            minGapNs = gap;
        if (gap > maxGapNs)
            maxGapNs = gap;
        ++buckets[qBound<qint64>(0, gap / kBucketNs, kBuckets - 1)];
    }
    lastNs = sentAtNs;
    ++frames;
}

// Adds bucket counts until the running total reaches fraction × gaps and returns that bucket's
// lower edge, so the result is rounded down to 10 µs. With 1000 gaps and fraction 0.01, the first
// bucket whose running count reaches 10 wins. The seen > 0 test keeps fraction 0 from picking an
// empty bucket 0.
qint64 CanDataPacer::GapStats::percentileNs(double fraction) const
{
    const int total = gaps();
    if (total == 0)
        return 0;
    const double wanted = fraction * total;
    int seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets[i];
        if (seen >= wanted && seen > 0)
            return qint64(i) * kBucketNs;
    }
    return qint64(kBuckets - 1) * kBucketNs;
}

// A bucket counts whole or not at all, by its lower edge; the last bucket also holds every longer
// gap.
int CanDataPacer::GapStats::gapsBetween(qint64 fromNs, qint64 toNs) const
{
    int count = 0;
    for (int i = 0; i < kBuckets; ++i) {
        const qint64 low = qint64(i) * kBucketNs;
        if (low >= fromNs && low < toNs)
            count += buckets[i];
    }
    return count;
}

CanDataPacer::Clock CanDataPacer::systemClock()
{
    Clock clock;
    clock.nowNs = monotonicNs;
    clock.sleepUntilNs = [](qint64 deadlineNs, const std::atomic<bool> &) {
        // Absolute, so the time spent sending and waking up is not added to
        // the next period. A deadline is at most one period away, so a stop
        // needs no early wake-up.
        const timespec ts = toTimespec(deadlineNs);
        // An interrupted sleep is retried with the same absolute deadline, so signals never
        // stretch the period. The stop flag is not looked at here.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
    };
    return clock;
}

CanDataPacer::CanDataPacer(QObject *parent) : QObject(parent), m_clock(systemClock()) { }

CanDataPacer::~CanDataPacer()
{
    stop();
}

void CanDataPacer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void CanDataPacer::setSender(Sender sender)
{
    m_sender = std::move(sender);
}

// The old thread is joined before the counters are reset, so it cannot overwrite them afterwards.
// The image is copied into the thread's arguments, so the caller may change its array while
// streaming.
quint64 CanDataPacer::start(quint32 id, const QByteArray &image, int offset)
{
    stop();
    ++m_run;
    m_offset = offset;
    m_frames = 0;
    m_sum = 0;
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_stats = GapStats();
    }
    m_stop = false;
    m_running = true;
    m_thread = std::thread(&CanDataPacer::stream, this, m_run, id, image, offset);
    return m_run;
}

// The thread notices the flag only when its current sleep returns, so this waits up to one sleep.
// With no thread it just clears m_running.
void CanDataPacer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

// During a run this is the reset from start(); the thread publishes only at its end.
CanDataPacer::GapStats CanDataPacer::stats() const
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return m_stats;
}

void CanDataPacer::stream(quint64 run, quint32 id, QByteArray image, int offset)
{
    GapStats stats;
    auto publish = [this, &stats]() {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_stats = stats;
    };

    const int size = image.size();
    quint32 sum = 0;
    int frames = 0;
    // The first frame is due at once; each frame sent moves the deadline on by kPeriodNs.
    qint64 deadline = m_clock.nowNs();
    qint64 lastSent = 0;
    // The end of the stream takes one more deadline, so whatever the owner
    // sends next (the byte sum) keeps the pace too.
    for (;;) {
        // Even when behind, a frame waits kMinGapNs after the last: with deadline 10.2 ms and the
        // last frame at 9.8 ms, it waits until 10.7 ms.
        const qint64 due = frames == 0 ? deadline : qMax(deadline, lastSent + kMinGapNs);
        m_clock.sleepUntilNs(due, m_stop);
        if (m_stop)
            break;
        // Reached one deadline after the last frame. m_running is cleared before finished is
        // emitted, so the owner already sees the stream as over.
        if (offset >= size) {
            publish();
            qCDebug(lcFirmware).nospace()
                << "CAN data: " << frames << " frames in " << stats.spanNs() / 1000000.0
                << " ms, gaps from " << stats.minGapNs / 1000000.0 << " ms (1st percentile "
                << stats.percentileNs(0.01) / 1000000.0 << " ms) to " << stats.maxGapNs / 1000000.0
                << " ms";
            m_running = false;
            emit finished(run);
            return;
        }
        // A short tail is copied into a zero-filled 8-byte frame; only its n real bytes enter the
        // sum.
        const int n = qMin(kFrameBytes, size - offset);
        QByteArray frame(kFrameBytes, '\0');
        std::memcpy(frame.data(), image.constData() + offset, size_t(n));
        // Taken before the send, so the gaps measure when frames were handed over.
        const qint64 sentAt = m_clock.nowNs();
        if (!m_sender || !m_sender(id, frame)) {
            qCWarning(lcFirmware) << "CAN data frame refused by the link at offset" << offset;
            publish();
            m_running = false;
            emit sendFailed(run);
            return;
        }
        stats.add(sentAt);
        for (int i = 0; i < n; ++i)
            sum += quint8(frame.at(i));
        offset += n;
        ++frames;
        m_sum = sum;
        m_frames = frames;
        m_offset = offset;
        if (frames % kProgressEveryFrames == 0)
            emit progressed(run, offset);

        lastSent = sentAt;
        // Lag beyond kMaxLagNs is dropped: a frame sent 80 ms late moves the deadline to sentAt −
        // 50 ms, then on by one period.
        if (sentAt - deadline > kMaxLagNs)
            deadline = sentAt - kMaxLagNs;
        deadline += kPeriodNs;
    }
    // Reached only through a stop; statistics are published, but no signal is emitted.
    publish();
}
