/*
 * Converts a RadarProfile to and from its JSON document, and reads and writes profile files.
 * Reading goes load → fromJson → fromObject: fromObject first refuses any key not in fieldNames(),
 * then checks the format version, then runs one reader per field in document order and stops at
 * the first that fails. Each reader leaves its optional empty when the field is absent or null;
 * otherwise it either fills the optional or fills the Problem and returns false. Values are
 * gathered into a local profile and copied out only once every field passes, so the caller's
 * profile is untouched on any failure. Writing goes toObject → toJson → save, which writes through
 * a QSaveFile.
 */
#include "radarprofile.h"

#include "radarconfigcodec.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>

namespace RadarProfileDocument {

namespace {

// Key names of the document; fieldNames() lists them in this same order, and fromObject refuses
// any other key.
const char kProfile[] = "profile";
const char kIdentification[] = "identification";
const char kHardwareVersion[] = "hardware_version";
const char kSoftwareVersion[] = "software_version";
const char kSerialNumber[] = "serial_number";
const char kRadarId[] = "radar_id";
const char kSensitivity[] = "sensitivity";
const char kCanId[] = "can_id";
const char kCanBitrate[] = "can_bitrate";
const char kCanFrame[] = "can_frame";
const char kSerialBaud[] = "serial_baud";

// A whole number in [lo, hi]; JSON numbers are doubles.
bool wholeNumber(const QJsonValue &value, double lo, double hi, qint64 *out)
{
    // Only a JSON number passes: the text "5" or a bool is refused, not converted.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Rejects NaN, infinities, fractions and values outside the bounds, e.g. 2.5 or 101 for [0,
    // 100]; once d is whole and within [lo, hi], the cast below is exact for the bounds callers
    // pass.
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi)
        return false;
    *out = qint64(d);
    return true;
}

// Renders a JSON value for an error message: texts in quotes, numbers with 17 significant digits
// so that a fraction such as 100.5 is not shown rounded to a whole. Callers return on null or
// undefined before calling this, so the last case is an object.
QString shown(const QJsonValue &value)
{
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray())
        return QStringLiteral("an array");
    return QStringLiteral("an object");
}

// Reads an optional text field. An omitted field and a null one read the same: true, with `out`
// left unset. A number such as "serial_number": 123 is refused, not turned into text.
bool text(const QJsonObject &object, const char *name, std::optional<QString> *out,
          Problem *problem)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        *problem = {QLatin1String(name), QStringLiteral("%1 is not a text").arg(shown(value))};
        return false;
    }
    *out = value.toString();
    return true;
}

bool number(const QJsonObject &object, const char *name, int lo, int hi, std::optional<int> *out,
            Problem *problem)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    qint64 n = 0;
    // Any JSON number that fails, fractions included, gets the out-of-range wording, e.g.
    // "sensitivity": 2.5 gives '2.5 is out of range (0 to 100)'; only a non-number gets the 'not a
    // whole number' wording.
    if (!wholeNumber(value, lo, hi, &n)) {
        *problem = {
            QLatin1String(name),
            value.isDouble()
                ? QStringLiteral("%1 is out of range (%2 to %3)").arg(shown(value)).arg(lo).arg(hi)
                : QStringLiteral("%1 is not a whole number from %2 to %3")
                      .arg(shown(value))
                      .arg(lo)
                      .arg(hi)};
        return false;
    }
    *out = int(n);
    return true;
}

// Reads a number limited to the set that `valid` accepts; `allowed` is that set as the message
// shows it.
bool oneOf(const QJsonObject &object, const char *name, bool (*valid)(int), const char *allowed,
           std::optional<int> *out, Problem *problem)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    qint64 n = 0;
    // The 1e9 ceiling keeps the int conversion in range before valid() sees the value; e.g.
    // "can_bitrate": 250 passes the first test, fails the second and gives '250 is out of range
    // (500 or 1000)'.
    if (!wholeNumber(value, 0, 1e9, &n) || !valid(int(n))) {
        *problem
            = {QLatin1String(name),
               QStringLiteral("%1 is out of range (%2)").arg(shown(value), QLatin1String(allowed))};
        return false;
    }
    *out = int(n);
    return true;
}

