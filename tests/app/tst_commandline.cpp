// The built program's command line, as a user or a script meets it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each test's own settings folder: what one keeps is never read by another,
// nor by the user's own program.
QTemporaryDir &settingsFolder()
{
    // A function-local static, so every call in this test process returns the same folder. It is
    // made on first use and removed with its contents when the process ends; tests that need a
    // clean start empty and remake it themselves.
    static QTemporaryDir folder;
    return folder;
}

// Returns a copy of the given environment with XDG_CONFIG_HOME pointed at that folder, so
// QSettings in the started program reads and writes there; the tests below expect its file at
// <folder>/Orvane/orvane.conf.
QProcessEnvironment isolated(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsFolder().path());
    return environment;
}

// No display of any kind: a program that built its GUI here would abort.
QProcessEnvironment withoutDisplay()
{
    // Both display variables are removed and xcb is forced, so there is no display to connect to
    // and no other platform is picked. A run that built a GUI application would then fail, and the
    // callers' NormalExit and exit-code checks catch it.
    QProcessEnvironment environment = isolated(QProcessEnvironment::systemEnvironment());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// For runs that do open the window. The offscreen platform needs no display, and ORVANE_CAN_PLUGIN
// is set to virtualcan. QT_LOGGING_RULES is dropped, so a rule inherited from the caller's shell
// cannot change which diagnostic lines the tests wait for.
QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = isolated(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_CAN_PLUGIN"), QStringLiteral("virtualcan"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

} // namespace

// Each slot starts the built program as a separate process and judges it only by its exit status,
// exit code, standard output and standard error.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Rows for runs that must answer and exit by themselves. display picks offscreen() when true
    // and withoutDisplay() when false. An out ending in a newline must be the whole of standard
    // output; any other out must be only its start. An empty err leaves standard error unchecked.
    void answersAndExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--version with no display")
            << QStringList {QStringLiteral("--version")} << false << 0
            << QStringLiteral("orvane 1.0.0.24\n") << QString();
        QTest::newRow("-v with no display") << QStringList {QStringLiteral("-v")} << false << 0
                                            << QStringLiteral("orvane 1.0.0.24\n") << QString();
        QTest::newRow("--help with no display")
            << QStringList {QStringLiteral("--help")} << false << 0
            << QStringLiteral("Usage: orvane [options]") << QString();
        QTest::newRow("--lang fr refused with no display")
            << QStringList {QStringLiteral("--lang"), QStringLiteral("fr")} << false << 2
            << QString() << QStringLiteral("--lang wants en or zh, not 'fr'");
        // -platform offscreen is an argument Qt itself accepts; it must not keep --version from
        // being answered, and standard output must still be just the version line.
        QTest::newRow("--version beside a Qt option")
            << QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                            QStringLiteral("--version")}
            << false << 0 << QStringLiteral("orvane 1.0.0.24\n") << QString();
        // The only row with a display, where the program could build its window. It passes only if
        // the refusal exits with code 2 first, rather than running on until the 30-second wait
        // fails.
        QTest::newRow("unknown option refused before any window")
            << QStringList {QStringLiteral("--bogus")} << true << 2 << QString()
            << QStringLiteral("Unknown option 'bogus'");
        // --remember alone has nothing to keep and is refused with code 2, like the other bad
        // usages.
        QTest::newRow("--remember with nothing to keep, no display")
            << QStringList {QStringLiteral("--remember")} << false << 2 << QString()
            << QStringLiteral("--remember keeps --production, --no-production or --lang");
        QTest::newRow("--production with --no-production refused")
            << QStringList {QStringLiteral("--production"), QStringLiteral("--no-production")}
            << false << 2 << QString()
            << QStringLiteral("--production and --no-production exclude each other");
        // --line= passes an empty value; the expected message shows the URL form the option wants.
        QTest::newRow("--line without a URL refused")
            << QStringList {QStringLiteral("--line=")} << false << 2 << QString()
            << QStringLiteral("--line wants a URL: postgresql://user@host:port/dbname");
    }

    // Starts the program with the row's arguments and collects both streams after it ends. It then
    // checks in order: it finished within 30 seconds, did not crash, gave the expected exit code
    // (a mismatch prints standard error), and wrote the expected output.
    void answersAndExits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcess program;
        program.setProcessEnvironment(display ? offscreen() : withoutDisplay());
        program.start(QStringLiteral(ORVANE_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        const QString standardOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString standardErr = QString::fromLocal8Bit(program.readAllStandardError());
        // A crash, such as a GUI start without a display, ends with CrashExit and fails here
        // before the exit code is looked at.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(standardErr));
        // Example: the version row's out ends in a newline and must match exactly; the --help
        // row's "Usage: ..." does not, so the rest of the help text may follow it.
        if (out.endsWith(QLatin1Char('\n')))
            QCOMPARE(standardOut, out);
        else
            QVERIFY2(standardOut.startsWith(out), qPrintable(standardOut));
        if (!err.isEmpty())
            QVERIFY2(standardErr.contains(err), qPrintable(standardErr));
    }

    // --help names every option with what it takes.
    void helpNamesOption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("records") << "--records <file>";
        QTest::newRow("station") << "--station <id>";
        QTest::newRow("line") << "--line <url>";
    }

    // Runs --help without a display once per row and looks for the row's option text anywhere in
    // standard output; the exit code must be 0.
    void helpNamesOption()
    {
        QFETCH(QString, option);
        QProcess program;
        program.setProcessEnvironment(withoutDisplay());
        program.start(QStringLiteral(ORVANE_PROGRAM), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
        QVERIFY2(help.contains(option), qPrintable(help));
    }

    // A station set up once with --remember (no display needed), then
    // started plainly or with one option for one start: the window's own
    // line says what it took.
    void remembersStationDefaults_data()
    {
        QTest::addColumn<QStringList>("kept"); // each run with --remember
        QTest::addColumn<QString>("answer"); // to the last of them
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QString>("took");
        QTest::newRow("production kept")
            << QStringList {QStringLiteral("--production")}
            << QStringLiteral("this station starts in production mode, in English") << QStringList()
            << QStringLiteral("production: true language: en");
        QTest::newRow("Chinese kept")
            << QStringList {QStringLiteral("--lang zh")}
            << QStringLiteral("this station starts without production mode, in Chinese")
            << QStringList() << QStringLiteral("production: false language: zh");
        // Two --remember runs. The second names only --no-production, and the Chinese language
        // kept by the first is expected to survive it.
        QTest::newRow("production kept, then cleared")
            << QStringList {QStringLiteral("--production --lang zh"),
                            QStringLiteral("--no-production")}
            << QStringLiteral("this station starts without production mode, in Chinese")
            << QStringList() << QStringLiteral("production: false language: zh");
        // The option given at start overrides the kept production flag for that start only. The
        // answer is matched with contains, so no language part after it is checked.
        QTest::newRow("production kept, one start without it")
            << QStringList {QStringLiteral("--production")}
            << QStringLiteral("this station starts in production mode")
            << QStringList {QStringLiteral("--no-production")}
            << QStringLiteral("production: false language: en");
    }

    // Empties the settings folder and runs each kept string with --remember and no display. It
    // checks the last run's answer and that the answer names the settings file. It then starts the
    // window with --verbose plus the start options and reads what its production line reports.
    void remembersStationDefaults()
    {
        QFETCH(QStringList, kept);
        QFETCH(QString, answer);
        QFETCH(QStringList, start);
        QFETCH(QString, took);
        // The settings folder is shared by every test in this process, so it is removed and made
        // again to drop what earlier rows kept.
        QVERIFY(QDir(settingsFolder().path()).removeRecursively());
        QVERIFY(QDir().mkpath(settingsFolder().path()));

        QString standardOut;
        for (const QString &options : kept) {
            QProcess keep;
            keep.setProcessEnvironment(withoutDisplay());
            // Each kept string is split on spaces and --remember is appended: "--production --lang
            // zh" becomes --production, --lang, zh, --remember.
            keep.start(QStringLiteral(ORVANE_PROGRAM),
                       options.split(QLatin1Char(' '))
                           + QStringList {QStringLiteral("--remember")});
            QVERIFY(keep.waitForFinished(30000));
            QVERIFY2(keep.exitCode() == 0, keep.readAllStandardError().constData());
            // Overwritten on every pass, so only the last --remember run's output is checked
            // below.
            standardOut = QString::fromLocal8Bit(keep.readAllStandardOutput());
        }
        QVERIFY2(standardOut.contains(answer), qPrintable(standardOut));
        const QString file = settingsFolder().path() + QStringLiteral("/Orvane/orvane.conf");
        QVERIFY2(standardOut.contains(file), qPrintable(standardOut));

        QProcess program;
        program.setProcessEnvironment(offscreen());
        // --verbose makes the window print its diagnostic lines on standard error, which is where
        // the production line is read from.
        program.start(QStringLiteral(ORVANE_PROGRAM),
                      QStringList {QStringLiteral("--verbose")} + start);
        QVERIFY(program.waitForStarted());
        QString standardErr;
        // readAllStandardError drains what has arrived so far, so each retry appends to
        // standardErr. The macro keeps re-evaluating while running the event loop, for up to 30
        // seconds, until the production line shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            (standardErr += QString::fromLocal8Bit(program.readAllStandardError()))
                .contains(QStringLiteral("orvane.app: production:")),
            30000);
        // The window does not exit by itself; it is killed and reaped before the line is checked.
        program.kill();
        program.waitForFinished();
        QVERIFY2(standardErr.contains(QStringLiteral("orvane.app: ") + took),
                 qPrintable(standardErr));
    }

    // Nothing is said to be kept that was not.
    void rememberFailsWhenSettingsCannotBeWritten()
    {
        // A plain file is put where the program's settings directory would go, so that directory
        // cannot be made and the write must fail.
        QVERIFY(QDir(settingsFolder().path()).removeRecursively());
        QVERIFY(QDir().mkpath(settingsFolder().path()));
        QFile inTheWay(settingsFolder().path() + QStringLiteral("/Orvane"));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();

        QProcess keep;
        keep.setProcessEnvironment(withoutDisplay());
        keep.start(QStringLiteral(ORVANE_PROGRAM),
                   {QStringLiteral("--production"), QStringLiteral("--remember")});
        QVERIFY(keep.waitForFinished(30000));
        const QString standardErr = QString::fromLocal8Bit(keep.readAllStandardError());
        // Exit code 1 here, unlike the 2 given for bad usage; standard output must stay empty.
        QCOMPARE(keep.exitCode(), 1);
        QCOMPARE(keep.readAllStandardOutput(), QByteArray());
        QVERIFY2(standardErr.contains(QStringLiteral("the station's defaults were not kept: cannot "
                                                     "write ")
                                      + settingsFolder().path()),
                 qPrintable(standardErr));
        // The file in the way must still be a plain file afterwards: the program may not remove or
        // replace it.
        QVERIFY(QFileInfo(inTheWay.fileName()).isFile());
    }

    // A settings file the toolkit cannot read: --remember moves it aside whole,
    // keeps the defaults in a new one and says so; the next start takes them.
    void rememberOverUnreadableSettings_data()
    {
        // Two contents expected to be unreadable: each byte value from 0 to 255 once, and a
        // section header with no closing bracket.
        QTest::addColumn<QByteArray>("content");
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += char(i);
        QTest::newRow("bytes 0 to 255") << everyByte;
        QTest::newRow("a section header left open") << QByteArray("[station\nproduction=false\n");
    }

    // Writes the row's bytes as the settings file and runs --production --remember without a
    // display. It then checks the message, the moved file, the new file and a windowed start.
    void rememberOverUnreadableSettings()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir(settingsFolder().path()).removeRecursively());
        // Only the directory is made here; the settings file itself is created by the QFile below.
        QVERIFY(QDir().mkpath(settingsFolder().path() + QStringLiteral("/Orvane")));
        const QString file = settingsFolder().path() + QStringLiteral("/Orvane/orvane.conf");
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QCOMPARE(garbage.write(content), qint64(content.size()));
        garbage.close();

        QProcess keep;
        keep.setProcessEnvironment(withoutDisplay());
        keep.start(QStringLiteral(ORVANE_PROGRAM),
                   {QStringLiteral("--production"), QStringLiteral("--remember")});
        QVERIFY(keep.waitForFinished(30000));
        const QString standardOut = QString::fromLocal8Bit(keep.readAllStandardOutput());
        QVERIFY2(keep.exitCode() == 0, keep.readAllStandardError().constData());

        // The message names where the old bytes went, and they are there, whole.
        const QString said
            = QStringLiteral("orvane: the settings file could not be read; it was moved to ");
        QVERIFY2(standardOut.startsWith(said + file + QStringLiteral(".unreadable-")),
                 qPrintable(standardOut));
        // The moved file's path is taken as the text right after the fixed message, up to the
        // first space.
        const QString aside = standardOut.mid(said.size()).section(QLatin1Char(' '), 0, 0);
        QFile moved(aside);
        QVERIFY2(moved.open(QIODevice::ReadOnly), qPrintable(aside));
        QCOMPARE(moved.readAll(), content);
        // Exactly two files in the settings directory: the moved one and the new settings file.
        QCOMPARE(
            QDir(settingsFolder().path() + QStringLiteral("/Orvane")).entryList(QDir::Files).size(),
            2);
        QVERIFY2(standardOut.contains(
                     QStringLiteral("this station starts in production mode, in English (kept in ")
                     + file + QLatin1Char(')')),
                 qPrintable(standardOut));

        // The new file holds what was kept, and nothing of the old one.
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.status(), QSettings::NoError);
        // Only the key that --production sets; no language key is written, since none was given.
        QCOMPARE(written.allKeys(), QStringList {QStringLiteral("station/production")});
        QCOMPARE(written.value(QStringLiteral("station/production")).toBool(), true);

        // A windowed start with no options must take the kept production flag, and English since
        // no language was kept.
        QProcess program;
        program.setProcessEnvironment(offscreen());
        program.start(QStringLiteral(ORVANE_PROGRAM), {QStringLiteral("--verbose")});
        QVERIFY(program.waitForStarted());
        QString standardErr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (standardErr += QString::fromLocal8Bit(program.readAllStandardError()))
                .contains(QStringLiteral("orvane.app: production:")),
            30000);
        program.kill();
        program.waitForFinished();
        QVERIFY2(standardErr.contains(QStringLiteral("orvane.app: production: true language: en")),
                 qPrintable(standardErr));
    }

    // The window starts and, asked to, says what it does.
    void verboseTurnsDiagnosticsOn()
    {
        // --production given directly, without --remember, must reach the window's production line
        // too.
        QProcess program;
        program.setProcessEnvironment(offscreen());
        program.start(QStringLiteral(ORVANE_PROGRAM),
                      {QStringLiteral("--verbose"), QStringLiteral("--production")});
        QVERIFY(program.waitForStarted());
        QString standardErr;
        // The window's own line comes after the options were applied.
        QTRY_VERIFY_WITH_TIMEOUT(
            (standardErr += QString::fromLocal8Bit(program.readAllStandardError()))
                .contains(QStringLiteral("orvane.app: port check: 0")),
            30000);
        // Checked only after the port check line arrived; the production line is expected to be in
        // the text read by then.
        QVERIFY2(standardErr.contains(QStringLiteral("orvane.app: production: true language: en")),
                 qPrintable(standardErr));
        // Killed only after the checks; a failed check returns early and leaves stopping the
        // process to the QProcess destructor.
        program.kill();
        program.waitForFinished();
    }
};

// The test process needs no GUI of its own: it only starts the program and waits on it, and a
// QCoreApplication event loop is enough for the QTRY macros.
QTEST_GUILESS_MAIN(tst_CommandLine)

#include "tst_commandline.moc"
