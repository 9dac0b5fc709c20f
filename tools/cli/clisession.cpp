/*
 * Runs the part every radar command shares: it opens a live link, or plays a recording, under a
 * RadarSession, turns the session's signals into messages and error events, and can record the
 * link into a file. open() or play() must run first, because they build m_link and m_session,
 * which every other method reads. The command hears of the radar through identified() and ends
 * through fail() or finish(). Each of these acts once, because m_done shuts out any later fail,
 * finish or identification. finish() stops the recording before it closes the link, so the
 * recording's statistics, and any change it makes to the exit code, reach finished().
 */
#include "clisession.h"

#include "clilog.h"
#include "radaroutput.h"
#include "recordedidentity.h"
#include "replaylink.h"

#include <QUrl>

#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Qt's virtual CAN bus is a hub on a TCP port that the first program on the
// port starts and the others join. A loopback port nobody listens on has no
// bus yet: this program would start one with nothing else on it. Returns the
// "host:port" of such a port, empty when a bus is there (or it is not ours to
// tell: another host, another plugin).
QString emptyVirtualBus(const QString &interfaceName)
{
    constexpr quint16 kDefaultPort = 35468; // the plugin's own default
    const QUrl url(interfaceName);
    const QString host = url.scheme().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    const quint16 port = quint16(url.scheme().isEmpty() ? kDefaultPort : url.port(kDefaultPort));
    // Only loopback can be probed from here. Any other host returns empty, so busThere() lets the
    // link try it.
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return QString();
    // If no socket can be made, the bus is taken as present. SOCK_CLOEXEC keeps the probe's
    // descriptor out of any child process.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback the answer is immediate: accepted, or refused.
    const bool listening
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return listening ? QString() : QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace

// The clock starts here, so on a live link seconds() counts from when the session was built.
CliSession::CliSession(const CliRequest &request, CliOut &out, QObject *parent)
    : QObject(parent), m_request(request), m_out(out)
{
    m_clock.start();
}

// Teardown runs in order of dependence. The recorder attached to the link goes first, then the
// session that drives the link, then the link itself. m_replay only aliases m_link and does not
// own it, so it is just cleared.
CliSession::~CliSession()
{
    m_recorder.reset();
    m_session.reset();
    m_replay = nullptr;
    m_link.reset();
}

// During replay the time comes from the recording's clock, counted from its start. For example, a
// current time of 12 500 000 µs with an origin of 10 000 000 µs gives 2.5 s.
double CliSession::seconds() const
{
    if (m_replay)
        return double(m_replay->currentTimeUs() - m_timeOriginUs) / 1e6;
    return m_clock.nsecsElapsed() / 1e9;
}

// Returns true in every case it cannot rule out: a serial link, a backend other than virtualcan, a
// channel beyond the interface list, or a hub that is remote or cannot be probed. Only a local
// virtualcan port with no listener fails.
bool CliSession::busThere()
{
    if (m_request.link.kind != LinkSettings::Kind::Can)
        return true;
    const CanBackend backend = CanBackend::current();
    const int channel = int(m_request.link.canChannel);
    // canChannel indexes the backend's interface list from zero, and the message below shows it
    // counted from one.
    if (backend.plugin != QLatin1String("virtualcan") || channel >= backend.interfaces.size())
        return true;
    const QString empty = emptyVirtualBus(backend.interfaces.at(channel));
    if (empty.isEmpty())
        return true;
    // %1 takes the channel number first. Then .arg(a, b) fills %2, both times it appears, along
    // with %3.
    fail(QStringLiteral("link_open"),
         QStringLiteral("Cannot open CAN channel %1 (virtualcan %2): no virtual CAN "
                        "bus runs on %3; start the simulated radar (orvane-sim --can "
                        "%2) or the program that holds the bus first.")
             .arg(channel + 1)
             .arg(backend.interfaces.at(channel), empty));
    return false;
}

// The order matters. The bus check runs before the link exists, so a virtual CAN link never starts
// an empty hub. Every signal is connected before connectLink(), so nothing emitted while the link
// opens is lost.
bool CliSession::open()
{
    // Every event names the link it is about, even one that never opened.
    m_out.setDevice(m_request.link.deviceName());
    if (!busThere())
        return false;
    // The session keeps ownership of the created link in m_link, and the recorder and
    // connectLink() borrow it.
    m_link.reset(RadarLink::create(m_request.link));
    m_session = std::make_unique<RadarSession>();
    RadarSession *session = m_session.get();

    connect(session, &RadarSession::identified, this, &CliSession::onIdentified);
    // When the command goes on unidentified, every poll failure, test mode included, only prints a
    // message and leaves the session open.
    connect(session, &RadarSession::pollFailed, this, [this](int kind) {
        if (m_goesOnUnidentified) {
            // The traffic is worth keeping even from a radar that does not answer.
            m_out.message(QStringLiteral("No answer to %1 attribute requests; the recording goes "
                                         "on without the radar's identification.")
                              .arg(RadarSession::kAttributeTries));
            return;
        }
        if (kind == RadarSession::TestMode)
            fail(QStringLiteral("test_mode"), QStringLiteral("The radar did not enter test mode."));
        else
            fail(QStringLiteral("no_answer"),
                 QStringLiteral("No answer from the radar after %1 attribute requests on %2: the "
                                "radar is not connected or not powered, or the link settings "
                                "(bit rate, baud rate) are wrong.")
                     .arg(RadarSession::kAttributeTries)
                     .arg(m_link->deviceName()));
    });
    connect(session, &RadarSession::linkFailed, this, [this](const QString &reason) {
        fail(QStringLiteral("link_failed"), QStringLiteral("The link failed: %1").arg(reason));
    });
    // Milliseconds become fractional seconds, so 2500 prints as "2.5 s".
    connect(session, &RadarSession::dataSilent, this, [this](qint64 ms) {
        m_out.message(QStringLiteral("The radar has sent nothing for %1 s.").arg(ms / 1000.0));
    });
    connect(session, &RadarSession::dataFlowing, this,
            [this]() { m_out.message(QStringLiteral("Data from the radar again.")); });
    // Bus health goes through tellBusHealth(), which reports changes and limits how often error
    // frames are told.
    connect(session, &RadarSession::busHealthChanged, this,
            [this](const CanBusHealth &health) { tellBusHealth(health); });

    const LinkOpenResult opened = session->connectLink(m_link.get());
    if (!opened.ok()) {
        QString text = QStringLiteral("Cannot open %1").arg(m_link->deviceName());
        // With no reason given, the error reads just "Cannot open" and the device name.
        if (!opened.reason.isEmpty())
            text += QStringLiteral(": ") + opened.reason;
        fail(QStringLiteral("link_open"), text);
        return false;
    }
    // Opened, a CAN channel names the backend it runs on, not the candidates.
    m_out.setDevice(m_link->deviceName());
    // Received data reach the session from the event loop, so a recording
    // started now misses nothing, and its header names the link as opened.
    if (!m_request.recordPath.isEmpty() && !startRecording())
        return false;
    // This message only means the link is open. Identification arrives later, through
    // onIdentified().
    m_out.message(
        QStringLiteral("Opened %1; asking the radar who it is…").arg(m_link->deviceName()));
    return true;
}

// Takes ownership of replay through m_link, while m_replay keeps an alias that does not own it, so
// seconds() can read the recording's time. Only identified and linkFailed are connected here, with
// no bus check and no recorder, and every failure has the kind "recording".
bool CliSession::play(ReplayLink *replay)
{
    m_link.reset(replay);
    m_replay = replay;
    // Events name the device the recording was made on, not the file being read.
    m_out.setDevice(deviceOf(*replay));
    // Times printed during decode start from zero at the recording's own start.
    m_timeOriginUs = replay->startTimeUs();
    m_session = std::make_unique<RadarSession>();
    RadarSession *session = m_session.get();
    connect(session, &RadarSession::identified, this, &CliSession::onIdentified);
    connect(session, &RadarSession::linkFailed, this, [this](const QString &reason) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot read the recording: %1").arg(reason));
    });
    const LinkOpenResult opened = session->connectLink(replay);
    if (!opened.ok()) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot play the recording: %1").arg(opened.reason));
        return false;
    }
    return true;
}

