/*
 * Hands the identification event to the sample printer, and passes the flush request on to it.
 */
#include "monitorcommand.h"

MonitorCommand::MonitorCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent), m_printer(m_session)
{ }

void MonitorCommand::identified(const RadarIdentity &, const QJsonObject &event)
{
    m_printer.begin(event);
}

void MonitorCommand::flushOutput()
{
    m_printer.flush();
}
