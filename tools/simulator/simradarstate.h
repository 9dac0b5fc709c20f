#pragma once

#include "modecatalogue.h"
#include "simoptions.h"
#include "simscenario.h"

#include <QtGlobal>

// Who the simulated radar is (family, mode, the catalogue rows that describe
// its output) and the settings it runs with. Settings changed by
// configuration requests wait in `pending` until the radar restarts, as on
// the real radar.
class SimRadarState
{
public:
    struct Settings
    {
        quint8 radarId = 0;
        quint32 canId = 0;
        bool canIdExplicit = false;
        bool extended = false;
        int canKbps = 500;
        int serialBaud = 115200;
    };

    // Fills what the options leave open from the identified mode.
    explicit SimRadarState(const SimOptions &options);

    // The live-output identifier for `radarId` when none was set explicitly.
    quint32 defaultCanId(quint8 radarId) const;
    // Power cycle: the pending settings become the active ones.
    void restart();

    int family = 10;
    int mode = 96;
    const ModeCatalogue::CanMode *canRow = nullptr;
    const ModeCatalogue::SerialMode *serialRow = nullptr;
    Settings active;
    Settings pending;
    int sensitivity = 50;
    SimScenario scenario;
};
