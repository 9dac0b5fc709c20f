/*
 * Four constexpr mode tables (obstacle CAN, altimeter CAN, altimeter serial, obstacle serial) and
 * the lookups over them. A family number picks a table through tableForFamily, and a mode number
 * picks a row by linear search. For a CAN row, recognises compares a received frame's identifier,
 * frame format, radar ID and baud rate with the row. expectedIdentifier and outputIdentifier
 * derive identifiers from the row's rule and the radar ID, and labelForFrame chains table choice,
 * row lookup and recognition. Labels stay untranslated source strings until displayLabel is
 * applied.
 */
#include "modecatalogue.h"

#include <QCoreApplication>

#include <iterator>

namespace ModeCatalogue {
namespace {

// Families 0 and 6.
constexpr CanMode kObstacleCan[] = {
    {0, "微克V7前避障", IdRule::Exact, 0xEFF11, 1, FrameRule::Extended, 500, Layout::O1, 0},
    {1, "微克V7后避障", IdRule::Exact, 0xEFF12, 2, FrameRule::Extended, 500, Layout::O1, 0},
    {2, "微克V9前避障", IdRule::Exact, 0xEFF11, 1, FrameRule::Extended, 1000, Layout::O1, 0},
    {3, "微克V9后避障", IdRule::Exact, 0xEFF12, 2, FrameRule::Extended, 1000, Layout::O1, 0},
    {4, "极翼前避障", IdRule::Exact, 0xDC, 1, FrameRule::Standard, 1000, Layout::O3, 1},
    {5, "极翼后避障", IdRule::Exact, 0xDD, 2, FrameRule::Standard, 1000, Layout::O3, 2},
    {6, "博鹰前避障", IdRule::Exact, 0x3240403, 1, FrameRule::Extended, 1000, Layout::O4, 0},
    {7, "博鹰后避障", IdRule::Exact, 0x32C0403, 2, FrameRule::Extended, 1000, Layout::O4, 0},
    {8, "傲翼前避障", IdRule::Exact, 0x25, 1, FrameRule::Standard, 500, Layout::O1, 0},
    {9, "傲翼后避障", IdRule::Exact, 0x26, 2, FrameRule::Standard, 500, Layout::O1, 0},
    {10, "通用前避障", IdRule::Any, 0, 1, FrameRule::Any, 0, Layout::O2, 0},
    {11, "通用后避障", IdRule::Any, 0, 2, FrameRule::Any, 0, Layout::O2, 0},
    {12, "通用左避障", IdRule::Any, 0, 4, FrameRule::Any, 0, Layout::O2, 0},
    {13, "通用右避障", IdRule::Any, 0, 5, FrameRule::Any, 0, Layout::O2, 0},
    {14, "新通用前避障", IdRule::RadarIdSlot, 0x70C, 1, FrameRule::Any, 0, Layout::O5, 0},
    {15, "新通用后避障", IdRule::RadarIdSlot, 0x70C, 2, FrameRule::Any, 0, Layout::O5, 0},
    {17, "启飞前避障", IdRule::OrRadarId, 0x60B, 1, FrameRule::Standard, 500, Layout::O6, 0},
    {18, "启飞后避障", IdRule::OrRadarId, 0x62B, 2, FrameRule::Standard, 500, Layout::O6, 0},
    {19, "无距前避障", IdRule::Exact, 0x72C, 1, FrameRule::Standard, 500, Layout::O7, 0},
    {20, "无距后避障", IdRule::Exact, 0x73C, 2, FrameRule::Standard, 500, Layout::O7, 0},
    {40, "通用远距前避障", IdRule::Any, 0, 1, FrameRule::Any, 0, Layout::O1, 0},
    {41, "通用远距后避障", IdRule::Any, 0, 2, FrameRule::Any, 0, Layout::O1, 0},
    {61, "开源前避障", IdRule::Any, 0, 1, FrameRule::Any, 0, Layout::O8, 0},
    {62, "开源后避障", IdRule::Any, 0, 2, FrameRule::Any, 0, Layout::O8, 0},
    {63, "开源左避障", IdRule::Any, 0, 4, FrameRule::Any, 0, Layout::O8, 0},
    {64, "开源右避障", IdRule::Any, 0, 5, FrameRule::Any, 0, Layout::O8, 0},
    {65, "开源上避障", IdRule::Any, 0, 6, FrameRule::Any, 0, Layout::O8, 0},
    {67, "开源远距前避障", IdRule::Any, 0, 1, FrameRule::Any, 0, Layout::O8, 0},
    {68, "开源远距后避障", IdRule::Any, 0, 2, FrameRule::Any, 0, Layout::O8, 0},
    {69, "开源远距左避障", IdRule::Any, 0, 4, FrameRule::Any, 0, Layout::O8, 0},
    {70, "开源远距右避障", IdRule::Any, 0, 5, FrameRule::Any, 0, Layout::O8, 0},
    {71, "开源远距上避障", IdRule::Any, 0, 6, FrameRule::Any, 0, Layout::O8, 0},
    {73, "微克V7远距前避障", IdRule::Exact, 0xEFF11, 1, FrameRule::Extended, 500, Layout::O1, 0},
    {74, "微克V7远距后避障", IdRule::Exact, 0xEFF12, 2, FrameRule::Extended, 500, Layout::O1, 0},
    {75, "微克V9远距前避障", IdRule::Exact, 0xEFF11, 1, FrameRule::Extended, 1000, Layout::O1, 0},
    {76, "微克V9远距后避障", IdRule::Exact, 0xEFF12, 2, FrameRule::Extended, 1000, Layout::O1, 0},
    {77, "极翼远距前避障", IdRule::Exact, 0xDC, 1, FrameRule::Standard, 1000, Layout::O3, 1},
    {78, "极翼远距后避障", IdRule::Exact, 0xDD, 2, FrameRule::Standard, 1000, Layout::O3, 2},
    {79, "博鹰远距前避障", IdRule::Exact, 0x3240403, 1, FrameRule::Extended, 1000, Layout::O4, 0},
    {80, "博鹰远距后避障", IdRule::Exact, 0x32C0403, 2, FrameRule::Extended, 1000, Layout::O4, 0},
    {81, "傲翼远距前避障", IdRule::Exact, 0x25, 1, FrameRule::Standard, 500, Layout::O1, 0},
    {82, "傲翼远距后避障", IdRule::Exact, 0x26, 2, FrameRule::Standard, 500, Layout::O1, 0},
    {83, "新通用远距前避障", IdRule::RadarIdSlot, 0x70C, 1, FrameRule::Any, 0, Layout::O5, 0},
    {84, "新通用远距后避障", IdRule::RadarIdSlot, 0x70C, 2, FrameRule::Any, 0, Layout::O5, 0},
    {86, "启飞远距前避障", IdRule::OrRadarId, 0x60B, 1, FrameRule::Standard, 500, Layout::O6, 0},
    {87, "启飞远距后避障", IdRule::OrRadarId, 0x62B, 2, FrameRule::Standard, 500, Layout::O6, 0},
    {88, "无距远距前避障", IdRule::Exact, 0x72C, 1, FrameRule::Standard, 500, Layout::O7, 0},
    {89, "无距远距后避障", IdRule::Exact, 0x73C, 2, FrameRule::Standard, 500, Layout::O7, 0},
    {90, "dez前避障", IdRule::Exact, 0xEFF11, 1, FrameRule::Extended, 1000, Layout::O9, 0},
    {91, "dez后避障", IdRule::Exact, 0xEFF12, 2, FrameRule::Extended, 1000, Layout::O9, 0},
    {93, "点云模式", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::PointCloud, 0},
    {94, "跟踪模式", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::Tracking, 0},
    {95, "避障开源DroneCAN协议", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::DroneCan, 0},
};

// Families 2 and 7.
constexpr CanMode kAltimeterCan[] = {
    {21, "微克V7仿地", IdRule::Exact, 0xEFF0B, 3, FrameRule::Extended, 500, Layout::A1, 0},
    {22, "微克V9仿地", IdRule::Exact, 0xEFF0B, 3, FrameRule::Extended, 1000, Layout::A1, 0},
    {23, "极翼仿地", IdRule::Exact, 0xDE, 3, FrameRule::Standard, 1000, Layout::A3, 0},
    {25, "通用仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A1, 0},
    {27, "北醒仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A2, 0},
    {29, "傲翼仿地", IdRule::Exact, 0x73C, 3, FrameRule::Standard, 500, Layout::A1, 0},
    {30, "新通用仿地", IdRule::RadarIdSlot, 0x70C, 3, FrameRule::Standard, 500, Layout::A4, 0},
    {32, "NL仿地", IdRule::AllBitsSet, 0x70C, -1, FrameRule::Any, 0, Layout::A5, 0},
    {34, "无距仿地", IdRule::Exact, 0x71C, 3, FrameRule::Standard, 500, Layout::A6, 0},
    {42, "微克V7远距仿地", IdRule::Exact, 0xEFF0B, 3, FrameRule::Extended, 500, Layout::A1, 0},
    {43, "微克V9远距仿地", IdRule::Exact, 0xEFF0B, 3, FrameRule::Extended, 1000, Layout::A1, 0},
    {44, "极翼远距仿地", IdRule::Exact, 0xDE, 3, FrameRule::Standard, 1000, Layout::A3, 0},
    {45, "通用远距仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A1, 0},
    {47, "北醒远距仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A2, 0},
    {49, "博鹰远距仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A7, 0},
    {51, "傲翼远距仿地", IdRule::Exact, 0x73C, 3, FrameRule::Standard, 500, Layout::A1, 0},
    {52, "新通用远距仿地", IdRule::RadarIdSlot, 0x70C, 3, FrameRule::Standard, 500, Layout::A4, 0},
    {54, "NL远距仿地", IdRule::Exact, 0x70C, 3, FrameRule::Standard, 500, Layout::A5, 0},
    {56, "无距远距仿地", IdRule::Exact, 0x71C, 3, FrameRule::Standard, 500, Layout::A6, 0},
    {57, "无距高精度远距最远目标", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A1, 0},
    {66, "开源仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A8, 0},
    {72, "开源远距仿地", IdRule::Any, 0, 3, FrameRule::Any, 0, Layout::A8, 0},
    {92, "dez斜仿地", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::A9, 0},
    {93, "点云模式", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::PointCloud, 0},
    {95, "定高开源DroneCAN协议", IdRule::Any, 0, -1, FrameRule::Any, 0, Layout::DroneCan, 0},
};

// Families 3 and 8.
constexpr SerialMode kAltimeterSerial[] = {
    {24, "博鹰仿地", Layout::S1, 0, false},
    {26, "通用仿地", Layout::S2, 100, false},
    {28, "北醒仿地", Layout::S2, 1000, false},
    {31, "新通用定高", Layout::S3, 0, false},
    {33, "NL仿地", Layout::S4, 0, false},
    {35, "极目仿地", Layout::S2, 100, true},
    {36, "通用液位", Layout::S2, 1000, true},
    {39, "open source height determination", Layout::S5, 0, true},
    {46, "远距通用仿地", Layout::S2, 100, false},
    {48, "远距北醒仿地", Layout::S2, 1000, false},
    {50, "极目远距仿地", Layout::S2, 100, true},
    {53, "远距新通用定高", Layout::S3, 0, false},
    {58, "通用远距液位", Layout::S6, 0, true},
    {60, "开源远距仿地", Layout::S5, 0, true},
};

// Families 1 and 9: every mode uses the same frames.
constexpr SerialMode kObstacleSerial[] = {
    {16, "新通用避障", Layout::SerialObstacle, 0, false},
    {38, "open source obstacle avoidance", Layout::SerialObstacle, 0, false},
    {59, "开源远距避障", Layout::SerialObstacle, 0, false},
    {85, "远距新通用避障", Layout::SerialObstacle, 0, false},
};

// N is deduced from the array, so callers pass no count. The scan returns the first row with an
// equal mode, or null; kModeNone (96) is in no table and always gives null.
template<typename Row, int N> const Row *findIn(const Row (&rows)[N], int mode)
{
    for (const Row &row : rows) {
        if (row.mode == mode)
            return &row;
    }
    return nullptr;
}

} // namespace

// Families 4, 5 and any number not listed, including 10 (no family), give Table::None, and every
// later lookup then returns null.
Table tableForFamily(int family)
{
    switch (family) {
    case 0:
    case 6:
        return Table::ObstacleCan;
    case 2:
    case 7:
        return Table::AltimeterCan;
    case 3:
    case 8:
        return Table::AltimeterSerial;
    case 1:
    case 9:
        return Table::ObstacleSerial;
    default:
        return Table::None;
    }
}

// Modes 93 and 95 appear in both CAN tables with different rows, so the table must come from the
// family and not be guessed from the mode. A serial table gives null here rather than being
// searched as CAN rows.
const CanMode *findCanMode(Table table, int mode)
{
    if (table == Table::ObstacleCan)
        return findIn(kObstacleCan, mode);
    if (table == Table::AltimeterCan)
        return findIn(kAltimeterCan, mode);
    return nullptr;
}

// Mirrors findCanMode: a CAN table or Table::None gives null.
const SerialMode *findSerialMode(Table table, int mode)
{
    if (table == Table::AltimeterSerial)
        return findIn(kAltimeterSerial, mode);
    if (table == Table::ObstacleSerial)
        return findIn(kObstacleSerial, mode);
    return nullptr;
}

// RadarIdSlot: 0x70C with radar ID 2 gives 0x70C | 0x20 = 0x72C; for radar IDs below 16 the
// product fills only the zero nibble of 0x70C, so OR equals addition. OrRadarId: 0x60B with radar
// ID 4 gives 0x60F, but with radar ID 1 it stays 0x60B because bit 0 is already set. Exact, Any
// and AllBitsSet return the base id, which is 0 for Any rows.
quint32 expectedIdentifier(const CanMode &row, quint8 radarId)
{
    switch (row.idRule) {
    case IdRule::RadarIdSlot:
        return row.id | (quint32(radarId) * 16u);
    case IdRule::OrRadarId:
        return row.id | radarId;
    default:
        return row.id;
    }
}

// Any rows carry id 0, so the base id would be 0. These rules, like AllBitsSet with 0x70C, instead
// give 0x70C | radar ID × 16; radar ID 3 gives 0x73C.
quint32 outputIdentifier(const CanMode &row, quint8 radarId)
{
    constexpr quint32 kShippedIdentifier = 0x70C;
    switch (row.idRule) {
    case IdRule::Any:
    case IdRule::AllBitsSet:
        return kShippedIdentifier | (quint32(radarId) * 16u);
    default:
        return expectedIdentifier(row, radarId);
    }
}

// The identifier test depends on the rule, and then the radar ID, frame format and baud rate are
// checked; the first failing test rejects the frame. For AllBitsSet with 0x70C, identifier 0x71C
// passes (0x71C & 0x70C = 0x70C), while 0x60C fails because bit 0x100 is clear.
bool recognises(const CanMode &row, quint32 identifier, bool extended, quint8 radarId, int baudKbps)
{
    switch (row.idRule) {
    case IdRule::Any:
        break;
    case IdRule::AllBitsSet:
        if ((identifier & row.id) != row.id)
            return false;
        break;
    default:
        if (identifier != expectedIdentifier(row, radarId))
            return false;
        break;
    }
    // This is the row's own radar ID field, separate from the identifier rule; for instance, row 0
    // accepts only radar ID 1 even on the right identifier.
    if (row.radarId >= 0 && radarId != row.radarId)
        return false;
    // FrameRule::Any passes both standard and extended frames.
    if (row.frame == FrameRule::Standard && extended)
        return false;
    if (row.frame == FrameRule::Extended && !extended)
        return false;
    // Zero means any baud rate; otherwise the rate must match exactly, e.g. 500 or 1000.
    if (row.baudKbps != 0 && baudKbps != row.baudKbps)
        return false;
    return true;
}

// Looks the label up in the "MainWindow" translation context; Qt returns the source text when the
// installed catalogue has no entry.
QString displayLabel(const char *label)
{
    return QCoreApplication::translate("MainWindow", label);
}

// Returns the static untranslated label, so callers pass it through displayLabel. Serial families
// always get null, because findCanMode only searches CAN tables.
const char *labelForFrame(int family, int mode, quint32 identifier, bool extended, quint8 radarId,
                          int baudKbps)
{
    const CanMode *row = findCanMode(tableForFamily(family), mode);
    if (!row || !recognises(*row, identifier, extended, radarId, baudKbps))
        return nullptr;
    return row->label;
}

// Unlike CAN modes, no frame test applies: a matching row is enough.
const SerialMode *serialModeFor(int family, int mode)
{
    return findSerialMode(tableForFamily(family), mode);
}

// Counts come from std::size, so they follow the arrays when rows change. The pointers refer to
// static storage and stay valid for the program's lifetime.
Rows allRows()
{
    return {kObstacleCan,     int(std::size(kObstacleCan)),
            kAltimeterCan,    int(std::size(kAltimeterCan)),
            kAltimeterSerial, int(std::size(kAltimeterSerial)),
            kObstacleSerial,  int(std::size(kObstacleSerial))};
}

} // namespace ModeCatalogue
