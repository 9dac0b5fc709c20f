#pragma once

#include "clicommand.h"

// records: the shipment runs of the station database (or with --line the
// line's), oldest first, one {"event":"run", ...the columns} line each (or CSV
// with a header). No radar and no link: the database is only read.
class RecordsCommand : public OfflineCommand
{
    Q_OBJECT

public:
    using OfflineCommand::OfflineCommand;

    void start() override;
};

// yield: per bucket (hour, day or station) one {"event":"yield", ...} line,
// oldest bucket first, then the NG reasons of all of them ranked, most
// frequent first. Read from the station database (or the line's), as records.
class YieldCommand : public OfflineCommand
{
    Q_OBJECT

public:
    using OfflineCommand::OfflineCommand;

    void start() override;
};

// records sync: sends the station database's waiting runs to --line's
// server; exit 0 when nothing waits, 3 when runs could not be forwarded (the
// server unreachable or the login refused: its reason is the error). With
// nothing to send it still logs in, so that it tells whether the station
// reaches the line (the forwarded line's problem when not; still exit 0).
class RecordsSyncCommand : public OfflineCommand
{
    Q_OBJECT

public:
    using OfflineCommand::OfflineCommand;

    void start() override;
};

// records verify: every station's hash chain, and the result files that can
// be read from here against their SHA-256, in the station database or with
// --line in the line's. One {"event":"broken",...} per station whose chain
// breaks, naming its first row that does not match (exit 1), then a
// {"event":"verified",...} summary (exit 0 when intact).
class RecordsVerifyCommand : public OfflineCommand
{
    Q_OBJECT

public:
    using OfflineCommand::OfflineCommand;

    void start() override;
};
