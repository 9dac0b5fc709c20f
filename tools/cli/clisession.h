#pragma once

#include "cliout.h"
#include "clirequest.h"
#include "linkrecorder.h"
#include "radarsession.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>

#include <memory>

class ReplayLink;

// What every command shares: the link and the radar session over it, the
// identification, the recording of the link when asked, the bus health said on
// standard error, and the end of the command (the JSON error event, the exit
// code, the link closed). A command connects to identified() and ends with
// fail() or finish().
class CliSession : public QObject
{
    Q_OBJECT

public:
    CliSession(const CliRequest &request, CliOut &out, QObject *parent = nullptr);
    ~CliSession() override;

    const CliRequest &request() const { return m_request; }
    CliOut &out() { return m_out; }
    RadarLink *link() const { return m_link.get(); }
    RadarSession *radar() const { return m_session.get(); }
    bool isDone() const { return m_done; }
    bool isIdentified() const { return m_identified; }
    int exitCode() const { return m_exit; }
    bool overCan() const { return m_link && m_link->kind() == RadarLink::Kind::Can; }

    // A radar that never answers the attribute requests does not end the
    // command (a recording is worth keeping even then).
    void setGoesOnUnidentified(bool goesOn) { m_goesOnUnidentified = goesOn; }

    // Opens the link of the request and the session over it, and starts the
    // recording when asked; false after fail().
    bool open();
    // Plays `replay` through a fresh session instead (decode); the times
    // printed are the recording's own. False after fail().
    bool play(ReplayLink *replay);

    // The device a recording was made on, as its header names it, else the
    // recording itself ("recording session.log"): decode's "device".
    static QString deviceOf(const ReplayLink &replay);

    // Seconds since the program started, or for a recording since it did.
    double seconds() const;

    // The JSON error event and the message, then finish(code).
    void fail(const QString &kind, const QString &text, int code = kExitRadar);
    // Ends the command once: recording stopped, link closed, finished().
    void finish(int code);

signals:
    // Once, with the "identified" event object (not yet printed).
    void identified(const RadarIdentity &identity, const QJsonObject &event);
    // finish() has begun: stop what sends or waits before the link closes.
    void ending();
    void finished(int code);

private:
    void onIdentified(const RadarIdentity &identity);
    QJsonObject identityObject(const RadarIdentity &identity) const;
    void tellBusHealth(const CanBusHealth &health, bool atEnd = false);
    // Refuses a virtual CAN bus nobody runs before the link would start one.
    bool busThere();
    bool startRecording();
    // Stops the recording; a failure turns a clean exit into an error.
    int endRecording(int code);

    CliRequest m_request;
    CliOut &m_out;
    int m_exit = kExitOk;
    bool m_done = false;
    bool m_identified = false;
    bool m_goesOnUnidentified = false;
    QElapsedTimer m_clock;
    // The CAN bus's error state as told on standard error.
    CanBusHealth m_busHealth;
    quint64 m_errorFramesTold = 0;
    QElapsedTimer m_errorFramesToldAt;

    std::unique_ptr<RadarLink> m_link;
    std::unique_ptr<RadarSession> m_session;
    std::unique_ptr<LinkRecorder> m_recorder;
    ReplayLink *m_replay = nullptr; // m_link while decoding
    qint64 m_timeOriginUs = 0;
};
