/*
 * Measures how often each CAN ID or serial frame header arrives and the gaps between them, either
 * live from the radar link or from a recording. Live, the link's receive signals are tapped
 * directly and only frames arriving inside a window of the requested length are fed to the shared
 * table; a single-shot timer ends the window and prints. From a recording, readSlice() reads
 * received events in time slices that yield to the event loop, then prints when the file ends.
 * print() writes a text table to a terminal or one JSON event per stream otherwise, and only once,
 * so flushOutput() and the stop timer can both call it.
 */
#include "timingcommand.h"

#include "radarlink.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <cmath>

#include <unistd.h>

namespace {

constexpr qint64 kUsPerStamp = 100; // VCI_CAN_OBJ::TimeStamp counts 0.1 ms
// A stamp at most this old is one of the adapter layer's clock.
constexpr qint64 kHostStampWindowUs = 2 * 1000 * 1000;

// To a thousandth: the nearest double to the decimal a reader expects.
double thousandths(double value)
{
    // For example, 12.34567 becomes 12.346.
    return std::round(value * 1000.0) / 1000.0;
}

double ms(qint64 us)
{
    return double(us) / 1000.0;
}

} // namespace

TimingCommand::TimingCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent)
{
    m_stop.setSingleShot(true);
    connect(&m_stop, &QTimer::timeout, this, [this]() {
        // The session may already have ended another way, in which case the results are not
        // printed twice through this path.
        if (m_session.isDone())
            return;
        m_session.finish(print() ? kExitOk : kExitRadar);
    });
}

void TimingCommand::start()
{
    // An empty recording path means live measuring; otherwise the recording is read and the link
    // is never opened.
    if (m_request.timingPath.isEmpty()) {
        if (!m_session.open())
            return;
        RadarLink *link = m_session.link();
        // The taps see every received frame before the session does.
        connect(link, &RadarLink::canFramesArriving, this, &TimingCommand::takeCanFrames,
                Qt::DirectConnection);
        connect(link, &RadarLink::serialBytesArriving, this, &TimingCommand::takeSerialBytes,
                Qt::DirectConnection);
        // A zero or negative --seconds falls back to kDefaultSeconds.
        const double seconds = m_request.seconds > 0 ? m_request.seconds : kDefaultSeconds;
        // Frames that arrived while the link opened are handed over after
        // this: the window counts from here.
        m_windowStartUs = canAdapterClockUs();
        // For example, a start of 5,000,000 µs and 1.5 s gives an end of 6,500,000 µs.
        m_windowEndUs = m_windowStartUs + qint64(seconds * 1e6);
        // Rounding up makes the timer fire no earlier than the window ends. For example, 1.5004 s
        // becomes 1501 ms.
        m_stop.start(int(std::ceil(seconds * 1000.0)));
        return;
    }
    m_reader.setChannel(m_request.logChannel);
    QString error;
    if (!m_reader.open(m_request.timingPath, &error)) {
        m_session.fail(QStringLiteral("recording"),
                       QStringLiteral("Cannot read the recording: %1").arg(error));
        return;
    }
    m_out.message(QStringLiteral("Reading %1…").arg(m_request.timingPath));
    // Reading starts from the event loop, after start() has returned.
    QTimer::singleShot(0, this, &TimingCommand::readSlice);
}

void TimingCommand::readSlice()
{
    if (m_session.isDone())
        return;
    QElapsedTimer slice;
    slice.start();
    RecordingFormat::Event event;
    // The clock is checked only every 4096 events. A slice keeps reading until kReadSliceMs has
    // passed, then reports progress and reschedules itself, so the event loop keeps running
    // between slices.
    constexpr int kEventsPerClockCheck = 4096;
    for (;;) {
        for (int i = 0; i < kEventsPerClockCheck; ++i) {
            if (!m_reader.next(&event)) {
                m_out.finishProgress();
                if (m_reader.hasError()) {
                    // What was read before the fault is not the whole log.
                    m_session.fail(QStringLiteral("recording"),
                                   QStringLiteral("Cannot read the recording: %1")
                                       .arg(m_reader.errorString()));
                    return;
                }
                const RecordingReader::Stats &stats = m_reader.stats();
                if (stats.malformed > 0)
                    m_out.message(
                        QStringLiteral("%1 lines could not be read.").arg(stats.malformed));
                if (stats.otherChannel > 0)
                    m_out.message(QStringLiteral("Channel %1 of the log was read; %2 frames of "
                                                 "its other channels were not (--channel N "
                                                 "chooses).")
                                      .arg(m_reader.channel())
                                      .arg(stats.otherChannel));
                m_session.finish(print() ? kExitOk : kExitRadar);
                return;
            }
            // What the tool itself sent is not the bus's timing.
            if (event.direction != RecordingFormat::Direction::Received)
                continue;
            if (event.kind == RecordingFormat::Kind::Can)
                m_table.addCan(event.id, event.extended, event.timeUs);
            else
                m_splitter.add(event.bytes, event.timeUs, &m_table);
        }
        if (slice.elapsed() >= kReadSliceMs)
            break;
    }
    m_out.progress(m_reader.stats().bytesRead, m_reader.size(), "bytes");
    QTimer::singleShot(0, this, &TimingCommand::readSlice);
}

