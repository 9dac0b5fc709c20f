/*
 * Resolves the simulated radar's family and mode from the model text and fills every setting the
 * options leave open from the matching catalogue rows, with fixed fallbacks when no row exists.
 * Active and pending start equal, and `restart` copies pending over active.
 */
#include "simradarstate.h"

#include "simidentity.h"

SimRadarState::SimRadarState(const SimOptions &options) : sensitivity(options.sensitivity)
{
    const SimIdentity::Identification id = SimIdentity::identify(options.model);
    family = id.family;
    mode = id.mode;
    const ModeCatalogue::Table table = ModeCatalogue::tableForFamily(family);
    canRow = ModeCatalogue::findCanMode(table, mode);
    serialRow = ModeCatalogue::findSerialMode(table, mode);

    Settings s;
    // Precedence: the option, then the CAN row's radar ID when it has one, then 3 for altimeter
    // families and 1 otherwise.
    if (options.radarId >= 0)
        s.radarId = quint8(options.radarId);
    else if (canRow && canRow->radarId >= 0)
        s.radarId = quint8(canRow->radarId);
    else
        s.radarId = SimIdentity::familyIsAltimeter(family) ? 3 : 1;

    if (options.frameType >= 0)
        s.extended = options.frameType == 1;
    else // DroneCAN transfers are extended frames, so the whole radar speaks them
        s.extended = canRow
            && (canRow->frame == ModeCatalogue::FrameRule::Extended
                || canRow->layout == ModeCatalogue::Layout::DroneCan);
    // The bit rate follows the same order: an option above 0, then the row's nonzero rate, else
    // 500 kbit/s.
    s.canKbps = options.canKbps > 0 ? options.canKbps
                                    : (canRow && canRow->baudKbps ? canRow->baudKbps : 500);
    s.serialBaud = options.baud;
    s.canIdExplicit = options.canId >= 0;
    s.canId = s.canIdExplicit ? quint32(options.canId) : defaultCanId(s.radarId);

    SimScenario::Kind kind = options.scenario;
    // Without an explicit scenario, altimeter families get the sine wave and all others the
    // approach.
    if (!options.scenarioSet)
        kind = SimIdentity::familyIsAltimeter(family) ? SimScenario::Kind::Sine
                                                      : SimScenario::Kind::Approach;
    scenario = SimScenario(kind, options.constantDistance);
    active = s;
    pending = s;
}

quint32 SimRadarState::defaultCanId(quint8 radarId) const
{
    // Without a CAN row the identifier is 0x70C with the radar ID times 16 ORed in: ID 1 gives
    // 0x71C, ID 3 gives 0x73C.
    if (!canRow)
        return 0x70Cu | (quint32(radarId) * 16u);
    return ModeCatalogue::outputIdentifier(*canRow, radarId);
}

void SimRadarState::restart()
{
    // An identifier set explicitly stays. Otherwise it follows the pending radar ID, so a radar ID
    // changed by configuration moves the default output identifier only here.
    if (!pending.canIdExplicit)
        pending.canId = defaultCanId(pending.radarId);
    active = pending;
}
