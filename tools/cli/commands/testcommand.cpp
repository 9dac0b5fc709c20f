/*
 * Runs the shipment test once the radar identifies. It refuses a radar without a serial number,
 * builds a ShipmentRun configured from the request, and wires the radar session's test signals
 * into it. The run's progress, file failure, stall and verdict signals are turned into progress
 * output, failures, or a verdict event and exit code. The test starts only after every connection
 * is made, by asking the radar to enter test mode and polling for it.
 */
#include "testcommand.h"

#include "lineforwarding.h"

void TestCommand::identified(const RadarIdentity &, const QJsonObject &)
{
    RadarSession *session = m_session.radar();
    // The check comes before any run is made, so a radar without a serial number leaves no result
    // file or record.
    if (ShipmentRun::serialNumberMissing(session->identity().serialNumber)) {
        m_session.fail(
            QStringLiteral("no_serial_number"),
            QStringLiteral("The radar has no serial number stored; nothing was tested."));
        return;
    }
    // The run is held in m_run and outlives this call; the lambdas below capture its raw pointer.
    m_run = std::make_unique<ShipmentRun>();
    ShipmentRun *run = m_run.get();
    const AntennaRun::Target target = m_request.target;
    // The target is copied into the lambda, so the run always gets the value the request had at
    // this point.
    run->setTargetSource([target]() { return target; });
    if (!m_request.outDir.isEmpty())
        run->setResultFolder(m_request.outDir);
    run->setRecords(m_request.recordsPath, m_request.station);
    // The run begins only when the radar confirms test mode, with its identity and the link's
    // device name, and is stamped with the session's clock.
    connect(session, &RadarSession::testRunStarted, this, [this, session, run]() {
        m_out.message(QStringLiteral("Test mode entered; grading frames…"));
        const RadarIdentity &identity = session->identity();
        run->begin({identity.serialNumber, identity.hardwareText, identity.versionText,
                    m_session.link()->deviceName()},
                   session->now());
    });
    connect(session, &RadarSession::testFrame, run, &ShipmentRun::frame);
    connect(session, &RadarSession::clockTick, run, &ShipmentRun::tick);
    connect(session, &RadarSession::testRunCutOff, run, &ShipmentRun::cutOff);
    connect(run, &ShipmentRun::graded, this, [this](quint32 frame) {
        // 100 or 200 frames, depending on the radar's pace.
        const qint64 length = m_run->antennaRun().runLength;
        // Until the run knows its length it reports 0, so the progress bar assumes 100 frames.
        m_out.progress(frame, length > 0 ? length : 100, "frames");
    });
    connect(run, &ShipmentRun::fileFailed, this, [this](const QStringList &problems) {
        m_session.fail(QStringLiteral("result_file"),
                       QStringLiteral("The result file cannot be made: %1")
                           .arg(problems.join(QStringLiteral("; "))));
    });
    connect(run, &ShipmentRun::finished, this, &TestCommand::onVerdict);
    connect(run, &ShipmentRun::stalled, this, [this](qint64 silentMs, const QString &leftover) {
        m_out.finishProgress();
        QString text = QStringLiteral("The radar on %1 sent no test data for %2 s; the "
                                      "test stopped without a verdict.")
                           .arg(m_session.link()->deviceName())
                           .arg(silentMs / 1000.0, 0, 'f', 1);
        text += leftover.isEmpty()
            ? QStringLiteral(" No result file was kept.")
            : QStringLiteral(" The unfinished result file is %1.").arg(leftover);
        m_session.fail(QStringLiteral("test_stalled"), text);
    });
    m_out.message(QStringLiteral("Asking the radar to enter test mode…"));
    // Both calls come after all the connections above, so no testRunStarted or frame signal can
    // arrive unhandled.
    session->enterTestModePhase();
    session->startTestModePoll();
}

void TestCommand::onVerdict(const TestRunReport &report)
{
    m_out.finishProgress();
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("verdict"));
    object.insert(QStringLiteral("verdict"), verdictName(report.verdict));
    object.insert(QStringLiteral("frames"), qint64(report.frames));
    object.insert(QStringLiteral("good"), qint64(report.goodFrames));
    object.insert(QStringLiteral("file"),
                  report.recorded() ? QJsonValue(report.result.path) : QJsonValue());
    object.insert(QStringLiteral("sn"), m_session.radar()->identity().serialNumber);
    // The run's row in the station database: its id, null when not committed.
    object.insert(QStringLiteral("records"), report.commit.path);
    object.insert(QStringLiteral("record_id"),
                  report.commit.saved ? QJsonValue(report.commit.id) : QJsonValue());
    m_out.message(report.text);
    m_out.event(object);
    // Forwarding is arranged before the saved check, so it runs whether or not the result file was
    // written.
    CliLine::forwardAtExit(m_request, report.commit.path);
    if (!report.recorded()) {
        // A verdict that is on no disk is no verdict for the line's records.
        m_session.fail(QStringLiteral("result_file"),
                       QStringLiteral("The result was not saved: %1")
                           .arg(report.result.problems.join(QStringLiteral("; "))));
        return;
    }
    // A saved verdict other than Pass ends with kExitFailing.
    m_session.finish(report.verdict == TestVerdict::Pass ? kExitOk : kExitFailing);
}
