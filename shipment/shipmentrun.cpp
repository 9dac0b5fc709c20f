/*
 * Drives one shipment test. begin() closes any earlier run, builds a ResultRecorder over roots
 * chosen afresh and opens the run's file. frame() grades each sample with m_antennaRun, appends it
 * to the file and stops at the first verdict other than Running. tick() abandons a run that has
 * had no data for kTestSilenceMs. giveVerdict() finishes the file, appends the station record,
 * commits the database row and emits finished. m_results exists only while a run is open; each
 * ending resets it and leaves its path in m_lastResultPath.
 */
#include "shipmentrun.h"

#include "resultfile.h"
#include "resultfolders.h"
#include "shipmentlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kContext[] = "ShipmentRun";

QString translated(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

// Why a run did not pass, as the station database keeps it (fixed English,
// whatever the interface language); empty for a pass.
QString failureReason(const TestRunReport &report)
{
    switch (report.verdict) {
    case TestVerdict::Fail: {
        // The reported minimum when frames exceed kAllowedMisses is frames − kAllowedMisses + 1;
        // if kAllowedMisses were 3, 20 frames would need 18. With that many frames or fewer, all
        // of them are needed.
        const quint32 needed = report.frames > AntennaRun::kAllowedMisses
            ? report.frames - AntennaRun::kAllowedMisses + 1
            : report.frames;
        return QStringLiteral("Good frames %1/%2 (at least %3 needed)")
            .arg(report.goodFrames)
            .arg(report.frames)
            .arg(needed);
    }
    case TestVerdict::BoardReversed:
        return QStringLiteral("Antenna check failed: the target is on the other side of the radar");
    // A pass, or a run still running, has no failure reason, so the result is empty.
    case TestVerdict::Pass:
    case TestVerdict::Running:
        break;
    }
    return QString();
}

// For the operator: where the run's database row went, or that it did not.
QString commitText(const Records::CommitOutcome &outcome)
{
    // Both branches show the database path, so a failed commit still tells the operator which file
    // it tried.
    QString text = outcome.saved
        ? translated(QT_TRANSLATE_NOOP("ShipmentRun", "站点数据库已写入：%1"))
              .arg(QDir::toNativeSeparators(outcome.path))
        : translated(QT_TRANSLATE_NOOP("ShipmentRun", "站点数据库未写入：%1"))
              .arg(QDir::toNativeSeparators(outcome.path));
    for (const QString &line : outcome.problems)
        text += QLatin1Char('\n') + line;
    return text;
}

} // namespace

ShipmentRun::ShipmentRun(QObject *parent) : QObject(parent)
{
    // Lets TestRunReport travel through the finished signal over queued connections.
    qRegisterMetaType<TestRunReport>();
}

ShipmentRun::~ShipmentRun()
{
    cutOff();
}

bool ShipmentRun::serialNumberMissing(const QString &serialNumber)
{
    // True only for that exact, case-sensitive text; an empty serial number does not count as
    // missing.
    return serialNumber == QLatin1String("Null");
}

AntennaRun::Target ShipmentRun::target() const
{
    // Without a target source this is a default-constructed Target.
    return m_targetSource ? m_targetSource() : AntennaRun::Target();
}

QString ShipmentRun::resultFilePath() const
{
    // While a run is open this is the recorder's file; after it, the path left by the last
    // verdict, stall or cut-off.
    if (m_results && !m_results->currentPath().isEmpty())
        return m_results->currentPath();
    return m_lastResultPath;
}

bool ShipmentRun::begin(const TestedRadar &radar, qint64 nowMs)
{
    // Closes and drops an earlier run's recorder first, so its file is left where it is rather
    // than replaced unclosed.
    cutOff();
    m_radar = radar;
    m_running = true;
    m_graded = 0;
    m_lastDataMs = nowMs;
    m_antennaRun.begin();
    // Roots are chosen again for each run, so a changed m_resultRoot, or a program folder that has
    // become writable, takes effect here.
    m_results = std::make_unique<ResultRecorder>(
        ResultFolders::choose(m_resultRoot, QCoreApplication::applicationDirPath()));
    const QString name = ResultFiles::fileName(QDateTime::currentDateTime(), radar.serialNumber);
    // On failure the run still goes on (m_running stays true). The recorder keeps the lines in
    // memory and finish() tries to place them again.
    if (m_results->begin(name))
        return true;
    emit fileFailed(m_results->problems());
    return false;
}

void ShipmentRun::frame(const std::optional<TestSample> &sample, qint64 nowMs)
{
    if (!m_running)
        return;
    // Updated even for frames without a sample, so silence is measured from any frame at all.
    m_lastDataMs = nowMs;
    // Every test frame counts for the run length, even one that is not graded.
    m_antennaRun.frameArrived(nowMs);
    if (!sample)
        return;
    ++m_graded;
    const AntennaRun::Graded result = m_antennaRun.grade(sample->x, sample->r, target());
    emit graded(m_graded, result.angleDeg, sample->r);
    // The return value is ignored; a lost file shows up in the outcome that finish() returns.
    if (m_results)
        m_results->append(result.angleDeg, sample->r);
    if (result.verdict != TestVerdict::Running)
        giveVerdict(result.verdict);
}