// Uses the header's device when a header exists and names one. Otherwise it uses the replay link's
// own name.
QString CliSession::deviceOf(const ReplayLink &replay)
{
    const QString recorded = replay.hasHeader() ? replay.header().device : QString();
    return recorded.isEmpty() ? replay.deviceName() : recorded;
}

// radar_id is null unless the identity carries one. frame is "ext" or "std" only over CAN and null
// over serial. Over CAN, m_link is set, because overCan() checks it.
QJsonObject CliSession::identityObject(const RadarIdentity &identity) const
{
    const bool can = overCan();
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("identified"));
    object.insert(QStringLiteral("family"), identity.deviceType);
    object.insert(QStringLiteral("mode"), identity.protocolMode);
    object.insert(QStringLiteral("protocol"),
                  RadarOutput::protocolLabel(identity.deviceType, identity.protocolMode, can));
    object.insert(QStringLiteral("hw"), identity.hardwareText);
    object.insert(QStringLiteral("sw"), identity.versionText);
    object.insert(QStringLiteral("radar_id"),
                  identity.hasRadarId ? QJsonValue(int(identity.radarId)) : QJsonValue());
    object.insert(QStringLiteral("sn"), identity.serialNumber);
    object.insert(QStringLiteral("link"), can ? QStringLiteral("can") : QStringLiteral("serial"));
    object.insert(
        QStringLiteral("frame"),
        can ? QJsonValue(m_link->extendedFrames() ? QStringLiteral("ext") : QStringLiteral("std"))
            : QJsonValue());
    return object;
}

