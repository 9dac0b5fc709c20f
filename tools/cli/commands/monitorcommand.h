#pragma once

#include "clicommand.h"
#include "sampleprinter.h"

// monitor: the radar's data as they come, for a count, a time or until
// interrupted (optionally recording the link too).
class MonitorCommand : public CliCommand
{
    Q_OBJECT

public:
    MonitorCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
    void flushOutput() override;

private:
    SamplePrinter m_printer;
};
