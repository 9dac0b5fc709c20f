/*
 * Records a radar link's CAN frames and serial reads to a file, with the disk work on a background
 * thread. Each record call appends one formatted line to `m_block` on the owner's thread. A full
 * block, or the hand-over timer, moves it into the Writer's bounded queue, and when the queue has
 * no room its lines count as dropped. The Writer thread writes whole blocks and syncs the file,
 * and posts any failure back to the owner, which runs writerFailed. start opens the file and
 * writes the header first; stop or writerFailed flush, join the writer and rewrite the header with
 * the final counts and any error.
 */
#include "linkrecorder.h"

#include "linklog.h"
#include "linktaps.h"
#include "recordingfiles.h"
#include "recordingformat.h"

#include <QCoreApplication>
#include <QFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using RecordingFormat::Direction;

namespace {

constexpr qint64 kUsPerTick = 100; // VCI_CAN_OBJ::TimeStamp counts 0.1 ms

// Every error message goes through this, so errno texts read alike.
QString systemReason(int error)
{
    return qt_error_string(error);
}

} // namespace

// The writer thread: takes blocks from the bounded queue, writes each whole,
// and syncs the file at least once a second while there is something new.
class LinkRecorder::Writer
{
public:
    // The thread starts in the body, after every member (mutex, queue, flags) is constructed, so
    // run() never touches an unbuilt member. From here the Writer owns `fd`, and finish closes it.
    Writer(int fd, QString path, qint64 limit, LinkRecorder *owner)
        : m_fd(fd), m_path(std::move(path)), m_limit(limit), m_owner(owner)
    {
        m_thread = std::thread([this]() { run(); });
    }

    // Joins the thread before the members go; destroying a joinable std::thread would terminate
    // the program.
    ~Writer() { finish(); }

    // False when the queue has no room for the block (or the writer failed).
    bool enqueue(QByteArray block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The limit is on bytes queued but not yet written, not on blocks. For example, with a 1
        // MiB limit and 900 KiB outstanding, a 200 KiB block is refused. After a failure every
        // block is refused.
        if (m_failed || m_queued + block.size() > m_limit)
            return false;
        m_queued += block.size();
        m_queue.push_back(std::move(block));
        m_wake.notify_one();
        return true;
    }

    // Writes everything queued and ends the thread; then closes the file.
    void finish()
    {
        // A second call returns here because the joined thread is no longer joinable, so the
        // destructor after stop does nothing.
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        // A close error is recorded only when nothing failed before, so the first reason is the
        // one kept.
        if (::close(m_fd) != 0 && !failed())
            fail(errno, "close");
        m_fd = -1;
    }

