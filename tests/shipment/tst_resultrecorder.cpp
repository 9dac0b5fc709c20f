// Result files and the station record on real file systems: folders that take
// no new files, and writes that fail as they do on a full disk (/dev/full).
#include "fulldisk.h"
#include "resultfile.h"
#include "resultfolders.h"
#include "resultrecorder.h"
#include "stationrecord.h"

#include <QProcess>
#include <QTranslator>
#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One run's file name, shared by the tests; when a second run takes it in the same folder, the
// tests expect ResultFiles::numberedName(kName, 2) for the later one.
const QString kName = QStringLiteral("2024年03月05日08时09分10秒_KL2403050017.txt");
// On Linux every write to this device fails with ENOSPC while opening it succeeds; the tests link
// result paths to it to get a full disk.
const QString kFull = QStringLiteral("/dev/full");

// Returns a marker, not an empty array, when the file cannot be opened, so a file that is not
// there never matches an expectation of empty contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return file.readAll();
}

// Root may write into any folder; without these capabilities a folder's
// permission bits hold for it as for any user, so a read-only folder is one.
bool dropFileOverrides()
{
    // Version 3 headers carry 64 capability bits as two 32-bit words, hence two data structs; pid
    // 0 means the calling thread.
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Both capabilities are numbered below 32 and so sit in the first word; permission checks use
    // the effective set, so clearing them there makes folder mode bits bind even as root.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // capset gets back both words capget filled, so all other capabilities stay as they were; a
    // false result fails initTestCase.
    return syscall(SYS_capset, &header, data) == 0;
}

// A folder that takes no new files, writable again when it goes (so that
// its temporary parent can be removed).
struct ReadOnlyFolder
{
    // Mode 0555: anyone may list and enter the folder but no one may create a file in it; mkpath
    // first so the folder exists whatever the test made before.
    explicit ReadOnlyFolder(const QString &folder) : path(folder)
    {
        QDir().mkpath(path);
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    // Mode 0700 gives the owner write access back, which removeRecursively in cleanup needs to
    // delete the folder's entries.
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True when no file can be created inside; tests check it so that a process still able to
    // write everywhere fails at once instead of testing nothing.
    bool holds() const
    {
        QFile probe(QDir(path).filePath(QStringLiteral("probe")));
        return !probe.open(QIODevice::WriteOnly);
    }
    QString path;
};

// Every write to this path fails for want of space, as on a full disk.
bool makeFull(const QString &path)
{
    // Makes path a symbolic link to /dev/full; opening it later succeeds and each write then fails
    // with ENOSPC. Returns false if path already exists, and removing path removes only the link.
    return QFile::link(kFull, path);
}

// Hashes with the system sha256sum tool, apart from the recorder's own code; on a 30 s timeout or
// a non-zero exit it returns a marker that can never equal a 64-character digest.
QString sha256sum(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {path});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("<sha256sum failed>");
    // The tool prints the hex digest, a blank and the path, so the first blank-separated token is
    // the digest.
    return QString::fromLatin1(tool.readAllStandardOutput().split(' ').first());
}

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    // QDir::System also lists links to device files such as /dev/full, which QDir::Files alone
    // skips, so a leftover full-disk link shows up; Hidden adds dot files.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The station record's rows as written by `processes` programs at once,
// each appending `rows` rows; run by the test as a program of its own.
constexpr int kWriterRows = 150;
// Its value, "ROOT,LETTER", turns this test binary into one of the writer programs run from main.
const char kWriterVariable[] = "ORVANE_TEST_STATIONRECORD_WRITER";

// Fixed run for station-record rows; finishedAt carries a +08:00 offset, which the row is expected
// to show as "2024-03-05T08:09:10+08:00".
StationRecord::Run aRun()
{
    StationRecord::Run run;
    run.finishedAt = QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10), Qt::OffsetFromUTC, 8 * 3600);
    run.serialNumber = QStringLiteral("KL2403050017");
    run.hardwareVersion = QStringLiteral("1.2.3.4");
    run.softwareVersion = QStringLiteral("V2.1.0");
    run.link = QStringLiteral("CAN Channel1 500K");
    run.testAngleDeg = -12.5;
    run.testDistanceM = 6;
    run.frames = 100;
    run.goodFrames = 97;
    run.verdict = TestVerdict::Pass;
    return run;
}

} // namespace

