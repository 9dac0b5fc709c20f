/*
 * Runs the profile's dump, diff or apply as a chain of steps, each advanced by a callback from the
 * owner. start() resets all state, refuses a wrong link or, unless forced, another model's
 * profile, then picks the queries. nextQuery() and takeQuery() ask them one by one until
 * queriesDone() branches by mode. Diff then compares in one pass, while apply builds m_steps in
 * planApply() and walks them through nextStep(), sendStep(), takeSetReply() and the relink
 * callbacks, each advancing m_stepIndex. m_state decides which reply, timeout or identification is
 * accepted, and every path ends in finish().
 */
#include "profilerun.h"

#include "configlog.h"
#include "radarconfigcodec.h"

namespace {

using namespace RadarConfigCodec;
using ReceiveDispatch::Reply;

// The five queries of the configuration window, in its order, and the
// profile field each one fills.
struct Query
{
    // Profile key used in messages; `reply` is the only reply kind reply() accepts while this
    // query is pending.
    const char *field;
    Command command;
    Reply reply;
};
// Rows are referred to by position (m_queries holds indices, kSensitivityQuery names one), so
// reordering the table changes which query those indices mean.
constexpr Query kQueries[] = {
    {"hardware_version", kHwVersionGet, Reply::HwVerGet},
    {"software_version", kSwVersionGet, Reply::SwVerGet},
    {"radar_id", kRadarIdGet, Reply::IDGet},
    {"serial_number", kSerialNumberGet, Reply::SNGet},
    {"sensitivity", kSensitivityGet, Reply::SensitivityGet},
};
// Five, taken from the table so the loop in start() follows it.
constexpr int kQueryCount = int(sizeof kQueries / sizeof kQueries[0]);
// Index of the sensitivity row in kQueries; it must move with the table.
constexpr int kSensitivityQuery = 4;
constexpr int kRadarIdQuery = 2;

// Each setting's field, request and reply. `serialHeader`: over serial the
// result comes as the reply frame's header (the radar's status in it).
struct SettingRow
{
    // `field` is the JSON name on each setting line; rows are indexed by int(Setting), so their
    // order must match the Setting enum: Sensitivity, CanId, RadarId, CanFrame, CanBitrate,
    // SerialBaud.
    const char *field;
    Command command;
    Reply reply;
    // Read only in takeSetReply, and only counts when the link is serial.
    bool serialHeader;
};
// can_bitrate and serial_baud share the baud command and reply; sendStep() tells them apart by the
// link kind it passes.
const SettingRow kSettings[] = {
    {"sensitivity", kSensitivitySet, Reply::SensitivitySet, true},
    {"can_id", kCanIdSet, Reply::CanIdSet, false},
    {"radar_id", kRadarIdSet, Reply::IDSet, false},
    {"can_frame", kCanTypeSet, Reply::CanTypeSet, false},
    {"can_bitrate", kCanBaudSet, Reply::CanBaudSet, true},
    {"serial_baud", kCanBaudSet, Reply::CanBaudSet, true},
};

// An absent value becomes JSON null, which diff() reads as "not set" on the profile side and
// "unknown" on the radar side.
QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonValue optionalNumber(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// Only a null QString means no answer; an empty but non-null text is kept as a value.
std::optional<QString> textOf(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Unparsable text gives no value rather than 0, e.g. "70" gives 70, "" or "x" gives nullopt.
std::optional<int> numberOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// E.g. (true, 1000) gives "1000 kbit/s", (false, 115200) gives "115200 baud".
QString rateText(bool overCan, int rate)
{
    return overCan ? QStringLiteral("%1 kbit/s").arg(rate) : QStringLiteral("%1 baud").arg(rate);
}

} // namespace

ProfileRun::ProfileRun(QObject *parent) : QObject(parent) { }

// Presence is what counts, so a profile carrying can_frame as standard (false) is still a CAN
// setting. Over serial only the first of can_id, can_bitrate, can_frame found is named.
QString ProfileRun::linkProblem(const RadarProfile &profile, bool overCan)
{
    if (overCan && profile.serialBaud)
        return QStringLiteral("field \"serial_baud\": a serial setting; the link is CAN");
    if (!overCan) {
        const char *field = profile.canId ? "can_id"
            : profile.canKbps             ? "can_bitrate"
            : profile.canExtended         ? "can_frame"
                                          : nullptr;
        if (field)
            return QStringLiteral("field \"%1\": a CAN setting; the link is serial")
                .arg(QLatin1String(field));
    }
    return QString();
}

int ProfileRun::commType() const
{
    // The codec functions take this link kind to shape requests and parse replies.
    return overCan() ? kCanLink : kSerialLink;
}

void ProfileRun::start(Mode mode, const RadarProfile &profile, bool force,
                       const RadarIdentity &identity, const LinkSettings &link)
{
    // Every member is reset before the checks below so that an early finish() leaves no state from
    // a previous run.
    m_mode = mode;
    m_profile = profile;
    m_identity = identity;
    m_link = link;
    m_read = RadarProfile();
    // Seeded from the identification so diff can compare it; no query asks for it.
    m_read.identification = identity.identification;
    m_queryRefused = false;
    m_steps.clear();
    m_stepIndex = 0;
    m_allHeld = true;
    m_state = State::Querying;

    // A dump sends nothing to set and compares nothing, so the link check is skipped for it.
    if (mode != Mode::Dump) {
        const QString problem = linkProblem(profile, overCan());
        if (!problem.isEmpty()) {
            emit message(problem);
            finish(Outcome::WrongLink);
            return;
        }
    }
    // Checked only for apply and only when the profile names a model; diff of another model's
    // profile proceeds and reports the difference.
    if (mode == Mode::Apply && profile.identification
        && *profile.identification != identity.identification) {
        if (!force) {
            emit message(QStringLiteral("The profile is for %1, the radar is %2: nothing sent "
                                        "(force it to apply anyway).")
                             .arg(*profile.identification, identity.identification));
            finish(Outcome::OtherModel);
            return;
        }
        emit message(QStringLiteral("The profile is for %1, the radar is %2; applied as forced.")
                         .arg(*profile.identification, identity.identification));
    }

    // Apply asks only what it compares with; the radar ID comes with the
    // identification.
    m_queries.clear();
    // Dump and diff ask all five; apply asks only sensitivity, and only if the profile sets it. An
    // apply without sensitivity leaves m_queries empty and goes straight to planApply().
    for (int i = 0; i < kQueryCount; ++i) {
        if (mode != Mode::Apply || (i == kSensitivityQuery && profile.sensitivity))
            m_queries << i;
    }
    // The identification's radar ID is the only source in apply; in dump and diff the radar_id
    // query overwrites it, with nullopt if its text is not a number.
    if (identity.hasRadarId)
        m_read.radarId = identity.radarId;
    m_queryIndex = 0;
    m_queryTries = 0;
    nextQuery();
}

// Also called by tick() on a timeout, which resends the same query since m_queryTries is not
// reset. Sends go out with tries 1, 2, 3; the timeout after the third finishes with NoAnswer.
void ProfileRun::nextQuery()
{
    if (m_queryIndex >= m_queries.size()) {
        queriesDone();
        return;
    }
    const Query &query = kQueries[m_queries.at(m_queryIndex)];
    if (m_queryTries == kQueryTries) {
        emit message(QStringLiteral("No answer to the %1 query after %2 requests.")
                         .arg(QLatin1String(query.field))
                         .arg(kQueryTries));
        finish(Outcome::NoAnswer);
        return;
    }
    ++m_queryTries;
    emit request(queryRequest(query.command, commType()), serialForm(query.command).code, false);
    emit timerRestart(kReplyWaitMs);
}

// Called only from reply() once the reply kind matched the pending query.
void ProfileRun::takeQuery(const QByteArray &data)
{
    const Query &query = kQueries[m_queries.at(m_queryIndex)];
    const int link = commType();
    const QueryReply answer = queryReply(data, query.command, link);
    // A refusal does not stop the run: the field stays empty (diff then shows "unknown") and only
    // a dump turns m_queryRefused into Outcome::Refused.
    if (answer.status != 0) {
        emit message(QStringLiteral("The radar refused the %1 query, status %2.")
                         .arg(QLatin1String(query.field))
                         .arg(answer.status));
        m_queryRefused = true;
    } else {
        switch (query.command) {
        case kHwVersionGet:
            m_read.hardwareVersion = textOf(hwVersionText(answer.payload));
            break;
        case kSwVersionGet:
            m_read.softwareVersion = textOf(swVersionText(answer.payload, link));
            break;
        case kRadarIdGet:
            m_read.radarId = numberOf(radarIdText(answer.payload));
            break;
        case kSerialNumberGet:
            m_read.serialNumber = textOf(serialNumberText(answer.payload, link));
            break;
        case kSensitivityGet:
            m_read.sensitivity = numberOf(sensitivityText(answer.payload));
            break;
        default:
            break;
        }
    }
    // Tries restart at zero for the next query.
    ++m_queryIndex;
    m_queryTries = 0;
    nextQuery();
}

void ProfileRun::queriesDone()
{
    switch (m_mode) {
    case Mode::Dump:
        finish(m_queryRefused ? Outcome::Refused : Outcome::Held);
        return;
    case Mode::Diff:
        diff();
        return;
    case Mode::Apply:
        planApply();
        return;
    }
}

void ProfileRun::diff()
{
    // Set only when both sides have a value and they differ, so a diff where the radar answered
    // nothing can still end Held.
    bool differs = false;
    auto compare = [this, &differs](const char *field, const QJsonValue &radar,
                                    const QJsonValue &profile) {
        // Fields the profile does not set give no line at all.
        if (profile.isNull())
            return;
        QJsonObject out;
        out.insert(QStringLiteral("event"), QStringLiteral("setting"));
        out.insert(QStringLiteral("name"), QLatin1String(field));
        out.insert(QStringLiteral("from"), radar);
        out.insert(QStringLiteral("to"), profile);
        // E.g. profile sensitivity 70 against a read 50 gives "differs"; a refused read gives
        // "unknown".
        const char *result = radar.isNull() ? "unknown" : radar == profile ? "same" : "differs";
        differs = differs || (!radar.isNull() && radar != profile);
        out.insert(QStringLiteral("result"), QLatin1String(result));
        emit setting(out);
    };
    const RadarProfile &p = m_profile;
    const RadarProfile &r = m_read;
    using namespace RadarProfileDocument;
    compare("identification", optionalText(r.identification), optionalText(p.identification));
    compare("hardware_version", optionalText(r.hardwareVersion), optionalText(p.hardwareVersion));
    compare("software_version", optionalText(r.softwareVersion), optionalText(p.softwareVersion));
    compare("serial_number", optionalText(r.serialNumber), optionalText(p.serialNumber));
    compare("radar_id", optionalNumber(r.radarId), optionalNumber(p.radarId));
    compare("sensitivity", optionalNumber(r.sensitivity), optionalNumber(p.sensitivity));
    // The radar never reports these; the link it answers on tells the rate
    // and the frame type.
    if (p.canId)
        compare("can_id", QJsonValue(), canIdText(*p.canId));
    if (p.canExtended)
        compare("can_frame", canFrameText(m_link.canExtended), canFrameText(*p.canExtended));
    // Compared with the link's configured rate as a JSON number, e.g. 500 against 1000 gives
    // "differs".
    if (p.canKbps)
        compare("can_bitrate", m_link.canKbps, *p.canKbps);
    if (p.serialBaud)
        compare("serial_baud", m_link.baud, *p.serialBaud);
    finish(differs ? Outcome::NotHeld : Outcome::Held);
}

// Steps are appended in a fixed order that puts the link-changing settings last, after those that
// need no relink. `from` is the read sensitivity, the identity's radar ID or the link's current
// values; CanId has none.
void ProfileRun::planApply()
{
    using namespace RadarProfileDocument;
    const RadarProfile &p = m_profile;
    if (p.sensitivity)
        m_steps.append({Setting::Sensitivity, optionalNumber(m_read.sensitivity), *p.sensitivity});
    if (p.canId)
        m_steps.append({Setting::CanId, QJsonValue(), canIdText(*p.canId)});
    if (p.radarId)
        m_steps.append({Setting::RadarId, optionalNumber(m_read.radarId), *p.radarId});
    if (p.canExtended)
        m_steps.append(
            {Setting::CanFrame, canFrameText(m_link.canExtended), canFrameText(*p.canExtended)});
    if (p.canKbps)
        m_steps.append({Setting::CanBitrate, m_link.canKbps, *p.canKbps});
    if (p.serialBaud)
        m_steps.append({Setting::SerialBaud, m_link.baud, *p.serialBaud});
    m_stepIndex = 0;
    nextStep();
}

// Skips without sending the steps that need no request, then sends one and returns; the reply,
// timeout or relink callbacks re-enter here for the next step.
void ProfileRun::nextStep()
{
    while (m_stepIndex < m_steps.size()) {
        const Step &step = m_steps.at(m_stepIndex);
        // Only a known `from` can match, so CanId (from null) is always sent.
        if (!step.from.isNull() && step.from == step.to) {
            line(step, "unchanged");
            ++m_stepIndex;
            continue;
        }
        if (step.setting == Setting::RadarId && !overCan()) {
            line(step, "not verified", QStringLiteral("the radar ID is set over CAN only"));
            ++m_stepIndex;
            continue;
        }
        sendStep();
        return;
    }
    // Reached once every step has a line; m_allHeld was cleared by any line that was not changed
    // or unchanged.
    finish(m_allHeld ? Outcome::Held : Outcome::NotHeld);
}

// Builds the request for the current step; m_state becomes Setting so reply() waits for that
// setting's reply kind.
void ProfileRun::sendStep()
{
    const Step &step = m_steps.at(m_stepIndex);
    const SettingRow &row = kSettings[int(step.setting)];
    QByteArray bytes;
    switch (step.setting) {
    case Setting::Sensitivity:
        bytes = sensitivityRequest(quint8(step.to.toInt()), commType());
        break;
    case Setting::CanId:
        canIdRequest(step.to.toString(), &bytes);
        break;
    case Setting::RadarId:
        bytes = radarIdRequest(quint8(step.to.toInt()));
        break;
    case Setting::CanFrame:
        // The profile's frame text is matched against the extended form; anything else is sent as
        // standard.
        bytes = canTypeRequest(step.to.toString() == RadarProfileDocument::canFrameText(true)
                                   ? kFrameExtended
                                   : kFrameStandard);
        break;
    case Setting::CanBitrate:
        // Over CAN the rate is sent in kbit/s with a K suffix, e.g. 500 becomes "500K"; over
        // serial the bare number, e.g. "115200".
        bytes = baudRequest(QString::number(step.to.toInt()) + QLatin1Char('K'), kCanLink);
        break;
    case Setting::SerialBaud:
        bytes = baudRequest(QString::number(step.to.toInt()), kSerialLink);
        break;
    }
    emit message(QStringLiteral("Setting %1 to %2…")
                     .arg(QLatin1String(row.field), step.to.toVariant().toString()));
    m_state = State::Setting;
    const SerialForm form = serialForm(row.command);
    emit request(bytes, form.code, form.payload);
    emit timerRestart(kReplyWaitMs);
}

// Replies of any other kind than the one awaited in the current state are dropped, so late or
// stray replies cannot advance the steps. Relinking, FallingBack, Idle and Done accept none.
void ProfileRun::reply(ReceiveDispatch::Reply kind, const QByteArray &data)
{
    switch (m_state) {
    case State::Querying:
        if (kind != kQueries[m_queries.at(m_queryIndex)].reply)
            return;
        // The timer stops before handling so no timeout races the next request, which restarts it.
        emit timerStop();
        takeQuery(data);
        return;
    case State::Setting:
        if (kind != kSettings[int(m_steps.at(m_stepIndex).setting)].reply)
            return;
        emit timerStop();
        takeSetReply(data);
        return;
    case State::ReadingBack: {
        if (kind != Reply::SensitivityGet)
            return;
        emit timerStop();
        const Step &step = m_steps.at(m_stepIndex);
        const QueryReply answer = queryReply(data, kSensitivityGet, commType());
        // A refused read-back gives no value and the status goes into the line instead.
        const std::optional<int> now
            = answer.status == 0 ? numberOf(sensitivityText(answer.payload)) : std::nullopt;
        if (now && *now == step.to.toInt())
            line(step, "changed");
        else if (now)
            line(step, "not verified",
                 QStringLiteral("the radar took it but reads back %1").arg(*now));
        else
            line(step, "not verified",
                 QStringLiteral("the radar took it but refused the query, status %1")
                     .arg(answer.status));
        ++m_stepIndex;
        nextStep();
        return;
    }
    default:
        return;
    }
}

// Reads the radar's result for the setting just sent; the serial header form is used only for rows
// marked serialHeader on a serial link.
void ProfileRun::takeSetReply(const QByteArray &data)
{
    const Step &step = m_steps.at(m_stepIndex);
    const SettingRow &row = kSettings[int(step.setting)];
    const ChangeResult result = changeResult(data, row.serialHeader && !overCan());
    // A refusal or an unreadable answer ends this step only; the remaining steps are still tried.
    if (result.kind == ChangeResult::FailedWithCode) {
        line(step, "refused", QString(), result.code);
        ++m_stepIndex;
        nextStep();
        return;
    }
    if (result.kind == ChangeResult::Failed) {
        line(step, "not verified",
             QStringLiteral("the radar's answer cannot be read: %1")
                 .arg(QString::fromLatin1(data.toHex(' '))));
        ++m_stepIndex;
        nextStep();
        return;
    }
    // RadarId and CanFrame keep the link settings unchanged: the relink only identifies the radar
    // again to see whether it took them.
    LinkSettings next = m_link;
    switch (step.setting) {
    case Setting::Sensitivity:
        m_state = State::ReadingBack;
        // Counts the read-back sent just below as the first of kQueryTries.
        m_readBackTries = 1;
        emit request(queryRequest(kSensitivityGet, commType()), serialForm(kSensitivityGet).code,
                     false);
        emit timerRestart(kReplyWaitMs);
        return;
    case Setting::CanId:
        line(step, "changed",
             QStringLiteral("the radar does not report its CAN ID; its result code says it "
                            "took it"));
        ++m_stepIndex;
        nextStep();
        return;
    case Setting::RadarId:
    case Setting::CanFrame:
        break;
    case Setting::CanBitrate:
        next.canKbps = step.to.toInt();
        break;
    case Setting::SerialBaud:
        next.baud = step.to.toInt();
        break;
    }
    // Kept so unidentified() can fall back to the old link if the radar is silent at a new rate.
    m_linkBefore = m_link;
    m_linkTried = next;
    m_state = State::Relinking;
    emit message(QStringLiteral("The radar took %1; identifying it again on %2…")
                     .arg(QLatin1String(row.field), next.deviceName()));
    emit relink(next);
}

// Relinking and FallingBack wait on identified() or unidentified() instead of the timer, so their
// timeouts do nothing.
void ProfileRun::tick()
{
    switch (m_state) {
    case State::Querying:
        nextQuery();
        return;
    case State::Setting:
        // Never sent twice: the radar may have taken the first.
        line(m_steps.at(m_stepIndex), "not verified",
             QStringLiteral("no answer within %1 s").arg(kReplyWaitMs / 1000));
        ++m_stepIndex;
        nextStep();
        return;
    case State::ReadingBack:
        // Read-backs go out with tries 1, 2, 3; the timeout after the third gives up on verifying.
        if (m_readBackTries < kQueryTries) {
            ++m_readBackTries;
            emit request(queryRequest(kSensitivityGet, commType()),
                         serialForm(kSensitivityGet).code, false);
            emit timerRestart(kReplyWaitMs);
            return;
        }
        line(m_steps.at(m_stepIndex), "not verified",
             QStringLiteral("the radar took it but does not answer the query"));
        ++m_stepIndex;
        nextStep();
        return;
    default:
        return;
    }
}

void ProfileRun::identified(const RadarIdentity &identity, const LinkSettings &link)
{
    // m_link is updated before verifyRelinked(), which reads the frame type from it.
    if (m_state == State::Relinking) {
        m_identity = identity;
        m_link = link;
        verifyRelinked(identity);
        return;
    }
    // Identifications outside a relink, or after finish(), are ignored.
    if (m_state != State::FallingBack)
        return;
    // The radar still runs with what it had: it takes the new rate when it
    // next starts.
    const Step &step = m_steps.at(m_stepIndex);
    m_identity = identity;
    m_link = link;
    line(step, "not verified",
         QStringLiteral("no answer at %1; the radar still answers at %2: it takes the new rate "
                        "at its next power-up")
             .arg(rateText(overCan(), step.to.toInt()), rateText(overCan(), step.from.toInt())));
    ++m_stepIndex;
    nextStep();
}

// Decides whether the setting took by what the new identification shows: radar ID and frame type
// are compared with the target; for a rate, answering on the new link is enough.
void ProfileRun::verifyRelinked(const RadarIdentity &identity)
{
    const Step &step = m_steps.at(m_stepIndex);
    const QString powerUp = QStringLiteral(": it takes the new one at its next power-up");
    switch (step.setting) {
    case Setting::RadarId:
        if (identity.hasRadarId && int(identity.radarId) == step.to.toInt())
            line(step, "changed");
        else
            line(step, "not verified",
                 QStringLiteral("identified again, the radar still reports radar ID %1")
                         .arg(identity.hasRadarId ? QString::number(identity.radarId)
                                                  : QStringLiteral("none"))
                     + powerUp);
        break;
    case Setting::CanFrame: {
        const QString now = RadarProfileDocument::canFrameText(m_link.canExtended);
        if (now == step.to.toString())
            line(step, "changed");
        else
            line(step, "not verified",
                 QStringLiteral("identified again, the radar still answers in %1 frames").arg(now)
                     + powerUp);
        break;
    }
    default:
        // It answered at the new rate.
        line(step, "changed");
        break;
    }
    ++m_stepIndex;
    nextStep();
}

void ProfileRun::unidentified()
{
    // Guarded by the size check because a relink failure may arrive when no step is pending.
    const bool rate = m_stepIndex < m_steps.size()
        && (m_steps.at(m_stepIndex).setting == Setting::CanBitrate
            || m_steps.at(m_stepIndex).setting == Setting::SerialBaud);
    // Only a rate change falls back, and only once: FallingBack makes a second failure take the
    // branch below.
    if (m_state == State::Relinking && rate) {
        m_state = State::FallingBack;
        emit message(QStringLiteral("No answer on %1; trying %2 again…")
                         .arg(m_linkTried.deviceName(), m_linkBefore.deviceName()));
        m_link = m_linkBefore;
        emit relink(m_linkBefore);
        return;
    }
    // Outside a relink any report of silence is ignored.
    if (m_state != State::Relinking && m_state != State::FallingBack)
        return;
    const Step &step = m_steps.at(m_stepIndex);
    line(step, "not verified",
         rate ? QStringLiteral("no answer at %1 nor at %2")
                    .arg(rateText(overCan(), step.to.toInt()),
                         rateText(overCan(), step.from.toInt()))
              : QStringLiteral("the radar no longer answers"));
    ++m_stepIndex;
    // With the radar silent, no further request is sent; the remaining steps are only reported.
    skipRest(QStringLiteral("not sent: the radar no longer answers"));
    finish(Outcome::NotHeld);
}

// Leaves m_stepIndex at the end of m_steps, with one line for each step skipped.
void ProfileRun::skipRest(const QString &why)
{
    for (; m_stepIndex < m_steps.size(); ++m_stepIndex)
        line(m_steps.at(m_stepIndex), "not verified", why);
}

void ProfileRun::line(const Step &step, const char *result, const QString &why, int code)
{
    const QLatin1String outcome(result);
    // This is the only place m_allHeld is cleared, so every step result must go through line().
    if (outcome != QLatin1String("changed") && outcome != QLatin1String("unchanged"))
        m_allHeld = false;
    QJsonObject out;
    out.insert(QStringLiteral("event"), QStringLiteral("setting"));
    out.insert(QStringLiteral("name"), QLatin1String(kSettings[int(step.setting)].field));
    out.insert(QStringLiteral("from"), step.from);
    out.insert(QStringLiteral("to"), step.to);
    out.insert(QStringLiteral("result"), outcome);
    // The default -1 means no result code; `why` likewise appears only when given.
    if (code >= 0)
        out.insert(QStringLiteral("code"), code);
    if (!why.isEmpty())
        out.insert(QStringLiteral("why"), why);
    qCDebug(lcConfig) << "profile setting" << out;
    emit setting(out);
}

void ProfileRun::finish(Outcome outcome)
{
    // Done makes isRunning() false and makes reply(), tick(), identified() and unidentified()
    // ignore further input; stopping the timer keeps a pending timeout from arriving.
    m_state = State::Done;
    emit timerStop();
    emit finished(outcome);
}
