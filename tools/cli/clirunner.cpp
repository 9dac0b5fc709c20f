/*
 * Carries out one command line against a radar. Every command except decode opens a link and a
 * RadarSession and waits for the radar's identification. onIdentified() then branches to
 * monitoring, testing, the configuration query or setting, recording or flashing. Decode plays a
 * recording through two sessions in turn: the first looks for the radar's identity, and the second
 * decodes. Every end, success or error, goes through finish(), which acts once (m_done), closes
 * any recording, stops timers and the link, and emits finished() with the exit code. fail() prints
 * a message, emits a JSON error event and then finishes.
 */
#include "clirunner.h"

#include "canupdate.h"
#include "clidecode.h"
#include "clilog.h"
#include "radarconfigcodec.h"
#include "radaroutput.h"
#include "recordedidentity.h"
#include "serialframe.h"
#include "serialupdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>

#include <QUrl>

#include <cmath>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ReceiveDispatch::Reply;

// The five queries of the configuration window, in the order it lists them.
struct Query
{
    // The key of the value in the config event and the name used in messages.
    const char *name;
    RadarConfigCodec::Command command;
    // The reply kind onReply() waits for; replies of any other kind are ignored.
    Reply reply;
};
// m_queryIndex indexes this table; sendNextQuery() asks one entry at a time, in this order.
constexpr Query kQueries[] = {
    {"hw", RadarConfigCodec::kHwVersionGet, Reply::HwVerGet},
    {"sw", RadarConfigCodec::kSwVersionGet, Reply::SwVerGet},
    {"radar_id", RadarConfigCodec::kRadarIdGet, Reply::IDGet},
    {"sn", RadarConfigCodec::kSerialNumberGet, Reply::SNGet},
    {"sensitivity", RadarConfigCodec::kSensitivityGet, Reply::SensitivityGet},
};
// Five entries; when the index reaches this count, every query has been answered.
constexpr int kQueryCount = int(sizeof kQueries / sizeof kQueries[0]);

using RadarOutput::rounded;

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
    // A bus on another host cannot be probed this way, so an empty result lets the open go ahead.
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return QString();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If no socket can be made, nothing is known; the open is allowed to try.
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

QJsonValue textOrNull(const QString &text)
{
    // A null string (the codec could not read the value) becomes JSON null; an empty but non-null
    // string stays "".
    return text.isNull() ? QJsonValue() : QJsonValue(text);
}

QJsonValue numberOrNull(const QString &text)
{
    // Text that is not an integer becomes JSON null; "12" gives 12.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? QJsonValue(value) : QJsonValue();
}

} // namespace

CliRunner::CliRunner(const CliRequest &request, CliOut &out, QObject *parent)
    : QObject(parent), m_request(request), m_out(out)
{
    // For live links seconds() counts from here, so "t" values start when the runner is made, not
    // when the radar answers.
    m_clock.start();
    // Each start() of the timer waits once; config get resends on its timeout, config set fails on
    // it.
    m_replyTimer.setSingleShot(true);
}

CliRunner::~CliRunner()
{
    // The pacing thread sends through the link: it goes first.
    m_canSteps.reset();
    // The recorder is attached to the link and goes before it; the sessions go before the links
    // they use.
    m_recorder.reset();
    m_scanSession.reset();
    m_scanLink.reset();
    m_run.reset();
    m_session.reset();
    // m_replay is only an alias of the ReplayLink owned by m_link, so it is cleared before that
    // link is freed.
    m_replay = nullptr;
    m_link.reset();
}

void CliRunner::start()
{
    // Decode reads a file and needs no live link or session here.
    if (m_request.command == CliRequest::Command::Decode) {
        startDecode();
        return;
    }
    // On failure openSession() has already called fail(), so the runner has finished.
    if (!openSession())
        return;
    m_out.message(
        QStringLiteral("Opened %1; asking the radar who it is…").arg(m_link->deviceName()));
    // A timed recording runs from now, not from identification, and ends with code 0 even if the
    // radar never answered.
    if (m_request.command == CliRequest::Command::Record && m_request.seconds >= 0)
        QTimer::singleShot(qint64(m_request.seconds * 1000.0), this, [this]() { finish(kExitOk); });
}

void CliRunner::interrupt()
{
    // A second interrupt, or one after the end, does nothing.
    if (m_done)
        return;
    m_out.message(QStringLiteral("Interrupted; finishing."));
    // A target frame still being gathered is written out before the exit.
    flushTargets();
    finish(kExitOk);
}

double CliRunner::seconds() const
{
    // During decode, time is the recording's own, counted from its first item: a current 2 500 000
    // µs with an origin of 1 000 000 µs gives 1.5 s.
    if (m_replay)
        return double(m_replay->currentTimeUs() - m_timeOriginUs) / 1e6;
    return m_clock.nsecsElapsed() / 1e9;
}

