#pragma once

#include "clicommand.h"

// records: the shipment runs of the station database, oldest first, one
// {"event":"run", ...the columns} line each (or CSV with a header). No radar
// and no link: the database is only read.
class RecordsCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

    void start() override;

protected:
    void identified(const RadarIdentity &, const QJsonObject &) override { }
};
