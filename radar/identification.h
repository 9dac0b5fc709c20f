#pragma once

#include <QString>
#include <QtGlobal>

// Device identification: from the identification text at the head of the
// attribute record to the device family, the number of distance graphs and
// the output protocol mode. The families and the per-family mode tables are
// data rows in identification.cpp.
namespace Identification {

constexpr int kFamilyNone = 10;
constexpr int kModeNone = 96;

// The four views of the identification text, e.g. "UAV_T0300T100":
// model "UAV_T03", long model "UAV_T030", code "00", tail "100".
struct TextViews
{
    QString model;
    QString longModel;
    QString code;
    QString tail;
};
TextViews splitText(const QString &text);

// The mode tables of the families.
enum class ModeTable { None, A, B, C, D, E, F, G, H };

// What the identification decides. The window applies it: graphNum,
// m_deviceType and m_protocolMode are replaced; isModelT07 is only ever set
// (a disconnect clears it); the antenna-pattern box is only ever checked.
struct Result
{
    int deviceType = kFamilyNone;
    ModeTable table = ModeTable::None;
    int protocolMode = kModeNone;
    quint8 graphNum = 1;
    bool modelT07 = false;
    bool checkAntennaPattern = false;
};

// `previousMode` and `previousGraphNum` are kept where a table says so.
Result identify(const QString &text, int previousMode, quint8 previousGraphNum);

// For tests and tools: the family of a model text (first match wins), or
// kFamilyNone.
int familyOf(const QString &text);

} // namespace Identification