bool CliRunner::openSession()
{
    // Before opening a virtualcan channel, checks that the bus on the other side already exists,
    // so this program does not open an empty bus of its own and wait on it for nothing.
    if (m_request.link.kind == LinkSettings::Kind::Can) {
        const CanBackend backend = CanBackend::current();
        const int channel = int(m_request.link.canChannel);
        // canChannel is 0-based here and shown to people 1-based.
        if (backend.plugin == QLatin1String("virtualcan") && channel < backend.interfaces.size()) {
            const QString empty = emptyVirtualBus(backend.interfaces.at(channel));
            if (!empty.isEmpty()) {
                fail(QStringLiteral("link_open"),
                     QStringLiteral("Cannot open CAN channel %1 (virtualcan %2): no virtual CAN "
                                    "bus runs on %3; start the simulated radar (orvane-sim --can "
                                    "%2) or the program that holds the bus first.")
                         .arg(channel + 1)
                         .arg(backend.interfaces.at(channel), empty));
                return false;
            }
        }
    }
    // The link is created here and owned by m_link; the session only gets a pointer to it in
    // connectLink().
    m_link.reset(RadarLink::create(m_request.link));
    m_session = std::make_unique<RadarSession>();
    RadarSession *session = m_session.get();

    connect(session, &RadarSession::identified, this, &CliRunner::onIdentified);
    connect(session, &RadarSession::pollFailed, this, [this](int kind) {
        // While recording, a silent radar is reported and the recording continues; no exit code
        // changes.
        if (m_request.command == CliRequest::Command::Record) {
            // The traffic is worth keeping even from a radar that does not answer.
            m_out.message(QStringLiteral("No answer to %1 attribute requests; the recording goes "
                                         "on without the radar's identification.")
                              .arg(RadarSession::kAttributeTries));
            return;
        }
        // TestMode is the kind for a failed entry into test mode; every other kind is reported as
        // no answer.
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
    connect(session, &RadarSession::dataSilent, this, [this](qint64 ms) {
        m_out.message(QStringLiteral("The radar has sent nothing for %1 s.").arg(ms / 1000.0));
    });
    connect(session, &RadarSession::dataFlowing, this,
            [this]() { m_out.message(QStringLiteral("Data from the radar again.")); });
    connect(session, &RadarSession::busHealthChanged, this,
            [this](const CanBusHealth &health) { tellBusHealth(health); });

    // The signal connections are made before the link opens, so no early signal is missed.
    const LinkOpenResult opened = session->connectLink(m_link.get());
    if (!opened.ok()) {
        QString text = QStringLiteral("Cannot open %1").arg(m_link->deviceName());
        if (!opened.reason.isEmpty())
            text += QStringLiteral(": ") + opened.reason;
        fail(QStringLiteral("link_open"), text);
        return false;
    }
    // Received data reach the session from the event loop, so a recording
    // started now misses nothing, and its header names the link as opened.
    if (!m_request.recordPath.isEmpty() && !startRecording())
        return false;
    return true;
}

QJsonObject CliRunner::identityObject(const RadarIdentity &identity) const
{
    // The "frame" field is set only over CAN; on serial it is null, as is "radar_id" when the
    // radar reports none.
    const bool overCan = m_link->kind() == RadarLink::Kind::Can;
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("identified"));
    object.insert(QStringLiteral("family"), identity.deviceType);
    object.insert(QStringLiteral("mode"), identity.protocolMode);
    object.insert(QStringLiteral("protocol"),
                  RadarOutput::protocolLabel(identity.deviceType, identity.protocolMode, overCan));
    object.insert(QStringLiteral("hw"), identity.hardwareText);
    object.insert(QStringLiteral("sw"), identity.versionText);
    object.insert(QStringLiteral("radar_id"),
                  identity.hasRadarId ? QJsonValue(int(identity.radarId)) : QJsonValue());
    object.insert(QStringLiteral("sn"), identity.serialNumber);
    object.insert(QStringLiteral("link"),
                  overCan ? QStringLiteral("can") : QStringLiteral("serial"));
    object.insert(QStringLiteral("frame"),
                  overCan ? QJsonValue(m_link->extendedFrames() ? QStringLiteral("ext")
                                                                : QStringLiteral("std"))
                          : QJsonValue());
    return object;
}

void CliRunner::onIdentified(const RadarIdentity &identity)
{
    // Only the first identification counts; later ones, and any after the end, are ignored.
    if (m_identified || m_done)
        return;
    m_identified = true;
    qCDebug(lcCli) << "identified" << identity.versionText;
    const QJsonObject object = identityObject(identity);
    // A recording in progress stores who the radar is, so a later decode can find it.
    if (m_recorder) {
        m_recorder->noteIdentity(recordedIdentity(identity));
    }
    m_out.message(QStringLiteral("Radar %1, hardware %2, SN %3, family %4 mode %5 (%6)")
                      .arg(identity.versionText, identity.hardwareText, identity.serialNumber)
                      .arg(identity.deviceType)
                      .arg(identity.protocolMode)
                      .arg(object.value(QStringLiteral("protocol")).toString()));

    using Command = CliRequest::Command;
    switch (m_request.command) {
    case Command::Identify:
        m_out.event(object);
        // Printing is the whole job of identify, so a failed write to standard output ends with
        // the radar exit code.
        finish(m_out.writeFailed() ? kExitRadar : kExitOk);
        return;
    case Command::Monitor:
    case Command::Decode:
        // In CSV mode the JSON identity is left out, so standard output holds only CSV lines.
        if (!m_request.csv)
            m_out.event(object);
        startMonitor();
        return;
    // The recording already runs from openSession(); it ends by the timer armed in start(), by an
    // interrupt or by a failure.
    case Command::Record:
        m_out.event(object);
        m_out.message(QStringLiteral("Recording into %1…").arg(m_request.recordPath));
        return;
    case Command::Test:
        startTest();
        return;
    case Command::ConfigGet:
        m_config = QJsonObject();
        m_config.insert(QStringLiteral("event"), QStringLiteral("config"));
        // Replies and timeouts are connected only now, so replies to the session's own
        // identification requests cannot be taken as answers.
        connect(m_session.get(), &RadarSession::reply, this, &CliRunner::onReply);
        // A timeout runs sendNextQuery() again, which sends the same query once more until its
        // tries run out.
        connect(&m_replyTimer, &QTimer::timeout, this, &CliRunner::sendNextQuery);
        m_queryIndex = 0;
        m_queryTries = 0;
        sendNextQuery();
        return;
    case Command::ConfigSet:
        sendSetting();
        return;
    case Command::Flash:
        startFlash(identity);
        return;
    }
}

// What the window shows in red beside the link: bus off at once, and error
// frames at most once a second (a broken bus makes thousands), the last
// count also when the command ends.
void CliRunner::tellBusHealth(const CanBusHealth &health, bool atEnd)
{
    constexpr qint64 kErrorFramesEveryMs = 1000;
    const QString device = m_link ? m_link->deviceName() : QString();
    // Bus-off and error-passive are reported only when they change, not on every health update.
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
    // No new error frames since the last report: nothing to say.
    if (health.errorFrames <= m_errorFramesTold)
        return;
    // Reports are at least a second apart unless this is the end. For example, 5 frames are told
    // at 0 s and 300 at 0.4 s are held back; at 1.2 s the count then stands at 900 and is told.
    // The first report comes at once because the timer is not yet valid.
    if (!atEnd && m_errorFramesToldAt.isValid()
        && m_errorFramesToldAt.elapsed() < kErrorFramesEveryMs)
        return;
    m_out.message(
        QStringLiteral("CAN error frames on %1: %2 so far.").arg(device).arg(health.errorFrames));
    m_errorFramesTold = health.errorFrames;
    m_errorFramesToldAt.start();
}

void CliRunner::fail(const QString &kind, const QString &text, int code)
{
    // Only the first failure is reported; later ones from signals still in flight are dropped.
    if (m_done)
        return;
    m_out.message(text);
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("error"));
    object.insert(QStringLiteral("kind"), kind);
    object.insert(QStringLiteral("message"), text);
    m_out.event(object);
    finish(code);
}

