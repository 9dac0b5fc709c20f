/*
 * Plays a recording back through the RadarLink interface as if it were the live link. The
 * constructor looks at the file once, unpacking a service bundle into a temporary folder first, to
 * learn the start time, the link kind and the first frame's format, and to note any problem open()
 * must report. open() reopens the reader and holds the first received event in m_pending.
 * playSlice, driven by a single-shot precise timer, then plays every pending event the playhead
 * has reached, batching CAN frames. The playhead is m_anchorUs plus the wall time since reanchor()
 * times the speed, and setSpeed, pause and resume fold it into m_currentUs before reanchoring, so
 * it never runs backwards.
 */
#include "replaylink.h"

#include "canthread.h"
#include "linklog.h"
#include "recordingfiles.h"
#include "servicebundle.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <limits>

// Changing either constant without the other stops the build.
static_assert(ReplayLink::kDefaultMaxBatch == CANThread::kReceiveCapacity,
              "a replayed batch is as large as a live one");

using RecordingFormat::Direction;
using RecordingFormat::Event;
using EventKind = RecordingFormat::Kind;

namespace {

// Used only when playing as fast as possible: this many events are played between looks at the
// slice clock, so a slice can run a little past kFastSliceMs.
constexpr int kEventsPerClockCheck = 256;

} // namespace

// Channel 0 means the channel of the first frame.
ReplayLink::ReplayLink(const QString &path, QObject *parent) : ReplayLink(path, 0, parent) { }

ReplayLink::ReplayLink(const QString &path, int logChannel, QObject *parent)
    : RadarLink(LinkSettings(), parent), m_path(path), m_playPath(path)
{
    // Set before any next(), as the reader requires.
    m_reader.setChannel(logChannel);
    // Each pass reschedules itself with the wait to the next due event, so the timer never fires
    // on its own schedule.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplayLink::playSlice);

    // A bundle is played from its unpacked recording; if unpacking fails, m_problem is set and the
    // constructor stops, so open() fails with that reason.
    if (ServiceBundle::looksLikeBundle(path)) {
        m_isBundle = true;
        if (!unpackBundle())
            return;
    }
    // A header that cannot be used (not ours, no regular file, too large) is
    // ignored: the recording plays as one without a header.
    m_hasHeader = RecordingHeader::read(m_playPath, &m_header, &m_headerProblem);
    if (m_hasHeader)
        m_settings = m_header.link;

    // A reader of its own, so m_reader is untouched until open(); at most kPeekEvents events are
    // read.
    RecordingReader peek;
    peek.setChannel(logChannel);
    if (!peek.open(m_playPath, &m_problem))
        return;
    Event event;
    bool any = false;
    // The first event of any kind or direction fixes the start and, without a header, the link
    // kind; the loop goes on only to find the first received CAN frame, and if none comes within
    // kPeekEvents, m_firstExtended stays false.
    for (int i = 0; i < kPeekEvents && peek.next(&event); ++i) {
        if (!any) {
            any = true;
            m_startUs = event.timeUs;
            if (!m_hasHeader)
                m_settings.kind = event.kind == EventKind::Serial ? LinkSettings::Kind::Serial
                                                                  : LinkSettings::Kind::Can;
        }
        if (event.kind == EventKind::Can && event.direction == Direction::Received) {
            m_firstExtended = event.extended;
            break;
        }
    }
    // A read error wins over the empty-recording messages; an open failure has already returned
    // with m_problem set by the reader.
    if (peek.hasError())
        m_problem = peek.errorString();
    else if (!any)
        m_problem = peek.stats().malformed > 0
            ? QStringLiteral("%1: no line of it is a frame or a serial read (%2 unreadable lines)")
                  .arg(path)
                  .arg(peek.stats().malformed)
            : QStringLiteral("%1: the recording is empty").arg(path);
    // A positive header start replaces the first event's time.
    if (m_hasHeader && m_header.startUs > 0)
        m_startUs = m_header.startUs;
    m_currentUs = m_startUs;
}

ReplayLink::~ReplayLink()
{
    close();
}

// The recording and its header are written into a fresh temporary folder, the header under the
// name RecordingHeader::sidecarPath gives, so the constructor's RecordingHeader::read finds it
// beside the recording. The folder is kept in m_unpacked for as long as the link lives.
bool ReplayLink::unpackBundle()
{
    ServiceBundle::Contents contents;
    if (!ServiceBundle::read(m_path, &contents, &m_problem))
        return false;
    m_unpacked = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                 + QStringLiteral("/orvane-bundle-XXXXXX"));
    QString error;
    const QString recording = m_unpacked->filePath(QStringLiteral("recording.log"));
    if (!m_unpacked->isValid() || !RecordingFiles::replace(recording, contents.recording, &error)
        || !RecordingFiles::replace(RecordingHeader::sidecarPath(recording), contents.sidecar,
                                    &error)) {
        m_problem = QStringLiteral("%1: cannot unpack its recording: %2")
                        .arg(m_path, error.isEmpty() ? m_unpacked->errorString() : error);
        m_unpacked.reset();
        return false;
    }
    m_playPath = recording;
    return true;
}

