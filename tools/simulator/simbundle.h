#pragma once

#include "simoptions.h"

#include <QString>

// The simulated radar as a service bundle (servicebundle.h) saw it: the
// bundle's attribute record (identity.json), its answers to queries
// (config.json), the bundle's link, and the radar's recorded output played
// in a loop at its recorded pace in place of the live output.
//
// What the radar sent in answer to the tool (its attribute record, test-mode,
// configuration and firmware replies) is left out of the loop: the simulator
// answers those requests itself, as the radar did, when they come.
namespace SimBundle {

// Reads the bundle at `path` into `options` (identity, answers, link kind and
// rate, the output to play); false with the bundle's name and the reason, and
// `options` as it was.
bool load(const QString &path, SimOptions *options, QString *error);

// The radar's own output of a recording's received events: reply frames and
// reply bytes taken out (see above), times made relative to the first item.
// `radarId` names the configuration replies' identifier over CAN.
QVector<SimReplayItem> radarOutput(const QByteArray &recording, int radarId,
                                   qint64 *periodUs = nullptr);

} // namespace SimBundle
