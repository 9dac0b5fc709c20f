/*
 * Reads events one at a time from a recording file or a caller's device. The format is chosen by
 * VectorLog::sniff from the first 4096 bytes. BLF goes through a BlfReader; candump and ASC text
 * is read in blocks into a buffer, split at newlines and parsed line by line by
 * RecordingFormat::parseLine or the AscParser. open() must come before next(). close() resets all
 * state, counts included, and open() calls it first, so one reader can be reused. Events that
 * carry a Vector channel are kept for one channel only: the wanted one, or else the first one
 * seen.
 */
#include "recordingreader.h"

#include "recordingfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

using RecordingFormat::LineResult;

RecordingReader::RecordingReader() = default;
RecordingReader::~RecordingReader() = default;

bool RecordingReader::open(const QString &path, QString *error)
{
    close();
    // A folder is refused before opening, with its own message.
    if (QFileInfo(path).isDir()) {
        if (error)
            *error = QStringLiteral("%1: is a folder, not a recording").arg(path);
        return false;
    }
    // A FIFO or a device would hold the reader for good: regular files only.
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0) {
        if (error)
            *error = opened.error;
        return false;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file->errorString());
        return false;
    }
    // The size is known only for a file; the device overload leaves it at -1.
    m_size = opened.size;
    m_device = file.get();
    m_owned = std::move(file);
    m_name = path;
    // A BLF file whose start cannot be read fails here with detectFormat's message.
    detectFormat();
    if (hasError()) {
        if (error)
            *error = m_error;
        return false;
    }
    return true;
}

void RecordingReader::open(QIODevice *device)
{
    close();
    // This device is not owned: the caller keeps it alive until close() or the next open().
    m_device = device;
    m_name = QStringLiteral("recording");
    detectFormat();
}

void RecordingReader::detectFormat()
{
    constexpr qint64 kSniffBytes = 4096;
    // peek does not consume the bytes, so the chosen parser still reads from the first byte.
    const QByteArray head = m_device->peek(kSniffBytes);
    m_format = VectorLog::sniff(head.constData(), head.constData() + head.size());
    if (m_format != VectorLog::Format::Blf)
        return;
    m_blf = std::make_unique<VectorLog::BlfReader>();
    QString problem;
    if (!m_blf->start(m_device, &problem)) {
        m_error = QStringLiteral("%1: %2").arg(m_name, problem);
        // After a failed BLF start, m_error is set, so every next() returns false.
        m_eof = true;
    }
}

void RecordingReader::close()
{
    m_owned.reset();
    m_device = nullptr;
    m_buffer.clear();
    m_pos = 0;
    m_eof = false;
    m_skippingLongLine = false;
    m_size = -1;
    m_stats = Stats();
    m_error.clear();
    m_format = VectorLog::Format::Candump;
    m_asc = VectorLog::AscParser();
    m_blf.reset();
    m_line = 0;
    // Each open starts again from the wanted channel; 0 lets the first channel seen decide.
    m_channel = m_channelWanted;
}

bool RecordingReader::onChannel(const RecordingFormat::Event &event)
{
    // Channel 0 (candump lines, our own recordings) always passes.
    if (event.channel == 0)
        return true;
    if (m_channel == 0)
        m_channel = event.channel;
    if (event.channel == m_channel)
        return true;
    ++m_stats.otherChannel;
    return false;
}

bool RecordingReader::nextBlf(RecordingFormat::Event *event)
{
    if (hasError())
        return false;
    for (;;) {
        // Skip counts come as the difference around each call, while bytesRead is taken as the BLF
        // reader's running total.
        const quint64 skippedBefore = m_blf->skipped();
        const bool got = m_blf->next(event);
        m_stats.skipped += m_blf->skipped() - skippedBefore;
        m_stats.bytesRead = m_blf->bytesRead();
        if (!got) {
            // A false return without a problem is a clean end of file.
            if (!m_blf->problem().isEmpty())
                m_error = QStringLiteral("%1: %2").arg(m_name, m_blf->problem());
            return false;
        }
        if (!onChannel(*event))
            continue;
        ++m_stats.events;
        return true;
    }
}

