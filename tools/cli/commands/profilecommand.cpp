/*
 * Drives a ProfileRun for config dump, diff and apply. The run holds the logic, and this command
 * serves it. It gives the run a single-shot reply timer and relays the run's requests to the radar
 * session. Once the radar is identified, it forwards the session's replies to the run. It also
 * reopens the link when the run asks and counts each setting's result. The run's outcome then
 * selects a failure, a written dump, or an exit code with an "applied" summary.
 */
#include "profilecommand.h"

#include <QJsonDocument>
#include <QJsonObject>

ConfigProfileCommand::ConfigProfileCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent)
{
    m_replyTimer.setSingleShot(true);
    // Stopping the timer as the session ends keeps a late tick from reaching the run.
    connect(&m_session, &CliSession::ending, &m_replyTimer, &QTimer::stop);
    connect(&m_replyTimer, &QTimer::timeout, &m_run, &ProfileRun::tick);
    connect(&m_run, &ProfileRun::timerRestart, &m_replyTimer,
            [this](int ms) { m_replyTimer.start(ms); });
    connect(&m_run, &ProfileRun::timerStop, &m_replyTimer, &QTimer::stop);
    connect(&m_run, &ProfileRun::request, this,
            [this](const QByteArray &bytes, int serialCode, bool serialPayload) {
                // Requests that arrive after the session has ended are dropped.
                if (!m_session.isDone())
                    m_session.radar()->relayRequest(bytes, serialCode, serialPayload);
            });
    connect(&m_run, &ProfileRun::message, this, [this](const QString &text) {
        // The last message is kept because the failing outcomes reuse it as their error text.
        m_lastMessage = text;
        m_out.message(text);
    });
    connect(&m_run, &ProfileRun::setting, this, &ConfigProfileCommand::onSetting);
    // The link is closed and opened again from the event loop, never from
    // inside one of its own signals.
    connect(&m_run, &ProfileRun::relink, this, [this](const LinkSettings &settings) {
        QTimer::singleShot(0, this, [this, settings]() { relink(settings); });
    });
    connect(&m_run, &ProfileRun::finished, this, &ConfigProfileCommand::onFinished);
    // All four counters start at zero, so the applied event carries every key even when a count
    // stays at zero.
    for (const char *name : {"changed", "unchanged", "refused", "not_verified"})
        m_counts.insert(QLatin1String(name), 0);
}

void ConfigProfileCommand::identified(const RadarIdentity &identity, const QJsonObject &)
{
    ProfileRun::Mode mode = ProfileRun::Mode::Dump;
    // Any command other than diff or apply runs as a dump.
    if (m_request.command == CliRequest::Command::ConfigDiff)
        mode = ProfileRun::Mode::Diff;
    else if (m_request.command == CliRequest::Command::ConfigApply)
        mode = ProfileRun::Mode::Apply;
    // Replies are wired only now, so the run receives only the replies that follow its start.
    connect(m_session.radar(), &RadarSession::reply, &m_run, &ProfileRun::reply);
    m_run.start(mode, m_request.profile, m_request.profileForce, identity,
                m_session.link()->settings());
}

void ConfigProfileCommand::relink(const LinkSettings &settings)
{
    if (m_session.isDone())
        return;
    RadarSession *radar = m_session.radar();
    RadarLink *link = m_session.link();
    // The first relink replaces the session's own pollFailed handling; later relinks reuse these
    // handlers.
    if (!m_relinkWired) {
        m_relinkWired = true;
        // From here on a radar that does not answer is the run's news, not
        // the end of the command.
        disconnect(radar, &RadarSession::pollFailed, &m_session, nullptr);
        connect(radar, &RadarSession::pollFailed, this, [this]() {
            // m_relinking limits both handlers to the first answer after a reopen; a poll failure
            // or identification at any other time is ignored.
            if (!m_relinking)
                return;
            m_relinking = false;
            m_run.unidentified();
        });
        connect(radar, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
            if (!m_relinking)
                return;
            m_relinking = false;
            m_run.identified(identity, m_session.link()->settings());
        });
    }
    radar->disconnectLink();
    link->setSettings(settings);
    // Output labels follow the reopened link's device name.
    m_out.setDevice(link->deviceName());
    m_relinking = true;
    const LinkOpenResult opened = radar->connectLink(link);
    // A failed open tells the run at once that the radar is unidentified, just as a failed poll
    // would.
    if (!opened.ok()) {
        m_relinking = false;
        m_out.message(QStringLiteral("Cannot open %1: %2").arg(link->deviceName(), opened.reason));
        m_run.unidentified();
    }
}