// Each test starts with a temporary folder holding only the regular file "blocker"; "chosen" is
// the root and "data" the fallback, made only by a test or by the recorder.
class tst_ResultRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString chosen() const { return dir.filePath(QStringLiteral("chosen")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    // A path under a regular file: no folder can ever be made there.
    QString impossible() const { return dir.filePath(QStringLiteral("blocker/results")); }

    // Roots in {root, fallback} order: a run's file goes to chosen first and to data only when
    // chosen refuses it.
    ResultFolders::Roots roots() const { return {chosen(), data()}; }

private slots:
    void initTestCase()
    {
        // Must happen before any ReadOnlyFolder; otherwise a root process writes into read-only
        // folders and the holds() checks fail.
        QVERIFY(dropFileOverrides());
        // Every full-disk case links to this device.
        QVERIFY(QFileInfo(kFull).exists());
    }

    void init()
    {
        QVERIFY(dir.isValid());
        // Made again for each test because cleanup deletes the whole folder; impossible() needs it
        // to be a regular file so any folder below it fails with ENOTDIR.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    void cleanup()
    {
        // removeRecursively deletes links, not their targets, so /dev/full must still be there
        // after each test.
        QVERIFY(QFileInfo(kFull).exists()); // only ever a link to it is removed
        QVERIFY(QDir(dir.path()).removeRecursively());
        // The QTemporaryDir object keeps its path after the contents are gone; recreating the
        // folder gives the next test an empty folder at the same place.
        QVERIFY(QDir().mkpath(dir.path()));
    }

    // Columns are relative to the temporary folder; an empty explicitFolder means none is given
    // and an empty fallback means no fallback. A read-only program folder makes the data folder
    // the root, with no fallback of its own; an explicit folder is taken even when the program
    // folder is read-only.
    void programFolderOrDataFolder_data()
    {
        QTest::addColumn<QString>("explicitFolder");
        QTest::addColumn<bool>("programReadOnly");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("writable program folder beside the program")
            << QString() << false << "program"
            << "xdg/OrvaneTest/tst_resultrecorder";
        QTest::newRow("read-only program folder: the data folder")
            << QString() << true << "xdg/OrvaneTest/tst_resultrecorder" << QString();
        QTest::newRow("explicit folder taken as given") << "station" << true << "station"
                                                        << "xdg/OrvaneTest/tst_resultrecorder";
    }

    void programFolderOrDataFolder()
    {
        QFETCH(QString, explicitFolder);
        QFETCH(bool, programReadOnly);
        QFETCH(QString, root);
        QFETCH(QString, fallback);

        // With these names and XDG_DATA_HOME inside the temporary folder, the expected data folder
        // is xdg/OrvaneTest/tst_resultrecorder, away from the user's real data.
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_resultrecorder"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("xdg"))));
        const QString program = dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        // Held by pointer so the folder gets its write permission back when the test function
        // returns, before cleanup removes it.
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (programReadOnly) {
            readOnly = std::make_unique<ReadOnlyFolder>(program);
            QVERIFY(readOnly->holds());
        }

        // An empty QString, not the temporary folder's path, is passed when no explicit folder is
        // given.
        const ResultFolders::Roots roots = ResultFolders::choose(
            explicitFolder.isEmpty() ? QString() : dir.filePath(explicitFolder), program);
        QCOMPARE(roots.root, dir.filePath(root));
        QCOMPARE(roots.fallback, fallback.isEmpty() ? QString() : dir.filePath(fallback));

        // And the run's file really lands in pass/ of that root.
        ResultRecorder recorder(roots);
        QVERIFY(recorder.begin(kName));
        QVERIFY(recorder.append(1.5f, 6.0f));
        const ResultOutcome outcome = recorder.finish(TestVerdict::Pass);
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join('\n')));
        QCOMPARE(outcome.path, dir.filePath(root + QStringLiteral("/pass/") + kName));
        // Each graded frame is one line, values printed in shortest form and ended by CRLF: 1.5
        // and 6.0 give "angle:1.5 r:6".
        QCOMPARE(contents(outcome.path), QByteArray("angle:1.5 r:6\r\n"));
        QVERIFY(!outcome.inFallback);
        // The program folder gets the result only when it was the root; read-only, it must stay
        // empty.
        QCOMPARE(filesUnder(program),
                 programReadOnly ? QStringList() : QStringList {"pass/" + kName});
    }