QString ReplayLink::deviceName() const
{
    return QStringLiteral("recording %1").arg(QFileInfo(m_path).fileName());
}

// Closing first makes every open() replay from the start of the file.
LinkOpenResult ReplayLink::open()
{
    close();
    if (!m_problem.isEmpty())
        return {-1, m_problem};
    QString error;
    if (!m_reader.open(m_playPath, &error))
        return {-1, error};
    m_finished = false;
    m_batch.clear();
    // At least one received event is needed; a recording holding only sent traffic fails here.
    if (!takeNext()) {
        const QString reason = m_reader.hasError()
            ? m_reader.errorString()
            : QStringLiteral("%1: nothing in it was received from the radar").arg(m_path);
        m_reader.close();
        return {-1, reason};
    }
    m_open = true;
    m_currentUs = m_startUs;
    // The clock is anchored at the start time; when paused, playback waits for resume() or step().
    reanchor();
    m_positionClock.start();
    if (!m_paused)
        m_timer.start(0);
    qCDebug(lcLink) << "replaying" << m_path;
    emit opened();
    return {0, QString()};
}

// The timer is stopped even when not open; closed() is emitted only when the link was open.
void ReplayLink::close()
{
    m_timer.stop();
    if (!m_open)
        return;
    m_open = false;
    m_reader.close();
    m_hasPending = false;
    m_batch.clear();
    emit closed();
}

// Returning true lets the session treat its sends as delivered while they are only counted.
bool ReplayLink::sendFrame(quint32, const QByteArray &)
{
    if (!m_open)
        return false;
    ++m_sendsDropped;
    return true;
}

bool ReplayLink::write(const QByteArray &)
{
    if (!m_open)
        return false;
    ++m_sendsDropped;
    return true;
}

// Bytes consumed over file size, bounded to 0..1; 0 when the size is unknown and 1 once finished.
// Example: 1 MiB of a 4 MiB file gives 0.25.
double ReplayLink::progress() const
{
    if (m_finished)
        return 1.0;
    const qint64 size = m_reader.size();
    if (size <= 0)
        return 0.0;
    return qBound(0.0, double(m_reader.stats().bytesRead) / double(size), 1.0);
}

// The next received event, skipping what the tool itself sent.
bool ReplayLink::takeNext()
{
    // Events of any other direction are passed over.
    while (m_reader.next(&m_pending)) {
        if (m_pending.direction == Direction::Received) {
            m_hasPending = true;
            return true;
        }
    }
    m_hasPending = false;
    if (m_reader.hasError())
        reportFailure(m_reader.errorString());
    return false;
}

// Wall nanoseconds are cut to whole microseconds before scaling. Example: anchor 1,000,000 µs, 2 s
// of wall time at speed 4 gives 9,000,000 µs.
qint64 ReplayLink::playheadUs() const
{
    if (m_paused || m_speed <= 0 || !m_wall.isValid())
        return m_currentUs;
    return m_anchorUs + qint64(double(m_wall.nsecsElapsed() / 1000) * m_speed);
}

void ReplayLink::reanchor()
{
    m_anchorUs = m_currentUs;
    m_wall.start();
}

void ReplayLink::setSpeed(double factor)
{
    // Written as a negated comparison so that NaN is refused as well as negatives.
    if (!(factor >= 0))
        return;
    // The playhead is taken up to where it has got, but not past the unplayed pending event and
    // never backwards. Example: current 10 s, playhead 12 s, pending at 11 s gives 11 s.
    m_currentUs
        = qMax(m_currentUs, qMin(playheadUs(), m_hasPending ? m_pending.timeUs : m_currentUs));
    m_speed = factor;
    reanchor();
    // Restarting replaces a wait that was computed at the old speed.
    if (m_open && !m_paused && !m_finished)
        m_timer.start(0);
}

void ReplayLink::pause()
{
    if (m_paused)
        return;
    m_currentUs
        = qMax(m_currentUs, qMin(playheadUs(), m_hasPending ? m_pending.timeUs : m_currentUs));
    m_paused = true;
    m_timer.stop();
    // Forced, so the paused position is reported at once.
    reportPosition(true);
}

void ReplayLink::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    // Reanchoring keeps the paused wall time out of the playhead.
    reanchor();
    if (m_open && !m_finished)
        m_timer.start(0);
}

