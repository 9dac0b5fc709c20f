#pragma once

#include "recordingformat.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Reads a recording (ours, or any candump -l log) event by event. It reads
// the file in large blocks and parses each line by hand, so it keeps up with
// millions of frames a second; a line it cannot read is skipped and counted,
// never fatal.
class RecordingReader
{
public:
    static constexpr int kDefaultBlockBytes = 4 * 1024 * 1024;

    struct Stats
    {
        quint64 events = 0;
        quint64 skipped = 0; // comments, blank lines, error and CAN FD frames
        quint64 malformed = 0;
        qint64 bytesRead = 0; // consumed so far
    };

    RecordingReader();
    ~RecordingReader();

    // False with the file's name and the system's reason; only regular
    // files (a FIFO or a device is refused at once, see recordingfiles.h).
    bool open(const QString &path, QString *error);
    // Reads from a device the caller keeps open (tests, fuzzing).
    void open(QIODevice *device);
    void close();
    // Smaller blocks for tests and fuzzing of lines that span two blocks.
    void setBlockBytes(int bytes) { m_blockBytes = qMax(1, bytes); }

    // The next event; false at the end, or on a read error (errorString()).
    bool next(RecordingFormat::Event *event);

    const Stats &stats() const { return m_stats; }
    // Total size when known (a file), else -1.
    qint64 size() const { return m_size; }
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    bool fill();

    std::unique_ptr<QIODevice> m_owned;
    QIODevice *m_device = nullptr;
    QString m_name;
    QByteArray m_buffer;
    int m_pos = 0; // next unparsed byte in m_buffer
    int m_blockBytes = kDefaultBlockBytes;
    bool m_eof = false;
    bool m_skippingLongLine = false;
    qint64 m_size = -1;
    Stats m_stats;
    QString m_error;
};
