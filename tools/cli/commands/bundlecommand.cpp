/*
 * Builds a service bundle from a recording of fixed length. The request is rewritten to record
 * into a temporary file, and the session opens and goes on even if the radar never answers. On
 * identification, a ProfileRun in Dump mode reads the radar's configuration, with its requests
 * relayed through the session and its timer driven by m_dumpTimer. The session finishes once the
 * time is up and no dump is running. Its finished signal is diverted to sessionFinished, which
 * writes the bundle from the closed recording, removes the temporary files, and only then reports
 * the end.
 */
#include "bundlecommand.h"

#include "recordingfiles.h"
#include "recordingheader.h"
#include "resultfolders.h"
#include "servicebundle.h"
#include "stationrecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>

#include <limits>

namespace { } // namespace

BundleCommand::BundleCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(withRecording(request), out, parent)
{
    // The bundle is written once the session has ended (its recording
    // closed), before the command reports its end.
    disconnect(&m_session, &CliSession::finished, this, &CliCommand::finished);
    // CliCommand's constructor connected finished straight through, and this replacement runs the
    // bundle writing in between.
    connect(&m_session, &CliSession::finished, this, &BundleCommand::sessionFinished);

    m_dumpTimer.setSingleShot(true);
    connect(&m_dumpTimer, &QTimer::timeout, &m_dump, &ProfileRun::tick);
    // qOverload picks QTimer::start(int), so ProfileRun sets each wait in milliseconds.
    connect(&m_dump, &ProfileRun::timerRestart, &m_dumpTimer, qOverload<int>(&QTimer::start));
    connect(&m_dump, &ProfileRun::timerStop, &m_dumpTimer, &QTimer::stop);
    connect(&m_dump, &ProfileRun::message, this,
            [this](const QString &text) { m_out.message(text); });
    connect(&m_dump, &ProfileRun::request, this,
            [this](const QByteArray &bytes, int serialCode, bool serialPayload) {
                // Requests are relayed only while a radar session exists.
                if (RadarSession *radar = m_session.radar())
                    radar->relayRequest(bytes, serialCode, serialPayload);
            });
    connect(&m_dump, &ProfileRun::finished, this, &BundleCommand::dumpFinished);
    // The dump timer stops as soon as the end begins, so no tick sends anything after the link
    // closes.
    connect(&m_session, &CliSession::ending, &m_dumpTimer, &QTimer::stop);
}

BundleCommand::~BundleCommand()
{
    // Removes the temporary files even when sessionFinished never ran. Running it twice is
    // harmless, because QFile::remove() only returns false for a missing file.
    removeRecording();
}