void CliRunner::finish(int code)
{
    if (m_done)
        return;
    // The held-back error-frame count is told before the end, even within the one-second gap.
    tellBusHealth(m_busHealth, true);
    // A recording whose last write fails turns a code of 0 into the radar exit code; any other
    // code stays.
    code = endRecording(code);
    // Set only after the recording ends, so the end-of-recording messages and events still go out.
    m_done = true;
    m_exit = code;
    m_replyTimer.stop();
    if (m_stepTimer)
        m_stepTimer->stop();
    // The CAN update is aborted and freed before the link closes, because its pacing thread sends
    // through that link.
    if (m_canSteps)
        m_canSteps->abort();
    m_canSteps.reset();
    if (m_session)
        m_session->disconnectLink();
    if (m_link)
        m_link->close();
    m_out.finishProgress();
    // Emitted once, with the final code; the listener decides when the program exits.
    emit finished(code);
}

// --- monitor ---

void CliRunner::startMonitor()
{
    RadarSession *session = m_session.get();
    connect(session, &RadarSession::sample, this, &CliRunner::onSample);
    connect(session, &RadarSession::scatterItem, this, &CliRunner::onScatter);
    connect(session, &RadarSession::sectorDistances, this, &CliRunner::onSectors);
    // A time limit flushes any target frame still being gathered before finishing with code 0.
    if (m_request.seconds >= 0)
        QTimer::singleShot(qint64(m_request.seconds * 1000.0), this, [this]() {
            flushTargets();
            finish(kExitOk);
        });
    // A count of 0 ends at once after the identity; positive counts are checked in counted().
    if (m_request.count == 0)
        finish(kExitOk);
}

void CliRunner::counted()
{
    // Standard output is gone (for example a closed pipe), so there is no point in going on.
    if (m_out.writeFailed()) {
        m_out.message(QStringLiteral("Standard output can no longer be written."));
        finish(kExitRadar);
        return;
    }
    ++m_emitted;
    // Each sample, each target frame and each sectors line counts as one: --count 3 ends after the
    // third of them, whatever they are.
    if (m_request.count >= 0 && m_emitted >= m_request.count)
        finish(kExitOk);
}

// The CSV lines, header first (RadarOutput's rows end with a line feed).
void CliRunner::csvLine(const QByteArray &row)
{
    // The header is written before the first row; m_csvHeader records whether that write
    // succeeded.
    if (!m_csvHeader)
        m_csvHeader = m_out.put(RadarOutput::csvHeader());
    m_out.put(row);
}

void CliRunner::onSample(quint32 frame, const TargetDecoder::Sample &sample)
{
    if (m_done)
        return;
    // The number of distances shown: the lower of the radar's slot count and the session's
    // distance graphs, held within 1..kMaxSlots. Slot count 4 with 2 graphs gives 2; both at 0
    // still give 1.
    const int shown
        = qBound(1, qMin(sample.slotCount, m_session->distanceGraphs()), TargetDecoder::kMaxSlots);
    // Rounded to whole milliseconds: 1.23456 s becomes 1.235.
    const double t = std::round(seconds() * 1000.0) / 1000.0;
    if (m_request.csv) {
        csvLine(RadarOutput::csvSampleRow(frame, t, sample, shown));
    } else {
        QJsonArray distances;
        for (int i = 0; i < shown; ++i)
            distances.append(rounded(sample.distances[i]));
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("sample"));
        object.insert(QStringLiteral("n"), qint64(frame));
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("distances"), distances);
        object.insert(QStringLiteral("angle"), rounded(sample.angle));
        m_out.event(object);
    }
    counted();
}

