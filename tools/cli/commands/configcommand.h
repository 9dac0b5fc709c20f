#pragma once

#include "clicommand.h"

#include <QJsonObject>
#include <QTimer>

// config get and config set: the configuration window's queries and settings,
// each answered within kReplyWaitMs.
class ConfigCommand : public CliCommand
{
    Q_OBJECT

public:
    // How long one configuration query or setting waits for its reply.
    static constexpr int kReplyWaitMs = 3000;

    ConfigCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

protected:
    // Listens for the radar's replies (onReply) and the reply timer's time-out.
    void listen();
    virtual void onReply(ReceiveDispatch::Reply kind, const QByteArray &data) = 0;
    virtual void onNoReply() = 0;
    // The configuration codec's name for the link the radar is on.
    int commType() const;

    QTimer m_replyTimer;
};

// config get: the five queries of the configuration window, in its order, each
// asked up to kQueryTries times; one "config" event with every answer.
class ConfigGetCommand : public ConfigCommand
{
    Q_OBJECT

public:
    static constexpr int kQueryTries = 3;

    using ConfigCommand::ConfigCommand;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
    void onReply(ReceiveDispatch::Reply kind, const QByteArray &data) override;
    void onNoReply() override;

private:
    void sendNextQuery();

    int m_queryIndex = 0;
    int m_queryTries = 0;
    QJsonObject m_config;
};

// config set: one setting, sent once (the radar may have taken it), and the
// radar's result code.
class ConfigSetCommand : public ConfigCommand
{
    Q_OBJECT

public:
    using ConfigCommand::ConfigCommand;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
    void onReply(ReceiveDispatch::Reply kind, const QByteArray &data) override;
    void onNoReply() override;
};
