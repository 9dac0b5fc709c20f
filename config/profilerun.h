#pragma once

#include "linksettings.h"
#include "radarprofile.h"
#include "radarsession.h"
#include "receivedispatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVector>

// Dump, diff and apply of a configuration profile as a step machine over an
// identified radar. It owns no timer and no link: the owner (the command line,
// the configuration window) puts `request` on the radar session, runs a
// single-shot timer on `timerRestart`/`timerStop` and feeds its time-outs to
// tick(), hands the session's replies to reply(), and on `relink` closes the
// link, opens it again with the settings given and reports the radar's next
// identification (identified) or its silence (unidentified).
//
// Dump asks the five queries; diff asks them too and compares, sending
// nothing else; apply sets each setting of the profile that differs from the
// radar's, in the order sensitivity, CAN ID, then the settings that change the
// link: radar ID, frame type, CAN bit rate or serial baud rate. A readable
// setting is read back; after each link setting the radar is identified again
// (at the new rate for a rate), and a radar that still answers as before has
// not taken it yet (it takes it at its next power-up): `not verified`.
// Each setting gives one line:
//
//   {"event":"setting","name":"sensitivity","from":50,"to":70,"result":"changed"}
//   {"event":"setting","name":"can_bitrate","from":500,"to":1000,"result":"not verified",
//    "why":"no answer at 1000 kbit/s; ..."}
//   {"event":"setting","name":"radar_id","from":1,"to":3,"result":"refused","code":1}
//
// apply: changed, unchanged, refused (with the radar's result code) or
// not verified (with why); diff: same, differs or unknown.
class ProfileRun : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Dump, Diff, Apply };
    enum class Outcome {
        Held, // dump: every query answered; diff: no difference; apply: every setting holds
        NotHeld, // diff: a difference; apply: a setting refused or not verified
        OtherModel, // apply: the profile is another model's; nothing sent
        WrongLink, // a setting of the other kind of link; nothing sent
        NoAnswer, // a query went unanswered
        Refused, // dump or diff: the radar refused a query
    };

    // How long one request waits for the radar's reply.
    static constexpr int kReplyWaitMs = 3000;
    // A query goes out at most this many times; a setting only once, since
    // the radar may have taken the first.
    static constexpr int kQueryTries = 3;

    explicit ProfileRun(QObject *parent = nullptr);

    // Why `profile` cannot be used over a link of this kind (a CAN setting on
    // a serial link or the other way round), naming the field; empty if it can.
    static QString linkProblem(const RadarProfile &profile, bool overCan);

    // Starts on a radar identified as `identity` over a link running with
    // `link` (its frame type as the radar answered). `profile` and `force`
    // serve diff and apply; `force` applies another model's profile.
    void start(Mode mode, const RadarProfile &profile, bool force, const RadarIdentity &identity,
               const LinkSettings &link);
    // After `relink`: the radar answered, over a link now running with `link`.
    void identified(const RadarIdentity &identity, const LinkSettings &link);
    // After `relink`: the radar did not answer (the link open or not).
    void unidentified();
    void reply(ReceiveDispatch::Reply kind, const QByteArray &data);
    // The reply timer ran out.
    void tick();

    bool isRunning() const { return m_state != State::Idle && m_state != State::Done; }
    Mode mode() const { return m_mode; }
    // What the radar reported: its identification and the answered queries.
    const RadarProfile &radarProfile() const { return m_read; }

signals:
    void request(const QByteArray &bytes, int serialCode, bool serialPayload);
    void timerRestart(int ms);
    void timerStop();
    void relink(const LinkSettings &link);
    // One line per setting, as above.
    void setting(const QJsonObject &line);
    // For people: what is being done, what went wrong.
    void message(const QString &text);
    void finished(ProfileRun::Outcome outcome);

private:
    enum class State { Idle, Querying, Setting, ReadingBack, Relinking, FallingBack, Done };
    enum class Setting { Sensitivity, CanId, RadarId, CanFrame, CanBitrate, SerialBaud };
    struct Step
    {
        Setting setting;
        QJsonValue from; // null: not known
        QJsonValue to;
    };

    bool overCan() const { return m_link.kind == LinkSettings::Kind::Can; }
    int commType() const;
    void nextQuery();
    void takeQuery(const QByteArray &data);
    void queriesDone();
    void diff();
    void planApply();
    void nextStep();
    void sendStep();
    void takeSetReply(const QByteArray &data);
    void verifyRelinked(const RadarIdentity &identity);
    void line(const Step &step, const char *result, const QString &why = QString(), int code = -1);
    void skipRest(const QString &why);
    void finish(Outcome outcome);

    State m_state = State::Idle;
    Mode m_mode = Mode::Dump;
    RadarProfile m_profile;
    RadarIdentity m_identity;
    LinkSettings m_link;
    LinkSettings m_linkBefore; // the link a rate change left, to fall back on
    LinkSettings m_linkTried; // the link with the new setting
    RadarProfile m_read;
    bool m_queryRefused = false;
    QVector<int> m_queries; // rows of the query table still to ask
    int m_queryIndex = 0;
    int m_queryTries = 0;
    QVector<Step> m_steps;
    int m_stepIndex = 0;
    int m_readBackTries = 0;
    bool m_allHeld = true;
};