void CliRunner::onScatter(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item)
{
    if (m_done)
        return;
    // A header opens a frame and announces how many points follow.
    if (item.type == TargetDecoder::ScatterItem::Header) {
        // A new frame ends the previous one, complete or not.
        flushTargets();
        m_scatterKind = kind;
        m_scatterFrame = item.frameNumber;
        m_scatterExpected = item.count;
        // A frame announced with no points is written at once, empty.
        if (m_scatterExpected == 0)
            flushTargets();
        return;
    }
    // Points outside an open frame, or of another scatter kind than the open one, are dropped.
    if (item.type != TargetDecoder::ScatterItem::Target || m_scatterFrame < 0
        || kind != m_scatterKind)
        return;
    QJsonObject point;
    point.insert(QStringLiteral("x"), rounded(item.x));
    point.insert(QStringLiteral("y"), rounded(item.y));
    point.insert(QStringLiteral("moving"), item.moving);
    m_points.append(point);
    // The frame is written when the announced count is reached: with 3 announced, the third point
    // writes it. A frame cut short is written by the next header, and "announced" shows how many
    // points were expected.
    if (m_points.size() >= m_scatterExpected)
        flushTargets();
}

void CliRunner::flushTargets()
{
    // m_scatterFrame is -1 when no frame is open, so a second flush of the same frame writes
    // nothing.
    if (m_scatterFrame < 0 || m_done)
        return;
    const double t = std::round(seconds() * 1000.0) / 1000.0;
    if (m_request.csv) {
        // One CSV row per point. The coordinates come back out of the JSON points, so they carry
        // the rounding done in onScatter().
        for (const QJsonValue &value : qAsConst(m_points)) {
            const QJsonObject point = value.toObject();
            csvLine(RadarOutput::csvTargetRow(m_scatterKind, quint32(m_scatterFrame), t,
                                              float(point.value(QStringLiteral("x")).toDouble()),
                                              float(point.value(QStringLiteral("y")).toDouble()),
                                              point.value(QStringLiteral("moving")).toBool()));
        }
    } else {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("targets"));
        object.insert(QStringLiteral("kind"), RadarOutput::scatterKindName(m_scatterKind));
        object.insert(QStringLiteral("n"), m_scatterFrame);
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("announced"), m_scatterExpected);
        object.insert(QStringLiteral("points"), m_points);
        m_out.event(object);
    }
    m_scatterFrame = -1;
    m_points = QJsonArray();
    // A whole frame counts once towards --count, however many points it has.
    counted();
}

void CliRunner::onSectors(qint16 front, qint16 right, qint16 left)
{
    if (m_done)
        return;
    // The sectors signal carries no frame number, so a running count of sectors lines serves as
    // "n", starting at 1.
    ++m_sectorCount;
    const double t = std::round(seconds() * 1000.0) / 1000.0;
    if (m_request.csv) {
        csvLine(RadarOutput::csvSectorsRow(quint32(m_sectorCount), t, front, right, left));
    } else {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("sectors"));
        object.insert(QStringLiteral("n"), qint64(m_sectorCount));
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("front"), front);
        object.insert(QStringLiteral("right"), right);
        object.insert(QStringLiteral("left"), left);
        m_out.event(object);
    }
    counted();
}

// --- test ---

void CliRunner::startTest()
{
    RadarSession *session = m_session.get();
    // A radar without a stored serial number cannot be tested, so nothing is started.
    if (ShipmentRun::serialNumberMissing(session->identity().serialNumber)) {
        fail(QStringLiteral("no_serial_number"),
             QStringLiteral("The radar has no serial number stored; nothing was tested."));
        return;
    }
    m_run = std::make_unique<ShipmentRun>();
    ShipmentRun *run = m_run.get();
    const AntennaRun::Target target = m_request.target;
    // The target is copied into the lambda, so the run always grades against the target given on
    // the command line.
    run->setTargetSource([target]() { return target; });
    if (!m_request.outDir.isEmpty())
        run->setResultFolder(m_request.outDir);
    // The run begins only when the session reports test mode, taking the radar's identity and the
    // session's time at that moment.
    connect(session, &RadarSession::testRunStarted, this, [this, session, run]() {
        m_out.message(QStringLiteral("Test mode entered; grading frames…"));
        const RadarIdentity &identity = session->identity();
        run->begin({identity.serialNumber, identity.hardwareText, identity.versionText,
                    m_link->deviceName()},
                   session->now());
    });
    connect(session, &RadarSession::testFrame, run, &ShipmentRun::frame);
    connect(session, &RadarSession::clockTick, run, &ShipmentRun::tick);
    connect(session, &RadarSession::testRunCutOff, run, &ShipmentRun::cutOff);
    connect(run, &ShipmentRun::graded, this, [this](quint32 frame) {
        // 100 or 200 frames, depending on the radar's pace.
        const qint64 length = m_run->antennaRun().runLength;
        // A run length that is not yet known is shown as 100 frames.
        m_out.progress(frame, length > 0 ? length : 100, "frames");
    });
    connect(run, &ShipmentRun::fileFailed, this, [this](const QStringList &problems) {
        fail(QStringLiteral("result_file"),
             QStringLiteral("The result file cannot be made: %1")
                 .arg(problems.join(QStringLiteral("; "))));
    });
    connect(run, &ShipmentRun::finished, this, &CliRunner::onVerdict);
    // A stall ends the test with an error; any unfinished result file is named, so it can be
    // found.
    connect(run, &ShipmentRun::stalled, this, [this](qint64 silentMs, const QString &leftover) {
        m_out.finishProgress();
        QString text = QStringLiteral("The radar on %1 sent no test data for %2 s; the "
                                      "test stopped without a verdict.")
                           .arg(m_link->deviceName())
                           .arg(silentMs / 1000.0, 0, 'f', 1);
        text += leftover.isEmpty()
            ? QStringLiteral(" No result file was kept.")
            : QStringLiteral(" The unfinished result file is %1.").arg(leftover);
        fail(QStringLiteral("test_stalled"), text);
    });
    m_out.message(QStringLiteral("Asking the radar to enter test mode…"));
    // Enter the test-mode phase first, then poll for it; a failed entry comes back through
    // pollFailed with the TestMode kind.
    session->enterTestModePhase();
    session->startTestModePoll();
}

