#pragma once

#include "antennagrader.h"
#include "resultfolders.h"
#include "stationrecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Where a run's result file ended up, for the operator and the station record.
struct ResultOutcome
{
    bool saved = false; // the whole result is on disk at `path`
    bool sorted = false; // in pass/ or fail/ (when saved)
    bool inFallback = false; // in the data folder, not the chosen one
    QString path; // the result file, when saved
    QString root; // the result root holding it, when saved
    // Every failure met on the way, in order: the file and the system's
    // reason ("No space left on device").
    QStringList problems;
};

// For the operator: where the result went, or that it was not saved, each
// problem on a line of its own.
QString resultOutcomeText(const ResultOutcome &outcome);

// The verdict as the station shows it: the plain verdict only once the
// result is on disk ("PASS"), otherwise marked ("PASS — result not saved").
QString verdictLine(TestVerdict verdict, const ResultOutcome &outcome);

// For the operator, when the station record could not take the run's row.
QString stationRecordText(const StationRecord::Outcome &outcome);

// Writes one run's result file, checking every write: each graded line goes
// to disk as it is graded (so a crash loses nothing), and at the verdict the
// file moves into pass/ or fail/. When the chosen root cannot take the file
// at any step, the run's lines (kept in memory too) go to the fallback
// folder instead, and the outcome says so. The file's format is that of
// ResultFiles::line(), one line per graded frame.
class ResultRecorder
{
public:
    explicit ResultRecorder(ResultFolders::Roots roots);
    ~ResultRecorder();
    ResultRecorder(const ResultRecorder &) = delete;
    ResultRecorder &operator=(const ResultRecorder &) = delete;

    const ResultFolders::Roots &roots() const { return folders; }

    // Starts a run's file called `fileName` (ResultFiles::fileName()) in the
    // root, else in the fallback. False when neither takes it: the run may go
    // on, its lines are kept, and the verdict tries once more.
    bool begin(const QString &fileName);

    // One graded line. False when no file holds the run any more.
    bool append(float angleDeg, float rangeM);

    // The file holding the run now; empty when none does.
    QString currentPath() const;

    // Failures met since begin(), as in ResultOutcome::problems.
    const QStringList &problems() const { return issues; }

    // At the verdict: the file is flushed to the disk and moved into pass/
    // (Pass) or fail/ of its root. A result is never reported saved unless
    // all its lines are on disk; one that could not be saved anywhere says
    // why.
    ResultOutcome finish(TestVerdict verdict);

    // A run cut off without a verdict: the file is closed where it is (it
    // belongs in neither folder), or with SetAside removed when empty and
    // otherwise renamed with ResultFiles::kUnfinishedSuffix. Returns its
    // path, empty when none is left.
    enum class Leftover { Keep, SetAside };
    QString abandon(Leftover leftover = Leftover::Keep);

    // The run's row in the station record beside the folders holding its
    // result file (the root, or the fallback after a fallback), else in the
    // other one. `run.resultPath` and `run.resultSha256` are filled in from
    // `result`, the hash read back from the file on disk.
    StationRecord::Outcome record(StationRecord::Run run, const ResultOutcome &result) const;

private:
    bool openIn(const QString &root);
    void failOver(const QString &reason);
    bool writeWhole(const QString &root, const QString &folder, ResultOutcome *outcome);
    void removeLeftover(const QString &path);
    void reset();

    ResultFolders::Roots folders;
    QString baseName; // as given to begin(); the run's file may carry a number after it
    QByteArray lines; // everything graded this run, for a fallback
    QFile file;
    QString fileRoot; // the root `file` lies in
    QString partialPath; // a file cut off by a failed write, left on disk
    QStringList triedRoots; // roots that failed this run
    QStringList issues;
};
