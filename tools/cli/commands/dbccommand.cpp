/*
 * Builds a DBC for the requested model with no radar and no link. The family and mode come from
 * the model text alone, and the radar ID is chosen. The DBC then goes to standard output, or it
 * replaces the --out file and one "dbc" event follows. A refusal ends with the usage code before
 * anything is written.
 */
#include "dbccommand.h"

#include "clidecode.h"
#include "dbcwriter.h"
#include "identification.h"
#include "recordingfiles.h"

#include <QJsonObject>

void DbcCommand::start()
{
    const Identification::Result radar
        = Identification::identify(m_request.model, Identification::kModeNone, 1);
    // A negative radarId means none was given, so the model's default ID is used; for example,
    // --radar-id 3 gives 3.
    const quint8 radarId = m_request.radarId >= 0 ? quint8(m_request.radarId)
                                                  : CliDecode::defaultRadarId(m_request.model);
    const DbcWriter::Result dbc = DbcWriter::write(radar.deviceType, radar.protocolMode, radarId);
    if (!dbc.refusal.isEmpty()) {
        m_out.message(QStringLiteral("No DBC: %1.").arg(dbc.refusal));
        m_session.finish(kExitUsage);
        return;
    }
    // With no path only the DBC text goes out, with no event after it, so the output is the DBC
    // alone.
    if (m_request.dbcPath.isEmpty()) {
        if (!m_out.put(dbc.text)) {
            m_out.message(QStringLiteral("Standard output can no longer be written."));
            m_session.finish(kExitRadar);
            return;
        }
        m_session.finish(kExitOk);
        return;
    }
    QString problem;
    // On failure, replace leaves its reason in problem, and the command ends through the session's
    // failure path with no event.
    if (!RecordingFiles::replace(m_request.dbcPath, dbc.text, &problem)) {
        m_session.fail(QStringLiteral("dbc_write"),
                       QStringLiteral("The DBC was not written: %1").arg(problem));
        return;
    }
    QJsonObject event;
    event.insert(QStringLiteral("event"), QStringLiteral("dbc"));
    event.insert(QStringLiteral("file"), m_request.dbcPath);
    event.insert(QStringLiteral("family"), radar.deviceType);
    event.insert(QStringLiteral("mode"), radar.protocolMode);
    event.insert(QStringLiteral("radar_id"), int(radarId));
    event.insert(QStringLiteral("messages"), dbc.messages);
    event.insert(QStringLiteral("signals"), dbc.signalCount);
    event.insert(QStringLiteral("bytes"), dbc.text.size());
    m_out.event(event);
    m_session.finish(kExitOk);
}