    bool failed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }
    QString error() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    qint64 bytesWritten() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    // Only the first failure is kept. Clearing the queue frees its memory, and setting `m_failed`
    // makes enqueue refuse all later blocks. The owner is told through a queued call because this
    // usually runs on the writer thread.
    void fail(int error, const char *what)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_failed)
                return;
            m_failed = true;
            m_error = QStringLiteral("%1: %2 failed: %3")
                          .arg(m_path, QLatin1String(what), systemReason(error));
            m_queue.clear();
            m_queued = 0;
        }
        LinkRecorder *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner]() { owner->writerFailed(); }, Qt::QueuedConnection);
    }

    bool writeAll(const QByteArray &block)
    {
        const char *p = block.constData();
        qint64 left = block.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            // A partial write just advances the pointer, and EINTR retries the same call.
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno, "write");
                return false;
            }
            p += n;
            left -= n;
            // Counted per write under the lock, so bytesWritten on the owner's thread sees
            // progress inside a large block.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_written += n;
        }
        return true;
    }

    void run()
    {
        bool unsynced = false;
        auto lastSync = std::chrono::steady_clock::now();
        const auto period = std::chrono::milliseconds(kSyncPeriodMs);
        for (;;) {
            std::deque<QByteArray> blocks;
            bool stopping = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The timeout lets the sync check run even when no block arrives. The whole queue
                // is swapped out under one lock, and writing happens unlocked so enqueue never
                // waits on the disk.
                m_wake.wait_for(lock, period, [this]() { return !m_queue.empty() || m_stopping; });
                blocks.swap(m_queue);
                stopping = m_stopping;
            }
            for (const QByteArray &block : blocks) {
                if (failed() || !writeAll(block))
                    break;
                unsynced = true;
                std::lock_guard<std::mutex> lock(m_mutex);
                // `m_queued` drops only once a block is written, so the limit also covers blocks
                // taken out of the queue but still being written.
                m_queued -= block.size();
            }
            const auto now = std::chrono::steady_clock::now();
            // A stop always syncs, so the last data is on disk before close; otherwise the file is
            // synced at most once per period.
            if (unsynced && !failed() && (stopping || now - lastSync >= period)) {
                // Pipes and terminals cannot be synced; that is no failure.
                if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                    fail(errno, "sync");
                unsynced = false;
                lastSync = now;
            }
            // Blocks enqueued after the swap get another pass; the loop ends only when the queue
            // is empty or the writer failed.
            if (stopping) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty() || m_failed)
                    return;
            }
        }
    }

    int m_fd;
    const QString m_path;
    const qint64 m_limit;
    LinkRecorder *m_owner;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    qint64 m_written = 0;
    bool m_stopping = false;
    bool m_failed = false;
    QString m_error;
};

LinkRecorder::LinkRecorder(QObject *parent)
    : QObject(parent),
      m_toolName(QCoreApplication::applicationName()),
      m_toolVersion(QCoreApplication::applicationVersion())
{
    // The timer pushes partial blocks out, so a quiet link still reaches the disk.
    m_handOverTimer.setInterval(kHandOverMs);
    connect(&m_handOverTimer, &QTimer::timeout, this, &LinkRecorder::handOver);
}

LinkRecorder::~LinkRecorder()
{
    stop();
}

void LinkRecorder::setTool(const QString &name, const QString &version)
{
    m_toolName = name;
    m_toolVersion = version;
}

bool LinkRecorder::start(const QString &path, const LinkSettings &settings, QString *error,
                         Existing existing)
{
    // Ends any earlier recording, and joins its writer, before the state is reset.
    stop();
    m_stats = Stats();
    m_wallStartUs = LinkTaps::wallClockUs();
    // Later times are the wall-clock start plus the adapter clock's elapsed time, so every stamp
    // follows one clock.
    m_clockStartUs = canAdapterClockUs();

    m_header = RecordingHeader();
    m_header.tool = m_toolName;
    m_header.toolVersion = m_toolVersion;
    m_header.startUs = m_wallStartUs;
    m_header.link = settings;
    m_header.device = settings.deviceName();
    m_iface = LinkTaps::interfaceName(settings);
    m_header.interfaceName = QString::fromLatin1(m_iface);

    auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString sidecar = RecordingHeader::sidecarPath(path);
    // Both files are checked: a symlink at either refuses, and in Refuse mode an existing file at
    // either refuses too.
    for (const QString &file : {path, sidecar}) {
        const QString link = RecordingFiles::symlinkProblem(file);
        if (!link.isEmpty())
            return refuse(link);
        if (existing == Existing::Refuse && RecordingFiles::taken(file))
            return refuse(QStringLiteral("%1: %2").arg(file, systemReason(EEXIST)));
    }
    // Not emptied before its header is written: a header that cannot be
    // written leaves both files as they were.
    const QByteArray name = QFile::encodeName(path);
    // Noted before open, so the cleanup after a header failure removes only a file this call
    // created.
    const bool existed = RecordingFiles::taken(path);
    // O_NOFOLLOW refuses a symlink at the path. O_EXCL makes Refuse hold even if a file appears
    // after the check. There is no O_TRUNC: truncating waits until the header is written.
    const int flags
        = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (existing == Existing::Refuse ? O_EXCL : 0);
    const int fd = ::open(name.constData(), flags, 0644);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the path is a symlink, so symlinkProblem gives the message.
        const QString link = errno == ELOOP ? RecordingFiles::symlinkProblem(path) : QString();
        return refuse(link.isEmpty() ? QStringLiteral("%1: %2").arg(path, systemReason(errno))
                                     : link);
    }
    QString headerError;
    if (!m_header.write(path, &headerError)) {
        ::close(fd);
        if (!existed)
            ::unlink(name.constData());
        return refuse(headerError);
    }
    struct stat st;
    // Only regular files are truncated; a pipe or device is written as it is.
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int reason = errno;
        ::close(fd);
        return refuse(QStringLiteral("%1: %2").arg(path, systemReason(reason)));
    }
    m_path = path;
    m_writer = std::make_unique<Writer>(fd, path, m_queueLimit, this);
    m_block.clear();
    // lineAdded hands over only once the block reaches kBlockBytes, so a block overshoots by at
    // most one line.
    m_block.reserve(kBlockBytes + RecordingFormat::kMaxCanLineBytes);
    m_blockLines = 0;
    m_recording = true;
    m_handOverTimer.start();
    qCDebug(lcLink) << "recording to" << path;
    return true;
}

