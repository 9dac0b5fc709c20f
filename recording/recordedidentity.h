/*
 * Copies the fields a recording header keeps from an identified radar and adds the protocol label
 * RadarOutput derives from family, mode and whether it speaks over CAN.
 */
#pragma once

#include "radaroutput.h"
#include "radarsession.h"
#include "recordingheader.h"

// What a recording's header keeps of an identified radar.
inline RecordingIdentity recordedIdentity(const RadarIdentity &identity)
{
    RecordingIdentity noted;
    noted.identification = identity.identification;
    noted.versionText = identity.versionText;
    noted.hardwareText = identity.hardwareText;
    noted.serialNumber = identity.serialNumber;
    // -1 marks a radar without an id.
    noted.radarId = identity.hasRadarId ? int(identity.radarId) : -1;
    noted.family = identity.deviceType;
    noted.mode = identity.protocolMode;
    noted.protocol
        = RadarOutput::protocolLabel(identity.deviceType, identity.protocolMode, identity.overCan);
    return noted;
}