void CliRunner::onVerdict(const TestRunReport &report)
{
    // Ends the frame bar, so the verdict text starts on its own line.
    m_out.finishProgress();
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("verdict"));
    object.insert(QStringLiteral("verdict"), verdictName(report.verdict));
    object.insert(QStringLiteral("frames"), qint64(report.frames));
    object.insert(QStringLiteral("good"), qint64(report.goodFrames));
    object.insert(QStringLiteral("file"),
                  report.recorded() ? QJsonValue(report.result.path) : QJsonValue());
    object.insert(QStringLiteral("sn"), m_session->identity().serialNumber);
    m_out.message(report.text);
    // The verdict event is written even when the file was not saved, so scripts see the result
    // before the error.
    m_out.event(object);
    if (!report.recorded()) {
        // A verdict that is on no disk is no verdict for the line's records.
        fail(QStringLiteral("result_file"),
             QStringLiteral("The result was not saved: %1")
                 .arg(report.result.problems.join(QStringLiteral("; "))));
        return;
    }
    // Only a pass exits with 0; every other verdict exits with the failing code.
    finish(report.verdict == TestVerdict::Pass ? kExitOk : kExitFailing);
}

// --- config ---

void CliRunner::sendNextQuery()
{
    if (m_done)
        return;
    // All queries are done: one config event holds every value. A "refused" entry for any query
    // makes the exit code the radar one.
    if (m_queryIndex >= kQueryCount) {
        m_out.event(m_config);
        const bool refused = m_config.contains(QStringLiteral("refused"));
        finish(m_out.writeFailed() || refused ? kExitRadar : kExitOk);
        return;
    }
    const Query &query = kQueries[m_queryIndex];
    // m_queryTries counts sends of the current query. With N tries, the query is sent N times, and
    // the call after the N-th timeout fails.
    if (m_queryTries == kQueryTries) {
        fail(QStringLiteral("no_answer"),
             QStringLiteral("No answer to the %1 query after %2 requests.")
                 .arg(QLatin1String(query.name))
                 .arg(kQueryTries));
        return;
    }
    ++m_queryTries;
    // The request and the reply are built for the link in use, CAN or serial.
    const int commType = m_link->kind() == RadarLink::Kind::Can ? RadarConfigCodec::kCanLink
                                                                : RadarConfigCodec::kSerialLink;
    m_session->relayRequest(RadarConfigCodec::queryRequest(query.command, commType),
                            RadarConfigCodec::serialForm(query.command).code, false);
    m_replyTimer.start(kReplyWaitMs);
}

void CliRunner::onReply(ReceiveDispatch::Reply kind, const QByteArray &data)
{
    using namespace RadarConfigCodec;
    if (m_done)
        return;
    if (m_request.command == CliRequest::Command::ConfigSet) {
        // A reply of another kind is not the answer to the setting and is ignored.
        if (kind != m_request.reply)
            return;
        m_replyTimer.stop();
        // The serial reply form applies only when the request asks for it and the link really is
        // serial.
        const bool serialForm = m_request.serialForm && m_link->kind() == RadarLink::Kind::Serial;
        const ChangeResult result = changeResult(data, serialForm);
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("config_result"));
        object.insert(QStringLiteral("setting"), m_request.setting);
        object.insert(QStringLiteral("value"), m_request.value);
        // "code" is null when the answer could not be read at all.
        object.insert(QStringLiteral("code"),
                      result.kind == ChangeResult::Failed ? QJsonValue() : QJsonValue(result.code));
        m_out.event(object);
        switch (result.kind) {
        case ChangeResult::Success:
            m_out.message(QStringLiteral("The radar took the setting; it applies after the radar "
                                         "restarts."));
            finish(kExitOk);
            break;
        case ChangeResult::FailedWithCode:
            m_out.message(
                QStringLiteral("The radar refused the setting, result code %1.").arg(result.code));
            finish(kExitRadar);
            break;
        case ChangeResult::Failed:
            m_out.message(QStringLiteral("The radar's answer cannot be read: %1")
                              .arg(QString::fromLatin1(data.toHex(' '))));
            finish(kExitRadar);
            break;
        }
        return;
    }

    // Stray replies, and replies that come after the last query, are ignored; the timer keeps
    // running for the current query.
    if (m_queryIndex >= kQueryCount || kind != kQueries[m_queryIndex].reply)
        return;
    m_replyTimer.stop();
    const Query &query = kQueries[m_queryIndex];
    const int commType = m_link->kind() == RadarLink::Kind::Can ? kCanLink : kSerialLink;
    const QueryReply reply = queryReply(data, query.command, commType);
    const QString name = QLatin1String(query.name);
    // A refusal is recorded twice: the value is null, and the status goes into a "refused" object
    // keyed by query name. The object is read, changed and written back, because value() returns a
    // copy.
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
        // Versions and the serial number stay text; the radar id and sensitivity become numbers,
        // or null when their text is not a number.
        switch (query.command) {
        case kHwVersionGet:
            value = textOrNull(hwVersionText(reply.payload));
            break;
        case kSwVersionGet:
            value = textOrNull(swVersionText(reply.payload, commType));
            break;
        case kRadarIdGet:
            value = numberOrNull(radarIdText(reply.payload));
            break;
        case kSerialNumberGet:
            value = textOrNull(serialNumberText(reply.payload, commType));
            break;
        case kSensitivityGet:
            value = numberOrNull(sensitivityText(reply.payload));
            break;
        default:
            break;
        }
        m_config.insert(name, value);
    }
    ++m_queryIndex;
    // The next query starts with a fresh count of tries.
    m_queryTries = 0;
    sendNextQuery();
}

