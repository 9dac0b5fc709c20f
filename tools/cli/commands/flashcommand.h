#pragma once

#include "clicommand.h"
#include "firmwarerun.h"

#include <QElapsedTimer>

// flash: the firmware update of the identified radar, the same FirmwareRun the
// firmware window drives, with the link to itself.
class FlashCommand : public CliCommand
{
    Q_OBJECT

public:
    FlashCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;

private:
    void onFinished(FirmwareRun::Outcome outcome, const QString &message);

    FirmwareRun m_run;
    QElapsedTimer m_taken;
};
