#pragma once

#include "modecatalogue.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The radar side of every output layout: values in, bytes out. Each encoder
// also reports the values as the layout carries them (rounded to its units,
// clamped to its range), which is what a correct decoder must show.
namespace SimEncode {

// One live sample: an angle (degrees) and up to five distances (metres).
struct Sample
{
    double angle = 0;
    double distances[5] = {0, 0, 0, 0, 0};
    int count = 3; // distances the layout carries
};

// One object of the point-cloud or tracking output (metres, metres/second).
struct Object
{
    double x = 0;
    double y = 0;
    double speed1 = 0; // point cloud: radial speed; tracking: first speed
    double speed2 = 0; // tracking only
    bool moving() const { return speed1 != 0 || speed2 != 0; }
};

// Three sector distances of the "TH" frame, millimetres (0 = no target).
struct Sectors
{
    int front = 0;
    int right = 0;
    int left = 0;
};

struct CanFrame
{
    quint32 id = 0;
    QByteArray data;
    bool extended = false;
};

// --- Serial framing ---
// A framed item: 55 55 | dir | status | code | length | payload | checksum | AA AA.
QByteArray serialFrame(quint16 code, const QByteArray &payload, quint8 direction = 0x01,
                       quint8 status = 0x00);

// --- CAN layouts (O1..O9, A1..A8) ---
struct CanLayoutContext
{
    ModeCatalogue::Layout layout = ModeCatalogue::Layout::None;
    quint32 id = 0;
    bool extended = false;
    quint8 sideByte = 0; // O3
    int frameIndex = 0; // O2 alternates its long and short form
    bool corrupt = false; // break the layout's own check (O3, O4, A3)
};
// One frame for the layouts that carry a whole sample in one frame; for A9
// the five zone frames 0x511..0x515.
QVector<CanFrame> encodeCanSample(const CanLayoutContext &ctx, const Sample &in, Sample *carried);

// O4 check value: CRC-16, polynomial 0x1021, initial 0xA635, over D2..D7 and
// eight zero bytes.
quint16 o4Crc(const QByteArray &d2ToD7);

// --- Point cloud and tracking ---
// Header (count, frame number) and one frame per object, on identifiers
// 16 x radar ID + 0x60A/0x60B (point cloud) or + 0x70A/0x70B (tracking).
QVector<CanFrame> encodeObjects(ModeCatalogue::Layout layout, quint8 radarId, bool extended,
                                quint16 frameNumber, const QVector<Object> &objects,
                                QVector<Object> *carried);

// --- DroneCAN range-sensor measurement ---
// A multi-frame transfer of message 1050 from `nodeId`, with start and end
// tail bytes. `carried` gets the range as the half-precision field holds it.
QVector<CanFrame> encodeDroneCanRange(quint8 nodeId, quint8 sensorId, double range,
                                      quint8 transferId, quint64 timestampUs, double *carried);
quint16 toHalf(double value);
double fromHalf(quint16 bits);

// --- Serial layouts (S1..S6 altimeter, S7 obstacle distance, S8 sectors) ---
struct SerialLayoutContext
{
    ModeCatalogue::Layout layout = ModeCatalogue::Layout::None;
    int divisor = 100; // S2
    quint8 radarId = 0; // S3, S7
    int frameIndex = 0; // S5 alternates its two forms
    bool corrupt = false; // S3/S7 checksum
};
QByteArray encodeSerialSample(const SerialLayoutContext &ctx, const Sample &in, Sample *carried);
// S7: a framed item whose payload starts with 0x70C + 16 x radar ID.
QByteArray encodeSerialObstacle(quint8 radarId, double distance, bool corrupt, double *carried);
// S8: "TH" and the three sector distances.
QByteArray encodeSectors(const Sectors &in, Sectors *carried);

// --- Test mode ---
// CAN 0x7FF: lateral offset (offset binary) and range, centimetres, big-endian.
QByteArray encodeTestFrame(double offset, double range, double *carriedOffset,
                           double *carriedRange);
// Serial line "x:<offset> r:<range>\r\n": metres with two decimals, or whole
// centimetres for the UAV_T07 model.
QByteArray encodeTestLine(double offset, double range, bool centimetres);

// --- CAN attribute record ---
// Fragments of at most 8 bytes, in order.
QVector<QByteArray> fragments(const QByteArray &record, int size = 8);

} // namespace SimEncode