CliRequest BundleCommand::withRecording(const CliRequest &request)
{
    // The name combines the process id with 32 random bits written as 8 hex digits, for example
    // orvane-bundle-4321-0a1b2c3d.log. recordForce is false, so an existing file is refused rather
    // than overwritten.
    CliRequest copy = request;
    copy.recordPath
        = QDir(QDir::tempPath())
              .filePath(QStringLiteral("orvane-bundle-%1-%2.log")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    copy.recordForce = false;
    return copy;
}

void BundleCommand::removeRecording()
{
    const QString path = m_request.recordPath;
    if (path.isEmpty())
        return;
    QFile::remove(path);
    // The recording's sidecar header file goes with it.
    QFile::remove(RecordingHeader::sidecarPath(path));
}

void BundleCommand::start()
{
    m_session.setGoesOnUnidentified(true);
    // A failed open has already ended the session through fail().
    if (!m_session.open())
        return;
    // A negative duration means none was given, and the bundle's default applies.
    const double seconds
        = m_request.seconds >= 0 ? m_request.seconds : double(ServiceBundle::kDefaultSeconds);
    m_out.message(
        QStringLiteral("Recording the next %1 s of the link for the bundle…").arg(seconds));
    // The window counts from a successful open, so 2.5 s becomes a 2500 ms single shot.
    QTimer::singleShot(qint64(seconds * 1000.0), this, &BundleCommand::timeUp);
}

void BundleCommand::identified(const RadarIdentity &identity, const QJsonObject &event)
{
    m_identity = identity;
    m_out.event(event);
    // Replies are routed to the dump only once the radar is identified, and the dump starts with
    // an empty profile to fill.
    connect(m_session.radar(), &RadarSession::reply, &m_dump, &ProfileRun::reply);
    m_dumping = true;
    m_dump.start(ProfileRun::Mode::Dump, RadarProfile(), false, identity,
                 m_session.link()->settings());
}

void BundleCommand::dumpFinished(ProfileRun::Outcome outcome)
{
    m_dumping = false;
    m_dumpDone = true;
    m_dumpOutcome = outcome;
    // If time ran out during the dump, the dump's end is what finishes the session. Otherwise
    // timeUp() will.
    if (m_timeUp)
        m_session.finish(kExitOk);
}

void BundleCommand::timeUp()
{
    m_timeUp = true;
    // A configuration still being read is waited for (its own time-outs end it).
    if (!m_dumping)
        m_session.finish(kExitOk);
}

void BundleCommand::sessionFinished(int code)
{
    // The bundle is written only on a clean end, which includes an interrupt, since interrupt()
    // finishes with kExitOk. A failed write turns the exit into kExitRadar.
    if (code == kExitOk && !writeBundle())
        code = kExitRadar;
    removeRecording();
    emit finished(code);
}

bool BundleCommand::writeBundle()
{
    // The session has already ended, so failures here just print the error event and return false.
    auto fail = [this](const QString &kind, const QString &text) {
        m_out.error(kind, text);
        return false;
    };
    ServiceBundle::Sources sources;
    sources.tool = QCoreApplication::applicationName();
    sources.toolVersion = QCoreApplication::applicationVersion();
    sources.createdUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    sources.seconds
        = m_request.seconds >= 0 ? m_request.seconds : double(ServiceBundle::kDefaultSeconds);
    sources.overCan = m_request.link.kind == LinkSettings::Kind::Can;
    QString error;
    // Both the sidecar header and the whole recording must be readable, or no bundle is written.
    if (!RecordingHeader::read(m_request.recordPath, &sources.header, &error)
        || !RecordingFiles::readWhole(m_request.recordPath, std::numeric_limits<int>::max() / 2,
                                      &sources.recording, &error))
        return fail(QStringLiteral("bundle_failed"),
                    QStringLiteral("Cannot read the recording back: %1").arg(error));

    // What the radar reported of its configuration; without an answer, what
    // its identification said.
    RadarProfile profile = m_dump.radarProfile();
    // The identification stands in only when the dump never finished. A finished dump's own
    // answers are kept.
    if (!m_dumpDone && m_session.isIdentified()) {
        profile.identification = m_identity.identification;
        profile.hardwareVersion = m_identity.hardwareText;
        profile.serialNumber = m_identity.serialNumber;
        if (m_identity.hasRadarId)
            profile.radarId = int(m_identity.radarId);
    }
    sources.config = RadarProfileDocument::toJson(profile);
    if (m_dumpDone && m_dumpOutcome != ProfileRun::Outcome::Held)
        m_out.message(QStringLiteral("The radar's configuration could not be read whole; "
                                     "config.json holds what it answered."));

    const ResultFolders::Roots roots
        = ResultFolders::choose(m_request.outDir, QCoreApplication::applicationDirPath());
    const QString stationRecord
        = QDir(roots.root).filePath(QLatin1String(StationRecord::kFileName));
    // The station record is optional, so its absence only prints a message.
    if (!RecordingFiles::readWhole(stationRecord, ServiceBundle::kMaxStationRecordBytes,
                                   &sources.stationRecord, &error))
        m_out.message(QStringLiteral("The station record is not in the bundle: %1").arg(error));

    const ServiceBundle::Contents contents = ServiceBundle::assemble(sources);
    const QString path = m_request.bundlePath;
    // An existing path is refused without --force. A taken path with a non-empty symlink problem
    // is not refused here and goes on to ServiceBundle::write().
    if (!m_request.bundleForce && RecordingFiles::taken(path)
        && RecordingFiles::symlinkProblem(path).isEmpty())
        return fail(QStringLiteral("bundle_failed"),
                    QStringLiteral("%1 exists; give --force to replace it").arg(path));
    if (!ServiceBundle::write(path, contents, &error))
        return fail(QStringLiteral("bundle_failed"),
                    QStringLiteral("Cannot write the bundle %1").arg(error));

    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("bundle"));
    object.insert(QStringLiteral("file"), path);
    object.insert(QStringLiteral("seconds"), sources.seconds);
    object.insert(QStringLiteral("identified"), m_session.isIdentified());
    object.insert(QStringLiteral("config"),
                  m_dumpDone && m_dumpOutcome == ProfileRun::Outcome::Held
                      ? QStringLiteral("read")
                      : QStringLiteral("partial"));
    object.insert(QStringLiteral("received"), qint64(sources.header.received));
    object.insert(QStringLiteral("sent"), qint64(sources.header.sent));
    // Counts newlines less one for a header line, and never goes below zero. For example,
    // "header\nrow1\nrow2\n" gives 2.
    object.insert(QStringLiteral("station_rows"), qMax(0, contents.stationRows.count('\n') - 1));
    QJsonArray names;
    for (const ServiceBundle::Member &m : ServiceBundle::members()) {
        // A member is listed if it is required or if its content, reached through the
        // pointer-to-member, is not empty.
        if (m.required || !(contents.*(m.field)).isEmpty())
            names.append(QLatin1String(m.name));
    }
    object.insert(QStringLiteral("members"), names);
    object.insert(QStringLiteral("bytes"), QFileInfo(path).size());
    m_out.event(object);
    m_out.message(QStringLiteral("Wrote the service bundle %1.").arg(path));
    return true;
}
