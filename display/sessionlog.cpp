#include "sessionlog.h"

#include <QSaveFile>

#include <cmath>

namespace {

// Four decimals, as the command line prints them, without trailing zeros.
QByteArray number(float value)
{
    return QByteArray::number(std::round(double(value) * 10000.0) / 10000.0, 'g', 12);
}

} // namespace

void SessionLog::start()
{
    rows.clear();
    dropped = 0;
    sectorCount = 0;
    clock.start();
}

quint32 SessionLog::elapsedMs() const
{
    return clock.isValid() ? quint32(clock.elapsed()) : 0;
}

void SessionLog::append(const Row &row)
{
    rows.push_back(row);
    if (int(rows.size()) > kMaxRows) {
        rows.pop_front();
        ++dropped;
    }
}

void SessionLog::addSample(quint32 n, const TargetDecoder::Sample &sample, int distances)
{
    Row row;
    row.event = Event::Sample;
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
    if (item.type != TargetDecoder::ScatterItem::Target)
        return;
    Row row;
    row.event = kind == TargetDecoder::ScatterKind::Tracking ? Event::Tracking : Event::PointCloud;
    row.n = frameNumber;
    row.ms = elapsedMs();
    row.v[0] = item.x;
    row.v[1] = item.y;
    row.v[2] = item.moving ? 1.0f : 0.0f;
    append(row);
}

void SessionLog::addSectors(qint16 front, qint16 right, qint16 left)
{
    Row row;
    row.event = Event::Sectors;
    row.n = ++sectorCount;
    row.ms = elapsedMs();
    row.v[0] = front;
    row.v[1] = right;
    row.v[2] = left;
    append(row);
}

QString SessionLog::csvHeader()
{
    return QStringLiteral("event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving,front,right,left");
}

QByteArray SessionLog::csvLine(const Row &row)
{
    QByteArray line;
    line.reserve(96);
    switch (row.event) {
    case Event::Sample:
        line += "sample";
        break;
    case Event::PointCloud:
        line += "point_cloud";
        break;
    case Event::Tracking:
        line += "tracking";
        break;
    case Event::Sectors:
        line += "sectors";
        break;
    }
    line += ',' + QByteArray::number(row.n) + ',' + QByteArray::number(row.ms / 1000.0, 'f', 3)
        + ',';
    if (row.event == Event::Sample) {
        line += number(row.angle);
        for (int i = 0; i < TargetDecoder::kMaxSlots; ++i) {
            line += ',';
            if (i < row.values)
                line += number(row.v[i]);
        }
        line += ",,,,,,";
    } else if (row.event == Event::Sectors) {
        line += ",,,,,,,,," + QByteArray::number(int(row.v[0])) + ','
            + QByteArray::number(int(row.v[1])) + ',' + QByteArray::number(int(row.v[2]));
    } else {
        line += ",,,,,," + number(row.v[0]) + ',' + number(row.v[1]) + ','
            + (row.v[2] != 0.0f ? "1" : "0") + ",,,";
    }
    line += '\n';
    return line;
}

bool SessionLog::writeCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QByteArray chunk = csvHeader().toUtf8() + '\n';
    for (const Row &row : rows) {
        chunk += csvLine(row);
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