void LinkRecorder::attach(RadarLink *link)
{
    // Detaching first means only one link's signals ever reach this recorder.
    detach();
    m_link = link;
    if (!link)
        return;
    LinkTaps::attach(link, this);
}

void LinkRecorder::detach()
{
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_link = nullptr;
}

void LinkRecorder::noteIdentity(const RecordingIdentity &identity)
{
    if (!m_recording)
        return;
    // The header is rewritten at once, so the identity is on disk before the recording ends.
    // writerFailed takes its reason from `m_header.error`.
    m_header.identified = true;
    m_header.identity = identity;
    QString error;
    if (!m_header.write(m_path, &error)) {
        m_header.error = error;
        writerFailed();
    }
}

LinkRecorder::Stats LinkRecorder::stats() const
{
    Stats stats = m_stats;
    // The writer's live count while recording; after stop, `m_stats` holds the final count.
    if (m_writer)
        stats.bytesWritten = m_writer->bytesWritten();
    return stats;
}

qint64 LinkRecorder::nowUs() const
{
    return m_wallStartUs + (canAdapterClockUs() - m_clockStartUs);
}

// Example: the clock reads 1,000,000 µs (10,000 ticks) and the stamp is 9,990. The age is 10 ticks
// (1000 µs), so within kStampWindowUs the frame is placed at 999,000 µs. A stamp ahead of the
// clock wraps to a huge age and falls back to the current time.
qint64 LinkRecorder::receivedTimeUs(const VCI_CAN_OBJ &frame) const
{
    const qint64 clockUs = canAdapterClockUs();
    // Ticks of 0.1 ms wrap after 119 hours; the difference survives the wrap.
    const quint32 ageTicks = quint32(clockUs / kUsPerTick) - quint32(frame.TimeStamp);
    qint64 at = clockUs;
    if (frame.TimeFlag && qint64(ageTicks) * kUsPerTick <= kStampWindowUs)
        at = (clockUs / kUsPerTick - qint64(ageTicks)) * kUsPerTick;
    return m_wallStartUs + (at - m_clockStartUs);
}

void LinkRecorder::recordCanFrames(const VCI_CAN_OBJ *frames, DWORD count)
{
    if (!m_recording || !frames)
        return;
    for (DWORD i = 0; i < count; ++i) {
        const VCI_CAN_OBJ &f = frames[i];
        RecordingFormat::appendCanLine(m_block, receivedTimeUs(f), m_iface, f.ID, f.ExternFlag == 1,
                                       f.RemoteFlag == 1, f.Data, f.DataLen, Direction::Received);
        ++m_stats.received;
        lineAdded();
    }
}

