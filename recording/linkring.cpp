/*
 * Keeps the link's recent traffic as recording lines in a deque bounded by age and bytes, plus a
 * copy of the lines from attach() until noteIdentity(). Each tap stamps its event with the wall
 * clock; add() appends it and trims the oldest. snapshot() reads both deques without changing them
 * and builds a header whose counts cover only the lines it returns.
 */
#include "linkring.h"

#include "linktaps.h"
#include "recordingformat.h"

#include <QCoreApplication>

#include <iterator>

using RecordingFormat::Direction;

LinkRing::LinkRing(QObject *parent) : QObject(parent) { }

LinkRing::~LinkRing()
{
    detach();
}

void LinkRing::setLimits(qint64 windowUs, qint64 maxBytes)
{
    // Both limits stay at least 1, and kept lines are trimmed at once against the newest line's
    // time.
    m_windowUs = qMax<qint64>(1, windowUs);
    m_maxBytes = qMax<qint64>(1, maxBytes);
    if (!m_lines.empty())
        trim(m_lines.back().timeUs);
}

void LinkRing::attach(RadarLink *link)
{
    // Detaching first drops the old link's taps; all kept state, opening and drop count included,
    // starts over.
    detach();
    m_lines.clear();
    m_bytes = 0;
    m_dropped = 0;
    m_opening.clear();
    m_openingBytes = 0;
    m_openingDone = false;
    m_link = link;
    if (!link)
        return;
    const LinkSettings settings = link->settings();
    m_header = RecordingHeader();
    m_header.tool = QCoreApplication::applicationName();
    m_header.toolVersion = QCoreApplication::applicationVersion();
    m_header.link = settings;
    m_header.device = link->deviceName();
    m_iface = LinkTaps::interfaceName(settings);
    m_header.interfaceName = QString::fromLatin1(m_iface);
    LinkTaps::attach(link, this);
}

void LinkRing::detach()
{
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_link = nullptr;
}

void LinkRing::noteIdentity(const RecordingIdentity &identity)
{
    m_header.identified = true;
    m_header.identity = identity;
    // From here add() stops copying lines into the opening; those already there stay.
    m_openingDone = true;
}

void LinkRing::addCanFrame(qint64 timeUs, const VCI_CAN_OBJ &f, bool received)
{
    QByteArray line;
    RecordingFormat::appendCanLine(line, timeUs, m_iface, f.ID, f.ExternFlag == 1,
                                   f.RemoteFlag == 1, f.Data, f.DataLen,
                                   received ? Direction::Received : Direction::Sent);
    add(timeUs, received, std::move(line));
}

void LinkRing::addSerial(qint64 timeUs, const QByteArray &bytes, bool received)
{
    if (bytes.isEmpty())
        return;
    QByteArray line;
    RecordingFormat::appendSerialLine(line, timeUs,
                                      received ? Direction::Received : Direction::Sent, bytes);
    add(timeUs, received, std::move(line));
}

void LinkRing::recordCanFrames(const VCI_CAN_OBJ *frames, DWORD count)
{
    if (!frames)
        return;
    // The whole batch shares one stamp.
    const qint64 now = wallClockUs();
    for (DWORD i = 0; i < count; ++i)
        addCanFrame(now, frames[i], true);
}

void LinkRing::recordCanSent(const VCI_CAN_OBJ &frame)
{
    addCanFrame(wallClockUs(), frame, false);
}

void LinkRing::recordSerialReceived(const QByteArray &bytes)
{
    addSerial(wallClockUs(), bytes, true);
}

void LinkRing::recordSerialSent(const QByteArray &bytes)
{
    addSerial(wallClockUs(), bytes, false);
}

void LinkRing::add(qint64 timeUs, bool received, QByteArray text)
{
    const qint64 cost = text.size() + kLineOverheadBytes;
    // The opening takes a line only while it fits whole in kMaxOpeningBytes, and the same line
    // also goes to the window, so the opening outlives it when trim drops it there.
    if (!m_openingDone && m_openingBytes + cost <= kMaxOpeningBytes) {
        m_opening.push_back({timeUs, received, text});
        m_openingBytes += cost;
    }
    m_lines.push_back({timeUs, received, std::move(text)});
    m_bytes += cost;
    trim(timeUs);
}

void LinkRing::trim(qint64 newestUs)
{
    // Drops from the front until both bounds hold: with a 30 s window and the newest line at 100
    // s, each line before 70 s goes, then more while bytes exceed m_maxBytes.
    while (!m_lines.empty()
           && (m_bytes > m_maxBytes || m_lines.front().timeUs < newestUs - m_windowUs)) {
        m_bytes -= m_lines.front().text.size() + kLineOverheadBytes;
        m_lines.pop_front();
        ++m_dropped;
    }
}

LinkRing::Snapshot LinkRing::snapshot(qint64 windowUs, qint64 nowUs) const
{
    Snapshot shot;
    shot.header = m_header;
    // A request wider than the ring's window is cut to it.
    const qint64 fromUs = nowUs - qMin(windowUs, m_windowUs);
    auto first = m_lines.cbegin();
    while (first != m_lines.cend() && first->timeUs < fromUs)
        ++first;
    quint64 received = 0;
    quint64 sent = 0;
    // What of the opening the window no longer holds, moved in time to end
    // where the window starts.
    const qint64 windowStartUs = first == m_lines.cend() ? fromUs : first->timeUs;
    auto openingEnd = m_opening.cbegin();
    while (openingEnd != m_opening.cend() && openingEnd->timeUs < windowStartUs)
        ++openingEnd;
    if (openingEnd != m_opening.cbegin()) {
        // Moves the older opening lines so the last lands on the window's start, keeping their
        // spacing: lines at 2 s and 3 s with a window starting at 71 s get 70 s and 71 s.
        const qint64 shiftUs = qMax<qint64>(0, windowStartUs - std::prev(openingEnd)->timeUs);
        shot.openingMoved = shiftUs > 0;
        for (auto it = m_opening.cbegin(); it != openingEnd; ++it) {
            RecordingFormat::Event event;
            const QByteArray &text = it->text;
            // Each moved line is parsed back into an event and formatted again with its new time;
            // a line that doesn't parse is skipped and not counted.
            if (RecordingFormat::parseLine(text.constData(), text.constData() + text.size() - 1,
                                           &event)
                != RecordingFormat::LineResult::Event)
                continue;
            const qint64 at = it->timeUs + shiftUs;
            if (event.kind == RecordingFormat::Kind::Can)
                RecordingFormat::appendCanLine(shot.lines, at, m_iface, event.id, event.extended,
                                               event.remote, event.data, event.length,
                                               event.direction);
            else
                RecordingFormat::appendSerialLine(shot.lines, at, event.direction, event.bytes);
            ++(it->received ? received : sent);
            // A firstUs of 0 means no line yet.
            if (shot.firstUs == 0)
                shot.firstUs = at;
        }
    }
    for (auto it = first; it != m_lines.cend(); ++it) {
        shot.lines += it->text;
        ++(it->received ? received : sent);
        if (shot.firstUs == 0)
            shot.firstUs = it->timeUs;
    }
    // A replay starts at the header's start: the first line, not the
    // window's edge seconds before it.
    shot.header.startUs = shot.firstUs > 0 ? shot.firstUs : fromUs;
    shot.header.stopUs = nowUs;
    shot.header.received = received;
    shot.header.sent = sent;
    shot.header.dropped = 0;
    return shot;
}
