#include "shipmentrun.h"

#include "resultfile.h"
#include "resultfolders.h"
#include "shipmentlog.h"

#include <QCoreApplication>
#include <QDateTime>

ShipmentRun::ShipmentRun(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<TestRunReport>();
}

ShipmentRun::~ShipmentRun()
{
    cutOff();
}

bool ShipmentRun::serialNumberMissing(const QString &serialNumber)
{
    return serialNumber == QLatin1String("Null");
}

AntennaRun::Target ShipmentRun::target() const
{
    return m_targetSource ? m_targetSource() : AntennaRun::Target();
}

QString ShipmentRun::resultFilePath() const
{
    if (m_results && !m_results->currentPath().isEmpty())
        return m_results->currentPath();
    return m_lastResultPath;
}

bool ShipmentRun::begin(const TestedRadar &radar, qint64 nowMs)
{
    cutOff();
    m_radar = radar;
    m_running = true;
    m_graded = 0;
    m_lastDataMs = nowMs;
    m_antennaRun.begin();
    m_results = std::make_unique<ResultRecorder>(
        ResultFolders::choose(m_resultRoot, QCoreApplication::applicationDirPath()));
    const QString name = ResultFiles::fileName(QDateTime::currentDateTime(), radar.serialNumber);
    if (m_results->begin(name))
        return true;
    emit fileFailed(m_results->problems());
    return false;
}

void ShipmentRun::frame(const std::optional<TestSample> &sample, qint64 nowMs)
{
    if (!m_running)
        return;
    m_lastDataMs = nowMs;
    // Every test frame counts for the run length, even one that is not graded.
    m_antennaRun.frameArrived(nowMs);
    if (!sample)
        return;
    ++m_graded;
    const AntennaRun::Graded result = m_antennaRun.grade(sample->x, sample->r, target());
    emit graded(m_graded, result.angleDeg, sample->r);
    if (m_results)
        m_results->append(result.angleDeg, sample->r);
    if (result.verdict != TestVerdict::Running)
        giveVerdict(result.verdict);
}

void ShipmentRun::tick(qint64 nowMs)
{
    if (!m_running)
        return;
    const qint64 silent = nowMs - m_lastDataMs;
    if (silent < kTestSilenceMs)
        return;
    qCWarning(lcShipment) << "shipment test stopped: no test data for" << silent << "ms after"
                          << m_antennaRun.testFrames << "frames";
    m_running = false;
    m_graded = 0;
    QString leftover;
    if (m_results) {
        leftover = m_results->abandon(ResultRecorder::Leftover::SetAside);
        m_lastResultPath = leftover;
        m_results.reset();
    }
    m_antennaRun.begin();
    emit stalled(silent, leftover);
}

void ShipmentRun::cutOff()
{
    if (m_running)
        qCDebug(lcShipment) << "shipment test cut off after" << m_antennaRun.testFrames << "frames";
    m_running = false;
    if (m_results) {
        // No verdict, so it belongs in neither folder; every line is already on disk.
        const QString left = m_results->abandon();
        if (!left.isEmpty()) {
            m_lastResultPath = left;
            qCWarning(lcShipment) << "unfinished result file left at" << left;
        }
        m_results.reset();
    }
    m_antennaRun.begin();
}

void ShipmentRun::giveVerdict(TestVerdict verdict)
{
    m_running = false;
    m_graded = 0;

    TestRunReport report;
    report.verdict = verdict;
    report.frames = m_antennaRun.testFrames;
    report.goodFrames = m_antennaRun.goodFrames;
    report.target = target();
    if (m_results) {
        report.result = m_results->finish(verdict);
        StationRecord::Run run;
        run.finishedAt = QDateTime::currentDateTime();
        run.serialNumber = m_radar.serialNumber;
        run.hardwareVersion = m_radar.hardwareVersion;
        run.softwareVersion = m_radar.softwareVersion;
        run.link = m_radar.link;
        run.testAngleDeg = report.target.angleDeg;
        run.testDistanceM = report.target.rangeM;
        run.frames = report.frames;
        run.goodFrames = report.goodFrames;
        run.verdict = verdict;
        report.record = m_results->record(run, report.result);
        m_lastResultPath = report.result.path;
        m_results.reset();
    }
    const bool placed = report.result.saved && report.result.sorted && !report.result.inFallback
        && report.result.problems.isEmpty();
    report.plain = placed && report.record.written;
    report.text = placed ? verdictText(verdict)
                         : verdictLine(verdict, report.result) + QLatin1Char('\n')
            + resultOutcomeText(report.result);
    if (!report.record.written)
        report.text += QLatin1Char('\n') + stationRecordText(report.record);
    if (!report.recorded())
        qCWarning(lcShipment) << "result not saved:" << report.result.problems;

    m_antennaRun.begin();
    emit finished(report);
}
