/*
 * Reads or writes the radar's configuration once the radar is identified. Both commands start
 * listening for replies only after identification and arm m_replyTimer for each request, and
 * ending() stops that timer. config get works through kQueries one at a time. It resends each
 * query on time-out, up to kQueryTries sends, and gathers the answers into one config event.
 * config set sends its request once and turns the radar's result into an exit code.
 */
#include "configcommand.h"

#include "radarconfigcodec.h"

#include <QJsonValue>

namespace {

using ReceiveDispatch::Reply;

// The five queries of the configuration window, in the order it lists them.
struct Query
{
    const char *name;
    RadarConfigCodec::Command command;
    Reply reply;
};
// Queries are sent in this order, and a reply counts only if its kind matches the entry now being
// asked.
constexpr Query kQueries[] = {
    {"hw", RadarConfigCodec::kHwVersionGet, Reply::HwVerGet},
    {"sw", RadarConfigCodec::kSwVersionGet, Reply::SwVerGet},
    {"radar_id", RadarConfigCodec::kRadarIdGet, Reply::IDGet},
    {"sn", RadarConfigCodec::kSerialNumberGet, Reply::SNGet},
    {"sensitivity", RadarConfigCodec::kSensitivityGet, Reply::SensitivityGet},
};
constexpr int kQueryCount = int(sizeof kQueries / sizeof kQueries[0]);

// A null string becomes JSON null, while an empty but non-null string stays "".
QJsonValue textOrNull(const QString &text)
{
    return text.isNull() ? QJsonValue() : QJsonValue(text);
}

// Text that is not a whole number becomes null. For example, "12" gives 12 and "" gives null.
QJsonValue numberOrNull(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? QJsonValue(value) : QJsonValue();
}

} // namespace

ConfigCommand::ConfigCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent)
{
    m_replyTimer.setSingleShot(true);
    connect(&m_session, &CliSession::ending, &m_replyTimer, &QTimer::stop);
}

void ConfigCommand::listen()
{
    // Called once, on identification, when the radar session exists to connect to.
    connect(m_session.radar(), &RadarSession::reply, this, &ConfigCommand::onReply);
    connect(&m_replyTimer, &QTimer::timeout, this, &ConfigCommand::onNoReply);
}

int ConfigCommand::commType() const
{
    return m_session.overCan() ? RadarConfigCodec::kCanLink : RadarConfigCodec::kSerialLink;
}

// --- config get ---

void ConfigGetCommand::identified(const RadarIdentity &, const QJsonObject &)
{
    // Starts a fresh event, so the keys it gathers come only from this run.
    m_config = QJsonObject();
    m_config.insert(QStringLiteral("event"), QStringLiteral("config"));
    listen();
    m_queryIndex = 0;
    m_queryTries = 0;
    sendNextQuery();
}

void ConfigGetCommand::onNoReply()
{
    // A time-out resends the same query, because the index only moves on a matching reply.
    sendNextQuery();
}

void ConfigGetCommand::sendNextQuery()
{
    if (m_session.isDone())
        return;
    if (m_queryIndex >= kQueryCount) {
        m_out.event(m_config);
        const bool refused = m_config.contains(QStringLiteral("refused"));
        // Any refused query, or output that could not be written, makes the exit kExitRadar.
        m_session.finish(m_out.writeFailed() || refused ? kExitRadar : kExitOk);
        return;
    }
    const Query &query = kQueries[m_queryIndex];
    // After kQueryTries sends with no reply, the next time-out ends the command instead of sending
    // again.
    if (m_queryTries == kQueryTries) {
        m_session.fail(QStringLiteral("no_answer"),
                       QStringLiteral("No answer to the %1 query after %2 requests.")
                           .arg(QLatin1String(query.name))
                           .arg(kQueryTries));
        return;
    }
    ++m_queryTries;
    m_session.radar()->relayRequest(RadarConfigCodec::queryRequest(query.command, commType()),
                                    RadarConfigCodec::serialForm(query.command).code, false);
    m_replyTimer.start(kReplyWaitMs);
}

