#pragma once

#include "antennagrader.h"
#include "resultrecorder.h"
#include "stationdatabase.h"
#include "testframes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// How a shipment-test run ended.
struct TestRunReport
{
    TestVerdict verdict = TestVerdict::Running;
    quint32 frames = 0;
    quint32 goodFrames = 0;
    AntennaRun::Target target;
    ResultOutcome result; // where the result file went
    StationRecord::Outcome record; // the station record row
    QString reason; // why the run did not pass, in English; empty for a pass
    Records::CommitOutcome commit; // the run's row in the station database
    // The result file is on disk where it belongs, the station record's row
    // is written and the run is committed to the station database: the
    // verdict alone says all (`text` is then the plain verdict, followed by
    // where a corrupt database was moved, when one was).
    bool plain = false;
    // For the operator: the plain verdict, or the verdict marked and followed
    // by where the result went and why.
    QString text;
    bool recorded() const { return result.saved; }
};
Q_DECLARE_METATYPE(TestRunReport)

// The radar under test, as its result file and station-record row name it.
struct TestedRadar
{
    QString serialNumber;
    QString hardwareVersion;
    QString softwareVersion;
    QString link; // "CAN channel 1 (socketcan can0, 500 kbit/s)"
};

// One shipment-test run: the antenna grading, the result file, the station
// record's row and the verdict. Like the firmware step machines it owns no
// timer and no link: its owner starts it when the radar has entered test
// mode, hands it each test frame and the clock's ticks (times from the
// session's clock), and shows what it emits. Tests drive it without waiting.
class ShipmentRun : public QObject
{
    Q_OBJECT

public:
    // A run whose radar sends no test data for this long ends without a
    // verdict (the silence the window shows in red starts at 3 s).
    static constexpr qint64 kTestSilenceMs = 8000;

    using TargetSource = std::function<AntennaRun::Target()>;

    explicit ShipmentRun(QObject *parent = nullptr);
    ~ShipmentRun() override;

    // The radar reports "Null" when no serial number was ever stored in it:
    // its result could not be told from another radar's, so it is not tested.
    static bool serialNumberMissing(const QString &serialNumber);

    // The operator's test angle, distance and antenna check, read for every graded frame.
    void setTargetSource(TargetSource source) { m_targetSource = std::move(source); }
    // Where result files go; empty: beside the program when that folder can be
    // written, else the user's data folder.
    void setResultFolder(const QString &folder) { m_resultRoot = folder; }
    QString resultFolder() const { return m_resultRoot; }
    // The station database each verdict is committed to; an empty path:
    // records.sqlite in the folder holding the run's station record. An
    // empty station: the host name.
    void setRecords(const QString &databasePath, const QString &stationId)
    {
        m_recordsPath = databasePath;
        m_stationId = stationId;
    }
    QString recordsPath() const { return m_recordsPath; }
    QString stationId() const { return m_stationId; }
    // The database the last verdict was committed to (or tried), else empty.
    QString lastRecordsPath() const { return m_lastRecordsPath; }

    // The radar entered test mode at `nowMs`: the run starts and its result
    // file is made. False, with fileFailed(), when no folder takes the file;
    // the run still goes on and the verdict tries once more.
    bool begin(const TestedRadar &radar, qint64 nowMs);
    // One test frame at `nowMs`: every frame counts for the run length, the
    // ones that could be read (`sample`) are graded.
    void frame(const std::optional<TestSample> &sample, qint64 nowMs);
    // The clock: a run without test data for kTestSilenceMs ends (stalled()).
    void tick(qint64 nowMs);
    // The link closed under the run: no verdict; the file stays where it is.
    void cutOff();

    bool isRunning() const { return m_running; }
    // Frames graded in the run going on (or the last one, until the next starts).
    quint32 gradedFrames() const { return m_graded; }
    const AntennaRun &antennaRun() const { return m_antennaRun; }
    // The running file, else where the last run's file went.
    QString resultFilePath() const;

signals:
    // A graded frame, numbered from 1 in the run, at the angle it was graded at.
    void graded(quint32 frame, float angleDeg, float rangeM);
    // The run's file could be made neither in the result folder nor in the
    // fallback: each problem names the file and the system's reason.
    void fileFailed(const QStringList &problems);
    void finished(const TestRunReport &report);
    // No test data for `silentMs`: the run ended without a verdict; its file
    // was removed when empty, else set aside as `leftover` (empty when none).
    void stalled(qint64 silentMs, const QString &leftover);

private:
    void giveVerdict(TestVerdict verdict);
    Records::CommitOutcome commitRun(const TestRunReport &report, const QDateTime &finishedAt,
                                     const QString &stationRecordFolder);
    AntennaRun::Target target() const;

    TargetSource m_targetSource;
    QString m_resultRoot;
    QString m_recordsPath;
    QString m_stationId;
    QString m_lastRecordsPath;
    TestedRadar m_radar;
    AntennaRun m_antennaRun;
    std::unique_ptr<ResultRecorder> m_results;
    QString m_lastResultPath;
    bool m_running = false;
    quint32 m_graded = 0;
    qint64 m_lastDataMs = 0;
};
