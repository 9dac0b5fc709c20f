#pragma once

#include "radarlink.h"
#include "recordingheader.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

// Records everything a radar link carries, both ways, into a recording file
// (recordingformat.h) with its header beside it (recordingheader.h).
//
// Lines are formatted on the link's thread, which is cheap, and handed in
// blocks to a writer thread through a bounded queue: the receiving thread
// never waits for the disk. Blocks reach the writer at least every
// kHandOverMs and the disk (fdatasync) at least every kSyncPeriodMs, so a
// crash loses at most about a second. A write that fails ends the recording
// with failed(); a full queue drops the block and counts its lines, reported
// by overflowed() and in the header, never silently.
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHandOverMs = 200;
    static constexpr int kSyncPeriodMs = 1000;
    static constexpr int kBlockBytes = 64 * 1024;
    static constexpr qint64 kDefaultQueueLimitBytes = 32 * 1024 * 1024;
    // A frame stamp this close behind the adapter layer's clock is taken as
    // the frame's arrival time; anything else (a vendor library's own clock)
    // is replaced by the time the frame reached the recorder.
    static constexpr qint64 kStampWindowUs = 2 * 1000 * 1000;

    struct Stats
    {
        quint64 received = 0; // CAN frames or serial reads
        quint64 sent = 0; // CAN frames or serial writes
        quint64 dropped = 0; // lines lost to a full queue
        qint64 bytesWritten = 0;
    };

    explicit LinkRecorder(QObject *parent = nullptr);
    ~LinkRecorder() override;

    // Tool name and version in the header (default: the application's).
    void setTool(const QString &name, const QString &version);
    // For tests: a small queue fills quickly.
    void setQueueLimitBytes(qint64 bytes) { m_queueLimit = bytes; }

    // What start() does with a recording (or header) already there.
    enum class Existing { Replace, Refuse };

    // Creates `path` (Replace: empties it) and writes its header. Never
    // through a symbolic link (recordingfiles.h). False with the file and the
    // system's reason; the files there before are then left as they were.
    bool start(const QString &path, const LinkSettings &settings, QString *error,
               Existing existing = Existing::Replace);
    // Records what `link` receives and sends until detach() or stop(). What
    // it receives is taken before the session acts on it.
    void attach(RadarLink *link);
    void detach();
    // The radar's identity, written into the header at once.
    void noteIdentity(const RecordingIdentity &identity);
    // Writes what is queued, closes the file and completes the header.
    // False (with the reason) when anything could not be written.
    bool stop(QString *error = nullptr);

    bool isRecording() const { return m_recording; }
    QString path() const { return m_path; }
    Stats stats() const;
    const RecordingHeader &header() const { return m_header; }

    // What the link's taps call; the recording's own clock stamps them.
    void recordCanFrames(const VCI_CAN_OBJ *frames, DWORD count);
    void recordCanSent(const VCI_CAN_OBJ &frame);
    void recordSerialReceived(const QByteArray &bytes);
    void recordSerialSent(const QByteArray &bytes);

signals:
    // The recording ended on an error: the file and the system's reason.
    void failed(const QString &reason);
    // Lines were dropped because the writer fell behind; the total so far.
    void overflowed(quint64 droppedLines);

private:
    class Writer;

    qint64 nowUs() const;
    qint64 receivedTimeUs(const VCI_CAN_OBJ &frame) const;
    void lineAdded();
    void handOver();
    void writerFailed();
    void finishHeader(qint64 stopUs);

    std::unique_ptr<Writer> m_writer;
    QPointer<RadarLink> m_link;
    QTimer m_handOverTimer;
    QString m_path;
    QString m_toolName;
    QString m_toolVersion;
    RecordingHeader m_header;
    QByteArray m_iface;
    QByteArray m_block;
    quint64 m_blockLines = 0;
    qint64 m_queueLimit = kDefaultQueueLimitBytes;
    bool m_recording = false;
    qint64 m_wallStartUs = 0;
    qint64 m_clockStartUs = 0;
    Stats m_stats;
};