void ConfigGetCommand::onReply(ReceiveDispatch::Reply kind, const QByteArray &data)
{
    using namespace RadarConfigCodec;
    if (m_session.isDone())
        return;
    // Replies of another kind, or late replies to an earlier query, are ignored and leave the
    // timer running.
    if (m_queryIndex >= kQueryCount || kind != kQueries[m_queryIndex].reply)
        return;
    m_replyTimer.stop();
    const Query &query = kQueries[m_queryIndex];
    const int link = commType();
    const QueryReply reply = queryReply(data, query.command, link);
    const QString name = QLatin1String(query.name);
    // A refusal stores null under the query's name and records the status under "refused", which
    // later decides the exit code.
    if (reply.status != 0) {
        m_out.message(QStringLiteral("The radar refused the %1 query, status %2.")
                          .arg(name)
                          .arg(reply.status));
        m_config.insert(name, QJsonValue());
        QJsonObject refused = m_config.value(QStringLiteral("refused")).toObject();
        refused.insert(name, reply.status);
        m_config.insert(QStringLiteral("refused"), refused);
    } else {
        QJsonValue value;
        switch (query.command) {
        case kHwVersionGet:
            value = textOrNull(hwVersionText(reply.payload));
            break;
        case kSwVersionGet:
            value = textOrNull(swVersionText(reply.payload, link));
            break;
        case kRadarIdGet:
            value = numberOrNull(radarIdText(reply.payload));
            break;
        case kSerialNumberGet:
            value = textOrNull(serialNumberText(reply.payload, link));
            break;
        case kSensitivityGet:
            value = numberOrNull(sensitivityText(reply.payload));
            break;
        default:
            break;
        }
        m_config.insert(name, value);
    }
    // Moves to the next query with its tries reset to zero, and after the last query the event is
    // printed.
    ++m_queryIndex;
    m_queryTries = 0;
    sendNextQuery();
}

// --- config set ---

void ConfigSetCommand::identified(const RadarIdentity &, const QJsonObject &)
{
    listen();
    m_out.message(QStringLiteral("Setting %1 to %2…").arg(m_request.setting, m_request.value));
    const RadarConfigCodec::SerialForm form = RadarConfigCodec::serialForm(m_request.configCommand);
    m_session.radar()->relayRequest(m_request.request, form.code, form.payload);
    m_replyTimer.start(kReplyWaitMs);
}

void ConfigSetCommand::onNoReply()
{
    // A setting is never sent twice: the radar may have taken the first.
    m_session.fail(QStringLiteral("no_answer"),
                   QStringLiteral("No answer to the %1 setting within %2 s.")
                       .arg(m_request.setting)
                       .arg(kReplyWaitMs / 1000));
}

void ConfigSetCommand::onReply(ReceiveDispatch::Reply kind, const QByteArray &data)
{
    using namespace RadarConfigCodec;
    // Replies of any other kind are ignored while the one-shot wait continues.
    if (m_session.isDone() || kind != m_request.reply)
        return;
    m_replyTimer.stop();
    // The serial form of the answer applies only when the request has one and the link is not CAN.
    const bool serialForm = m_request.serialForm && !m_session.overCan();
    const ChangeResult result = changeResult(data, serialForm);
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("config_result"));
    object.insert(QStringLiteral("setting"), m_request.setting);
    object.insert(QStringLiteral("value"), m_request.value);
    // code is null when the answer could not be read, and holds the radar's code otherwise.
    object.insert(QStringLiteral("code"),
                  result.kind == ChangeResult::Failed ? QJsonValue() : QJsonValue(result.code));
    m_out.event(object);
    switch (result.kind) {
    case ChangeResult::Success:
        m_out.message(QStringLiteral("The radar took the setting; it applies after the radar "
                                     "restarts."));
        m_session.finish(kExitOk);
        break;
    case ChangeResult::FailedWithCode:
        m_out.message(
            QStringLiteral("The radar refused the setting, result code %1.").arg(result.code));
        m_session.finish(kExitRadar);
        break;
    case ChangeResult::Failed:
        m_out.message(QStringLiteral("The radar's answer cannot be read: %1")
                          .arg(QString::fromLatin1(data.toHex(' '))));
        m_session.finish(kExitRadar);
        break;
    }
}
