/*
 * Checks how result files are named, written and filed. `ResultFiles::fileName` builds a name from
 * a date-time and a serial number, with the serial reduced by `safeSerialNumber` so the name
 * cannot leave its folder. `open` ties a QFile and a QTextStream to a path and appends to any
 * existing file, and `append` writes one `line` per target and puts it on disk at once. `moveInto`
 * then moves the closed run into a pass or fail folder; on failure it leaves the file where it was
 * and reports the error.
 */
#include "resultfile.h"

#include <QtTest>

#include <cmath>
#include <limits>

class tst_ResultFile : public QObject
{
    Q_OBJECT

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // Returns a marker instead of an empty array, so an unreadable file cannot match an
        // expected empty content.
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<cannot read>");
        return file.readAll();
    }

private slots:
    void nameFromDateTimeAndSerialNumber()
    {
        const QDateTime when(QDate(2024, 3, 5), QTime(8, 9, 10));
        // Every date and time field is zero-padded, for example month 3 becomes "03", and the
        // serial follows an underscore.
        QCOMPARE(ResultFiles::fileName(when, QStringLiteral("KL2403050017")),
                 QStringLiteral("2024年03月05日08时09分10秒_KL2403050017.txt"));
    }

    void serialNumberStaysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("serial");
        // Each row is a serial that, if used as it is, could leave the folder or make an invalid
        // file name.
        QTest::newRow("slash and parent folders") << QStringLiteral("../../etc/passwd");
        QTest::newRow("backslash") << QStringLiteral("..\\..\\Windows\\x");
        QTest::newRow("only dots") << QStringLiteral("..");
        QTest::newRow("absolute path") << QStringLiteral("/tmp/evil");
        QTest::newRow("control characters") << QStringLiteral("SN\n\r\t\x01\x7f"
                                                              "1");
        QTest::newRow("drive letter and wildcards") << QStringLiteral("C:*?\"<>|");
        QTest::newRow("very long") << QString(400, QLatin1Char('A'));
    }

    void serialNumberStaysInsideTheFolder()
    {
        QFETCH(QString, serial);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name
            = ResultFiles::fileName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), serial);
        QVERIFY2(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')),
                 qPrintable(name));
        QVERIFY2(!name.contains(QLatin1String("..")), qPrintable(name));
        for (const QChar c : name)
            QVERIFY(c.unicode() >= 0x20 && c.unicode() != 0x7F);
        QVERIFY(name.startsWith(QStringLiteral("2024年01月02日03时04分05秒_")));
        QVERIFY(name.endsWith(QStringLiteral(".txt")));

        // The file really lands in the folder.
        const QString path = dir.path() + QLatin1Char('/') + name;
        // The joined path must resolve to the temporary folder itself and not to any folder above
        // it.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QFile file;
        QTextStream stream;
        QVERIFY(ResultFiles::open(file, stream, path));
        file.close();
        // Exactly one file is created, under exactly the generated name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {name});
    }

    void ordinarySerialNumberIsKept()
    {
        // Letters, digits, spaces, '-', '_' and '.' go through unchanged.
        QCOMPARE(ResultFiles::safeSerialNumber(QStringLiteral("UAV-T07_0012 v1.2")),
                 QStringLiteral("UAV-T07_0012 v1.2"));
    }

    void lines_data()
    {
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("range");
        QTest::addColumn<QString>("line");
        QTest::newRow("whole numbers") << 30.0f << 2.0f << QStringLiteral("angle:30 r:2\r\n");
        // Printed to six significant digits, so -1.23456789 rounds to -1.23457, and the float 6.05
        // still prints as 6.05.
        QTest::newRow("six significant digits")
            << -1.23456789f << 6.05f << QStringLiteral("angle:-1.23457 r:6.05\r\n");
        // A NaN angle, the no-target case, is written as "nan".
        QTest::newRow("no target") << std::numeric_limits<float>::quiet_NaN() << 0.0f
                                   << QStringLiteral("angle:nan r:0\r\n");
    }

    void lines()
    {
        QFETCH(float, angle);
        QFETCH(float, range);
        QFETCH(QString, line);
        QCOMPARE(ResultFiles::line(angle, range), line);
    }

    // Each line is on disk as soon as it is written: a crash loses nothing.
    void linesReachTheDiskAtOnceAndMoveWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.txt"));
        QFile file;
        QTextStream stream;
        QVERIFY(ResultFiles::open(file, stream, path));
        ResultFiles::append(stream, 1.5f, 6.0f);
        // Read back while the file is still open: each line must already be on disk after its
        // `append`.
        QCOMPARE(contents(path), QByteArray("angle:1.5 r:6\r\n"));
        ResultFiles::append(stream, -0.25f, 5.75f);
        QCOMPARE(contents(path), QByteArray("angle:1.5 r:6\r\nangle:-0.25 r:5.75\r\n"));

        const QString passFolder = dir.filePath(QStringLiteral("pass"));
        QVERIFY(!QFileInfo::exists(passFolder));
        // The pass folder does not exist yet, so `moveInto` must create it, then move the file and
        // report its new absolute path.
        const ResultFiles::MoveOutcome outcome = ResultFiles::moveInto(file, passFolder);
        QVERIFY2(outcome.moved, qPrintable(outcome.error));
        QCOMPARE(outcome.path, QDir(passFolder).absoluteFilePath(QStringLiteral("run.txt")));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(contents(outcome.path), QByteArray("angle:1.5 r:6\r\nangle:-0.25 r:5.75\r\n"));
    }

    void reopeningAppends()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.txt"));
        QFile file;
        QTextStream stream;
        QVERIFY(ResultFiles::open(file, stream, path));
        ResultFiles::append(stream, 1.0f, 2.0f);
        // Opening the same path again appends; it does not truncate the first line.
        QVERIFY(ResultFiles::open(file, stream, path));
        ResultFiles::append(stream, 3.0f, 4.0f);
        QCOMPARE(contents(path), QByteArray("angle:1 r:2\r\nangle:3 r:4\r\n"));
    }

    // Over serial a run goes on when its file could not be made.
    void runWithoutAFileWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/run.txt"));
        QFile file;
        QTextStream stream;
        // The parent folder "missing" does not exist, so `open` fails.
        QVERIFY(!ResultFiles::open(file, stream, path));
        // `append` on the unopened stream must write nothing and must not create the file.
        ResultFiles::append(stream, 1.0f, 2.0f);
        QVERIFY(!QFileInfo::exists(path));
    }

    void failedMoveKeepsTheFile_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("folder cannot be made") << true;
        QTest::newRow("a result of the same name is already there") << false;
    }

    void failedMoveKeepsTheFile()
    {
        QFETCH(bool, folderIsAFile);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.txt"));
        const QString folder = dir.filePath(QStringLiteral("fail"));
        if (folderIsAFile) {
            // A plain file at the folder's path keeps the folder from being made.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // An earlier result of the same name must not be overwritten.
            QFile earlier(folder + QStringLiteral("/run.txt"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier\r\n");
        }
        QFile file;
        QTextStream stream;
        QVERIFY(ResultFiles::open(file, stream, path));
        ResultFiles::append(stream, 2.0f, 6.0f);

        const ResultFiles::MoveOutcome outcome = ResultFiles::moveInto(file, folder);
        QVERIFY(!outcome.moved);
        QVERIFY(!outcome.error.isEmpty());
        // On failure the outcome points at the original file, which keeps its contents.
        QCOMPARE(outcome.path, QFileInfo(path).absoluteFilePath());
        QCOMPARE(contents(path), QByteArray("angle:2 r:6\r\n"));
        if (!folderIsAFile)
            QCOMPARE(contents(folder + QStringLiteral("/run.txt")), QByteArray("earlier\r\n"));
    }
};

// Runs without a QApplication; only files and strings are tested.
QTEST_APPLESS_MAIN(tst_ResultFile)
#include "tst_resultfile.moc"
