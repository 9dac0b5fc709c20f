#pragma once

#include <QByteArray>
#include <QString>

// Who the radar of a recording was, when the recording does not say: the
// options name it, and the radar session learns it as from a radar, through
// an attribute record made up from them.
namespace CliDecode {

// True when the tool's identification reads `model` as a known family.
bool identifies(const QString &model);
// An identification text that the tool reads as `family` and `mode`, or
// empty when there is none.
QString modelFor(int family, int mode);
// The radar ID the mode's frames are recognised with (the altimeters' 3,
// the obstacle radars' 1, or what the mode's row requires).
quint8 defaultRadarId(const QString &model);
// An attribute record: the text as version text, no hardware version, the
// radar ID, no serial number.
QByteArray attributeRecord(const QString &model, quint8 radarId);
// The attribute record that shows as these texts: the version text, the
// hardware version "a.b.c.d", the radar ID (-1: a record too short to hold
// one) and the serial number as shown (over CAN a serial number the tool
// shows as hex digits goes back to its bytes). A radar identified from it
// looks as the one that sent the original.
QByteArray attributeRecord(const QString &versionText, const QString &hardwareText, int radarId,
                           const QString &serialNumber, bool overCan);

} // namespace CliDecode