void CliRunner::sendSetting()
{
    connect(m_session.get(), &RadarSession::reply, this, &CliRunner::onReply);
    // Unlike a query, a setting's timeout ends the command instead of resending.
    connect(&m_replyTimer, &QTimer::timeout, this, [this]() {
        // A setting is never sent twice: the radar may have taken the first.
        fail(QStringLiteral("no_answer"),
             QStringLiteral("No answer to the %1 setting within %2 s.")
                 .arg(m_request.setting)
                 .arg(kReplyWaitMs / 1000));
    });
    m_out.message(QStringLiteral("Setting %1 to %2…").arg(m_request.setting, m_request.value));
    const RadarConfigCodec::SerialForm form = RadarConfigCodec::serialForm(m_request.configCommand);
    // The third argument comes from the setting's serial form here, where queries always pass
    // false.
    m_session->relayRequest(m_request.request, form.code, form.payload);
    m_replyTimer.start(kReplyWaitMs);
}

// --- record ---

bool CliRunner::startRecording()
{
    m_recorder = std::make_unique<LinkRecorder>();
    QString error;
    // An existing file is refused unless --force is given, in which case it is replaced.
    const LinkRecorder::Existing existing
        = m_request.recordForce ? LinkRecorder::Existing::Replace : LinkRecorder::Existing::Refuse;
    if (!m_recorder->start(m_request.recordPath, m_link->settings(), &error, existing)) {
        // The recorder is dropped before fail(), so finish() does not try to stop a recording that
        // never started.
        m_recorder.reset();
        fail(QStringLiteral("record_failed"), QStringLiteral("Cannot record into %1").arg(error));
        return false;
    }
    m_recorder->attach(m_link.get());
    connect(m_recorder.get(), &LinkRecorder::failed, this, [this](const QString &reason) {
        fail(QStringLiteral("record_failed"),
             QStringLiteral("The recording failed: %1").arg(reason));
    });
    // The dropped count is a running total, so each message shows everything lost so far.
    connect(m_recorder.get(), &LinkRecorder::overflowed, this, [this](quint64 dropped) {
        m_out.message(QStringLiteral("The disk is not keeping up: %1 lines of the recording were "
                                     "dropped so far.")
                          .arg(dropped));
    });
    return true;
}

int CliRunner::endRecording(int code)
{
    // With no recording the code passes through unchanged.
    if (!m_recorder)
        return code;
    QString error;
    // Read before stop(), which ends the recording state.
    const bool wasRecording = m_recorder->isRecording();
    const bool ok = m_recorder->stop(&error);
    // Stats are taken before the recorder is freed.
    const LinkRecorder::Stats stats = m_recorder->stats();
    m_recorder.reset();
    if (!ok) {
        // fail() already reported a writer failure; a failing last write is news.
        if (wasRecording) {
            m_out.message(QStringLiteral("The recording failed: %1").arg(error));
            QJsonObject object;
            object.insert(QStringLiteral("event"), QStringLiteral("error"));
            object.insert(QStringLiteral("kind"), QStringLiteral("record_failed"));
            object.insert(QStringLiteral("message"), error);
            m_out.event(object);
        }
        // A failed recording turns success into the radar exit code; a failure code already set is
        // kept.
        return code == kExitOk ? kExitRadar : code;
    }
    const double taken = std::round(seconds() * 1000.0) / 1000.0;
    m_out.message(QStringLiteral("Recorded %1 received and %2 sent items (%3 bytes) into %4.")
                      .arg(stats.received)
                      .arg(stats.sent)
                      .arg(stats.bytesWritten)
                      .arg(m_request.recordPath));
    // Only the record command gets the "recorded" event; monitor --record gets the message alone.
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

// --- decode ---

// A first pass looks for the radar's attribute record in the recording; the
// second plays it through a fresh session, with a made-up record first when
// the recording has none.
void CliRunner::startDecode()
{
    // This first link and session only scan. They are freed before the decoding pass opens the
    // file again.
    m_scanLink = std::make_unique<ReplayLink>(m_request.decodePath);
    m_scanLink->setSpeed(0);
    if (!m_scanLink->headerProblem().isEmpty())
        m_out.message(QStringLiteral("The header beside the recording is not used: %1.")
                          .arg(m_scanLink->headerProblem()));
    m_scanSession = std::make_unique<RadarSession>();
    // Whichever comes first decides: an identification means found, and the end of the file means
    // none was found.
    connect(m_scanSession.get(), &RadarSession::identified, this, [this]() { onScanDone(true); });
    connect(m_scanLink.get(), &ReplayLink::finished, this, [this]() { onScanDone(false); });
    connect(m_scanSession.get(), &RadarSession::linkFailed, this, [this](const QString &reason) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot read the recording: %1").arg(reason));
    });
    const LinkOpenResult opened = m_scanSession->connectLink(m_scanLink.get());
    if (!opened.ok()) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot play the recording: %1").arg(opened.reason));
        return;
    }
    m_out.message(QStringLiteral("Reading %1…").arg(m_request.decodePath));
}