// Only the first identification before the end counts, and any later one is dropped.
void CliSession::onIdentified(const RadarIdentity &identity)
{
    if (m_identified || m_done)
        return;
    m_identified = true;
    qCDebug(lcCli) << "identified" << identity.versionText;
    const QJsonObject object = identityObject(identity);
    // The recorder gets the identity before the command hears of it.
    if (m_recorder)
        m_recorder->noteIdentity(recordedIdentity(identity));
    // The protocol text is read back from the event object, so the message and the event cannot
    // disagree.
    m_out.message(QStringLiteral("Radar %1, hardware %2, SN %3, family %4 mode %5 (%6)")
                      .arg(identity.versionText, identity.hardwareText, identity.serialNumber)
                      .arg(identity.deviceType)
                      .arg(identity.protocolMode)
                      .arg(object.value(QStringLiteral("protocol")).toString()));
    // The object goes out unprinted, and the command decides when to print it.
    emit identified(identity, object);
}

// What the window shows in red beside the link: bus off at once, and error
// frames at most once a second (a broken bus makes thousands), the last
// count also when the command ends.
void CliSession::tellBusHealth(const CanBusHealth &health, bool atEnd)
{
    constexpr qint64 kErrorFramesEveryMs = 1000;
    const QString device = m_link ? m_link->deviceName() : QString();
    // Bus-off and error-passive are told only when they change from the state last told, in either
    // direction.
    if (health.busOff != m_busHealth.busOff)
        m_out.message(health.busOff
                          ? QStringLiteral("CAN bus off on %1: the adapter no longer takes part "
                                           "in the bus (check wiring, termination, bit rate).")
                                .arg(device)
                          : QStringLiteral("CAN bus on %1 is no longer off.").arg(device));
    if (health.errorPassive != m_busHealth.errorPassive)
        m_out.message(health.errorPassive
                          ? QStringLiteral("CAN error-passive on %1: the adapter counts many "
                                           "errors and no longer signals them on the bus.")
                                .arg(device)
                          : QStringLiteral("CAN on %1 is no longer error-passive.").arg(device));
    m_busHealth = health;
    // Error frames are told only when the count has grown since the last telling. With the count
    // unchanged, nothing prints, even at the end.
    if (health.errorFrames <= m_errorFramesTold)
        return;
    // At most one telling per second, except at the end. For example, counts of 5 at 0 s, 40 at
    // 0.3 s and 90 at 1.2 s print 5 and 90. A final call with atEnd prints the latest count even
    // within the second.
    if (!atEnd && m_errorFramesToldAt.isValid()
        && m_errorFramesToldAt.elapsed() < kErrorFramesEveryMs)
        return;
    m_out.message(
        QStringLiteral("CAN error frames on %1: %2 so far.").arg(device).arg(health.errorFrames));
    m_errorFramesTold = health.errorFrames;
    // The timer restarts only when a count was printed, so skipped counts do not push the next
    // telling back.
    m_errorFramesToldAt.start();
}

// After the end, both the error event and finish() are skipped, so only the first failure is
// reported.
void CliSession::fail(const QString &kind, const QString &text, int code)
{
    if (m_done)
        return;
    m_out.error(kind, text);
    finish(code);
}

