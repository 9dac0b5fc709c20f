#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// What the simulated radar says about itself, and what its identification
// text makes it: device family and output protocol mode. The radar's own
// firmware knows both; the simulator works them out from the text with its
// own tables so that the tool's identification is checked, not reused.
namespace SimIdentity {

constexpr int kFamilyNone = 10;
constexpr int kModeNone = 96;
constexpr int kVersionTextSize = 30;
constexpr int kIdentificationSize = 13;

struct Identification
{
    int family = kFamilyNone;
    int mode = kModeNone;
};

// Family and mode of an identification text (the first 13 characters are
// used, as the radar reports them).
Identification identify(const QString &text);

// Whether the family sends its live output over CAN (families 0, 2, 6, 7) or
// over serial (1, 3, 8, 9). Families 4, 5 and 10 send nothing decodable.
bool familyUsesCan(int family);
bool familyUsesSerial(int family);
bool familyIsAltimeter(int family);

// A 13-character identification text that gives (family, mode), or an empty
// string when no text does.
QString modelFor(int family, int mode);

// Every (family, mode) pair some identification text reaches, with its text.
struct ModelRow
{
    int family;
    int mode;
    QString model;
};
QVector<ModelRow> allModels();

// The radar's attribute record:
//   length | version text (30) | 4 version numbers | 0 | radar ID | serial number
// The version text starts with the identification text.
QByteArray attributeRecord(const QByteArray &versionText, const QByteArray &hwVersion,
                           quint8 radarId, const QByteArray &serialNumber);

// The version text field: the 13-character identification text, "-" and the
// software version text, cut at 30 bytes. A shorter identification text
// ends the field (the software version is then not part of it).
QByteArray versionText(const QString &model, const QString &softwareVersion);

} // namespace SimIdentity