void ShipmentRun::tick(qint64 nowMs)
{
    if (!m_running)
        return;
    // If m_lastDataMs is 1000, the run stalls once nowMs reaches 1000 + kTestSilenceMs; one
    // millisecond less returns here.
    const qint64 silent = nowMs - m_lastDataMs;
    if (silent < kTestSilenceMs)
        return;
    qCWarning(lcShipment) << "shipment test stopped: no test data for" << silent << "ms after"
                          << m_antennaRun.testFrames << "frames";
    m_running = false;
    m_graded = 0;
    QString leftover;
    if (m_results) {
        // SetAside removes an empty file and renames any other with the unfinished suffix. The
        // returned path is the new name, or empty, and the stalled signal carries it.
        leftover = m_results->abandon(ResultRecorder::Leftover::SetAside);
        m_lastResultPath = leftover;
        m_results.reset();
    }
    m_antennaRun.begin();
    emit stalled(silent, leftover);
}

void ShipmentRun::cutOff()
{
    // Logged only when a run was actually in progress; the cleanup below runs either way.
    if (m_running)
        qCDebug(lcShipment) << "shipment test cut off after" << m_antennaRun.testFrames << "frames";
    m_running = false;
    if (m_results) {
        // No verdict, so it belongs in neither folder; every line is already on disk.
        const QString left = m_results->abandon();
        // Keep mode leaves the file under its own name; nothing is returned when no file or
        // cut-off file remains.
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
    report.reason = failureReason(report);
    if (m_results) {
        // Order matters: record() hashes the file at result.path, and the database folder below
        // follows where the station record landed.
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
        // The database goes beside the station record when it was written; otherwise it goes in
        // the chosen root.
        const QString recordFolder = report.record.path.isEmpty()
            ? m_results->roots().root
            : QFileInfo(report.record.path).absolutePath();
        report.commit = commitRun(report, run.finishedAt, recordFolder);
        m_lastResultPath = report.result.path;
        m_results.reset();
    }
    // Any problem at all makes the result not placed. A result saved in pass/ after one failed
    // write still shows its full outcome text.
    const bool placed = report.result.saved && report.result.sorted && !report.result.inFallback
        && report.result.problems.isEmpty();
    // Plain only when the file, the station record and the database row all succeeded.
    report.plain = placed && report.record.written && report.commit.saved;
    if (!placed)
        report.text = verdictLine(verdict, report.result) + QLatin1Char('\n')
            + resultOutcomeText(report.result);
    else if (!report.commit.saved)
        report.text = translated(QT_TRANSLATE_NOOP("ShipmentRun", "%1 — 未写入站点数据库"))
                          .arg(verdictText(verdict));
    else
        report.text = verdictText(verdict);
    // The station record text is added whenever the record or the commit failed, even if the
    // record itself was written.
    if (!report.record.written || !report.commit.saved)
        report.text += QLatin1Char('\n') + stationRecordText(report.record);
    if (!report.commit.saved) {
        report.text += QLatin1Char('\n') + commitText(report.commit);
        qCWarning(lcShipment) << "run not committed to the station database:"
                              << report.commit.problems;
    } else if (!report.commit.movedAside.isEmpty()) {
        // The row is on disk, so the verdict stays plain; the operator still
        // learns where the corrupt file went.
        report.text += QLatin1Char('\n')
            + translated(
                  QT_TRANSLATE_NOOP("ShipmentRun",
                                    "站点数据库 %1 已损坏，已移至 %2；新数据库已记录本次测试"))
                  .arg(QDir::toNativeSeparators(report.commit.path),
                       QDir::toNativeSeparators(report.commit.movedAside));
    }
    if (!report.recorded())
        qCWarning(lcShipment) << "result not saved:" << report.result.problems;

    m_antennaRun.begin();
    emit finished(report);
}

Records::CommitOutcome ShipmentRun::commitRun(const TestRunReport &report,
                                              const QDateTime &finishedAt,
                                              const QString &stationRecordFolder)
{
    Records::RunInput input;
    input.serialNumber = m_radar.serialNumber;
    input.hardwareVersion = m_radar.hardwareVersion;
    input.softwareVersion = m_radar.softwareVersion;
    input.link = m_radar.link;
    input.testAngleDeg = report.target.angleDeg;
    input.testDistanceM = report.target.rangeM;
    input.frames = report.frames;
    input.goodFrames = report.goodFrames;
    input.verdict = verdictName(report.verdict);
    input.reason = report.reason;
    // The hash is read back from the disk; its error is dropped, so a failed read leaves the hash
    // empty in the row.
    if (report.result.saved) {
        input.resultFile = QFileInfo(report.result.path).absoluteFilePath();
        QString error;
        input.resultSha256 = StationRecord::fileSha256(report.result.path, &error);
    }
    input.finishedAt = finishedAt;
    // An explicit m_recordsPath overrides the default path in the station record folder.
    const QString path = m_recordsPath.isEmpty() ? Records::defaultDatabasePath(stationRecordFolder)
                                                 : m_recordsPath;
    m_lastRecordsPath = path;
    Records::StationDatabase::Options options;
    options.station = m_stationId;
    // Checked before the database is opened, because opening it can create the file.
    const bool existed = QFileInfo::exists(path);
    Records::CommitOutcome outcome;
    {
        // One connection per verdict: the file is closed again between runs,
        // so another program (orvane-cli records) reads it at any time.
        Records::StationDatabase database(path, options);
        // The database object is destroyed at the end of this block, before the cleanup below
        // looks at its files.
        outcome = database.commit(input);
    }
    // Only files this commit created and left at zero length are removed: the database and its
    // -wal, -shm and -journal companions. A database that existed before is never touched.
    if (!outcome.saved && !existed) {
        // A database this commit started and could not write (a full disk)
        // is no database: no empty file is left behind.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const QFileInfo file(path + QLatin1String(suffix));
            if (file.exists() && file.isFile() && file.size() == 0)
                QFile::remove(file.filePath());
        }
    }
    return outcome;
}
