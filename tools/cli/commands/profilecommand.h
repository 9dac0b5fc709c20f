#pragma once

#include "clicommand.h"
#include "profilerun.h"

#include <QTimer>

// config dump, config diff and config apply: a profile run over the session.
// Dump prints the profile document (or writes it to --out), diff and apply one
// "setting" line per setting; apply ends with an "applied" count.
class ConfigProfileCommand : public CliCommand
{
    Q_OBJECT

public:
    ConfigProfileCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;

private:
    // Closes the link, opens it with `settings` and waits for the radar's
    // identification, which goes to the run instead of ending the command.
    void relink(const LinkSettings &settings);
    void onSetting(const QJsonObject &line);
    void onFinished(ProfileRun::Outcome outcome);
    void finishDump(ProfileRun::Outcome outcome);

    ProfileRun m_run;
    QTimer m_replyTimer;
    bool m_relinking = false;
    bool m_relinkWired = false;
    QString m_lastMessage;
    QJsonObject m_counts;
};
