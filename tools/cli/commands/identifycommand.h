#pragma once

#include "clicommand.h"

// identify: the radar's "identified" event, then the end.
class IdentifyCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
};
