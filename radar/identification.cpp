/*
 * Maps an identification text to a device family, its mode table, its graph count and an output
 * protocol mode. splitText cuts the text into four fixed-position views. findFamily compares the
 * 7- or 8-character model view with kFamilies in order. identify then takes the first row of
 * kModeRows for that family's table whose code (and model, if given) matches, and refines its mode
 * by the 3-character tail. When no row matches, kTableRules decides whether the caller's previous
 * mode survives or becomes kModeNone.
 */
#include "identification.h"

#include <iterator>

namespace Identification {
namespace {

// One model prefix and the family number, graph count and mode table that a matching text selects.
struct FamilyRow
{
    const char *model;
    bool longModel; // compared with the first 8 characters instead of 7
    int family;
    // Becomes Result::graphNum for any text of this family, unless the matching mode row carries
    // its own nonzero graphNum.
    quint8 graphNum;
    // ModeTable::None (families 4 and 5) makes identify stop after the family and keep the
    // caller's previous mode.
    ModeTable table;
};

// Tested in this order; the first match wins.
constexpr FamilyRow kFamilies[] = {
    {"UAV_T03", false, 0, 1, ModeTable::A},    {"UAV_T09", false, 0, 1, ModeTable::A},
    {"UAV_T07", false, 0, 1, ModeTable::A},    {"UAV_T04", false, 1, 1, ModeTable::B},
    {"UAV_T10", false, 1, 1, ModeTable::B},    {"UAV_T08", false, 1, 1, ModeTable::B},
    {"UAV_V03", false, 2, 3, ModeTable::E},    {"UAV_V07", false, 2, 3, ModeTable::E},
    {"UAV_V05S", true, 2, 3, ModeTable::E},    {"UAV_V04", false, 3, 3, ModeTable::F},
    {"UAV_V06S", true, 3, 3, ModeTable::F},    {"UAV_T05", false, 4, 1, ModeTable::None},
    {"UAV_T06", false, 5, 1, ModeTable::None}, {"UAV_T01", false, 6, 1, ModeTable::C},
    {"UAV_V01", false, 7, 3, ModeTable::G},    {"UAV_V080", true, 7, 3, ModeTable::G},
    {"UAV_V02", false, 8, 3, ModeTable::H},    {"UAV_V090", true, 8, 3, ModeTable::H},
    {"UAV_T02", false, 9, 1, ModeTable::D},
};

// Limits the table A rows for codes "10" and "11" to this model, and sets Result::modelT07 when
// the 7-character model view equals it.
constexpr const char kModelT07[] = "UAV_T07";

// A tail text and the mode it selects; entries left unlisted in a row's fixed array have a null
// tail and are skipped.
struct TailMode
{
    const char *tail;
    int mode;
};

// Capacity of ModeRow::tails; the code "09" rows of tables A and C use all ten slots.
constexpr int kMaxTails = 10;
constexpr int kKeep = -1; // leave the mode as it was

// One row per code group. Without tails the row's mode applies directly;
// with tails, `mode` is the value when no tail matches.
struct ModeRow
{
    ModeTable table;
    // Up to three alternative two-character codes; unused slots are null, and rowMatches skips
    // them.
    const char *codes[3];
    const char *model; // the row only applies to this model (null: any)
    // Searched in listed order and the first equal tail wins, so a duplicated tail text never
    // reaches its later entry.
    TailMode tails[kMaxTails];
    // For rows with tails this is the fallback, e.g. k96 in tables A and C, so an unlisted tail
    // yields no mode rather than the previous one.
    int mode;
    // A nonzero value overrides the family's graph count, e.g. 5 for table E code "2A".
    quint8 graphNum; // 0: unchanged
    // Copied into Result::checkAntennaPattern; only the table A row for code "2A" sets it.
    bool antennaPattern;
};

// Short alias of kModeNone that keeps the rows narrow.
constexpr int k96 = kModeNone;

// Example: "UAV_T0300T100" has model "UAV_T03" (family 0, table A), code "00" and tail "100", so
// the first table A row gives mode 0. With tail "500" no tail matches and the mode is k96.
constexpr ModeRow kModeRows[] = {
    // Table A (family 0).
    {ModeTable::A,
     {"00", "20"},
     nullptr,
     {{"100", 0}, {"200", 1}, {"300", 2}, {"400", 3}},
     k96,
     0,
     false},
    {ModeTable::A, {"01", "21"}, nullptr, {{"100", 6}, {"200", 7}}, k96, 0, false},
    {ModeTable::A, {"02", "22"}, nullptr, {{"100", 4}, {"200", 5}}, k96, 0, false},
    {ModeTable::A,
     {"03", "23"},
     nullptr,
     {{"100", 10}, {"200", 11}, {"500", 12}, {"600", 13}},
     k96,
     0,
     false},
    {ModeTable::A, {"04", "24"}, nullptr, {{"100", 17}, {"200", 18}}, k96, 0, false},
    {ModeTable::A, {"05", "25"}, nullptr, {{"100", 8}, {"200", 9}}, k96, 0, false},
    {ModeTable::A, {"06", "26"}, nullptr, {{"100", 19}, {"200", 20}}, k96, 0, false},
    {ModeTable::A, {"08", "28"}, nullptr, {{"100", 14}, {"200", 15}}, k96, 0, false},
    {ModeTable::A,
     {"09", "29"},
     nullptr,
     {{"100", 61},
      {"200", 62},
      {"300", 61},
      {"400", 62},
      {"500", 63},
      {"600", 64},
      {"700", 63},
      {"800", 64},
      {"900", 65},
      {"110", 65}},
     k96,
     0,
     false},
    {ModeTable::A, {"2A"}, nullptr, {{"300", 90}, {"400", 91}}, k96, 0, true},
    {ModeTable::A, {"10"}, kModelT07, {}, 93, 2, false},
    {ModeTable::A, {"11"}, kModelT07, {}, 94, 2, false},
    {ModeTable::A, {"0B", "2B"}, nullptr, {}, 95, 1, false},
    // Table B (family 1); the tail is not used.
    {ModeTable::B, {"09", "29"}, nullptr, {}, 38, 0, false},
    {ModeTable::B, {"08", "28"}, nullptr, {}, 16, 0, false},
    // Table C (family 6).
    {ModeTable::C, {"03"}, nullptr, {{"100", 40}, {"200", 41}}, k96, 0, false},
    {ModeTable::C,
     {"09"},
     nullptr,
     {{"100", 67},
      {"200", 68},
      {"300", 67},
      {"400", 68},
      {"500", 69},
      {"600", 70},
      {"700", 69},
      {"800", 70},
      {"900", 71},
      {"110", 71}},
     k96,
     0,
     false},
    {ModeTable::C,
     {"00"},
     nullptr,
     {{"100", 73}, {"200", 74}, {"300", 75}, {"400", 76}},
     k96,
     0,
     false},
    {ModeTable::C, {"01"}, nullptr, {{"100", 79}, {"200", 80}}, k96, 0, false},
    {ModeTable::C, {"02"}, nullptr, {{"100", 77}, {"200", 78}}, k96, 0, false},
    {ModeTable::C, {"04"}, nullptr, {{"100", 86}, {"200", 87}}, k96, 0, false},
    {ModeTable::C, {"05"}, nullptr, {{"100", 81}, {"200", 82}}, k96, 0, false},
    {ModeTable::C, {"06"}, nullptr, {{"100", 88}, {"200", 89}}, k96, 0, false},
    {ModeTable::C, {"08"}, nullptr, {{"100", 83}, {"200", 84}}, k96, 0, false},
    {ModeTable::C, {"0B"}, nullptr, {}, 95, 1, false},
    // Table D (family 9).
    {ModeTable::D, {"09"}, nullptr, {}, 59, 0, false},
    {ModeTable::D, {"08"}, nullptr, {}, 85, 0, false},
    // Table E (family 2).
    {ModeTable::E, {"00", "0A", "S0"}, nullptr, {{"000", 21}, {"100", 22}}, k96, 0, false},
    {ModeTable::E, {"01", "S1"}, nullptr, {}, 23, 1, false},
    {ModeTable::E, {"02", "S2"}, nullptr, {{"100", 27}}, 25, 0, false},
    {ModeTable::E, {"03", "S3"}, nullptr, {}, 32, 1, false},
    {ModeTable::E, {"04", "S4"}, nullptr, {}, 29, 0, false},
    {ModeTable::E, {"05", "S5"}, nullptr, {}, 34, 0, false},
    {ModeTable::E, {"06", "S6"}, nullptr, {}, 30, 1, false},
    {ModeTable::E, {"08", "S8"}, nullptr, {}, 93, 2, false},
    {ModeTable::E, {"09", "S9"}, nullptr, {}, 66, 0, false},
    {ModeTable::E, {"2A"}, nullptr, {}, 92, 5, false},
    {ModeTable::E, {"0B", "SB"}, nullptr, {}, 95, 1, false},
    // Table F (family 3).
    {ModeTable::F, {"00", "S0"}, nullptr, {}, 35, 0, false},
    {ModeTable::F, {"02", "S2"}, nullptr, {}, 36, 0, false},
    {ModeTable::F, {"01", "S1"}, nullptr, {}, 37, 0, false},
    {ModeTable::F, {"03", "S3"}, nullptr, {{"100", 28}}, 26, 0, false},
    {ModeTable::F, {"04", "S4"}, nullptr, {}, 24, 1, false},
    {ModeTable::F, {"05", "S5"}, nullptr, {}, 33, 1, false},
    {ModeTable::F, {"06", "S6"}, nullptr, {}, 31, 1, false},
    {ModeTable::F, {"09", "S9"}, nullptr, {}, 39, 1, false},
    // Table G (family 7).
    {ModeTable::G, {"00", "A0"}, nullptr, {{"000", 42}, {"100", 43}}, k96, 0, false},
    {ModeTable::G, {"01", "A1"}, nullptr, {}, 44, 1, false},
    {ModeTable::G, {"02", "A2"}, nullptr, {{"100", 47}}, 45, 0, false},
    {ModeTable::G, {"03", "A3"}, nullptr, {}, 54, 1, false},
    {ModeTable::G, {"04", "A4"}, nullptr, {}, 51, 0, false},
    {ModeTable::G, {"05", "A5"}, nullptr, {{"100", 57}}, 56, 0, false},
    {ModeTable::G, {"06", "A6"}, nullptr, {}, 52, 1, false},
    {ModeTable::G, {"07", "A7"}, nullptr, {}, 49, 1, false},
    {ModeTable::G, {"09", "A9"}, nullptr, {}, 72, 3, false},
    {ModeTable::G, {"0B", "AB"}, nullptr, {}, 95, 1, false},
    // Table H (family 8).
    {ModeTable::H, {"00", "A0"}, nullptr, {}, 50, 0, false},
    {ModeTable::H, {"02", "A2"}, nullptr, {}, 58, 0, false},
    {ModeTable::H, {"09", "A9"}, nullptr, {}, 60, 0, false},
    {ModeTable::H, {"06", "A6"}, nullptr, {}, 53, 1, false},
    {ModeTable::H, {"03", "A3"}, nullptr, {{"100", 48}}, 46, 0, false},
};

// A code that its table does not list: tables A and E give "none", the others
// keep the mode the window already had.
struct TableRule
{
    ModeTable table;
    // Either a mode written into the result (k96) or kKeep to leave the previous mode.
    int unlistedCode;
};

// ModeTable::None has no entry here; identify returns before it would look one up.
constexpr TableRule kTableRules[] = {
    {ModeTable::A, k96}, {ModeTable::B, kKeep}, {ModeTable::C, kKeep}, {ModeTable::D, kKeep},
    {ModeTable::E, k96}, {ModeTable::F, kKeep}, {ModeTable::G, kKeep}, {ModeTable::H, kKeep},
};

// A long-model row compares the 8-character view, and every other row the 7-character view. For
// example, "UAV_V05S..." has the 7-character view "UAV_V05", which no row lists, so only the long
// row can match it. The returned pointer refers to the static array.
const FamilyRow *findFamily(const TextViews &views)
{
    for (const FamilyRow &row : kFamilies) {
        const QString &candidate = row.longModel ? views.longModel : views.model;
        if (candidate == QLatin1String(row.model))
            return &row;
    }
    return nullptr;
}

// A row applies when its table is the family's, its model (if any) equals the 7-character view,
// and one of its non-null codes equals the code view. An empty code view from a short text matches
// no code.
bool rowMatches(const ModeRow &row, ModeTable table, const TextViews &views)
{
    if (row.table != table)
        return false;
    if (row.model && views.model != QLatin1String(row.model))
        return false;
    for (const char *code : row.codes) {
        if (code && views.code == QLatin1String(code))
            return true;
    }
    return false;
}

// Falls back to kKeep for a table that kTableRules does not list.
int unlistedCodeRule(ModeTable table)
{
    for (const TableRule &rule : kTableRules) {
        if (rule.table == table)
            return rule.unlistedCode;
    }
    return kKeep;
}

} // namespace

// The views come from fixed positions: characters 0–6, characters 0–7, characters 7–8, and the
// last three. QString left, mid and right clamp on short text, so a short text gives short or
// empty views instead of failing.
TextViews splitText(const QString &text)
{
    TextViews views;
    views.model = text.left(7);
    views.longModel = text.left(8);
    views.code = text.mid(7, 2);
    views.tail = text.right(3);
    return views;
}

int familyOf(const QString &text)
{
    const FamilyRow *row = findFamily(splitText(text));
    return row ? row->family : kFamilyNone;
}

// graphNum starts as previousGraphNum, so an unrecognised text leaves it unchanged; a recognised
// family overwrites it at once.
Result identify(const QString &text, int previousMode, quint8 previousGraphNum)
{
    const TextViews views = splitText(text);
    Result result;
    result.graphNum = previousGraphNum;
    const FamilyRow *family = findFamily(views);
    // Unknown text resets both family and mode to "none", whatever the previous mode was.
    if (!family) {
        result.deviceType = kFamilyNone;
        result.protocolMode = kModeNone;
        return result;
    }
    result.deviceType = family->family;
    result.table = family->table;
    result.graphNum = family->graphNum;
    result.modelT07 = views.model == QLatin1String(kModelT07);
    // The previous mode is the result whenever no later step replaces it: for table-less families,
    // and for unlisted codes in kKeep tables.
    result.protocolMode = previousMode;
    if (family->table == ModeTable::None)
        return result;

    for (const ModeRow &row : kModeRows) {
        if (!rowMatches(row, family->table, views))
            continue;
        // The row's mode is set first, and a matching tail overrides it. For example, table E code
        // "02" gives 27 with tail "100" and 25 otherwise.
        result.protocolMode = row.mode;
        for (const TailMode &tail : row.tails) {
            if (tail.tail && views.tail == QLatin1String(tail.tail)) {
                result.protocolMode = tail.mode;
                break;
            }
        }
        if (row.graphNum != 0)
            result.graphNum = row.graphNum;
        // Assigned on every matched row, so it is true only after the table A code "2A" row.
        result.checkAntennaPattern = row.antennaPattern;
        return result;
    }
    // Reached only when no row of the family's table lists the code.
    const int unlisted = unlistedCodeRule(family->table);
    if (unlisted != kKeep)
        result.protocolMode = unlisted;
    return result;
}

} // namespace Identification
