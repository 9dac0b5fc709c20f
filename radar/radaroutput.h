#pragma once

#include "targetdecoder.h"

#include <QByteArray>
#include <QString>

// What both views of a radar session (the window and orvane-cli) make of what
// it emits, written once: how an identified radar's output is viewed, the
// English name of its output protocol, and the rows of the session's CSV
// (`orvane-cli monitor --csv`, the window's Export…). QtCore only.
namespace RadarOutput {

// How an identified radar's output is shown.
enum class Layout {
    TopView, // distances seen from above (front, right, left)
    PointCloud, // one scatter of targets per radar frame
    Tracking, // tracked objects
    Time, // distances against frame number
};

Layout chooseLayout(int deviceType, int protocolMode);
bool isTopView(int deviceType, int protocolMode);
// The time layout's legend names the radar's zones rather than positions.
bool hasZoneLegend(int protocolMode);

// The output protocol's label in English (the mode catalogue's text, made
// readable), "" when the mode has none.
QString protocolLabel(int deviceType, int protocolMode, bool overCan);

// Values as the command line prints them: four decimals at most.
double rounded(float value);

// The CSV: one header for every layout, so a file of mixed items stays one
// table; cells a layout has no value for stay empty.
//   event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving,front,right,left
// `event` is sample, point_cloud, tracking or sectors; `t` seconds with three
// decimals; distances and positions in metres, sectors as the radar sends them.
QByteArray csvHeader();
// Each row ends with a line feed.
QByteArray csvSampleRow(quint32 n, double seconds, const TargetDecoder::Sample &sample,
                        int distances);
QByteArray csvTargetRow(TargetDecoder::ScatterKind kind, quint32 frame, double seconds, float x,
                        float y, bool moving);
QByteArray csvSectorsRow(quint32 n, double seconds, qint16 front, qint16 right, qint16 left);
// "point_cloud" or "tracking", as the CSV and the JSON events name them.
QString scatterKindName(TargetDecoder::ScatterKind kind);

} // namespace RadarOutput
