#pragma once

#include <QString>
#include <QtGlobal>

// The catalogue of output protocol modes: for every mode a radar can report,
// how its data items are recognised, which layout decodes them and the label
// shown for it. One row per mode; the decoders, the display and the radar
// simulator all read the modes from here.
namespace ModeCatalogue {

constexpr int kModeNone = 96;

enum class Layout {
    None,
    // Obstacle-avoidance CAN layouts.
    O1,
    O2,
    O3,
    O4,
    O5,
    O6,
    O7,
    O8,
    O9,
    // Altimeter CAN layouts.
    A1,
    A2,
    A3,
    A4,
    A5,
    A6,
    A7,
    A8,
    A9,
    // Altimeter serial formats.
    S1,
    S2,
    S3,
    S4,
    S5,
    S6,
    // Obstacle serial frames (S7 distance frames and S8 "TH" sector frames).
    SerialObstacle,
    PointCloud,
    Tracking,
    DroneCan,
};

// How a CAN mode tests the frame identifier.
enum class IdRule {
    Any, // every identifier handed to the decoder
    Exact, // identifier == id
    RadarIdSlot, // identifier == id OR (16 x radar ID)
    OrRadarId, // identifier == id OR radar ID
    AllBitsSet, // (identifier AND id) == id
};

enum class FrameRule { Any, Standard, Extended };

struct CanMode
{
    int mode;
    const char *label; // source text, shown through the translation catalogue
    IdRule idRule;
    quint32 id;
    int radarId; // -1: not tested
    FrameRule frame;
    int baudKbps; // 0: not tested
    Layout layout;
    quint8 sideByte; // O3 only: 1 front, 2 rear
};

struct SerialMode
{
    int mode;
    const char *label;
    Layout layout;
    int divisor; // S2 only: 100 or 1000
    bool setsVendorFlag; // these modes hide the sensitivity controls
};

// Which table a device family reads its modes from.
enum class Table { None, ObstacleCan, AltimeterCan, AltimeterSerial, ObstacleSerial };

Table tableForFamily(int family);

// Null when the table has no row for the mode.
const CanMode *findCanMode(Table table, int mode);
const SerialMode *findSerialMode(Table table, int mode);

// The identifier a mode expects for the given radar ID (Exact, RadarIdSlot and
// OrRadarId rules; the base id otherwise).
quint32 expectedIdentifier(const CanMode &row, quint8 radarId);

// The identifier the radar sends its output on in this mode: the one the
// rule expects, and for the rules that take any identifier (Any, AllBitsSet)
// the radar's CAN identifier setting as it ships, 0x70C + 16 x radar ID.
quint32 outputIdentifier(const CanMode &row, quint8 radarId);

// The recognition test of a CAN mode.
bool recognises(const CanMode &row, quint32 identifier, bool extended, quint8 radarId,
                int baudKbps);

// The label as shown to the user (English catalogue of the main window).
QString displayLabel(const char *label);

// The label a CAN frame handed to the family's target decoder puts in the
// window: the mode's label when the frame passes the mode's recognition test,
// null when it does not or when the family's table has no row for the mode.
const char *labelForFrame(int family, int mode, quint32 identifier, bool extended, quint8 radarId,
                          int baudKbps);
// The serial mode a chunk of a serial family is read in (its label is shown
// as soon as a chunk arrives), or null.
const SerialMode *serialModeFor(int family, int mode);

// Every row, for tools and tests that walk the catalogue.
struct Rows
{
    const CanMode *obstacleCan;
    int obstacleCanCount;
    const CanMode *altimeterCan;
    int altimeterCanCount;
    const SerialMode *altimeterSerial;
    int altimeterSerialCount;
    const SerialMode *obstacleSerial;
    int obstacleSerialCount;
};
Rows allRows();

} // namespace ModeCatalogue