void ConfigProfileCommand::onSetting(const QJsonObject &line)
{
    QString result = line.value(QStringLiteral("result")).toString();
    // Spaces become underscores, so "not verified" counts under not_verified. Results outside the
    // four keys are still printed but not counted.
    result.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (m_counts.contains(result))
        m_counts.insert(result, m_counts.value(result).toInt() + 1);
    m_out.event(line);
}

void ConfigProfileCommand::onFinished(ProfileRun::Outcome outcome)
{
    using Outcome = ProfileRun::Outcome;
    if (m_session.isDone())
        return;
    switch (outcome) {
    case Outcome::OtherModel:
        // OtherModel and WrongLink end with the usage code, while NoAnswer uses the session's
        // default failure code.
        m_session.fail(QStringLiteral("other_model"), m_lastMessage, kExitUsage);
        return;
    case Outcome::WrongLink:
        m_session.fail(QStringLiteral("profile"),
                       QStringLiteral("%1: %2").arg(m_request.profilePath, m_lastMessage),
                       kExitUsage);
        return;
    case Outcome::NoAnswer:
        m_session.fail(QStringLiteral("no_answer"), m_lastMessage);
        return;
    case Outcome::Held:
    case Outcome::NotHeld:
    case Outcome::Refused:
        break;
    }
    // A dump neither counts nor reports applied; it has its own output and exit code.
    if (m_run.mode() == ProfileRun::Mode::Dump) {
        finishDump(outcome);
        return;
    }
    if (m_run.mode() == ProfileRun::Mode::Apply) {
        QJsonObject applied = m_counts;
        applied.insert(QStringLiteral("event"), QStringLiteral("applied"));
        m_out.event(applied);
    }
    // Held gives ok, NotHeld gives failing, and Refused gives the radar code; a failed write then
    // overrides any of these to the radar code.
    int code = outcome == Outcome::Held ? kExitOk
        : outcome == Outcome::NotHeld   ? kExitFailing
                                        : kExitRadar;
    if (m_out.writeFailed())
        code = kExitRadar;
    m_session.finish(code);
}

void ConfigProfileCommand::finishDump(ProfileRun::Outcome outcome)
{
    const RadarProfile &read = m_run.radarProfile();
    if (m_request.profilePath.isEmpty()) {
        // The document alone, so that the output saved is a profile.
        m_out.put(QJsonDocument(RadarProfileDocument::toObject(read)).toJson(QJsonDocument::Compact)
                  + '\n');
    } else {
        QString error;
        if (!RadarProfileDocument::save(m_request.profilePath, read, &error)) {
            m_session.fail(QStringLiteral("write_failed"), error);
            return;
        }
        QJsonObject dumped;
        dumped.insert(QStringLiteral("event"), QStringLiteral("dumped"));
        dumped.insert(QStringLiteral("file"), m_request.profilePath);
        m_out.event(dumped);
        m_out.message(QStringLiteral("Wrote the profile to %1.").arg(m_request.profilePath));
    }
    // A dump succeeds only when the outcome is Held and every write went out; NotHeld and Refused
    // both end with the radar code.
    const bool ok = outcome == ProfileRun::Outcome::Held && !m_out.writeFailed();
    m_session.finish(ok ? kExitOk : kExitRadar);
}
