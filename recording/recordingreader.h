#pragma once

#include "recordingformat.h"
#include "vectorlog.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Reads a recording (ours, or any candump -l log) event by event. It reads
// the file in large blocks and parses each line by hand, so it keeps up with
// millions of frames a second; a line it cannot read is skipped and counted,
// never fatal.
//
// Vector logs (ASC, BLF; see vectorlog.h) are told by their first bytes and
// read into the same events, one channel of them. They are read strictly: a
// frame line that cannot be read, a corrupt or cut-short BLF object, or an
// ASC log that ends inside its trigger block stops the reading with an error
// naming the file and the line or byte offset, so a damaged log is never
// taken for a whole one.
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
        quint64 otherChannel = 0; // frames of the channels of a Vector log not read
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

    // The channel of a Vector log to read, from 1; 0 (the default): the
    // channel of its first frame. Set before the first next().
    void setChannel(int channel) { m_channel = m_channelWanted = qMax(0, channel); }
    // The channel read: as set, or once known the first frame's; 0 for our
    // recordings and candump logs.
    int channel() const { return m_channel; }
    VectorLog::Format format() const { return m_format; }

    // The next event; false at the end, or on a read error (errorString()).
    bool next(RecordingFormat::Event *event);

    const Stats &stats() const { return m_stats; }
    // Total size when known (a file), else -1.
    qint64 size() const { return m_size; }
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    bool fill();
    void detectFormat();
    bool nextBlf(RecordingFormat::Event *event);
    // False for a frame of another channel of a Vector log (counted).
    bool onChannel(const RecordingFormat::Event &event);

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
    VectorLog::Format m_format = VectorLog::Format::Candump;
    VectorLog::AscParser m_asc;
    std::unique_ptr<VectorLog::BlfReader> m_blf;
    quint64 m_line = 0; // lines taken so far
    int m_channelWanted = 0;
    int m_channel = 0;
};
