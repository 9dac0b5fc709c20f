/*
 * Base of every command: it owns the CliSession and passes the session's identification to the
 * subclass and its end on as finished. start() opens the link, and interrupt() flushes held output
 * and then ends the session with a clean exit.
 */
#include "clicommand.h"

CliCommand::CliCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : QObject(parent),
      m_session(request, out),
      m_request(m_session.request()),
      m_out(m_session.out())
{
    connect(&m_session, &CliSession::identified, this,
            [this](const RadarIdentity &identity, const QJsonObject &event) {
                identified(identity, event);
            });
    connect(&m_session, &CliSession::finished, this, &CliCommand::finished);
}

void CliCommand::start()
{
    m_session.open();
}

void CliCommand::interrupt()
{
    if (m_session.isDone())
        return;
    m_out.message(QStringLiteral("Interrupted; finishing."));
    flushOutput();
    m_session.finish(kExitOk);
}
