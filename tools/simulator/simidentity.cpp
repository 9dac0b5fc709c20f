/*
 * Maps an identification text to a device family and protocol mode using two ordered tables.
 * kFamilies matches the first seven or eight characters to a family. kCodes, filtered to that
 * family, then matches the two code characters after the model and, optionally, the last three
 * characters. allModels works the other way: it builds candidate texts from the same tables and
 * runs each one back through identify, so every text it lists is confirmed by the forward lookup.
 * The remaining functions build the version text and the attribute record the radar reports.
 */
#include "simidentity.h"

#include <QStringList>

#include <iterator>

namespace SimIdentity {
namespace {

// Null entries only pad the fixed-size arrays; each loop over them skips nulls.
struct FamilyRow
{
    int family;
    const char *models[3]; // first seven characters
    const char *longModels[2]; // first eight characters
};

// Tested in this order; the first match wins.
const FamilyRow kFamilies[] = {
    {0, {"UAV_T03", "UAV_T09", "UAV_T07"}, {nullptr, nullptr}},
    {1, {"UAV_T04", "UAV_T10", "UAV_T08"}, {nullptr, nullptr}},
    {2, {"UAV_V03", "UAV_V07", nullptr}, {"UAV_V05S", nullptr}},
    {3, {"UAV_V04", nullptr, nullptr}, {"UAV_V06S", nullptr}},
    {4, {"UAV_T05", nullptr, nullptr}, {nullptr, nullptr}},
    {5, {"UAV_T06", nullptr, nullptr}, {nullptr, nullptr}},
    {6, {"UAV_T01", nullptr, nullptr}, {nullptr, nullptr}},
    {7, {"UAV_V01", nullptr, nullptr}, {"UAV_V080", nullptr}},
    {8, {"UAV_V02", nullptr, nullptr}, {"UAV_V090", nullptr}},
    {9, {"UAV_T02", nullptr, nullptr}, {nullptr, nullptr}},
};

struct TailMode
{
    const char *tail;
    int mode;
};

// One row of a family's mode table: the codes it answers to, optionally a
// model it is limited to, and the mode by tail (no tails: always elseMode).
struct CodeRow
{
    int family;
    const char *codes[3];
    const char *model;
    TailMode tails[10];
    int elseMode;
};

// Searched in order after filtering by family; the first row whose codes include the code, and
// whose model (if set) equals the seven-character model, decides. An elseMode of 96 equals
// kModeNone, so a row with tails maps an unlisted tail to no mode. Example: UAV_T0300T200 gives
// model UAV_T03 (family 0), code 00 and tail 200, so mode 1.
const CodeRow kCodes[] = {
    // Family 0.
    {0, {"00", "20"}, nullptr, {{"100", 0}, {"200", 1}, {"300", 2}, {"400", 3}}, 96},
    {0, {"01", "21"}, nullptr, {{"100", 6}, {"200", 7}}, 96},
    {0, {"02", "22"}, nullptr, {{"100", 4}, {"200", 5}}, 96},
    {0, {"03", "23"}, nullptr, {{"100", 10}, {"200", 11}, {"500", 12}, {"600", 13}}, 96},
    {0, {"04", "24"}, nullptr, {{"100", 17}, {"200", 18}}, 96},
    {0, {"05", "25"}, nullptr, {{"100", 8}, {"200", 9}}, 96},
    {0, {"06", "26"}, nullptr, {{"100", 19}, {"200", 20}}, 96},
    {0, {"08", "28"}, nullptr, {{"100", 14}, {"200", 15}}, 96},
    {0,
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
     96},
    {0, {"2A"}, nullptr, {{"300", 90}, {"400", 91}}, 96},
    {0, {"10"}, "UAV_T07", {}, 93},
    {0, {"11"}, "UAV_T07", {}, 94},
    {0, {"0B", "2B"}, nullptr, {}, 95},
    // Family 1.
    {1, {"09", "29"}, nullptr, {}, 38},
    {1, {"08", "28"}, nullptr, {}, 16},
    // Family 6.
    {6, {"03"}, nullptr, {{"100", 40}, {"200", 41}}, 96},
    {6,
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
     96},
    {6, {"00"}, nullptr, {{"100", 73}, {"200", 74}, {"300", 75}, {"400", 76}}, 96},
    {6, {"01"}, nullptr, {{"100", 79}, {"200", 80}}, 96},
    {6, {"02"}, nullptr, {{"100", 77}, {"200", 78}}, 96},
    {6, {"04"}, nullptr, {{"100", 86}, {"200", 87}}, 96},
    {6, {"05"}, nullptr, {{"100", 81}, {"200", 82}}, 96},
    {6, {"06"}, nullptr, {{"100", 88}, {"200", 89}}, 96},
    {6, {"08"}, nullptr, {{"100", 83}, {"200", 84}}, 96},
    {6, {"0B"}, nullptr, {}, 95},
    // Family 9.
    {9, {"09"}, nullptr, {}, 59},
    {9, {"08"}, nullptr, {}, 85},
    // Family 2.
    {2, {"00", "0A", "S0"}, nullptr, {{"000", 21}, {"100", 22}}, 96},
    {2, {"01", "S1"}, nullptr, {}, 23},
    {2, {"02", "S2"}, nullptr, {{"100", 27}}, 25},
    {2, {"03", "S3"}, nullptr, {}, 32},
    {2, {"04", "S4"}, nullptr, {}, 29},
    {2, {"05", "S5"}, nullptr, {}, 34},
    {2, {"06", "S6"}, nullptr, {}, 30},
    {2, {"08", "S8"}, nullptr, {}, 93},
    {2, {"09", "S9"}, nullptr, {}, 66},
    {2, {"2A"}, nullptr, {}, 92},
    {2, {"0B", "SB"}, nullptr, {}, 95},
    // Family 3.
    {3, {"00", "S0"}, nullptr, {}, 35},
    {3, {"02", "S2"}, nullptr, {}, 36},
    {3, {"01", "S1"}, nullptr, {}, 37},
    {3, {"03", "S3"}, nullptr, {{"100", 28}}, 26},
    {3, {"04", "S4"}, nullptr, {}, 24},
    {3, {"05", "S5"}, nullptr, {}, 33},
    {3, {"06", "S6"}, nullptr, {}, 31},
    {3, {"09", "S9"}, nullptr, {}, 39},
    // Family 7.
    {7, {"00", "A0"}, nullptr, {{"000", 42}, {"100", 43}}, 96},
    {7, {"01", "A1"}, nullptr, {}, 44},
    {7, {"02", "A2"}, nullptr, {{"100", 47}}, 45},
    {7, {"03", "A3"}, nullptr, {}, 54},
    {7, {"04", "A4"}, nullptr, {}, 51},
    {7, {"05", "A5"}, nullptr, {{"100", 57}}, 56},
    {7, {"06", "A6"}, nullptr, {}, 52},
    {7, {"07", "A7"}, nullptr, {}, 49},
    {7, {"09", "A9"}, nullptr, {}, 72},
    {7, {"0B", "AB"}, nullptr, {}, 95},
    // Family 8.
    {8, {"00", "A0"}, nullptr, {}, 50},
    {8, {"02", "A2"}, nullptr, {}, 58},
    {8, {"09", "A9"}, nullptr, {}, 60},
    {8, {"06", "A6"}, nullptr, {}, 53},
    {8, {"03", "A3"}, nullptr, {{"100", 48}}, 46},
};

// Tables A and E give "none" for an unlisted code; the others keep the mode,
// which for a freshly started tool is "none" as well.
int familyOf(const QString &model, const QString &longModel)
{
    // The outer loop runs over rows, so a row's seven- and eight-character names are both tried
    // before the next row's.
    for (const FamilyRow &row : kFamilies) {
        for (const char *m : row.models) {
            if (m && model == QLatin1String(m))
                return row.family;
        }
        for (const char *m : row.longModels) {
            if (m && longModel == QLatin1String(m))
                return row.family;
        }
    }
    // Any text that no row names gets kFamilyNone, including a text shorter than seven characters,
    // which cannot equal any seven-character entry.
    return kFamilyNone;
}

bool rowHasCode(const CodeRow &row, const QString &code)
{
    for (const char *c : row.codes) {
        if (c && code == QLatin1String(c))
            return true;
    }
    return false;
}

int modeOfRow(const CodeRow &row, const QString &tail)
{
    // Unused tail slots have a null tail and are skipped; with no match the row's elseMode is
    // returned.
    for (const TailMode &t : row.tails) {
        if (t.tail && tail == QLatin1String(t.tail))
            return t.mode;
    }
    return row.elseMode;
}

QString identificationPart(const QString &text)
{
    // Takes at most kIdentificationSize (13) characters and cuts at the first NUL, so a
    // zero-padded field compares like plain text; the result may be shorter than 13.
    QString id = text.left(kIdentificationSize);
    const int nul = id.indexOf(QChar(0));
    if (nul >= 0)
        id.truncate(nul);
    return id;
}

} // namespace

Identification identify(const QString &text)
{
    const QString id = identificationPart(text);
    const QString model = id.left(7);
    const QString longModel = id.left(8);
    // With a short id the parts overlap: for UAV_V0302 (nine characters) the code is 02 and the
    // tail is 302, which includes the code.
    const QString code = id.mid(7, 2);
    const QString tail = id.right(3);

    Identification result;
    result.family = familyOf(model, longModel);
    // Unknown family: the mode stays kModeNone.
    if (result.family == kFamilyNone)
        return result;
    for (const CodeRow &row : kCodes) {
        if (row.family != result.family || !rowHasCode(row, code))
            continue;
        // A row limited to a model is skipped for the family's other models; code 10 in family 0
        // gives a mode only for UAV_T07, and for UAV_T03 it falls through.
        if (row.model && model != QLatin1String(row.model))
            continue;
        result.mode = modeOfRow(row, tail);
        return result;
    }
    // No row of this family holds the code, so the mode stays kModeNone.
    return result;
}

bool familyUsesCan(int family)
{
    return family == 0 || family == 2 || family == 6 || family == 7;
}

bool familyUsesSerial(int family)
{
    return family == 1 || family == 3 || family == 8 || family == 9;
}

bool familyIsAltimeter(int family)
{
    return family == 2 || family == 3 || family == 7 || family == 8;
}

// Returns the first text allModels finds for the pair; the whole list is rebuilt on each call.
QString modelFor(int family, int mode)
{
    const QVector<ModelRow> rows = allModels();
    for (const ModelRow &row : rows) {
        if (row.family == family && row.mode == mode)
            return row.model;
    }
    return QString();
}

QVector<ModelRow> allModels()
{
    QVector<ModelRow> out;
    // Linear search, so only the first text found for a pair is kept and the output keeps
    // discovery order.
    auto known = [&out](int family, int mode) {
        for (const ModelRow &row : out) {
            if (row.family == family && row.mode == mode)
                return true;
        }
        return false;
    };
    // Candidate texts: every model of the family with every code of its
    // table and every listed tail (plus one unlisted tail for the "else"
    // case); the first text that gives a pair names it.
    for (const FamilyRow &family : kFamilies) {
        // prefixes and firstCodeChar are parallel lists: entry p of firstCodeChar is empty for a
        // seven-character model, or the character the code must start with.
        QStringList prefixes; // the seven characters before the code
        QStringList firstCodeChar;
        for (const char *m : family.models) {
            if (m) {
                prefixes << QLatin1String(m);
                firstCodeChar << QString();
            }
        }
        for (const char *m : family.longModels) {
            if (m) {
                // An eight-character model gives its first seven characters as the prefix and its
                // eighth as a required first code character; UAV_V05S gives prefix UAV_V05 and
                // allows only codes starting with S, such as S2.
                prefixes << QString::fromLatin1(m).left(7);
                firstCodeChar << QString::fromLatin1(m).mid(7, 1);
            }
        }
        for (const CodeRow &row : kCodes) {
            if (row.family != family.family)
                continue;
            // 999 is a tail that no row lists, so it reaches the row's elseMode. Listed tails are
            // prepended, in reverse order, so they are tried before it.
            QStringList tails {QStringLiteral("999")};
            for (const TailMode &t : row.tails) {
                if (t.tail)
                    tails.prepend(QLatin1String(t.tail));
            }
            for (int p = 0; p < prefixes.size(); ++p) {
                // A model-limited row is expanded only with its own prefix.
                if (row.model && prefixes.at(p) != QLatin1String(row.model))
                    continue;
                for (const char *c : row.codes) {
                    if (!c)
                        continue;
                    const QString code = QLatin1String(c);
                    if (!firstCodeChar.at(p).isEmpty() && code.left(1) != firstCodeChar.at(p))
                        continue;
                    for (const QString &tail : qAsConst(tails)) {
                        // Prefix, code, 'T' and tail make 13 characters, e.g. UAV_T03 + 00 + T +
                        // 100 = UAV_T0300T100.
                        const QString text = prefixes.at(p) + code + QLatin1Char('T') + tail;
                        // The candidate is checked through identify because an earlier family or
                        // an earlier kCodes row may claim the same prefix or code; results for
                        // another family or with no mode are dropped.
                        const Identification id = identify(text);
                        if (id.family == family.family && id.mode != kModeNone
                            && !known(id.family, id.mode))
                            out.append({id.family, id.mode, text});
                    }
                }
            }
        }
    }
    return out;
}

QByteArray versionText(const QString &model, const QString &softwareVersion)
{
    QByteArray text = model.toUtf8();
    // Only a model of at least 13 bytes gets the software version: it is cut to 13, then '-' and
    // the version follow. UAV_V0302T200 with V1.0.3 gives UAV_V0302T200-V1.0.3, 20 bytes.
    if (text.size() >= kIdentificationSize && !softwareVersion.isEmpty())
        text = text.left(kIdentificationSize) + '-' + softwareVersion.toUtf8();
    // The 30-byte cut also applies to a shorter model given alone.
    text = text.left(kVersionTextSize);
    return text;
}

QByteArray attributeRecord(const QByteArray &versionText, const QByteArray &hwVersion,
                           quint8 radarId, const QByteArray &serialNumber)
{
    // Offsets: 0 length, 1 to 30 version text zero-padded, 31 to 34 hardware version bytes
    // (missing ones stay zero), 35 zero, 36 radar ID, 37 onward the serial number.
    constexpr int kFixedPart = 37; // length byte up to and with the radar ID
    QByteArray record(kFixedPart, '\0');
    const QByteArray text = versionText.left(kVersionTextSize);
    record.replace(1, text.size(), text);
    for (int i = 0; i < 4 && i < hwVersion.size(); ++i)
        record[31 + i] = hwVersion.at(i);
    record[36] = char(radarId);
    // The length byte counts the whole record, so it holds at most 255 bytes.
    record += serialNumber.left(255 - kFixedPart);
    record[0] = char(quint8(record.size()));
    return record;
}

} // namespace SimIdentity
