/*
 * Turns an identified radar's family and protocol mode into a display layout and an English
 * protocol label, and formats the session's CSV rows. chooseLayout checks the top-view pairs
 * before the point-cloud and tracking mode numbers, and falls back to the time layout.
 * protocolLabel looks the mode up in the family's CAN or serial catalogue rows. Every CSV row
 * starts with the same event,n,t prefix from leading and pads the cells its event has no value
 * for, so each row lines up with csvHeader's fifteen columns.
 */
#include "radaroutput.h"

#include "modecatalogue.h"

#include <cmath>

namespace RadarOutput {

namespace {

// Modes whose output is not a time series, whatever the family.
constexpr int kZoneMode = 92;
constexpr int kPointCloudMode = 93;
constexpr int kTrackingMode = 94;

// A family and protocol mode pair whose distances are drawn seen from above; a match needs both
// numbers.
struct TopView
{
    int deviceType;
    int protocolMode;
};
constexpr TopView kTopViews[] = {{1, 38}, {9, 59}};

// Four decimals, without trailing zeros.
QByteArray number(float value)
{
    // Rounds first, then prints up to 12 significant digits in 'g' form, which drops trailing
    // zeros: 1.23456 becomes 1.2346 and prints "1.2346", while 2.5 prints "2.5".
    return QByteArray::number(rounded(value), 'g', 12);
}

// Builds the first three cells and the comma that opens the fourth, e.g. ("sample", 7, 1.5) gives
// "sample,7,1.500,".
QByteArray leading(const char *event, quint32 n, double seconds)
{
    QByteArray line;
    line.reserve(96);
    line += event;
    line += ',' + QByteArray::number(n) + ',' + QByteArray::number(seconds, 'f', 3) + ',';
    return line;
}

} // namespace

bool isTopView(int deviceType, int protocolMode)
{
    for (const TopView &view : kTopViews) {
        if (view.deviceType == deviceType && view.protocolMode == protocolMode)
            return true;
    }
    return false;
}

// Top-view pairs win first, then the mode number decides, e.g. family 9 mode 59 gives TopView, any
// family with mode 93 PointCloud, and mode 96 Time.
Layout chooseLayout(int deviceType, int protocolMode)
{
    if (isTopView(deviceType, protocolMode))
        return Layout::TopView;
    if (protocolMode == kPointCloudMode)
        return Layout::PointCloud;
    if (protocolMode == kTrackingMode)
        return Layout::Tracking;
    return Layout::Time;
}

bool hasZoneLegend(int protocolMode)
{
    return protocolMode == kZoneMode;
}

QString protocolLabel(int deviceType, int protocolMode, bool overCan)
{
    // The family picks the catalogue table, and the link kind picks whether its CAN or its serial
    // rows are searched; a mode without a row yields an empty string.
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(deviceType);
    const char *label = nullptr;
    if (overCan) {
        if (const ModeCatalogue::CanMode *row = ModeCatalogue::findCanMode(table, protocolMode))
            label = row->label;
    } else if (const ModeCatalogue::SerialMode *row
               = ModeCatalogue::findSerialMode(table, protocolMode)) {
        label = row->label;
    }
    return label ? ModeCatalogue::displayLabel(label) : QString();
}

double rounded(float value)
{
    // Scales to four decimals and rounds half away from zero, e.g. 2.71828 becomes 27182.8, rounds
    // to 27183 and returns 2.7183.
    return std::round(double(value) * 10000.0) / 10000.0;
}

QByteArray csvHeader()
{
    return QByteArrayLiteral("event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving,front,right,left\n");
}

QByteArray csvSampleRow(quint32 n, double seconds, const TargetDecoder::Sample &sample,
                        int distances)
{
    // The angle fills the fourth cell; each slot then adds a comma and is printed only below
    // `distances`, so unused distance cells stay empty.
    QByteArray line = leading("sample", n, seconds) + number(sample.angle);
    for (int i = 0; i < TargetDecoder::kMaxSlots; ++i) {
        line += ',';
        if (i < distances)
            line += number(sample.distances[i]);
    }
    // Six commas leave x, y, moving, front, right and left empty.
    line += ",,,,,,\n";
    return line;
}

QByteArray csvTargetRow(TargetDecoder::ScatterKind kind, quint32 frame, double seconds, float x,
                        float y, bool moving)
{
    // The six commas leave angle and d1 to d5 empty so x lands in its own column; front, right and
    // left stay empty.
    return leading(kind == TargetDecoder::ScatterKind::Tracking ? "tracking" : "point_cloud", frame,
                   seconds)
        + ",,,,,," + number(x) + ',' + number(y) + ',' + (moving ? "1" : "0") + ",,,\n";
}

QByteArray csvSectorsRow(quint32 n, double seconds, qint16 front, qint16 right, qint16 left)
{
    // Nine commas leave angle, d1 to d5, x, y and moving empty, and the sector values print as
    // whole numbers.
    return leading("sectors", n, seconds) + ",,,,,,,,," + QByteArray::number(front) + ','
        + QByteArray::number(right) + ',' + QByteArray::number(left) + '\n';
}

QString scatterKindName(TargetDecoder::ScatterKind kind)
{
    return kind == TargetDecoder::ScatterKind::Tracking ? QStringLiteral("tracking")
                                                        : QStringLiteral("point_cloud");
}

} // namespace RadarOutput