void LinkRecorder::recordCanSent(const VCI_CAN_OBJ &f)
{
    if (!m_recording)
        return;
    RecordingFormat::appendCanLine(m_block, nowUs(), m_iface, f.ID, f.ExternFlag == 1,
                                   f.RemoteFlag == 1, f.Data, f.DataLen, Direction::Sent);
    ++m_stats.sent;
    lineAdded();
}

void LinkRecorder::recordSerialReceived(const QByteArray &bytes)
{
    if (!m_recording || bytes.isEmpty())
        return;
    RecordingFormat::appendSerialLine(m_block, nowUs(), Direction::Received, bytes);
    ++m_stats.received;
    lineAdded();
}

void LinkRecorder::recordSerialSent(const QByteArray &bytes)
{
    if (!m_recording || bytes.isEmpty())
        return;
    RecordingFormat::appendSerialLine(m_block, nowUs(), Direction::Sent, bytes);
    ++m_stats.sent;
    lineAdded();
}

void LinkRecorder::lineAdded()
{
    ++m_blockLines;
    // Block size, not line count, decides the hand-over.
    if (m_block.size() >= kBlockBytes)
        handOver();
}

void LinkRecorder::handOver()
{
    if (!m_writer || m_block.isEmpty())
        return;
    QByteArray block;
    block.reserve(kBlockBytes + RecordingFormat::kMaxCanLineBytes);
    block.swap(m_block);
    const quint64 lines = m_blockLines;
    m_blockLines = 0;
    // If the writer has failed, its queued notice will end the recording, so the block's lines are
    // not counted as dropped.
    if (m_writer->enqueue(std::move(block)) || m_writer->failed())
        return;
    m_stats.dropped += lines;
    qCWarning(lcLink) << "recording writer behind:" << m_stats.dropped << "lines dropped";
    emit overflowed(m_stats.dropped);
}

void LinkRecorder::finishHeader(qint64 stopUs)
{
    m_header.stopUs = stopUs;
    m_header.received = m_stats.received;
    m_header.sent = m_stats.sent;
    m_header.dropped = m_stats.dropped;
}

void LinkRecorder::writerFailed()
{
    if (!m_recording)
        return;
    // The reason from noteIdentity, unless the writer has its own.
    QString reason = m_header.error;
    if (m_writer && m_writer->failed())
        reason = m_writer->error();
    // Cleared first, so record calls and a second queued notice return early.
    m_recording = false;
    m_handOverTimer.stop();
    detach();
    if (m_writer) {
        m_writer->finish();
        m_writer.reset();
    }
    m_block.clear();
    finishHeader(nowUs());
    m_header.error = reason;
    m_header.write(m_path, nullptr); // best effort: the disk is the likely culprit
    qCWarning(lcLink) << "recording failed:" << reason;
    emit failed(reason);
}

bool LinkRecorder::stop(QString *error)
{
    // Repeats the outcome of the last recording, whose error stays in the header until start
    // resets it.
    if (!m_recording) {
        if (error)
            *error = m_header.error;
        return m_header.error.isEmpty();
    }
    detach();
    // Detaching first stops new lines; the last partial block is handed over before finish joins
    // the writer, so it gets written.
    handOver();
    m_handOverTimer.stop();
    m_recording = false;
    m_writer->finish();
    const bool writeFailed = m_writer->failed();
    QString reason = writeFailed ? m_writer->error() : QString();
    // Saved before the writer is destroyed, so stats() still reports it.
    m_stats.bytesWritten = m_writer->bytesWritten();
    m_writer.reset();
    finishHeader(nowUs());
    m_header.error = reason;
    QString headerError;
    const bool headerWritten = m_header.write(m_path, &headerError);
    // A write error takes precedence over a header error.
    if (reason.isEmpty() && !headerWritten)
        reason = headerError;
    if (error)
        *error = reason;
    if (!reason.isEmpty()) {
        qCWarning(lcLink) << "recording ended with an error:" << reason;
        return false;
    }
    return true;
}
