#pragma once

#include "clicommand.h"

// dbc: a CAN database (DBC) of the radar's output in one mode, from the same
// mode catalogue and frame layouts the decoders read. No radar and no link.
// The DBC goes to standard output, or with --out into a file replaced
// atomically, then one {"event":"dbc", ...} line. A mode no DBC can describe
// is refused with the reason on standard error (exit 2, nothing written).
class DbcCommand : public OfflineCommand
{
    Q_OBJECT

public:
    using OfflineCommand::OfflineCommand;

    void start() override;
};