bool ReplayLink::step()
{
    if (!m_open || m_finished)
        return false;
    // Pausing stops the timer, so playSlice cannot play past the stepped event.
    if (!m_paused)
        pause();
    if (!playOne())
        return false;
    // Flushed at once so a single CAN frame is delivered now instead of waiting for a full batch.
    flushBatch();
    if (!m_hasPending)
        reachedEnd();
    reportPosition(true);
    return true;
}

void ReplayLink::flushBatch()
{
    if (m_batch.isEmpty())
        return;
    // Receivers clear the records they read, so each hand-over gets its own.
    QVector<VCI_CAN_OBJ> batch;
    // The swap leaves m_batch empty before delivery, so a receiver that calls back into the link
    // finds nothing left to flush twice, and later frames go into new storage.
    batch.swap(m_batch);
    deliverCanFrames(batch.data(), DWORD(batch.size()));
}

// Queues or emits the pending event and takes the next; false when there
// was none or the link closed under it.
bool ReplayLink::playOne()
{
    if (!m_hasPending || !m_open)
        return false;
    const Event &e = m_pending;
    // m_currentUs never goes back, even when recorded times do.
    m_currentUs = qMax(m_currentUs, e.timeUs);
    if (e.kind == EventKind::Can) {
        VCI_CAN_OBJ frame;
        std::memset(&frame, 0, sizeof frame);
        frame.ID = e.id;
        // Stamped from the adapter clock at the time of play, not the recorded time, divided by
        // 100 so that one unit is 100 µs of that clock.
        frame.TimeStamp = UINT(canAdapterClockUs() / 100);
        frame.TimeFlag = 1;
        frame.RemoteFlag = e.remote ? 1 : 0;
        frame.ExternFlag = e.extended ? 1 : 0;
        frame.DataLen = e.length;
        std::memcpy(frame.Data, e.data, sizeof frame.Data);
        m_batch.append(frame);
        // Flushing as soon as the batch is full keeps each hand-over at most m_maxBatch frames.
        if (m_batch.size() >= m_maxBatch)
            flushBatch();
    } else {
        // Queued CAN frames go out first, so frames and serial reads keep their recorded order.
        flushBatch();
        deliverSerialBytes(QByteArray(e.bytes));
    }
    // A receiver may have closed the link during delivery, and then no further event is taken from
    // the closed reader.
    if (!m_open)
        return false;
    takeNext();
    return true;
}

bool ReplayLink::playUntil(qint64 untilUs, int maxEvents)
{
    // Stops at maxEvents, at the first event later than untilUs, at the end, or when a receiver
    // paused the link.
    for (int n = 0; n < maxEvents && m_hasPending && m_pending.timeUs <= untilUs; ++n) {
        if (!playOne())
            break;
        if (m_paused)
            break;
    }
    flushBatch();
    return m_open && !m_paused;
}

void ReplayLink::reachedEnd()
{
    // Only the first call acts; the link stays open afterwards.
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    reportPosition(true);
    qCDebug(lcLink) << "replay finished:" << m_reader.stats().events << "events,"
                    << m_reader.stats().malformed << "unreadable lines";
    emit finished();
}

void ReplayLink::reportPosition(bool force)
{
    // Unforced reports come at most once every kPositionPeriodMs.
    if (!force && m_positionClock.isValid() && m_positionClock.elapsed() < kPositionPeriodMs)
        return;
    m_positionClock.start();
    emit positionChanged(m_currentUs, progress());
}

void ReplayLink::playSlice()
{
    if (!m_open || m_paused || m_finished)
        return;
    // As fast as possible: events are played in chunks of kEventsPerClockCheck until the end or
    // kFastSliceMs has passed, then the timer fires again at 0 so the event loop runs in between.
    if (m_speed <= 0) {
        QElapsedTimer slice;
        slice.start();
        do {
            if (!playUntil(std::numeric_limits<qint64>::max(), kEventsPerClockCheck))
                return;
        } while (m_hasPending && slice.elapsed() < kFastSliceMs);
    } else {
        const qint64 target = playheadUs();
        if (!playUntil(target, std::numeric_limits<int>::max()))
            return;
        // Between events the playhead runs on with the wall clock.
        m_currentUs = qMax(m_currentUs, qMin(target, m_hasPending ? m_pending.timeUs : target));
    }
    if (!m_hasPending) {
        reachedEnd();
        return;
    }
    reportPosition(false);
    int waitMs = 0;
    if (m_speed > 0) {
        // The recorded gap to the pending event divided by the speed, in milliseconds, rounded up
        // and bounded to 1..kMaxWaitMs. Example: 50,000 µs ahead at speed 2 gives 25 ms, and
        // 500,000 µs at speed 1 is cut to 100 ms.
        const double ahead = double(m_pending.timeUs - playheadUs()) / m_speed / 1000.0;
        waitMs = ahead <= 0 ? 0 : qBound(1, int(ahead + 0.999), kMaxWaitMs);
    }
    m_timer.start(waitMs);
}
