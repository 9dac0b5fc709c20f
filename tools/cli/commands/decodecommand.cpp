/*
 * Decodes a recording in two passes. The first pass plays the recording through a private
 * RadarSession only to catch an identification or the end of the file. onScanDone then pauses that
 * replay and defers startDecodePass to the event loop. startDecodePass tears the scan down,
 * chooses which attribute record to inject, and plays a new ReplayLink through the command's own
 * session. injectIdentity feeds that record in the link's own framing right after play succeeds.
 * The second replay's end flushes the printer, reports the reader's counts and finishes the
 * command.
 */
#include "decodecommand.h"

#include "clidecode.h"
#include "replaylink.h"
#include "serialframe.h"

#include <QTimer>

#include <cstring>

DecodeCommand::DecodeCommand(const CliRequest &request, CliOut &out, QObject *parent)
    : CliCommand(request, out, parent), m_printer(m_session)
{ }

DecodeCommand::~DecodeCommand()
{
    // The scan session is released before its link, so the session never outlives the link it was
    // connected to.
    m_scanSession.reset();
    m_scanLink.reset();
}

void DecodeCommand::start()
{
    m_scanLink = std::make_unique<ReplayLink>(m_request.decodePath, m_request.logChannel);
    m_scanLink->setSpeed(0);
    m_out.setDevice(CliSession::deviceOf(*m_scanLink));
    // A header problem is only reported; the replay goes on without the header.
    if (!m_scanLink->headerProblem().isEmpty())
        m_out.message(QStringLiteral("The header beside the recording is not used: %1.")
                          .arg(m_scanLink->headerProblem()));
    m_scanSession = std::make_unique<RadarSession>();
    // Identification and the end of the recording race to decide the scan; onScanDone acts on the
    // first of them and ignores the second.
    connect(m_scanSession.get(), &RadarSession::identified, this,
            [this](const RadarIdentity &identity) {
                m_scanned = identity;
                onScanDone(true);
            });
    connect(m_scanLink.get(), &ReplayLink::finished, this, [this]() { onScanDone(false); });
    // A link failure during the scan ends the whole command through the outer session.
    connect(m_scanSession.get(), &RadarSession::linkFailed, this, [this](const QString &reason) {
        m_session.fail(QStringLiteral("recording"),
                       QStringLiteral("Cannot read the recording: %1").arg(reason));
    });
    const LinkOpenResult opened = m_scanSession->connectLink(m_scanLink.get());
    if (!opened.ok()) {
        m_session.fail(QStringLiteral("recording"),
                       QStringLiteral("Cannot play the recording: %1").arg(opened.reason));
        return;
    }
    m_out.message(QStringLiteral("Reading %1…").arg(m_request.decodePath));
}

void DecodeCommand::identified(const RadarIdentity &, const QJsonObject &event)
{
    m_printer.begin(event);
}

void DecodeCommand::onScanDone(bool found)
{
    // Guards against the second of the two scan signals and against a session that a link failure
    // has already ended.
    if (m_scanDone || m_session.isDone())
        return;
    m_scanDone = true;
    m_scanFound = found;
    // Called from inside the replay's hand-over: stop it, tear down later.
    m_scanLink->pause();
    // The scan link and session are destroyed later from the event loop, not inside the replay
    // signal that is still running.
    QTimer::singleShot(0, this, &DecodeCommand::startDecodePass);
}

