#pragma once

#include "clisession.h"

#include <QObject>

// One command of orvane-cli over the shared session: start() opens it, the
// command acts on the identified radar and ends through the session.
class CliCommand : public QObject
{
    Q_OBJECT

public:
    CliCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

    // Opens the link and asks the radar who it is.
    virtual void start();
    // SIGINT or SIGTERM: the command ends as when its time is up.
    void interrupt();
    int exitCode() const { return m_session.exitCode(); }

signals:
    void finished(int code);

protected:
    // The radar answered; `event` is its "identified" object, not yet printed.
    virtual void identified(const RadarIdentity &identity, const QJsonObject &event) = 0;
    // Writes out what is held back before an interrupted command ends.
    virtual void flushOutput() { }

    CliSession m_session;
    const CliRequest &m_request;
    CliOut &m_out;
};

// A command that reads files or databases and talks to no radar: it opens no
// link in start(), so nothing is ever identified.
class OfflineCommand : public CliCommand
{
    Q_OBJECT

public:
    using CliCommand::CliCommand;

protected:
    void identified(const RadarIdentity &, const QJsonObject &) override { }
};
