#include "resultrecorder.h"

#include "resultfile.h"
#include "shipmentlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A device that cannot be synchronised (EINVAL) holds nothing to lose.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        *reason = qt_error_string(errno);
        file.close();
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

bool lstatPath(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// Another run's result file (not a folder, a device or a link someone put there).
bool regularFileAt(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st) && S_ISREG(st.st_mode);
}

// The file at `path` holds exactly `expected` bytes; otherwise `reason` says what it holds.
bool holdsWhole(const QString &path, qint64 expected, QString *reason)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    // A device (the disk-full stand-in /dev/full) has no size to compare.
    if (!S_ISREG(st.st_mode) || qint64(st.st_size) == expected)
        return true;
    *reason
        = QStringLiteral("holds %1 bytes of the run's %2").arg(qint64(st.st_size)).arg(expected);
    return false;
}

// The rename that makes a file visible under its name is itself on disk.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Renames without ever replacing what stands at `to`: 0, or the errno
// (EEXIST when the name is taken).
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that rename: a hard link never replaces either.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat st;
    if (lstatPath(to, &st))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// Moves `from` into `folder` as `name`, or as the first numbered name that
// is free; nothing already there is ever replaced. The new path, or empty
// with the problem.
QString moveToFreeName(const QString &from, const QString &folder, const QString &name,
                       QString *failure)
{
    for (int number = 1; number <= ResultFiles::kMaxNameNumber; ++number) {
        const QString target = QDir(folder).filePath(ResultFiles::numberedName(name, number));
        const int error = renameNoReplace(from, target);
        if (error == 0) {
            syncFolder(folder);
            return target;
        }
        if (error != EEXIST) {
            *failure = problem(target, qt_error_string(error));
            return QString();
        }
    }
    *failure = problem(QDir(folder).filePath(name),
                       QStringLiteral("this name and its numbered forms up to -%1 are all taken")
                           .arg(ResultFiles::kMaxNameNumber));
    return QString();
}

// What is left of a run that has no result: an empty file is removed, one
// holding lines gets ".unfinished" added so that nobody takes it for a result.
QString setAsideUnfinished(const QString &path, QStringList *problems)
{
    if (path.isEmpty() || !regularFileAt(path))
        return QString();
    QFile file(path);
    if (file.size() == 0) {
        if (!file.remove())
            *problems << problem(path, file.errorString());
        return QString();
    }
    const QString marked = path + QLatin1String(ResultFiles::kUnfinishedSuffix);
    const int error = renameNoReplace(path, marked);
    if (error == 0)
        return marked;
    *problems << problem(marked, qt_error_string(error));
    return path;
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
    baseName.clear();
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
    baseName = QFileInfo(fileName).fileName();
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
    // Unbuffered: every write reaches the system at once and fails at once.
    // Made new, so that no other run (a second one of this radar in the same
    // second, another station's) ever writes into this run's file.
    bool created = false;
    for (int number = 1; !file.isOpen(); ++number) {
        if (number > ResultFiles::kMaxNameNumber) {
            issues << problem(QDir(root).filePath(baseName),
                              QStringLiteral("this name and its numbered forms are all taken"));
            triedRoots << root;
            return false;
        }
        file.setFileName(QDir(root).filePath(ResultFiles::numberedName(baseName, number)));
        created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
        if (created || regularFileAt(file.fileName()))
            continue;
        // Something else stands at the name, or the folder takes no files:
        // the system says whether it takes the run.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            issues << problem(file.fileName(), file.errorString());
            triedRoots << root;
            qCWarning(lcShipment) << "result file not opened:" << issues.constLast();
            return false;
        }
    }
    if (!lines.isEmpty() && file.write(lines) != lines.size()) {
        issues << problem(file.fileName(), file.errorString());
        triedRoots << root;
        qCWarning(lcShipment) << "result file not written:" << issues.constLast();
        file.close();
        // Nothing of the run may stay behind in a file that looks like a result.
        if (created)
            QFile::remove(file.fileName());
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
    // Written beside the target, checked to be whole on the disk, and only
    // then renamed: a failure leaves nothing under a result's name.
    QFile part(QDir(destination)
                   .filePath(QStringLiteral(".%1.%2.part")
                                 .arg(baseName)
                                 .arg(QCoreApplication::applicationPid())));
    QFile::remove(part.fileName()); // left by a crash of an earlier process of this number
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        issues << problem(part.fileName(), part.errorString());
        return false;
    }
    const QString partPath = part.fileName();
    if (part.write(lines) != lines.size()) {
        issues << problem(QDir(destination).filePath(baseName), part.errorString());
        part.close();
        QFile::remove(partPath);
        return false;
    }
    if (!syncAndClose(part, &reason) || !holdsWhole(partPath, lines.size(), &reason)) {
        issues << problem(QDir(destination).filePath(baseName), reason);
        QFile::remove(partPath);
        return false;
    }
    const QString target = moveToFreeName(partPath, destination, baseName, &reason);
    if (target.isEmpty()) {
        issues << reason;
        QFile::remove(partPath);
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
        // Open means whole so far (a failed write closes the file); the size
        // on disk must say so too.
        if (!syncAndClose(file, &reason) || !holdsWhole(path, lines.size(), &reason)) {
            issues << problem(path, reason);
            if (partialPath.isEmpty())
                partialPath = path;
        } else {
            wholeFile = path;
            movedIn = fileRoot;
            const QString destination = QDir(fileRoot).filePath(folder);
            QString target;
            if (!ResultFolders::makeFolder(destination, &reason))
                issues << problem(destination, reason);
            else if ((target = moveToFreeName(path, destination, baseName, &reason)).isEmpty())
                issues << reason;
            if (!target.isEmpty()) {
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
    else if (!out.saved)
        setAsideUnfinished(partialPath, &issues);
    out.inFallback = out.saved && samePlace(out.root, folders.fallback);
    out.problems = issues;
    if (!out.saved)
        qCWarning(lcShipment) << "result not saved:" << issues;
    reset();
    return out;
}

QString ResultRecorder::abandon(Leftover leftover)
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
    if (leftover == Leftover::SetAside) {
        QStringList problems;
        left = setAsideUnfinished(left, &problems);
        if (!problems.isEmpty())
            qCWarning(lcShipment) << "unfinished result file not set aside:" << problems;
    }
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
