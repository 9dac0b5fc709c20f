#include "resultrecorder.h"

#include "resultfile.h"
#include "shipmentlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <cerrno>

namespace {

const char kContext[] = "ResultRecorder";

QString translated(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

QString problem(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

bool samePlace(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty()
        && QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// Hands the file's data to the disk and closes it; false with the reason when
// either step fails (a full disk on a network share shows only here).
bool syncAndClose(QFile &file, QString *reason)
{
#ifdef Q_OS_UNIX
    // A device that cannot be synchronised (EINVAL) holds nothing to lose.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        *reason = qt_error_string(errno);
        file.close();
        return false;
    }
#endif
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString resultOutcomeText(const ResultOutcome &outcome)
{
    QString text;
    const QString where = QDir::toNativeSeparators(outcome.path);
    if (!outcome.saved)
        text = translated(QT_TRANSLATE_NOOP("ResultRecorder", "结果未保存"));
    else if (!outcome.sorted)
        text = translated(QT_TRANSLATE_NOOP("ResultRecorder",
                                            "结果文件未能移入 pass/fail 文件夹，仍在：%1"))
                   .arg(where);
    else if (outcome.inFallback)
        text = translated(
                   QT_TRANSLATE_NOOP("ResultRecorder", "结果无法写入所选文件夹，已改存到：%1"))
                   .arg(where);
    else
        text = translated(QT_TRANSLATE_NOOP("ResultRecorder", "结果已保存：%1")).arg(where);
    for (const QString &line : outcome.problems)
        text += QLatin1Char('\n') + line;
    return text;
}

QString verdictLine(TestVerdict verdict, const ResultOutcome &outcome)
{
    if (outcome.saved)
        return verdictText(verdict);
    return translated(QT_TRANSLATE_NOOP("ResultRecorder", "%1 — 结果未保存"))
        .arg(verdictText(verdict));
}

QString stationRecordText(const StationRecord::Outcome &outcome)
{
    QString text = outcome.written
        ? translated(QT_TRANSLATE_NOOP("ResultRecorder", "站点记录已写入：%1"))
              .arg(QDir::toNativeSeparators(outcome.path))
        : translated(QT_TRANSLATE_NOOP("ResultRecorder", "站点记录未写入"));
    for (const QString &line : outcome.problems)
        text += QLatin1Char('\n') + line;
    return text;
}

ResultRecorder::ResultRecorder(ResultFolders::Roots roots) : folders(std::move(roots)) { }

ResultRecorder::~ResultRecorder()
{
    abandon();
}

void ResultRecorder::reset()
{
    name.clear();
    lines.clear();
    fileRoot.clear();
    partialPath.clear();
    triedRoots.clear();
    issues.clear();
}

QString ResultRecorder::currentPath() const
{
    return file.isOpen() ? file.fileName() : QString();
}

bool ResultRecorder::begin(const QString &fileName)
{
    abandon();
    // The name is made from the radar's serial number; never let it reach
    // outside the root.
    name = QFileInfo(fileName).fileName();
    for (const QString &root : {folders.root, folders.fallback}) {
        if (!root.isEmpty() && openIn(root))
            return true;
    }
    return false;
}

bool ResultRecorder::openIn(const QString &root)
{
    QString reason;
    if (!ResultFolders::makeFolder(root, &reason)) {
        issues << problem(root, reason);
        triedRoots << root;
        qCWarning(lcShipment) << "result folder unusable:" << issues.constLast();
        return false;
    }
    file.setFileName(QDir(root).filePath(name));
    // Unbuffered: every write reaches the system at once and fails at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        issues << problem(file.fileName(), file.errorString());
        triedRoots << root;
        qCWarning(lcShipment) << "result file not opened:" << issues.constLast();
        return false;
    }
    if (!lines.isEmpty() && file.write(lines) != lines.size()) {
        issues << problem(file.fileName(), file.errorString());
        triedRoots << root;
        qCWarning(lcShipment) << "result file not written:" << issues.constLast();
        file.close();
        return false;
    }
    fileRoot = root;
    return true;
}

bool ResultRecorder::append(float angleDeg, float rangeM)
{
    const QByteArray line = ResultFiles::line(angleDeg, rangeM).toUtf8();
    lines += line;
    if (!file.isOpen())
        return false;
    if (file.write(line) == line.size())
        return true;
    failOver(file.errorString());
    return file.isOpen();
}

void ResultRecorder::failOver(const QString &reason)
{
    const QString broken = file.fileName();
    issues << problem(broken, reason);
    qCWarning(lcShipment) << "result file write failed:" << issues.constLast();
    file.close();
    triedRoots << fileRoot;
    fileRoot.clear();
    for (const QString &root : {folders.root, folders.fallback}) {
        if (root.isEmpty() || triedRoots.contains(root))
            continue;
        if (openIn(root)) {
            // Every line is in the new file; the cut-off one would mislead.
            removeLeftover(broken);
            return;
        }
    }
    if (partialPath.isEmpty())
        partialPath = broken;
}

void ResultRecorder::removeLeftover(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile leftover(path);
    if (!leftover.remove())
        issues << problem(path, leftover.errorString());
}

bool ResultRecorder::writeWhole(const QString &root, const QString &folder, ResultOutcome *outcome)
{
    const QString destination = QDir(root).filePath(folder);
    QString reason;
    if (!ResultFolders::makeFolder(destination, &reason)) {
        issues << problem(destination, reason);
        return false;
    }
    const QString target = QDir(destination).filePath(name);
    if (QFileInfo::exists(target)) {
        issues << problem(target, QStringLiteral("a result of this name is already there"));
        return false;
    }
    // Written beside the target and renamed at commit: a failure leaves
    // nothing half-written under the result's name.
    QSaveFile save(target);
    if (!save.open(QIODevice::WriteOnly) || save.write(lines) != lines.size() || !save.commit()) {
        issues << problem(target, save.errorString());
        save.cancelWriting();
        return false;
    }
    outcome->saved = true;
    outcome->sorted = true;
    outcome->path = target;
    outcome->root = root;
    return true;
}

ResultOutcome ResultRecorder::finish(TestVerdict verdict)
{
    ResultOutcome out;
    const QString folder = QLatin1String(verdict == TestVerdict::Pass ? ResultFiles::kPassFolder
                                                                      : ResultFiles::kFailFolder);
    QString wholeFile; // the run's file, complete on disk, where it was written
    QString movedIn; // the root a move was tried in
    if (file.isOpen()) {
        const QString path = file.fileName();
        QString reason;
        if (!syncAndClose(file, &reason)) {
            issues << problem(path, reason);
            if (partialPath.isEmpty())
                partialPath = path;
        } else {
            // Open means whole: a failed write closes the file.
            wholeFile = path;
            movedIn = fileRoot;
            const QString destination = QDir(fileRoot).filePath(folder);
            const QString target = QDir(destination).filePath(name);
            QFile moving(path);
            if (!ResultFolders::makeFolder(destination, &reason)) {
                issues << problem(destination, reason);
            } else if (QFileInfo::exists(target)) {
                // rename() would refuse; an earlier result is never overwritten.
                issues << problem(target, QStringLiteral("a result of this name is already there"));
            } else if (!moving.rename(target)) {
                issues << problem(target, moving.errorString());
            } else {
                out.saved = true;
                out.sorted = true;
                out.path = target;
                out.root = fileRoot;
            }
        }
    }
    if (!out.saved) {
        for (const QString &root : {folders.root, folders.fallback}) {
            if (root.isEmpty() || samePlace(root, movedIn))
                continue;
            if (writeWhole(root, folder, &out))
                break;
        }
        if (out.saved) {
            removeLeftover(wholeFile);
        } else if (!wholeFile.isEmpty()) {
            // Whole but unsorted: still the run's complete result.
            out.saved = true;
            out.path = wholeFile;
            out.root = movedIn;
        }
    }
    if (out.saved && partialPath != out.path)
        removeLeftover(partialPath);
    out.inFallback = out.saved && samePlace(out.root, folders.fallback);
    out.problems = issues;
    if (!out.saved)
        qCWarning(lcShipment) << "result not saved:" << issues;
    reset();
    return out;
}

QString ResultRecorder::abandon()
{
    QString left;
    if (file.isOpen()) {
        left = file.fileName();
        QString reason;
        if (!syncAndClose(file, &reason))
            qCWarning(lcShipment) << "unfinished result file" << left
                                  << "not closed cleanly:" << reason;
    }
    if (left.isEmpty() && !partialPath.isEmpty())
        left = partialPath;
    reset();
    return left;
}

StationRecord::Outcome ResultRecorder::record(StationRecord::Run run,
                                              const ResultOutcome &result) const
{
    StationRecord::Outcome out;
    run.resultPath.clear();
    run.resultSha256.clear();
    if (result.saved) {
        run.resultPath = QFileInfo(result.path).absoluteFilePath();
        QString error;
        run.resultSha256 = StationRecord::fileSha256(result.path, &error);
        if (run.resultSha256.isEmpty())
            out.problems << error;
    }
    QStringList roots;
    for (const QString &root :
         {result.saved ? result.root : QString(), folders.root, folders.fallback}) {
        bool known = false;
        for (const QString &r : qAsConst(roots))
            known = known || samePlace(r, root);
        if (!root.isEmpty() && !known)
            roots << root;
    }
    for (const QString &root : qAsConst(roots)) {
        const StationRecord::Outcome tried = StationRecord::append(root, run);
        out.problems += tried.problems;
        out.path = tried.path;
        if (tried.written) {
            out.written = true;
            break;
        }
    }
    return out;
}
