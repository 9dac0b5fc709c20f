// The profile run's answers to what a real link cannot easily be made to do:
// a radar that refuses, that never answers a setting, that reads back another
// value, that answers at no rate after a rate change. The run is driven as its
// owners drive it: replies, time-outs and identifications fed in, no clock.
#include "profilerun.h"

#include <QtTest>

namespace {

using ReceiveDispatch::Reply;

// One step the radar (or the owner) takes after the run asked for something.
struct Event
{
    // ReplyIn hands reply and data to ProfileRun::reply. TimeOut stands for one lapsed wait and
    // calls tick. Identified and Unidentified report whether the radar was found again after a
    // relink. Only ReplyIn uses reply and data.
    enum Kind { ReplyIn, TimeOut, Identified, Unidentified } kind;
    Reply reply = Reply::Swallowed;
    QByteArray data;
};

// A reply event; the payload follows the reply kind, as QByteArray(1, 0) for a setting the radar
// took.
Event replyIn(Reply reply, const QByteArray &data)
{
    return {Event::ReplyIn, reply, data};
}

// An event with no reply, for time-outs and identification results.
Event only(Event::Kind kind)
{
    return {kind, Reply::Swallowed, QByteArray()};
}

} // namespace

// Needed so QVector<Event> can be a data column; QTest::addColumn takes only registered
// meta-types.
Q_DECLARE_METATYPE(QVector<Event>)

class tst_ProfileRun : public QObject
{
    Q_OBJECT

private slots:
    void apply_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVector<Event>>("events");
        // Name and result are compared whole; the third part only has to appear within the code or
        // reason the run gave.
        QTest::addColumn<QStringList>("lines"); // "name|result|code or part of why"
        QTest::addColumn<int>("settingsSent");
        QTest::addColumn<int>("outcome");

