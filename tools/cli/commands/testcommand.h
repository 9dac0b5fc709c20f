#pragma once

#include "clicommand.h"
#include "shipmentrun.h"

#include <memory>

// test: the shipment test of the identified radar, its verdict and result file.
class TestCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;

private:
    void onVerdict(const TestRunReport &report);

    std::unique_ptr<ShipmentRun> m_run;
};