void CliRunner::onScanDone(bool found)
{
    // Only the first outcome of the scan counts; the other signal may still follow.
    if (m_scanDone || m_done)
        return;
    m_scanDone = true;
    m_scanFound = found;
    // Called from inside the replay's hand-over: stop it, tear down later.
    m_scanLink->pause();
    // Deferred to the event loop, so the scan's link and session are not freed inside their own
    // signal.
    QTimer::singleShot(0, this, &CliRunner::startDecodePass);
}

void CliRunner::startDecodePass()
{
    if (m_done)
        return;
    m_scanSession->disconnectLink();
    m_scanSession.reset();
    m_scanLink.reset();
    // Without an identity in the file or given by options, nothing can be decoded.
    if (!m_scanFound && m_request.model.isEmpty()) {
        fail(QStringLiteral("no_identity"),
             QStringLiteral("%1 holds no attribute record of the radar: give --model TEXT or "
                            "--family F --mode M.")
                 .arg(m_request.decodePath));
        return;
    }
    if (m_scanFound && !m_request.model.isEmpty())
        m_out.message(QStringLiteral("The recording identifies the radar itself; --model, "
                                     "--family and --mode are not used."));

    // m_link owns the replay; m_replay keeps its ReplayLink type for times and reader stats.
    auto *replay = new ReplayLink(m_request.decodePath);
    m_link.reset(replay);
    m_replay = replay;
    replay->setSpeed(0);
    // One frame at a time, so each sample carries its own frame's time.
    replay->setMaxBatch(1);
    // A bit rate given on the command line replaces the one the recording carries.
    if (m_request.bitrateGiven) {
        LinkSettings settings = replay->settings();
        settings.canKbps = m_request.link.canKbps;
        replay->setSettings(settings);
    }
    // The origin makes "t" count from the recording's start, not from the wall clock.
    m_timeOriginUs = replay->startTimeUs();

    m_session = std::make_unique<RadarSession>();
    RadarSession *session = m_session.get();
    connect(session, &RadarSession::identified, this, &CliRunner::onIdentified);
    connect(session, &RadarSession::linkFailed, this, [this](const QString &reason) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot read the recording: %1").arg(reason));
    });
    // The end of the file writes out the last target frame. Without an identification, decode
    // exits with the radar code.
    connect(replay, &ReplayLink::finished, this, [this]() {
        flushTargets();
        const RecordingReader::Stats &stats = m_replay->readerStats();
        m_out.message(QStringLiteral("%1 lines read, %2 could not be read.")
                          .arg(stats.events + stats.skipped)
                          .arg(stats.malformed));
        finish(m_identified ? kExitOk : kExitRadar);
    });
    const LinkOpenResult opened = session->connectLink(replay);
    if (!opened.ok()) {
        fail(QStringLiteral("recording"),
             QStringLiteral("Cannot play the recording: %1").arg(opened.reason));
        return;
    }
    // Runs after connectLink(), so the made-up record reaches the session before the replay
    // delivers any recorded data.
    if (!m_scanFound)
        injectIdentity();
}

// The record the options describe, handed to the session as the radar
// would send it, before anything of the recording.
void CliRunner::injectIdentity()
{
    // --radar-id wins; otherwise the model's default id is used.
    const quint8 radarId = m_request.radarId >= 0 ? quint8(m_request.radarId)
                                                  : CliDecode::defaultRadarId(m_request.model);
    const QByteArray record = CliDecode::attributeRecord(m_request.model, radarId);
    // Over CAN the record is cut into frames of at most 8 bytes, all with id 0x400: a 20-byte
    // record gives frames of 8, 8 and 4 bytes.
    if (m_link->kind() == RadarLink::Kind::Can) {
        constexpr int kFragment = 8;
        constexpr unsigned kAttributeId = 0x400;
        QVector<VCI_CAN_OBJ> frames;
        for (int at = 0; at < record.size(); at += kFragment) {
            VCI_CAN_OBJ frame {};
            frame.ID = kAttributeId;
            // The frames use the same frame format as the recording's first frame.
            frame.ExternFlag = m_replay->firstFrameExtended() ? 1 : 0;
            frame.DataLen = BYTE(qMin(kFragment, record.size() - at));
            std::memcpy(frame.Data, record.constData() + at, frame.DataLen);
            frames.append(frame);
        }
        m_session->receiveCanFrames(frames.data(), DWORD(frames.size()));
    } else {
        constexpr quint16 kAttributeCode = 0x0882;
        QByteArray packet = buildCommandPacket(kAttributeCode, record, quint16(record.size()));
        packet[2] = char(SerialFrame::kDirRadarReply); // a reply, not the host's request
        // Byte 2 was changed, so the checksum is computed again over the record's length plus 6
        // bytes, from offset 2. For a 10-byte record that is bytes 2 to 17, with the checksum in
        // byte 18.
        packet[8 + record.size()]
            = char(SerialFrame::checksum(packet.constData() + 2, record.size() + 6));
        m_session->receiveSerialBytes(packet);
    }
}

// --- flash ---

void CliRunner::startFlash(const RadarIdentity &identity)
{
    Q_UNUSED(identity);
    // The update has the link to itself, as when the window hands it over:
    // the session's poll and dispatch would take the radar's replies.
    const bool extended = m_link->extendedFrames();
    m_session->disconnectLink();
    // While flashing, link failures come straight from the link, since the session is no longer
    // connected.
    connect(m_link.get(), &RadarLink::failed, this, [this](const QString &reason) {
        fail(QStringLiteral("link_failed"),
             QStringLiteral("The link failed during the update: %1").arg(reason));
    });
    // Owned by this runner; the update steps start and stop it through their signals.
    m_stepTimer = new QTimer(this);
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    // The flash duration is measured from here, after identification.
    m_flashStartNs = m_clock.nsecsElapsed();
    if (m_link->kind() == RadarLink::Kind::Serial)
        flashSerial();
    else
        flashCan(extended);
}

