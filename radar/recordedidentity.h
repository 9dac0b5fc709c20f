#pragma once

#include "radarsession.h"
#include "recordingheader.h"

// What a recording's header keeps of an identified radar; `protocol` is the
// mode's English label, worked out by the caller's own mode table lookup.
inline RecordingIdentity recordedIdentity(const RadarIdentity &identity, const QString &protocol)
{
    RecordingIdentity noted;
    noted.identification = identity.identification;
    noted.versionText = identity.versionText;
    noted.hardwareText = identity.hardwareText;
    noted.serialNumber = identity.serialNumber;
    noted.radarId = identity.hasRadarId ? int(identity.radarId) : -1;
    noted.family = identity.deviceType;
    noted.mode = identity.protocolMode;
    noted.protocol = protocol;
    return noted;
}