// Moves the unparsed tail to the front and reads the next block after it.
bool RecordingReader::fill()
{
    if (m_eof || !m_device)
        return false;
    const int tail = m_buffer.size() - m_pos;
    // memmove because the tail and the front of the buffer can overlap.
    if (m_pos > 0 && tail > 0)
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(tail));
    m_buffer.resize(tail + m_blockBytes);
    m_pos = 0;
    const qint64 got = m_device->read(m_buffer.data() + tail, m_blockBytes);
    if (got < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_name, m_device->errorString());
        // On a read error the buffer goes back to the unparsed tail, and reading stops for good.
        m_buffer.resize(tail);
        m_eof = true;
        return false;
    }
    m_buffer.resize(tail + int(got));
    if (got == 0)
        m_eof = true;
    return got > 0;
}

bool RecordingReader::next(RecordingFormat::Event *event)
{
    if (m_format == VectorLog::Format::Blf)
        return nextBlf(event);
    if (hasError())
        return false;
    for (;;) {
        const char *begin = m_buffer.constData() + m_pos;
        const char *end = m_buffer.constData() + m_buffer.size();
        const char *newline
            = static_cast<const char *>(std::memchr(begin, '\n', size_t(end - begin)));
        if (!newline) {
            // More than kMaxLineBytes without a newline: the buffered bytes are dropped and
            // counted once as malformed, and reading continues until the newline that ends this
            // line.
            if (end - begin > RecordingFormat::kMaxLineBytes) {
                // Far too long for a line of ours: drop it up to its newline.
                if (!m_skippingLongLine)
                    ++m_stats.malformed;
                m_skippingLongLine = true;
                m_stats.bytesRead += end - begin;
                m_pos = m_buffer.size();
            }
            if (fill())
                continue;
            if (hasError())
                return false;
            // The buffer is empty at end of file, so there is no last line. An ASC log that stops
            // inside its trigger block is reported as cut short instead of ending quietly.
            if (m_pos >= m_buffer.size()) {
                if (m_format == VectorLog::Format::Asc && m_asc.beganTriggerBlock()
                    && !m_asc.endedTriggerBlock())
                    m_error = QStringLiteral("%1: ends after line %2 inside its trigger block "
                                             "(no \"End TriggerBlock\"): the log is cut short")
                                  .arg(m_name)
                                  .arg(m_line);
                return false;
            }
            // The last line has no newline.
            newline = m_buffer.constData() + m_buffer.size();
            begin = m_buffer.constData() + m_pos;
        }
        const int lineBytes = int(newline - begin);
        // qMin because a last line without a newline has no newline byte to step over.
        m_pos += qMin(lineBytes + 1, m_buffer.size() - m_pos);
        m_stats.bytesRead += lineBytes + 1;
        ++m_line;
        // The newline that ends an overlong line: a candump file goes on with the next line, while
        // an ASC log stops with an error.
        if (m_skippingLongLine) {
            m_skippingLongLine = false;
            if (m_format == VectorLog::Format::Asc) {
                m_error = QStringLiteral("%1 line %2: longer than any line of a log")
                              .arg(m_name)
                              .arg(m_line);
                return false;
            }
            continue;
        }
        LineResult result = LineResult::Skipped;
        if (m_format == VectorLog::Format::Asc) {
            QString problem;
            result = m_asc.parseLine(begin, newline, event, &problem);
            // In an ASC log a malformed line stops the reading; in a candump file it is only
            // counted, and reading goes on.
            if (result == LineResult::Malformed) {
                ++m_stats.malformed;
                m_error = QStringLiteral("%1 line %2: %3").arg(m_name).arg(m_line).arg(problem);
                return false;
            }
            // Only ASC events are filtered by channel, because candump lines always have channel
            // 0.
            if (result == LineResult::Event && !onChannel(*event))
                continue;
        } else {
            result = RecordingFormat::parseLine(begin, newline, event);
        }
        switch (result) {
        case LineResult::Event:
            ++m_stats.events;
            return true;
        case LineResult::Skipped:
            ++m_stats.skipped;
            break;
        case LineResult::Malformed:
            ++m_stats.malformed;
            break;
        }
    }
}