// The session let go of the link once the radar was identified; the update
// opens it again for itself.
bool CliRunner::reopenForUpdate()
{
    // Failure is reported here, so callers only need to return.
    const LinkOpenResult opened = m_link->open();
    if (opened.ok())
        return true;
    fail(QStringLiteral("link_open"),
         QStringLiteral("Cannot open %1 again for the update: %2")
             .arg(m_link->deviceName(), opened.reason));
    return false;
}

void CliRunner::flashSerial()
{
    LinkSettings settings = m_link->settings();
    // Every packet waits for its reply: read the port often.
    settings.serialPollMs = 1;
    m_link->setSettings(settings);
    if (!reopenForUpdate())
        return;
    m_serialSteps = std::make_unique<SerialUpdate>();
    SerialUpdate *steps = m_serialSteps.get();
    connect(m_stepTimer, &QTimer::timeout, steps, &SerialUpdate::tick);
    connect(m_link.get(), &RadarLink::serialBytesReceived, steps, &SerialUpdate::receive);
    connect(steps, &SerialUpdate::frameOut, this, [this](const QByteArray &frame) {
        if (!m_link->write(frame))
            qCWarning(lcCli) << "update frame not written";
    });
    connect(steps, &SerialUpdate::logLine, this, [this](const QString &text) {
        // The last log line is kept as the failure text for endFlash().
        m_lastStepLine = text;
        m_out.message(text);
    });
    connect(steps, &SerialUpdate::timerRestart, m_stepTimer, qOverload<int>(&QTimer::start));
    connect(steps, &SerialUpdate::timerStop, m_stepTimer, &QTimer::stop);
    connect(steps, &SerialUpdate::progress, this,
            [this](int value) { m_out.progress(value, m_request.firmware.size(), "bytes"); });
    connect(steps, &SerialUpdate::linkCloseRequested, this,
            [this]() { endFlash(m_serialSteps->succeeded()); });
    steps->start(m_request.firmware);
}

void CliRunner::flashCan(bool extended)
{
    m_link->setExtendedFrames(extended);
    if (!reopenForUpdate())
        return;
    m_canSteps = std::make_unique<CanUpdate>();
    CanUpdate *steps = m_canSteps.get();
    // Called from the pacing thread too: the adapter layer takes frames from
    // any thread.
    CANThread *transport = static_cast<CanLink *>(m_link.get())->transport();
    std::atomic<quint64> *dataFrames = &m_dataFrames;
    // Captures the transport and the counter, not the runner. Only data frames the transport
    // accepted (sendFrame returning 1) are counted, and they give the "frames" of the flashed
    // event.
    steps->setSender([transport, dataFrames](quint32 id, const QByteArray &data) {
        const bool sent = transport->sendFrame(id, data) == 1;
        if (sent && id == CanUpdate::kDataId)
            ++*dataFrames;
        return sent;
    });
    connect(m_stepTimer, &QTimer::timeout, steps, &CanUpdate::tick);
    connect(m_link.get(), &RadarLink::canFramesReceived, this,
            [this](VCI_CAN_OBJ *frames, DWORD count) {
                // Frames that arrive after finish() freed the update are ignored.
                if (!m_canSteps || !frames)
                    return;
                for (DWORD i = 0; i < count; ++i) {
                    // At most 8 data bytes are passed on, whatever DataLen claims.
                    const int length = qMin<int>(frames[i].DataLen, 8);
                    m_canSteps->receiveFrame(
                        frames[i].ID,
                        QByteArray(reinterpret_cast<const char *>(frames[i].Data), length));
                }
            });
    connect(steps, &CanUpdate::logLine, this, [this](const QString &text) {
        m_lastStepLine = text;
        m_out.message(text);
    });
    connect(steps, &CanUpdate::timerRestart, m_stepTimer, qOverload<int>(&QTimer::start));
    connect(steps, &CanUpdate::timerStop, m_stepTimer, &QTimer::stop);
    connect(steps, &CanUpdate::progress, this,
            [this](int value) { m_out.progress(value, m_request.firmware.size(), "bytes"); });
    connect(steps, &CanUpdate::disconnectRequested, this, [this](int delayMs) {
        // Success is read when the disconnect is asked for; endFlash() runs after the delay the
        // update requests.
        const bool ok = m_canSteps && m_canSteps->succeeded();
        QTimer::singleShot(delayMs, this, [this, ok]() { endFlash(ok); });
    });
    steps->start(m_request.firmware);
}

void CliRunner::endFlash(bool ok)
{
    // A late end after a failure or interrupt does nothing.
    if (m_done)
        return;
    m_out.finishProgress();
    if (!ok) {
        fail(QStringLiteral("flash_failed"),
             m_lastStepLine.isEmpty() ? QStringLiteral("The update failed.") : m_lastStepLine);
        return;
    }
    const double secondsTaken
        = std::round((m_clock.nsecsElapsed() - m_flashStartNs) / 1e6) / 1000.0;
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("flashed"));
    object.insert(QStringLiteral("bytes"), m_request.firmware.size());
    // Serial reports the packet count worked out from the firmware size; CAN reports the data
    // frames actually sent.
    if (m_link->kind() == RadarLink::Kind::Serial)
        object.insert(QStringLiteral("packets"),
                      qint64(SerialUpdate::packetCountFor(m_request.firmware.size())));
    else
        object.insert(QStringLiteral("frames"), qint64(m_dataFrames.load()));
    object.insert(QStringLiteral("seconds"), secondsTaken);
    m_out.event(object);
    finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}
