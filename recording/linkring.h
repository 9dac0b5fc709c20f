#pragma once

#include "linktaps.h"
#include "radarlink.h"
#include "recordingheader.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>

// The open link's traffic of the last seconds, both ways, as recording lines
// (recordingformat.h), for a service bundle written after the fact. Bounded
// by time and by bytes: the oldest lines go first when either bound is
// reached. The lines from the link's opening to the radar's identification
// (its attribute reply) are kept aside as well, within kMaxOpeningBytes, so
// that a bundle of the last seconds still says who the radar is.
class LinkRing : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kDefaultWindowUs = 30LL * 1000 * 1000;
    static constexpr qint64 kDefaultMaxBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxOpeningBytes = 1024 * 1024;
    // What one kept line costs beyond its text: its byte array's block and
    // the allocator's header, and its place in the queue (about 125 bytes
    // measured by servicebundle_bench on a saturated bus).
    static constexpr qint64 kLineOverheadBytes = 128;

    explicit LinkRing(QObject *parent = nullptr);
    ~LinkRing() override;

    void setLimits(qint64 windowUs, qint64 maxBytes);
    qint64 windowUs() const { return m_windowUs; }
    qint64 maxBytes() const { return m_maxBytes; }

    // Starts over on `link` (its settings go into the header); nothing kept
    // of the link before.
    void attach(RadarLink *link);
    void detach();
    bool isAttached() const { return m_link; }
    // The radar answered: the opening is complete.
    void noteIdentity(const RecordingIdentity &identity);

    struct Snapshot
    {
        QByteArray lines; // the recording: the opening (when older), then the window
        RecordingHeader header; // its header: start, stop, counts, identity
        qint64 firstUs = 0; // the window's first line (0: none)
        bool openingMoved = false; // the opening was put just before the window
    };
    // The lines of the last `windowUs` (at most the ring's window) up to now.
    // An opening older than them is moved in time to end where they start,
    // keeping its own pace (openingMoved).
    Snapshot snapshot(qint64 windowUs, qint64 nowUs) const;

    // Kept now, counting each line's text and kLineOverheadBytes.
    qint64 bytesKept() const { return m_bytes; }
    quint64 linesDropped() const { return m_dropped; }

    static qint64 wallClockUs() { return LinkTaps::wallClockUs(); }

    // One line at `timeUs` (Unix µs); the taps below stamp them now.
    void addCanFrame(qint64 timeUs, const VCI_CAN_OBJ &frame, bool received);
    void addSerial(qint64 timeUs, const QByteArray &bytes, bool received);

    // The link's taps.
    void recordCanFrames(const VCI_CAN_OBJ *frames, DWORD count);
    void recordCanSent(const VCI_CAN_OBJ &frame);
    void recordSerialReceived(const QByteArray &bytes);
    void recordSerialSent(const QByteArray &bytes);

private:
    struct Line
    {
        qint64 timeUs;
        bool received;
        QByteArray text;
    };
    void add(qint64 timeUs, bool received, QByteArray text);
    void trim(qint64 newestUs);

    QPointer<RadarLink> m_link;
    RecordingHeader m_header;
    QByteArray m_iface;
    qint64 m_windowUs = kDefaultWindowUs;
    qint64 m_maxBytes = kDefaultMaxBytes;
    std::deque<Line> m_lines;
    qint64 m_bytes = 0;
    quint64 m_dropped = 0;
    std::deque<Line> m_opening;
    qint64 m_openingBytes = 0;
    bool m_openingDone = false;
};