// Takes the CAN ID either as a JSON number or as hexadecimal text; the text form is what toObject
// writes.
bool canId(const QJsonObject &object, std::optional<quint32> *out, Problem *problem)
{
    const QJsonValue value = object.value(QLatin1String(kCanId));
    if (value.isUndefined() || value.isNull())
        return true;
    // With kCanIdMax, the range reads "0x0 to 0x1fffffff", in lower case because arg() in base 16
    // does not upper-case.
    const QString range = QStringLiteral("0x0 to 0x%1").arg(RadarConfigCodec::kCanIdMax, 0, 16);
    if (value.isDouble()) {
        qint64 n = 0;
        // A number is read as decimal: 419369524 is 0x18FF1234.
        if (!wholeNumber(value, 0, RadarConfigCodec::kCanIdMax, &n)) {
            *problem = {QLatin1String(kCanId),
                        QStringLiteral("%1 is out of range (%2)").arg(shown(value), range)};
            return false;
        }
        *out = quint32(n);
        return true;
    }
    if (!value.isString()) {
        *problem = {QLatin1String(kCanId),
                    QStringLiteral("%1 is not a hexadecimal text").arg(shown(value))};
        return false;
    }
    // The configuration window's own check of the CAN ID field.
    QByteArray request;
    // Going through canIdRequest makes a profile accept exactly the texts that the window's field
    // accepts.
    switch (RadarConfigCodec::canIdRequest(value.toString(), &request)) {
    // The request is the command byte followed by the ID's four bytes, most significant first, so
    // bytes 1 to 4 rebuild the ID: 18 FF 12 34 gives 0x18FF1234. Each byte goes through quint8
    // first, so a byte of 0x80 or more is not sign-extended into the upper bits.
    case RadarConfigCodec::CanIdError::None:
        *out = quint32(quint8(request.at(1))) << 24 | quint32(quint8(request.at(2))) << 16
            | quint32(quint8(request.at(3))) << 8 | quint32(quint8(request.at(4)));
        return true;
    case RadarConfigCodec::CanIdError::OutOfRange:
        *problem = {QLatin1String(kCanId),
                    QStringLiteral("%1 is out of range (%2)").arg(shown(value), range)};
        return false;
    // Blank text and non-hexadecimal text share the one message below.
    case RadarConfigCodec::CanIdError::Empty:
    case RadarConfigCodec::CanIdError::NotHex:
        break;
    }
    *problem = {QLatin1String(kCanId),
                QStringLiteral("%1 is not a hexadecimal CAN identifier").arg(shown(value))};
    return false;
}

// Accepts only the exact words "standard" and "extended", so "Extended" or a bool is refused; true
// in `out` means extended.
bool canFrame(const QJsonObject &object, std::optional<bool> *out, Problem *problem)
{
    const QJsonValue value = object.value(QLatin1String(kCanFrame));
    if (value.isUndefined() || value.isNull())
        return true;
    const QString frame = value.toString();
    if (!value.isString()
        || (frame != QLatin1String("standard") && frame != QLatin1String("extended"))) {
        *problem = {
            QLatin1String(kCanFrame),
            QStringLiteral("%1 is out of range (\"standard\" or \"extended\")").arg(shown(value))};
        return false;
    }
    *out = frame == QLatin1String("extended");
    return true;
}

} // namespace

QStringList fieldNames()
{
    return {QLatin1String(kProfile),         QLatin1String(kIdentification),
            QLatin1String(kHardwareVersion), QLatin1String(kSoftwareVersion),
            QLatin1String(kSerialNumber),    QLatin1String(kRadarId),
            QLatin1String(kSensitivity),     QLatin1String(kCanId),
            QLatin1String(kCanBitrate),      QLatin1String(kCanFrame),
            QLatin1String(kSerialBaud)};
}

bool validCanKbps(int kbps)
{
    return kbps == 500 || kbps == 1000;
}

bool validSerialBaud(int baud)
{
    return baud == 115200 || baud == 921600;
}

// Upper-case digits with no padding: 0x7FF gives "0x7FF" and 0 gives "0x0"; canId() reads this
// form back.
QString canIdText(quint32 id)
{
    return QStringLiteral("0x%1").arg(QString::number(id, 16).toUpper());
}

QString canFrameText(bool extended)
{
    return extended ? QStringLiteral("extended") : QStringLiteral("standard");
}

// The version key is always written, so even an empty profile gives {"profile": 1}; every other
// key appears only when its optional holds a value.
QJsonObject toObject(const RadarProfile &p)
{
    QJsonObject o;
    o.insert(QLatin1String(kProfile), RadarProfile::kFormatVersion);
    if (p.identification)
        o.insert(QLatin1String(kIdentification), *p.identification);
    if (p.hardwareVersion)
        o.insert(QLatin1String(kHardwareVersion), *p.hardwareVersion);
    if (p.softwareVersion)
        o.insert(QLatin1String(kSoftwareVersion), *p.softwareVersion);
    if (p.serialNumber)
        o.insert(QLatin1String(kSerialNumber), *p.serialNumber);
    if (p.radarId)
        o.insert(QLatin1String(kRadarId), *p.radarId);
    if (p.sensitivity)
        o.insert(QLatin1String(kSensitivity), *p.sensitivity);
    // Written as text so that the document shows the ID in hexadecimal, not as a decimal number.
    if (p.canId)
        o.insert(QLatin1String(kCanId), canIdText(*p.canId));
    if (p.canKbps)
        o.insert(QLatin1String(kCanBitrate), *p.canKbps);
    if (p.canExtended)
        o.insert(QLatin1String(kCanFrame), canFrameText(*p.canExtended));
    if (p.serialBaud)
        o.insert(QLatin1String(kSerialBaud), *p.serialBaud);
    return o;
}

QByteArray toJson(const RadarProfile &profile)
{
    return QJsonDocument(toObject(profile)).toJson(QJsonDocument::Indented);
}