        // The run first reads the current sensitivity. Answering 50 makes a wanted 70 a change and
        // a wanted 50 no change.
        const Event sensitivityIs50 = replyIn(Reply::SensitivityGet, QByteArray(1, 50));
        // A set answer other than 0 is a refusal, and its byte becomes the line's code, 5 here.
        QTest::newRow("radar refuses the setting: its code")
            << QByteArray(R"({"sensitivity": 70})")
            << QVector<Event> {sensitivityIs50, replyIn(Reply::SensitivitySet, QByteArray(1, 5))}
            << QStringList {"sensitivity|refused|5"} << 1 << int(ProfileRun::Outcome::NotHeld);
        // A single tick after the set ends that setting: it was sent once, is not sent again, and
        // is reported not verified.
        QTest::newRow("no answer to the setting: sent once, not verified")
            << QByteArray(R"({"sensitivity": 70})")
            << QVector<Event> {sensitivityIs50, only(Event::TimeOut)}
            << QStringList {"sensitivity|not verified|no answer within 3 s"} << 1
            << int(ProfileRun::Outcome::NotHeld);
        // The radar takes the setting with 0, but the read-back answers 51, not 70. The line is
        // not verified and the run ends NotHeld.
        QTest::newRow("taken but reads back another value")
            << QByteArray(R"({"sensitivity": 70})")
            << QVector<Event> {sensitivityIs50, replyIn(Reply::SensitivitySet, QByteArray(1, 0)),
                               replyIn(Reply::SensitivityGet, QByteArray(1, 51))}
            << QStringList {"sensitivity|not verified|reads back 51"} << 1
            << int(ProfileRun::Outcome::NotHeld);
        QTest::newRow("taken and read back")
            << QByteArray(R"({"sensitivity": 70})")
            << QVector<Event> {sensitivityIs50, replyIn(Reply::SensitivitySet, QByteArray(1, 0)),
                               replyIn(Reply::SensitivityGet, QByteArray(1, 70))}
            << QStringList {"sensitivity|changed|"} << 1 << int(ProfileRun::Outcome::Held);
        // Once the bit rate is taken, the run relinks at 1000 kbit/s and finds no radar. It then
        // relinks at the old 500 kbit/s and finds none there either.
        QTest::newRow("bit rate: no answer at the new rate nor the old")
            << QByteArray(R"({"can_bitrate": 1000})")
            << QVector<Event> {replyIn(Reply::CanBaudSet, QByteArray(1, 0)),
                               only(Event::Unidentified), only(Event::Unidentified)}
            << QStringList {"can_bitrate|not verified|no answer at 1000 kbit/s nor at 500 kbit/s"}
            << 1 << int(ProfileRun::Outcome::NotHeld);
        // When the radar is not found after its ID changes, the run sends nothing more. The bit
        // rate is reported not sent, and only one set command goes out.
        QTest::newRow("radar silent after its radar ID: the rest is not sent")
            << QByteArray(R"({"radar_id": 5, "can_bitrate": 1000})")
            << QVector<Event> {replyIn(Reply::IDSet, QByteArray(1, 0)), only(Event::Unidentified)}
            << QStringList {"radar_id|not verified|no longer answers",
                            "can_bitrate|not verified|not sent"}
            << 1 << int(ProfileRun::Outcome::NotHeld);
        // Every value equals what the radar has: sensitivity 50 is read back, and ID 3 and 500
        // kbit/s come from the identity and link below. No set is sent and the run is Held.
        QTest::newRow("same values: nothing sent")
            << QByteArray(R"({"sensitivity": 50, "radar_id": 3, "can_bitrate": 500})")
            << QVector<Event> {sensitivityIs50}
            << QStringList {"sensitivity|unchanged|", "radar_id|unchanged|",
                            "can_bitrate|unchanged|"}
            << 0 << int(ProfileRun::Outcome::Held);
    }
    void apply()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVector<Event>, events);
        QFETCH(QStringList, lines);
        QFETCH(int, settingsSent);
        QFETCH(int, outcome);
        RadarProfile profile;
        RadarProfileDocument::Problem problem;
        QVERIFY(RadarProfileDocument::fromJson(json, &profile, &problem));

        // The run compares the profile with this identity and link. The "same values" row relies
        // on radar ID 3 and the link's 500 kbit/s.
        RadarIdentity identity;
        identity.identification = QStringLiteral("UAV_V0302T200");
        identity.hasRadarId = true;
        identity.radarId = 3;
        LinkSettings link; // CAN, 500 kbit/s, standard frames

        ProfileRun run;
        int sets = 0;
        QStringList seen;
        // finished stays -1 if the run never emits finished, so the outcome check fails.
        int finished = -1;
        // Set commands are counted by their first byte. Queries come through the same signal but
        // are not counted.
        connect(&run, &ProfileRun::request, this, [&sets](const QByteArray &bytes, int, bool) {
            const quint8 command = quint8(bytes.at(0));
            sets += command == 0x81 || command == 0x82 || command == 0x83 || command == 0x84
                || command == 0x88;
        });
        // Each reported setting is flattened into the same name|result|code-or-why form as the
        // expected lines; a code, when present, takes the place of the reason.
        connect(&run, &ProfileRun::setting, this, [&seen](const QJsonObject &line) {
            seen << line.value("name").toString() + QLatin1Char('|')
                    + line.value("result").toString() + QLatin1Char('|')
                    + (line.contains("code") ? QString::number(line.value("code").toInt())
                                             : line.value("why").toString());
        });
        connect(&run, &ProfileRun::finished, this,
                [&finished](ProfileRun::Outcome o) { finished = int(o); });
        QVector<LinkSettings> relinks;
        connect(&run, &ProfileRun::relink, this,
                [&relinks](const LinkSettings &s) { relinks << s; });

        run.start(ProfileRun::Mode::Apply, profile, false, identity, link);
        // Each event must find the run still running, so a run that finishes before its last event
        // fails the row.
        for (const Event &e : events) {
            QVERIFY(run.isRunning());
            switch (e.kind) {
            case Event::ReplyIn:
                run.reply(e.reply, e.data);
                break;
            case Event::TimeOut:
                run.tick();
                break;
            case Event::Identified:
                // Identified passes the settings of the latest relink, or the starting link when
                // there was none.
                run.identified(identity, relinks.isEmpty() ? link : relinks.last());
                break;
            case Event::Unidentified:
                run.unidentified();
                break;
            }
        }
        QCOMPARE(finished, outcome);
        QCOMPARE(seen.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(seen.at(i).startsWith(lines.at(i).section('|', 0, 1) + QLatin1Char('|'))
                         && seen.at(i).section('|', 2).contains(lines.at(i).section('|', 2)),
                     qPrintable(seen.at(i) + QStringLiteral(" / ") + lines.at(i)));
        QCOMPARE(sets, settingsSent);
        // A rate change tries the new rate, then falls back on the old one.
        if (profile.canKbps && settingsSent && !profile.radarId) {
            QCOMPARE(relinks.size(), 2);
            QCOMPARE(relinks.at(0).canKbps, 1000);
            QCOMPARE(relinks.at(1).canKbps, 500);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ProfileRun)
#include "tst_profilerun.moc"
