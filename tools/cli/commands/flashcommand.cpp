#include "flashcommand.h"

#include "serialupdate.h"

#include <cmath>

FlashCommand::FlashCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent)
{
    // The pacing thread sends through the link: it stops before the link closes.
    connect(&m_session, &CliSession::ending, &m_run, &FirmwareRun::abort);
    connect(&m_run, &FirmwareRun::logLine, this,
            [this](const QString &text) { m_out.message(text); });
    connect(&m_run, &FirmwareRun::progress, this,
            [this](qint64 done, qint64 total) { m_out.progress(done, total, "bytes"); });
    connect(&m_run, &FirmwareRun::finished, this, &FlashCommand::onFinished);
}

// The update has the link to itself, as when the window hands it over: the
// session's poll and dispatch would take the radar's replies. The session let
// go of the link; the update opens it again for itself.
void FlashCommand::identified(const RadarIdentity &, const QJsonObject &)
{
    RadarLink *link = m_session.link();
    const bool extended = link->extendedFrames();
    m_session.radar()->disconnectLink();
    m_taken.start();
    LinkSettings settings = link->settings();
    // Every serial packet waits for its reply: read the port often.
    settings.serialPollMs = 1;
    link->setSettings(settings);
    link->setExtendedFrames(extended);
    const LinkOpenResult opened = link->open();
    if (!opened.ok()) {
        m_session.fail(QStringLiteral("link_open"),
                       QStringLiteral("Cannot open %1 again for the update: %2")
                           .arg(link->deviceName(), opened.reason));
        return;
    }
    QString refused;
    if (!m_run.start(link, m_request.firmware, &refused))
        m_session.fail(QStringLiteral("flash_failed"),
                       QStringLiteral("The update cannot start: %1.").arg(refused));
}

void FlashCommand::onFinished(FirmwareRun::Outcome outcome, const QString &message)
{
    if (m_session.isDone())
        return;
    if (outcome == FirmwareRun::Outcome::LinkFailed) {
        m_session.fail(QStringLiteral("link_failed"),
                       QStringLiteral("The link failed during the update: %1").arg(message));
        return;
    }
    m_out.finishProgress();
    if (outcome == FirmwareRun::Outcome::Failed) {
        m_session.fail(QStringLiteral("flash_failed"),
                       message.isEmpty() ? QStringLiteral("The update failed.") : message);
        return;
    }
    const double secondsTaken = std::round(m_taken.nsecsElapsed() / 1e6) / 1000.0;
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("flashed"));
    object.insert(QStringLiteral("bytes"), m_request.firmware.size());
    if (m_session.overCan())
        object.insert(QStringLiteral("frames"), qint64(m_run.dataFramesSent()));
    else
        object.insert(QStringLiteral("packets"),
                      qint64(SerialUpdate::packetCountFor(m_request.firmware.size())));
    object.insert(QStringLiteral("seconds"), secondsTaken);
    m_out.event(object);
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}