    // The verdict travels as int, which a test column takes without registering a type; shown is
    // the verdict line the operator sees. Board reversed sorts into fail/ like NG but shows its
    // own text.
    void runEndsInItsVerdictFolder_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("PASS into pass/") << int(TestVerdict::Pass) << "pass"
                                         << "PASS";
        QTest::newRow("NG into fail/") << int(TestVerdict::Fail) << "fail"
                                       << "NG";
        QTest::newRow("board reversed into fail/")
            << int(TestVerdict::BoardReversed) << "fail" << QStringLiteral("PCB板装反");
    }

    void runEndsInItsVerdictFolder()
    {
        QFETCH(int, verdict);
        QFETCH(QString, folder);
        QFETCH(QString, shown);

        ResultRecorder recorder(roots());
        QVERIFY(recorder.begin(kName));
        // During the run the file lies directly in the root; only finish moves it into pass/ or
        // fail/.
        const QString running = QDir(chosen()).filePath(kName);
        QCOMPARE(recorder.currentPath(), running);
        QVERIFY(recorder.append(1.5f, 6.0f));
        // On disk as soon as it is graded: a crash now loses nothing.
        QCOMPARE(contents(running), QByteArray("angle:1.5 r:6\r\n"));
        QVERIFY(recorder.append(-0.25f, 5.75f));

        const ResultOutcome outcome = recorder.finish(TestVerdict(verdict));
        // Moved, not copied: afterwards the root holds only the sorted file, and the data folder
        // is never made.
        QVERIFY(outcome.saved && outcome.sorted && !outcome.inFallback);
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join('\n')));
        QCOMPARE(outcome.path, QDir(chosen()).filePath(folder + QLatin1Char('/') + kName));
        QCOMPARE(contents(outcome.path), QByteArray("angle:1.5 r:6\r\nangle:-0.25 r:5.75\r\n"));
        QCOMPARE(filesUnder(chosen()), QStringList {folder + QLatin1Char('/') + kName});
        // A result saved where chosen gets the plain verdict.
        QCOMPARE(verdictLine(TestVerdict(verdict), outcome), shown);
        QCOMPARE(resultOutcomeText(outcome), QStringLiteral("结果已保存：") + outcome.path);
        QVERIFY(!QFileInfo::exists(data()));
    }

    // A read-only root does not make begin fail: the recorder opens its file in the data folder
    // and keeps the refused path with the system's error text.
    void chosenFolderTakingNoFilesFallsBackAtStart()
    {
        ReadOnlyFolder readOnly(chosen());
        QVERIFY(readOnly.holds());
        ResultRecorder recorder(roots());
        QVERIFY(recorder.begin(kName));
        QCOMPARE(recorder.currentPath(), QDir(data()).filePath(kName));
        // A problem reads as the path that was tried, ": ", then the system error text.
        QCOMPARE(
            recorder.problems(),
            QStringList {QDir(chosen()).filePath(kName) + QStringLiteral(": Permission denied")});
        QVERIFY(recorder.append(2.0f, 6.0f));

        const ResultOutcome outcome = recorder.finish(TestVerdict::Fail);
        // sorted and inFallback together: the file was sorted into fail/ inside the fallback
        // folder.
        QVERIFY(outcome.saved && outcome.sorted && outcome.inFallback);
        QCOMPARE(outcome.path, QDir(data()).filePath(QStringLiteral("fail/") + kName));
        QCOMPARE(contents(outcome.path), QByteArray("angle:2 r:6\r\n"));
        QCOMPARE(verdictLine(TestVerdict::Fail, outcome), QStringLiteral("NG"));
        // For a result in the fallback, the text leads with where it was saved and still carries
        // why the root refused it.
        const QString text = resultOutcomeText(outcome);
        QVERIFY2(
            text.startsWith(QStringLiteral("结果无法写入所选文件夹，已改存到：") + outcome.path),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Permission denied")), qPrintable(text));
    }

    void fullDiskDuringTheRunMovesEveryLineToTheDataFolder()
    {
        // The root must exist before the link can be made in it.
        QVERIFY(QDir().mkpath(chosen()));
        const QString running = QDir(chosen()).filePath(kName);
        QVERIFY(makeFull(running));
        ResultRecorder recorder(roots());
        QVERIFY(recorder.begin(kName)); // opening succeeds; the first write fails
        QVERIFY(recorder.append(1.0f, 6.0f));
        // The first append hits ENOSPC on the link yet returns true, because the recorder moves to
        // the data folder and writes the line there.
        QCOMPARE(recorder.problems(),
                 QStringList {running + QStringLiteral(": No space left on device")});
        QCOMPARE(recorder.currentPath(), QDir(data()).filePath(kName));
        QVERIFY(recorder.append(2.0f, 6.5f));

        const ResultOutcome outcome = recorder.finish(TestVerdict::Pass);
        QVERIFY(outcome.saved && outcome.inFallback);
        QCOMPARE(outcome.path, QDir(data()).filePath(QStringLiteral("pass/") + kName));
        // The line whose write failed is in the fallback file too, ahead of the second, so no
        // graded frame is lost.
        QCOMPARE(contents(outcome.path), QByteArray("angle:1 r:6\r\nangle:2 r:6.5\r\n"));
        QVERIFY2(resultOutcomeText(outcome).contains(QStringLiteral("No space left on device")),
                 qPrintable(resultOutcomeText(outcome)));
        // The cut-off file in the chosen folder is gone, so no result is there twice.
        QCOMPARE(filesUnder(chosen()), QStringList());
    }

    // A run whose lines reach no disk must never end in a plain verdict.
    void nothingWritableIsNeverSaved_data()
    {
        QTest::addColumn<bool>("startsWithAFile");
        // Links at both the run's name and pass: the file opens but every write fails and pass/
        // can never be made; the fallback lies under blocker.
        QTest::newRow("full disk in the chosen folder, data folder cannot be made") << true;
        // Root and fallback both lie under blocker, so begin itself fails with ENOTDIR.
        QTest::newRow("no folder can be made at all") << false;
    }

    void nothingWritableIsNeverSaved()
    {
        QFETCH(bool, startsWithAFile);
        QString root = impossible();
        if (startsWithAFile) {
            root = chosen();
            QVERIFY(QDir().mkpath(root));
            QVERIFY(makeFull(QDir(root).filePath(kName)));
            // pass/ is no folder and never becomes one.
            QVERIFY(makeFull(QDir(root).filePath(QStringLiteral("pass"))));
        }
        ResultRecorder recorder({root, impossible() + QStringLiteral("/data")});
        // begin reports whether a file could be opened anywhere, not whether writes will succeed.
        QCOMPARE(recorder.begin(kName), startsWithAFile);
        // Every append returns false, as no line reaches any disk.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!recorder.append(1.0f, 6.0f));

        const ResultOutcome outcome = recorder.finish(TestVerdict::Pass);
        QVERIFY(!outcome.saved);
        // An unsaved outcome has no path, so nothing points at a file that holds no result.
        QVERIFY(outcome.path.isEmpty());
        // The verdict is kept, with the notice that the result was not saved.
        QCOMPARE(verdictLine(TestVerdict::Pass, outcome), QStringLiteral("PASS — 结果未保存"));
        const QString text = resultOutcomeText(outcome);
        QVERIFY2(text.startsWith(QStringLiteral("结果未保存\n")), qPrintable(text));
        QVERIFY2(text.contains(startsWithAFile ? QStringLiteral("No space left on device")
                                               : QStringLiteral("Not a directory")),
                 qPrintable(text));
        // The text names the file whose write failed.
        if (startsWithAFile)
            QVERIFY2(text.contains(QDir(root).filePath(kName)), qPrintable(text));

        // The run still has its row where a record can be kept, with no file
        // and no hash; where none can, the operator is told.
        StationRecord::Run info = aRun();
        // The made-up path and hash must not reach the row: record takes both from the outcome,
        // and an unsaved one leaves the two fields empty, as the row's end ",97,PASS,,\r" shows.
        info.resultPath = QStringLiteral("/made/up");
        info.resultSha256 = QStringLiteral("made up");
        const StationRecord::Outcome written = recorder.record(info, outcome);
        // The station record goes in the root, which only the first row can create files in.
        QCOMPARE(written.written, startsWithAFile);
        if (startsWithAFile) {
            const QList<QByteArray> rows = contents(written.path).split('\n');
            // Split on '\n': header, row, and an empty piece after the last CRLF; each line keeps
            // its '\r'.
            QCOMPARE(rows.size(), 3);
            QVERIFY2(rows[1].endsWith(",97,PASS,,\r"), rows[1].constData());
        } else {
            // With no folder to write in, the station-record text opens with its not-written
            // notice.
            QVERIFY(stationRecordText(written).startsWith(QStringLiteral("站点记录未写入\n")));
        }
    }

    void moveThatFails_data()
    {
        // obstacle is either a regular file named pass, or a pass/ folder already holding a result
        // of this name. endsAt is relative to the temporary folder; sorted says whether the file
        // reached a verdict folder.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("dataUsable");
        QTest::addColumn<QString>("endsAt");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("pass/ cannot be made: the whole result goes to the data folder")
            << "pass is a file" << true << "data/pass/" + kName << true;
        // The taken name leads to the next numbered name, ResultFiles::numberedName(kName, 2),
        // inside the same pass/.
        QTest::newRow("an earlier result of the name is never overwritten: a numbered name")
            << "earlier result" << true << "chosen/pass/" + ResultFiles::numberedName(kName, 2)
            << true;
        // pass/ blocked and the fallback under blocker: the file stays unsorted in the root, yet
        // still counts as saved.
        QTest::newRow("nowhere to sort it: the whole file stays where it was")
            << "pass is a file" << false << "chosen/" + kName << false;
    }

    void moveThatFails()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, dataUsable);
        QFETCH(QString, endsAt);
        QFETCH(bool, sorted);

        QVERIFY(QDir().mkpath(chosen()));
        const QString pass = QDir(chosen()).filePath(QStringLiteral("pass"));
        if (obstacle == QLatin1String("pass is a file")) {
            QFile blocker(pass);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(pass));
            QFile earlier(QDir(pass).filePath(kName));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            // Nine bytes: "earlier" plus CRLF.
            QCOMPARE(earlier.write("earlier\r\n"), 9);
        }
        // impossible() as the fallback leaves no usable data folder.
        ResultRecorder recorder({chosen(), dataUsable ? data() : impossible()});
        QVERIFY(recorder.begin(kName));
        QVERIFY(recorder.append(3.0f, 6.0f));

        const ResultOutcome outcome = recorder.finish(TestVerdict::Pass);
        QVERIFY(outcome.saved);
        QCOMPARE(outcome.sorted, sorted);
        QCOMPARE(outcome.path, dir.filePath(endsAt));
        QCOMPARE(contents(outcome.path), QByteArray("angle:3 r:6\r\n"));
        // A taken name is no problem; a folder that cannot be made is one.
        QCOMPARE(outcome.problems.isEmpty(), obstacle == QLatin1String("earlier result"));
        // A result left unsorted gets a text leading with where the file still lies.
        if (!sorted)
            QVERIFY(resultOutcomeText(outcome).startsWith(
                QStringLiteral("结果文件未能移入 pass/fail 文件夹，仍在：") + outcome.path));
        // The earlier result keeps its own contents.
        if (obstacle == QLatin1String("earlier result"))
            QCOMPARE(contents(QDir(pass).filePath(kName)), QByteArray("earlier\r\n"));
        // Saved once: no second copy left in the chosen folder.
        QCOMPARE(QFileInfo::exists(QDir(chosen()).filePath(kName)), !sorted);
    }

    void cutOffRunLeavesItsFile()
    {
        ResultRecorder recorder(roots());
        QVERIFY(recorder.begin(kName));
        QVERIFY(recorder.append(1.0f, 2.0f));
        // abandon ends the run without a verdict: the file stays in the root with its lines so
        // far, its path is returned, and the recorder has no current file afterwards.
        const QString left = recorder.abandon();
        QCOMPARE(left, QDir(chosen()).filePath(kName));
        QCOMPARE(contents(left), QByteArray("angle:1 r:2\r\n"));
        QVERIFY(recorder.currentPath().isEmpty());
    }

    void englishTexts()
    {
        QTranslator translator;
        // ORVANE_SHIPMENT_QM comes from the build as the path of the compiled translations.
        QVERIFY(translator.load(QStringLiteral(ORVANE_SHIPMENT_QM)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // A default outcome with one problem is unsaved, enough for the not-saved texts.
        ResultOutcome notSaved;
        notSaved.problems << QStringLiteral("/x/run.txt: No space left on device");
        QCOMPARE(verdictLine(TestVerdict::Pass, notSaved),
                 QStringLiteral("PASS — result not saved"));
        QCOMPARE(resultOutcomeText(notSaved),
                 QStringLiteral("The result was NOT saved\n/x/run.txt: No space left on device"));
        ResultOutcome elsewhere;
        elsewhere.saved = elsewhere.sorted = elsewhere.inFallback = true;
        elsewhere.path = QStringLiteral("/data/pass/run.txt");
        QCOMPARE(resultOutcomeText(elsewhere),
                 QStringLiteral("The result could not be written in the chosen folder; it was "
                                "saved in: /data/pass/run.txt"));
        // Removed before translator leaves scope, since the application keeps only a pointer to
        // it.
        QCoreApplication::removeTranslator(&translator);
    }

    // Fields with a comma, a quote, a line break or a trailing blank are quoted, inner quotes
    // doubled; fields starting with =, - or @ get a leading apostrophe so a spreadsheet shows
    // text, not a formula. The formula row needs both, so the apostrophe sits inside the quotes.
    void csvFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "KL2403050017"
                               << "KL2403050017";
        QTest::newRow("comma quoted") << "KL,24"
                                      << "\"KL,24\"";
        QTest::newRow("quotes doubled") << "KL \"24\""
                                        << "\"KL \"\"24\"\"\"";
        QTest::newRow("line break quoted") << "KL\n24"
                                           << "\"KL\n24\"";
        QTest::newRow("blank at the end quoted") << "KL "
                                                 << "\"KL \"";
        QTest::newRow("formula made text") << "=HYPERLINK(\"x\")"
                                           << "\"'=HYPERLINK(\"\"x\"\")\"";
        // "-1+2" has nothing that needs quoting, so it gets only the apostrophe.
        QTest::newRow("leading minus made text") << "-1+2"
                                                 << "'-1+2";
        QTest::newRow("leading at made text") << "@SUM(A1)"
                                              << "'@SUM(A1)";
        QTest::newRow("empty") << ""
                               << "";
    }

    void csvFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(StationRecord::textField(text), field);
    }

    // Two runs through one recorder: the station record gets one header and one row per run, each
    // with the run's file path and that file's SHA-256.
    void stationRecordRowsAndHash()
    {
        ResultRecorder recorder(roots());
        QStringList expected {StationRecord::header()};
        // Run 0 passes with a plain serial; run 1 is board reversed with a serial that needs
        // quoting.
        for (int run = 0; run < 2; ++run) {
            QVERIFY(recorder.begin(QStringLiteral("run%1.txt").arg(run)));
            QVERIFY(recorder.append(1.5f + run, 6.0f));
            const ResultOutcome result
                = recorder.finish(run == 0 ? TestVerdict::Pass : TestVerdict::BoardReversed);
            QVERIFY(result.saved);
            StationRecord::Run info = aRun();
            info.verdict = run == 0 ? TestVerdict::Pass : TestVerdict::BoardReversed;
            if (run == 1)
                info.serialNumber = QStringLiteral("KL,\"7\"");
            const StationRecord::Outcome written = recorder.record(info, result);
            QVERIFY2(written.written, qPrintable(written.problems.join('\n')));
            // stationrecord.csv is written in the root, beside the verdict folders.
            QCOMPARE(written.path, QDir(chosen()).filePath(QStringLiteral("stationrecord.csv")));
            QCOMPARE(stationRecordText(written), QStringLiteral("站点记录已写入：") + written.path);

            // Hashed after finish, so the digest covers the sorted file as it stays.
            const QString hash = sha256sum(result.path);
            QCOMPARE(hash.size(), 64);
            // Numbers appear as given (-12.5, 6, 100, 97), and the serial KL,"7" becomes
            // "KL,""7""".
            expected << QStringLiteral("2024-03-05T08:09:10+08:00,%1,1.2.3.4,V2.1.0,CAN Channel1 "
                                       "500K,-12.5,6,100,97,%2,%3,%4")
                            .arg(run == 0 ? QStringLiteral("KL2403050017")
                                          : QStringLiteral("\"KL,\"\"7\"\"\""),
                                 run == 0 ? QStringLiteral("PASS") : QStringLiteral("PCB板装反"),
                                 result.path, hash);
        }
        // Whole file compared: CRLF after every line including the last, and the header only once.
        QCOMPARE(QString::fromUtf8(contents(QDir(chosen()).filePath("stationrecord.csv"))),
                 expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QCOMPARE(StationRecord::header(),
                 QStringLiteral("date_time,serial_number,hardware_version,software_version,link,"
                                "test_angle_deg,test_distance_m,frames,good_frames,verdict,"
                                "result_file,sha256"));
    }

    void stationRecordOnAFullDiskGoesToTheDataFolder()
    {
        QVERIFY(QDir().mkpath(chosen()));
        // Only the station record is blocked; the result file saves normally in the root.
        QVERIFY(makeFull(QDir(chosen()).filePath(QStringLiteral("stationrecord.csv"))));
        ResultRecorder recorder(roots());
        QVERIFY(recorder.begin(kName));
        QVERIFY(recorder.append(1.0f, 6.0f));
        const ResultOutcome result = recorder.finish(TestVerdict::Pass);
        QVERIFY(result.saved && !result.inFallback);

        const StationRecord::Outcome written = recorder.record(aRun(), result);
        QVERIFY(written.written);
        // The record falls back on its own: the row goes to the data folder while its result file
        // stays in the root.
        QCOMPARE(written.path, QDir(data()).filePath(QStringLiteral("stationrecord.csv")));
        QCOMPARE(written.problems,
                 QStringList {QDir(chosen()).filePath(QStringLiteral("stationrecord.csv"))
                              + QStringLiteral(": No space left on device")});
        const QList<QByteArray> rows = contents(written.path).split('\n');
        // Also proves the header was written to the new file in the data folder.
        QCOMPARE(rows.size(), 3); // header, row, nothing after the last line end
        // The row still names the result in the root, followed by its digest.
        QVERIFY(rows[1].contains(QFile::encodeName(result.path) + ','
                                 + sha256sum(result.path).toLatin1()));
    }

    // Every write fails in every folder: nothing is reported saved, and no
    // empty file is left behind to look like a result or a station record.
    void resultReachingNoDiskIsNeverSaved()
    {
        // Declared outside the block so they outlive the recorder and the size limit.
        ResultOutcome outcome;
        StationRecord::Outcome written;
        {
            ResultRecorder recorder(roots());
            // Set after the recorder exists but before begin, so the run's files are created but
            // take no byte; the test expects the reason "File too large".
            FileSizeLimit full(0); // every file made, no byte written
            QVERIFY(full.isSet());
            QVERIFY(recorder.begin(kName));
            // Return values are not checked here; only the final outcome matters.
            for (int i = 0; i < 3; ++i)
                recorder.append(1.0f, 6.0f);
            outcome = recorder.finish(TestVerdict::Pass);
            written = recorder.record(aRun(), outcome);
        }
        QVERIFY(!outcome.saved);
        QVERIFY(outcome.path.isEmpty());
        QCOMPARE(verdictLine(TestVerdict::Pass, outcome), QStringLiteral("PASS — 结果未保存"));
        QVERIFY2(resultOutcomeText(outcome).contains(QStringLiteral("File too large")),
                 qPrintable(resultOutcomeText(outcome)));
        QVERIFY(!written.written);
        // No file of the run and no empty station record anywhere.
        QCOMPARE(filesUnder(dir.path()), QStringList {"blocker"});
    }

    // One radar tested twice in a second (or two stations sharing a result
    // folder): each run keeps a file of its own holding its own lines, and
    // each station-record row names its file with that file's hash.
    void twoRunsOfOneNameKeepTheirOwnFiles()
    {
        // Two recorders with the same roots act as two stations sharing one folder.
        ResultRecorder first(roots());
        ResultRecorder second(roots());
        QVERIFY(first.begin(kName));
        QVERIFY(second.begin(kName));
        // The running files must differ from begin on, or both runs would write into one file.
        QVERIFY(first.currentPath() != second.currentPath());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(first.append(1.0f, 6.0f));
            QVERIFY(second.append(2.0f, 7.0f));
        }
        const ResultOutcome a = first.finish(TestVerdict::Pass);
        const ResultOutcome b = second.finish(TestVerdict::Pass);
        QVERIFY(a.saved && a.sorted && !a.inFallback);
        QVERIFY(b.saved && b.sorted && !b.inFallback);
        const QString pass = QDir(chosen()).filePath(QStringLiteral("pass"));
        QCOMPARE(QStringList({a.path, b.path}),
                 QStringList({QDir(pass).filePath(kName),
                              QDir(pass).filePath(ResultFiles::numberedName(kName, 2))}));
        // Interleaved appends did not mix: each file holds only its own three lines.
        QCOMPARE(contents(a.path), QByteArray("angle:1 r:6\r\n").repeated(3));
        QCOMPARE(contents(b.path), QByteArray("angle:2 r:7\r\n").repeated(3));
        QVERIFY(first.record(aRun(), a).written);
        QVERIFY(second.record(aRun(), b).written);
        const QList<QByteArray> rows
            = contents(QDir(chosen()).filePath(QStringLiteral("stationrecord.csv"))).split('\n');
        // Header, two rows and the empty piece after the last CRLF.
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[1].endsWith(QFile::encodeName(a.path) + ',' + sha256sum(a.path).toLatin1()
                                 + '\r'));
        QVERIFY(rows[2].endsWith(QFile::encodeName(b.path) + ',' + sha256sum(b.path).toLatin1()
                                 + '\r'));
        QStringList expected {"pass/" + kName, "pass/" + ResultFiles::numberedName(kName, 2),
                              "stationrecord.csv"};
        expected.sort();
        // Nothing else in the root: no running file and no second record.
        QCOMPARE(filesUnder(chosen()), expected);
    }

    // Two programs finishing runs into one station record at the same time:
    // one header, every row whole and on a line of its own, none lost.
    void twoProgramsAppendingToOneRecord()
    {
        // Both writers are this test binary started again; main sees kWriterVariable and appends
        // rows instead of running the tests.
        QProcess writers[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // "ROOT,A" or "ROOT,B": the letter makes each program's serials distinct, A0 to A149
            // and B0 to B149.
            env.insert(QLatin1String(kWriterVariable),
                       chosen() + QLatin1Char(',') + QLatin1Char(char('A' + i)));
            writers[i].setProcessEnvironment(env);
            writers[i].start(QCoreApplication::applicationFilePath(), {});
        }
        for (QProcess &writer : writers) {
            QVERIFY(writer.waitForFinished(120000));
            QCOMPARE(writer.exitCode(), 0);
        }
        const QList<QByteArray> lines
            = contents(QDir(chosen()).filePath(QStringLiteral("stationrecord.csv"))).split('\n');
        // 2 × 150 rows, the header and the empty piece after the last CRLF: 302 pieces.
        QCOMPARE(lines.size(), 2 * kWriterRows + 2);
        QCOMPARE(lines.first(), StationRecord::header().toUtf8() + '\r');
        QSet<QByteArray> serials;
        for (int i = 1; i <= 2 * kWriterRows; ++i) {
            const QList<QByteArray> fields = lines[i].split(',');
            // No field here holds a comma, so a whole row splits into 12 fields; result_file and
            // sha256 are empty, leaving just '\r' as the last piece.
            QCOMPARE(fields.size(), 12);
            QCOMPARE(fields.last(), QByteArray("\r"));
            serials.insert(fields[1]);
        }
        // 300 distinct serials: no row lost, doubled or torn apart.
        QCOMPARE(serials.size(), 2 * kWriterRows);
        QVERIFY(lines.last().isEmpty());
    }

    void rowCutShortByAnotherProgramStaysApart()
    {
        QVERIFY(QDir().mkpath(chosen()));
        const QString path = QDir(chosen()).filePath(QStringLiteral("stationrecord.csv"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // Sixteen bytes: "header", CRLF, then an unended row, as another program cut short would
        // leave.
        QCOMPARE(earlier.write("header\r\nhalf,a,r"), 16);
        earlier.close();
        // Called directly, as the writer programs do, without a recorder.
        const StationRecord::Outcome written = StationRecord::append(chosen(), aRun());
        QVERIFY(written.written);
        const QList<QByteArray> rows = contents(path).split('\n');
        // No second header on a file that already has content, and a CRLF goes before the new row
        // so the half row keeps a line of its own.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1], QByteArray("half,a,r\r"));
        QCOMPARE(QString::fromUtf8(rows[2]), StationRecord::row(aRun()) + QLatin1Char('\r'));
    }
};

int main(int argc, char **argv)
{
    // Made first so both the writer mode and the tests have an application object.
    QCoreApplication app(argc, argv);
    // As one of the programs of twoProgramsAppendingToOneRecord: "ROOT,LETTER".
    const QString writer = qEnvironmentVariable(kWriterVariable);
    if (!writer.isEmpty()) {
        // Section 0 is the root; section 1 onward is the letter.
        const QString root = writer.section(QLatin1Char(','), 0, 0);
        const QString letter = writer.section(QLatin1Char(','), 1);
        for (int i = 0; i < kWriterRows; ++i) {
            StationRecord::Run run = aRun();
            run.serialNumber = letter + QString::number(i);
            // Exit code 1 on any unwritten row fails the parent's exitCode check.
            if (!StationRecord::append(root, run).written)
                return 1;
        }
        return 0;
    }
    tst_ResultRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_resultrecorder.moc"