void TimingCommand::takeCanFrames(const VCI_CAN_OBJ *frames, DWORD count)
{
    if (!frames || m_session.isDone())
        return;
    const qint64 nowUs = canAdapterClockUs();
    for (DWORD i = 0; i < count; ++i) {
        const VCI_CAN_OBJ &f = frames[i];
        // Stamps on the adapter layer's clock tell when the frame arrived;
        // a vendor library's own clock does not, and its hand-over does.
        const quint32 ageTicks = quint32(nowUs / kUsPerStamp) - quint32(f.TimeStamp);
        const bool hostStamp = f.TimeFlag && qint64(ageTicks) * kUsPerStamp <= kHostStampWindowUs;
        const qint64 arrivedUs = hostStamp ? nowUs - qint64(ageTicks) * kUsPerStamp : nowUs;
        if (!inWindow(arrivedUs))
            continue;
        qint64 atUs = 0;
        if (f.TimeFlag) {
            // Time is accumulated from 32-bit stamp differences, so the stream's time keeps rising
            // across the counter's wrap. The first stamp sets the starting point.
            if (m_haveStamp)
                m_stampUs += qint64(quint32(f.TimeStamp - m_lastStamp)) * kUsPerStamp;
            else
                m_stampUs = qint64(f.TimeStamp) * kUsPerStamp;
            m_haveStamp = true;
            m_lastStamp = f.TimeStamp;
            atUs = m_stampUs;
        } else {
            // An unstamped frame is timed by the clock at the moment it is processed.
            atUs = canAdapterClockUs();
        }
        m_table.addCan(f.ID, f.ExternFlag == 1, atUs);
    }
}

void TimingCommand::takeSerialBytes(const QByteArray &bytes)
{
    if (m_session.isDone())
        return;
    // The serial link stamps nothing: the read's arrival on the adapter clock.
    const qint64 nowUs = canAdapterClockUs();
    // Serial reads outside the window are dropped whole, not split.
    if (inWindow(nowUs))
        m_splitter.add(bytes, nowUs, &m_table);
}

void TimingCommand::identified(const RadarIdentity &, const QJsonObject &) { }

void TimingCommand::flushOutput()
{
    print();
}

bool TimingCommand::print()
{
    // Only the first call prints; later calls just report whether stdout is still writable.
    if (m_printed)
        return !m_out.writeFailed();
    m_printed = true;
    const std::vector<FrameTiming::Stream> streams = m_table.results();
    if (streams.empty())
        m_out.message(QStringLiteral("No frames."));
    // A terminal gets a fixed-width table with left-aligned keys; anything else gets JSON events.
    if (::isatty(STDOUT_FILENO) == 1) {
        QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                           .arg(QStringLiteral("ID / header"), -12)
                           .arg(QStringLiteral("frames"), 10)
                           .arg(QStringLiteral("rate Hz"), 10)
                           .arg(QStringLiteral("p50 ms"), 10)
                           .arg(QStringLiteral("p99 ms"), 10)
                           .arg(QStringLiteral("max ms"), 10)
                           .arg(QStringLiteral("long gaps"), 10);
        for (const FrameTiming::Stream &s : streams)
            text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                        .arg(s.key.name(), -12)
                        .arg(s.frames, 10)
                        .arg(s.rateHz, 10, 'f', 3)
                        .arg(ms(s.gapP50Us), 10, 'f', 3)
                        .arg(ms(s.gapP99Us), 10, 'f', 3)
                        .arg(ms(s.gapMaxUs), 10, 'f', 3)
                        .arg(s.longGaps, 10);
        return m_out.put(text.toUtf8());
    }
    for (const FrameTiming::Stream &s : streams) {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("timing"));
        // Serial streams are keyed by "header" and CAN streams by "id".
        object.insert(s.key.serial ? QStringLiteral("header") : QStringLiteral("id"), s.key.name());
        object.insert(QStringLiteral("frames"), qint64(s.frames));
        object.insert(QStringLiteral("rate_hz"), thousandths(s.rateHz));
        object.insert(QStringLiteral("gap_p50_ms"), ms(s.gapP50Us));
        object.insert(QStringLiteral("gap_p99_ms"), ms(s.gapP99Us));
        object.insert(QStringLiteral("gap_max_ms"), ms(s.gapMaxUs));
        object.insert(QStringLiteral("long_gaps"), qint64(s.longGaps));
        // Printing stops at the first event that could not be written, and the failure becomes
        // kExitRadar for the caller.
        if (!m_out.event(object))
            return false;
    }
    return true;
}