bool fromObject(const QJsonObject &object, RadarProfile *profile, Problem *problem)
{
    const QStringList known = fieldNames();
    // Unknown keys are checked before any value, so a misspelt key such as "sensitvity" is refused
    // even when every other field is valid; the message lists the known names.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            *problem = {it.key(),
                        QStringLiteral("is not a field of a profile (%1)")
                            .arg(known.join(QStringLiteral(", ")))};
            return false;
        }
    }
    std::optional<int> version;
    RadarProfile read;
    // The version may be omitted. When given, it must first be a whole number in 0..1000000 and
    // then equal kFormatVersion, so 2 is refused with its own message.
    if (!number(object, kProfile, 0, 1000000, &version, problem))
        return false;
    if (version && *version != RadarProfile::kFormatVersion) {
        *problem = {QLatin1String(kProfile),
                    QStringLiteral("version %1 is not one this tool reads (%2)")
                        .arg(*version)
                        .arg(RadarProfile::kFormatVersion)};
        return false;
    }
    using namespace RadarConfigCodec;
    // The || chain stops at the first failing reader, so `problem` names the earliest bad field in
    // this order.
    if (!text(object, kIdentification, &read.identification, problem)
        || !text(object, kHardwareVersion, &read.hardwareVersion, problem)
        || !text(object, kSoftwareVersion, &read.softwareVersion, problem)
        || !text(object, kSerialNumber, &read.serialNumber, problem)
        || !number(object, kRadarId, RadarProfile::kRadarIdMin, RadarProfile::kRadarIdMax,
                   &read.radarId, problem)
        || !number(object, kSensitivity, kSensitivityMin, kSensitivityMax, &read.sensitivity,
                   problem)
        || !canId(object, &read.canId, problem)
        || !oneOf(object, kCanBitrate, &validCanKbps, "500 or 1000", &read.canKbps, problem)
        || !canFrame(object, &read.canExtended, problem)
        || !oneOf(object, kSerialBaud, &validSerialBaud, "115200 or 921600", &read.serialBaud,
                  problem))
        return false;
    *profile = read;
    return true;
}

bool fromJson(const QByteArray &json, RadarProfile *profile, Problem *problem)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse failure is reported with the byte offset at which parsing stopped.
    if (error.error != QJsonParseError::NoError) {
        *problem = {
            QString(),
            QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset)};
        return false;
    }
    // Valid JSON that is an array or a bare value is refused; the empty field marks a
    // document-level problem in load's message.
    if (!document.isObject()) {
        *problem = {QString(), QStringLiteral("not a JSON object")};
        return false;
    }
    return fromObject(document.object(), profile, problem);
}

bool load(const QString &path, RadarProfile *profile, QString *error)
{
    // A profile is a few hundred bytes; anything much larger is not one.
    constexpr qint64 kMaxBytes = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    // The size is checked before reading, so an oversized file is never read into memory;
    // kMaxBytes is 1048576.
    if (file.size() > kMaxBytes) {
        *error = QStringLiteral("%1: larger than %2 bytes, not a profile").arg(path).arg(kMaxBytes);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll gives no failure value of its own, so the device error is checked after it.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    Problem problem;
    // A problem without a field gives "p.json: not a JSON object"; one with a field takes the form
    // shown in the header.
    if (!fromJson(bytes, profile, &problem)) {
        *error = problem.field.isEmpty()
            ? QStringLiteral("%1: %2").arg(path, problem.text)
            : QStringLiteral("%1: field \"%2\": %3").arg(path, problem.field, problem.text);
        return false;
    }
    return true;
}

bool save(const QString &path, const RadarProfile &profile, QString *error)
{
    QSaveFile file(path);
    const QByteArray bytes = toJson(profile);
    // Unbuffered, so that a short write (a full disk, a file size limit)
    // shows here: a buffered one can be committed short without an error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    // Any count other than the full size fails the save, whether partial or negative.
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        // A negative count or a device error uses the device's message; otherwise the write came
        // up short without an error and the counts are reported, e.g. 'only 120 of 300 bytes
        // written'.
        const QString why = written < 0 || file.error() != QFileDevice::NoError
            ? file.errorString()
            : QStringLiteral("only %1 of %2 bytes written (disk full?)")
                  .arg(written)
                  .arg(bytes.size());
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old one stays
        *error = QStringLiteral("%1: cannot be written: %2").arg(path, why);
        return false;
    }
    // Even with every byte written, the save fails if the commit does not succeed.
    if (!file.commit()) {
        *error = QStringLiteral("%1: cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace RadarProfileDocument

// Compares all ten fields. An absent field equals only another absent one, so a profile naming
// "sensitivity": 50 differs from one that leaves it out. The format version is not a member and
// plays no part.
bool RadarProfile::operator==(const RadarProfile &o) const
{
    return identification == o.identification && hardwareVersion == o.hardwareVersion
        && softwareVersion == o.softwareVersion && serialNumber == o.serialNumber
        && radarId == o.radarId && sensitivity == o.sensitivity && canId == o.canId
        && canKbps == o.canKbps && canExtended == o.canExtended && serialBaud == o.serialBaud;
}
