/*
 * Records the link's traffic. It opens the session even if the radar never identifies, and ends
 * after the requested seconds when a non-negative time is given.
 */
#include "recordcommand.h"

#include <QTimer>

void RecordCommand::start()
{
    m_session.setGoesOnUnidentified(true);
    if (!m_session.open())
        return;
    if (m_request.seconds >= 0)
        QTimer::singleShot(qint64(m_request.seconds * 1000.0), this,
                           [this]() { m_session.finish(kExitOk); });
}

void RecordCommand::identified(const RadarIdentity &, const QJsonObject &event)
{
    m_out.event(event);
    m_out.message(QStringLiteral("Recording into %1…").arg(m_request.recordPath));
}
