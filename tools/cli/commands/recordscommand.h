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

// yield: per bucket (hour, day or station) one {"event":"yield", ...} line,
// oldest bucket first, then the NG reasons of all of them ranked, most
// frequent first. Read from the station database, as records.
class YieldCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

    void start() override;

protected:
    void identified(const RadarIdentity &, const QJsonObject &) override { }
};
