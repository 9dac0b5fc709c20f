#pragma once

#include "targetdecoder.h"

#include <QElapsedTimer>
#include <QString>

#include <deque>

// What the radar sent during one session (from a connect to the next), kept
// for export as CSV: every sample, every scatter target and every set of
// sector distances, in the order they came, each with the time since the
// session began.
//
// Bounded: the newest kMaxRows rows are kept (about 83 minutes of a radar
// reporting 100 samples a second, or a minute of a saturated bus; 36 bytes a
// row, 18 MB at most); older rows are dropped and counted.
//
// The file has the columns of `orvane-cli monitor --csv`, so files from the
// window and from the command line can be read by the same script:
//   event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving,front,right,left
// `event` is sample, point_cloud, tracking or sectors; `n` the sample number
// (the radar's frame number for targets, a running count for sectors); `t`
// seconds since the connect; distances and positions in metres, sectors in
// millimetres as the radar sends them (0: no target).
class SessionLog
{
public:
    static constexpr int kMaxRows = 500000;

    // A new session: forgets every row and restarts the clock.
    void start();

    void addSample(quint32 n, const TargetDecoder::Sample &sample, int distances);
    void addTarget(TargetDecoder::ScatterKind kind, quint16 frameNumber,
                   const TargetDecoder::ScatterItem &item);
    void addSectors(qint16 front, qint16 right, qint16 left);

    int rowCount() const { return int(rows.size()); }
    qint64 droppedRows() const { return dropped; }

    static QString csvHeader();
    // Writes the header and every row to `path` through a temporary file that
    // replaces `path` only once complete; false with the reason in `error`.
    bool writeCsv(const QString &path, QString *error) const;

private:
    enum class Event : quint8 { Sample, PointCloud, Tracking, Sectors };

    struct Row
    {
        Event event = Event::Sample;
        quint8 values = 0; // distances of a sample
        quint32 n = 0;
        quint32 ms = 0;
        float angle = 0;
        float v[TargetDecoder::kMaxSlots] = {}; // distances; x, y, moving; front, right, left
    };

    void append(const Row &row);
    quint32 elapsedMs() const;
    static QByteArray csvLine(const Row &row);

    std::deque<Row> rows;
    qint64 dropped = 0;
    QElapsedTimer clock;
    quint32 sectorCount = 0;
};
