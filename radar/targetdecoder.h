#pragma once

#include "modecatalogue.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <optional>

// Target decoding: turns one CAN frame or one serial chunk of the identified
// radar into a sample (an angle and up to five distances in metres), or into
// an item for the scatter and plan-view readouts. Pure functions: every piece
// of state a decoder needs is passed in.
namespace TargetDecoder {

// One CAN frame as the decoders see it; bytes past `length` read as 0, and a
// `length` over 8 counts as 8.
struct CanFrame
{
    quint32 id = 0;
    bool extended = false;
    quint8 length = 0;
    quint8 data[8] = {};
};

// Builds a frame from up to eight bytes (longer input is cut at eight).
CanFrame makeFrame(quint32 id, const QByteArray &bytes, bool extended = false);

constexpr int kMaxSlots = 5;

struct Sample
{
    float angle = 0; // degrees; 0 where the protocol has none
    float distances[kMaxSlots] = {};
    int slotCount = 3; // 5 only for the inclined altimeter (five zones)
};

// What the link settings and the identified radar contribute to recognition.
struct CanContext
{
    quint8 radarId = 0;
    int baudKbps = 500;
};

// State the CAN decoders keep between frames (owned by the window).
struct CanState
{
    float *tiltValues = nullptr; // five slots, filled zone by zone
    quint8 *droneCanSensorId = nullptr;
};

enum class Outcome {
    Unrecognised, // no row for the mode, or the recognition test failed
    Recognised, // recognised (the label may be set) but no sample
    SampleReady,
    PointCloud, // hand the frame to the point-cloud view
    Tracking, // hand the frame to the tracking view
};

struct CanResult
{
    Outcome outcome = Outcome::Unrecognised;
    Sample sample;
    bool droneCan = false; // the sample came from a DroneCAN range message
    int nodeId = 0;
    int sensorId = 0;
};

// Dispatch + recognition + decoding for one frame of a CAN family. Families
// without a CAN decoder, and modes their table lacks, give Unrecognised.
CanResult decodeCan(int family, int mode, const CanFrame &frame, const CanContext &context,
                    CanState state);

// The same for a known row (recognition included).
CanResult decodeCanRow(const ModeCatalogue::CanMode &row, const CanFrame &frame,
                       const CanContext &context, CanState state);

// The stateless CAN layouts (O1-O9, A1-A8); nullopt when the layout rejects
// the frame. `sideByte` is used by O3 only.
std::optional<Sample> decodeLayout(ModeCatalogue::Layout layout, const CanFrame &frame,
                                   quint8 sideByte = 0);

// Inclined altimeter: stores the zone distance of frames 0x511-0x515 in
// `tiltValues`; the last zone yields the five-slot sample.
std::optional<Sample> decodeTilt(const CanFrame &frame, float *tiltValues);

// DroneCAN range sensor measurement (message 1050).
constexpr quint32 kDroneCanRangeMessage = 1050;
struct DroneCanRange
{
    bool ends = false; // an end-of-transfer frame: `range` is valid
    float range = 0;
    int nodeId = 0;
};
DroneCanRange decodeDroneCan(const CanFrame &frame, quint8 &droneCanSensorId);

// IEEE 754 half precision widened to single precision, exactly (subnormals,
// infinities and NaNs included).
float halfToFloat(quint16 half);

// The check of the O4 layout: CRC-16, polynomial 0x1021 (MSB first), initial
// value 0xA635, over D2..D7 followed by eight zero bytes.
quint16 o4Crc(const quint8 *bytes, int size);
bool o4CheckPasses(const CanFrame &frame);

// --- Point-cloud and tracking object frames ---
enum class ScatterKind { PointCloud, Tracking };

struct ScatterItem
{
    enum Type { None, Header, Target } type = None;
    quint16 count = 0; // header: announced targets
    quint16 frameNumber = 0; // header
    float x = 0, y = 0; // target, metres
    bool moving = false; // target
};

// Identifiers are offsets from radar ID x 16: point cloud 0x60A header,
// 0x60B target; tracking 0x70A header, 0x70B target.
ScatterItem decodeScatter(ScatterKind kind, const CanFrame &frame, quint8 radarId);

// Two's-complement value of the low `bits` bits of `raw`.
constexpr int signExtend(quint32 raw, int bits)
{
    const quint32 mask = (1u << bits) - 1u;
    const quint32 value = raw & mask;
    return (value & (1u << (bits - 1))) ? int(value) - int(1u << bits) : int(value);
}

// --- Serial decoders ---
//
// A serial read holds as many frames as arrived since the last one (two or
// more at 100 frames/s and a 20 ms read cycle), and its end may cut a frame.

// Altimeter formats S1-S6: scans the chunk for the mode's frame and decodes
// the first one.
std::optional<Sample> decodeAltimeterSerial(const ModeCatalogue::SerialMode &row,
                                            const QByteArray &chunk, quint8 radarId);

// Every frame of a chunk, in order, with the same checks as decodeAltimeterSerial
// (and decodeObstacleSerial below). `kept` counts the bytes at the end of the
// chunk that may begin a frame the chunk holds only part of (a cut-off frame,
// or a tail too short to tell); the caller puts them before its next chunk,
// so no frame is lost to where the reads fall. They are never more than one
// frame: S3 frames up to SerialFrame::kMaxPayload bytes of payload, the others
// up to 20 bytes.
struct AltimeterSerialFrames
{
    QVector<Sample> samples;
    int kept = 0;
};
AltimeterSerialFrames decodeAltimeterSerialFrames(const ModeCatalogue::SerialMode &row,
                                                  const QByteArray &chunk, quint8 radarId);

struct ObstacleSerialResult
{
    enum Type { None, Distance, Sectors } type = None;
    Sample sample; // Distance
    qint16 front = 0, right = 0, left = 0; // Sectors, millimetres (0: no target)
};

// Obstacle frames: S7 distance frames and S8 "TH" sector frames; the first one.
ObstacleSerialResult decodeObstacleSerial(const QByteArray &chunk, quint8 radarId);

// Every obstacle frame of a chunk (Distance or Sectors), in order; `kept` as above.
struct ObstacleSerialFrames
{
    QVector<ObstacleSerialResult> frames;
    int kept = 0;
};
ObstacleSerialFrames decodeObstacleSerialFrames(const QByteArray &chunk, quint8 radarId);

} // namespace TargetDecoder
