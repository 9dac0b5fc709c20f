#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A configuration profile: who a radar is and how it is set, as one JSON
// document. `config dump` writes it, `config apply` and `config diff` read it
// (the whole document or any part of it), the configuration window saves and
// applies it, and a service bundle carries it as config.json:
//
//   {
//       "profile": 1,
//       "identification": "UAV_V0302T200",
//       "hardware_version": "1.0.0.3",
//       "software_version": "00010003",
//       "serial_number": "SIM20240001",
//       "radar_id": 1,
//       "sensitivity": 50,
//       "can_id": "0x18FF1234",
//       "can_bitrate": 500,
//       "can_frame": "standard",
//       "serial_baud": 115200
//   }
//
// The first six fields after "profile" are what the radar reports (a dump
// holds those); the last four are settings the radar takes but never reports,
// which only a hand-written profile names. A field that is absent or null is
// not part of the profile. "profile" is the format's version, 1 when given.
// Identity fields are never sent to a radar: "identification" must match the
// radar's, the versions and the serial number are only compared.
struct RadarProfile
{
    static constexpr int kFormatVersion = 1;
    static constexpr int kRadarIdMin = 1;
    static constexpr int kRadarIdMax = 8;

    std::optional<QString> identification;
    std::optional<QString> hardwareVersion;
    std::optional<QString> softwareVersion;
    std::optional<QString> serialNumber;
    std::optional<int> radarId;
    std::optional<int> sensitivity;
    std::optional<quint32> canId;
    std::optional<int> canKbps; // 500 or 1000
    std::optional<bool> canExtended;
    std::optional<int> serialBaud; // 115200 or 921600

    bool operator==(const RadarProfile &o) const;
    bool operator!=(const RadarProfile &o) const { return !(*this == o); }
};

namespace RadarProfileDocument {

// The document's field names, in the order above.
QStringList fieldNames();

// The values a setting may take; checked on reading, so that nothing out of
// range ever reaches a radar.
bool validCanKbps(int kbps);
bool validSerialBaud(int baud);

// "0x18FF1234", as the document writes a CAN identifier.
QString canIdText(quint32 id);
// "standard" or "extended".
QString canFrameText(bool extended);

// The profile as a JSON object: the fields it holds, nothing else.
QJsonObject toObject(const RadarProfile &profile);
// Indented JSON text with a final line feed, as a profile file holds it.
QByteArray toJson(const RadarProfile &profile);

// Why a document was refused: the field at fault (empty when the text is not
// a JSON object at all) and what is wrong with it.
struct Problem
{
    QString field;
    QString text;
};

// Reads a document, every field checked. On failure `problem` says why and
// `profile` is left as it was.
bool fromObject(const QJsonObject &object, RadarProfile *profile, Problem *problem);
bool fromJson(const QByteArray &json, RadarProfile *profile, Problem *problem);

// Reads the profile file at `path`. On failure `error` names the file, and the
// field when one is at fault: "p.json: field \"sensitivity\": 101 is out of
// range (0 to 100)".
bool load(const QString &path, RadarProfile *profile, QString *error);

// Writes `profile` to `path` whole or not at all (a temporary file renamed
// over it once written and flushed); false with `error` naming the file when
// any step fails.
bool save(const QString &path, const RadarProfile &profile, QString *error);

} // namespace RadarProfileDocument
