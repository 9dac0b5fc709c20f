#pragma once

#include "clicommand.h"

// record: the link's traffic into a recording, for a time or until
// interrupted, identified or not.
class RecordCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

    void start() override;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
};