// m_done is set before ending() is emitted, so any fail() or finish() run by its handlers does
// nothing. The session lets go of the link before the link closes.
void CliSession::finish(int code)
{
    if (m_done)
        return;
    // Passing the held health changes no state, so only a pending error-frame count can print
    // here.
    tellBusHealth(m_busHealth, true);
    // Stopping the recording comes before m_done is set and before the link closes, and a failed
    // stop may change the code.
    code = endRecording(code);
    m_done = true;
    m_exit = code;
    emit ending();
    if (m_session)
        m_session->disconnectLink();
    if (m_link)
        m_link->close();
    m_out.finishProgress();
    emit finished(code);
}

bool CliSession::startRecording()
{
    m_recorder = std::make_unique<LinkRecorder>();
    QString error;
    // An existing file is replaced only when --force was given. Otherwise it is refused.
    const LinkRecorder::Existing existing
        = m_request.recordForce ? LinkRecorder::Existing::Replace : LinkRecorder::Existing::Refuse;
    if (!m_recorder->start(m_request.recordPath, m_link->settings(), &error, existing)) {
        // The recorder is dropped on failure, so endRecording() later does nothing.
        m_recorder.reset();
        fail(QStringLiteral("record_failed"), QStringLiteral("Cannot record into %1").arg(error));
        return false;
    }
    // The recorder is attached only after it starts, so it gets no traffic before its file is
    // open.
    m_recorder->attach(m_link.get());
    // A writer failure ends the command through fail(), and that fail() in turn runs
    // endRecording().
    connect(m_recorder.get(), &LinkRecorder::failed, this, [this](const QString &reason) {
        fail(QStringLiteral("record_failed"),
             QStringLiteral("The recording failed: %1").arg(reason));
    });
    // dropped is a running total, so each message gives the count so far.
    connect(m_recorder.get(), &LinkRecorder::overflowed, this, [this](quint64 dropped) {
        m_out.message(QStringLiteral("The disk is not keeping up: %1 lines of the recording were "
                                     "dropped so far.")
                          .arg(dropped));
    });
    return true;
}

int CliSession::endRecording(int code)
{
    // Without a recorder, the code passes through unchanged.
    if (!m_recorder)
        return code;
    QString error;
    const bool wasRecording = m_recorder->isRecording();
    const bool ok = m_recorder->stop(&error);
    const LinkRecorder::Stats stats = m_recorder->stats();
    // The recorder is destroyed before anything is reported, so a re-entered finish cannot stop it
    // twice.
    m_recorder.reset();
    if (!ok) {
        // fail() already reported a writer failure; a failing last write is news.
        if (wasRecording) {
            m_out.message(QStringLiteral("The recording failed: %1").arg(error));
            // The event is built by hand here because fail() would call finish() again, and at
            // this point finish() has not yet set m_done.
            QJsonObject object;
            object.insert(QStringLiteral("event"), QStringLiteral("error"));
            object.insert(QStringLiteral("kind"), QStringLiteral("record_failed"));
            object.insert(QStringLiteral("message"), error);
            m_out.event(object);
        }
        // A failed stop turns a clean exit into kExitRadar and keeps any other code as it was.
        return code == kExitOk ? kExitRadar : code;
    }
    // Rounded to milliseconds, so 12.34567 s becomes 12.346.
    const double taken = std::round(seconds() * 1000.0) / 1000.0;
    m_out.message(QStringLiteral("Recorded %1 received and %2 sent items (%3 bytes) into %4.")
                      .arg(stats.received)
                      .arg(stats.sent)
                      .arg(stats.bytesWritten)
                      .arg(m_request.recordPath));
    // Only the record command prints the "recorded" event. Other commands that record, such as
    // bundle, get only the message.
    if (m_request.command == CliRequest::Command::Record) {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("recorded"));
        object.insert(QStringLiteral("file"), m_request.recordPath);
        object.insert(QStringLiteral("received"), qint64(stats.received));
        object.insert(QStringLiteral("sent"), qint64(stats.sent));
        object.insert(QStringLiteral("dropped"), qint64(stats.dropped));
        object.insert(QStringLiteral("bytes"), stats.bytesWritten);
        object.insert(QStringLiteral("seconds"), taken);
        object.insert(QStringLiteral("identified"), m_identified);
        m_out.event(object);
    }
    return code;
}
