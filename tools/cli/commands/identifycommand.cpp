/*
 * Prints the identification event and ends, with the radar code if writing failed.
 */
#include "identifycommand.h"

void IdentifyCommand::identified(const RadarIdentity &, const QJsonObject &event)
{
    m_out.event(event);
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}