void DecodeCommand::startDecodePass()
{
    if (m_session.isDone())
        return;
    m_scanSession->disconnectLink();
    // These values are read before the reset below, because the reset destroys the scan link they
    // come from.
    const bool headerNames = m_scanLink->hasHeader() && m_scanLink->header().identified;
    const RecordingIdentity noted = m_scanLink->header().identity;
    const bool overCan = m_scanLink->settings().kind == LinkSettings::Kind::Can;
    m_scanSession.reset();
    m_scanLink.reset();
    // With no record in the recording, no identifying header and no --model, nothing can tell the
    // decoder which radar this is.
    if (!m_scanFound && !headerNames && m_request.model.isEmpty()) {
        m_session.fail(QStringLiteral("no_identity"),
                       QStringLiteral("%1 holds no attribute record of the radar: give --model "
                                      "TEXT or --family F --mode M.")
                           .arg(m_request.decodePath));
        return;
    }
    if ((m_scanFound || headerNames) && !m_request.model.isEmpty())
        m_out.message(QStringLiteral("The recording identifies the radar itself; --model, "
                                     "--family and --mode are not used."));

    // When the header or the options name the radar, it is known before the
    // first frame, and every frame is decoded; otherwise the session learns
    // it from the recorded record, as it did live.
    QByteArray record;
    // If the scan found a record but neither the header nor the options name the radar, no branch
    // matches. The record then stays empty, nothing is injected, and the session meets the record
    // where it lies in the recording.
    if (m_scanFound && (headerNames || !m_request.model.isEmpty()))
        record = CliDecode::attributeRecord(m_scanned.versionText, m_scanned.hardwareText,
                                            m_scanned.hasRadarId ? int(m_scanned.radarId) : -1,
                                            m_scanned.serialNumber, m_scanned.overCan);
    else if (!m_scanFound && headerNames)
        record = CliDecode::attributeRecord(noted.versionText, noted.hardwareText, noted.radarId,
                                            noted.serialNumber, overCan);
    else if (!m_scanFound)
        record = CliDecode::attributeRecord(m_request.model,
                                            m_request.radarId >= 0
                                                ? quint8(m_request.radarId)
                                                : CliDecode::defaultRadarId(m_request.model));

    auto *replay = new ReplayLink(m_request.decodePath, m_request.logChannel);
    // m_replay is kept only to read the replay's stats, format and channel when it finishes.
    m_replay = replay;
    replay->setSpeed(0);
    // One frame at a time, so each sample carries its own frame's time.
    replay->setMaxBatch(1);
    // Only an explicit bitrate replaces the replay's own CAN rate; the replay's other settings
    // stay as they are.
    if (m_request.bitrateGiven) {
        LinkSettings settings = replay->settings();
        settings.canKbps = m_request.link.canKbps;
        replay->setSettings(settings);
    }
    connect(replay, &ReplayLink::finished, this, [this]() {
        m_printer.flush();
        const RecordingReader::Stats &stats = m_replay->readerStats();
        // BLF logs are counted in objects, and text logs in lines along with the lines that could
        // not be read.
        if (m_replay->format() == VectorLog::Format::Blf)
            m_out.message(QStringLiteral("%1 objects read.").arg(stats.events + stats.skipped));
        else
            m_out.message(QStringLiteral("%1 lines read, %2 could not be read.")
                              .arg(stats.events + stats.skipped)
                              .arg(stats.malformed));
        if (stats.otherChannel > 0)
            m_out.message(QStringLiteral("Channel %1 of the log was played; %2 frames of its "
                                         "other channels were not (--channel N chooses).")
                              .arg(m_replay->logChannel())
                              .arg(stats.otherChannel));
        // If no identification ever reached the session, injected or recorded, the decode ends
        // with the radar code.
        m_session.finish(m_session.isIdentified() ? kExitOk : kExitRadar);
    });
    // The record is injected only if play succeeded and one of the branches above produced a
    // record.
    if (m_session.play(replay) && !record.isEmpty())
        injectIdentity(record);
}

void DecodeCommand::injectIdentity(const QByteArray &record)
{
    RadarSession *session = m_session.radar();
    // Over CAN, the record is cut into frames of up to 8 bytes on ID 0x400. For example, 20 bytes
    // give frames of 8, 8 and 4 bytes. The extended flag copies the recording's first frame.
    if (m_session.overCan()) {
        constexpr int kFragment = 8;
        constexpr unsigned kAttributeId = 0x400;
        QVector<VCI_CAN_OBJ> frames;
        for (int at = 0; at < record.size(); at += kFragment) {
            VCI_CAN_OBJ frame {};
            frame.ID = kAttributeId;
            frame.ExternFlag = m_replay->firstFrameExtended() ? 1 : 0;
            frame.DataLen = BYTE(qMin(kFragment, record.size() - at));
            std::memcpy(frame.Data, record.constData() + at, frame.DataLen);
            frames.append(frame);
        }
        session->receiveCanFrames(frames.data(), DWORD(frames.size()));
    } else {
        // Over serial, the packet is built as a host request with code 0x0882, then byte 2 is
        // turned into a reply. The checksum therefore has to be recomputed. For a 10-byte record
        // it covers bytes 2 to 17 and is stored at byte 18.
        constexpr quint16 kAttributeCode = 0x0882;
        QByteArray packet = buildCommandPacket(kAttributeCode, record, quint16(record.size()));
        packet[2] = char(SerialFrame::kDirRadarReply); // a reply, not the host's request
        packet[8 + record.size()]
            = char(SerialFrame::checksum(packet.constData() + 2, record.size() + 6));
        session->receiveSerialBytes(packet);
    }
}
