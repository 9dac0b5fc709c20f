/*
 * Keeps a bounded, in-memory record of a session's samples, targets and sector readings and writes
 * it as CSV. The add functions stamp each row with the milliseconds since start() and push it
 * through append(), which drops the oldest row once the limit is passed. writeCsv turns each row
 * back into the RadarOutput CSV line of its event kind and streams the lines into a QSaveFile.
 */
#include "sessionlog.h"

#include "radaroutput.h"

#include <QSaveFile>

#include <algorithm>

void SessionLog::start()
{
    rows.clear();
    dropped = 0;
    sectorCount = 0;
    clock.start();
}

quint32 SessionLog::elapsedMs() const
{
    // Reads 0 until start() has been called.
    return clock.isValid() ? quint32(clock.elapsed()) : 0;
}

void SessionLog::append(const Row &row)
{
    rows.push_back(row);
    // Keeps at most kMaxRows rows. Each row beyond that pushes out the oldest one, and the loss is
    // counted in `dropped`.
    if (int(rows.size()) > kMaxRows) {
        rows.pop_front();
        ++dropped;
    }
}

void SessionLog::addSample(quint32 n, const TargetDecoder::Sample &sample, int distances)
{
    Row row;
    row.event = Event::Sample;
    // Clamped to 0..kMaxSlots, so at most kMaxSlots distances are copied.
    row.values = quint8(qBound(0, distances, TargetDecoder::kMaxSlots));
    row.n = n;
    row.ms = elapsedMs();
    row.angle = sample.angle;
    std::copy(sample.distances, sample.distances + row.values, row.v);
    append(row);
}

void SessionLog::addTarget(TargetDecoder::ScatterKind kind, quint16 frameNumber,
                           const TargetDecoder::ScatterItem &item)
{
    // Only target items are logged; any other scatter item is ignored.
    if (item.type != TargetDecoder::ScatterItem::Target)
        return;
    Row row;
    row.event = kind == TargetDecoder::ScatterKind::Tracking ? Event::Tracking : Event::PointCloud;
    row.n = frameNumber;
    row.ms = elapsedMs();
    row.v[0] = item.x;
    row.v[1] = item.y;
    // The moving flag is stored as 1 or 0 in the third value, and csvLine reads any non-zero value
    // back as moving.
    row.v[2] = item.moving ? 1.0f : 0.0f;
    append(row);
}

void SessionLog::addSectors(qint16 front, qint16 right, qint16 left)
{
    Row row;
    row.event = Event::Sectors;
    // Sector rows are numbered 1, 2, ... from the last start().
    row.n = ++sectorCount;
    row.ms = elapsedMs();
    row.v[0] = front;
    row.v[1] = right;
    row.v[2] = left;
    append(row);
}

QString SessionLog::csvHeader()
{
    // trimmed() drops leading and trailing whitespace such as a line end; writeCsv itself writes
    // the header untrimmed.
    return QString::fromLatin1(RadarOutput::csvHeader()).trimmed();
}

QByteArray SessionLog::csvLine(const Row &row)
{
    // Milliseconds become seconds: 1500 ms is written as 1.5.
    const double seconds = row.ms / 1000.0;
    switch (row.event) {
    case Event::Sample: {
        TargetDecoder::Sample sample;
        sample.angle = row.angle;
        std::copy(row.v, row.v + row.values, sample.distances);
        return RadarOutput::csvSampleRow(row.n, seconds, sample, row.values);
    }
    case Event::PointCloud:
    case Event::Tracking:
        return RadarOutput::csvTargetRow(row.event == Event::Tracking
                                             ? TargetDecoder::ScatterKind::Tracking
                                             : TargetDecoder::ScatterKind::PointCloud,
                                         row.n, seconds, row.v[0], row.v[1], row.v[2] != 0.0f);
    // Sector rows leave the switch and are written after it.
    case Event::Sectors:
        break;
    }
    return RadarOutput::csvSectorsRow(row.n, seconds, qint16(row.v[0]), qint16(row.v[1]),
                                      qint16(row.v[2]));
}

bool SessionLog::writeCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QByteArray chunk = RadarOutput::csvHeader();
    for (const Row &row : rows) {
        chunk += csvLine(row);
        // Writes in chunks of at least 64 KiB instead of once per row. QSaveFile replaces the file
        // at `path` only on commit, and cancelWriting discards everything written so far.
        if (chunk.size() >= 1 << 16) {
            if (file.write(chunk) != chunk.size()) {
                *error = file.errorString();
                file.cancelWriting();
                return false;
            }
            chunk.clear();
        }
    }
    if (file.write(chunk) != chunk.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
