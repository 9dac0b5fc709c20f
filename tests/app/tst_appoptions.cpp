// The command line, the interface language, the logging switch and where the
// help documents are found, in-process.
#include "applog.h"
#include "appoptions.h"
#include "appstart.h"
#include "docpaths.h"

#include "configlog.h"
#include "displaylog.h"
#include "firmwarelog.h"
#include "linklog.h"
#include "radarlog.h"
#include "shipmentlog.h"
#include "simlog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// Lets AppCommandLine::Result be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(AppCommandLine::Result)

namespace {

// Splits on single spaces, drops empty parts and puts the program name first as argv would:
// "--lang zh" becomes "orvane", "--lang", "zh". An option value holding a space cannot be written
// this way.
QStringList commandLine(const QString &options)
{
    QStringList arguments {QStringLiteral("orvane")};
    arguments += options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return arguments;
}

// Makes the parent folders, opens the file and writes one byte; true only when all three succeed.
bool writeFile(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write("x") == 1;
}

// The program's eight logging categories, checked together by loggingQuietUnlessVerbose.
QList<const QLoggingCategory *> orvaneCategories()
{
    return {&lcApp(),      &lcRadar(),  &lcLink(),     &lcDisplay(),
            &lcShipment(), &lcConfig(), &lcFirmware(), &lcSim()};
}

} // namespace

class tst_AppOptions : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function: the current options and the logging rules are shared by the
    // whole process, so one test's language or verbosity would otherwise carry into the next.
    void cleanup()
    {
        AppOptions::setCurrent(AppOptions());
        QLoggingCategory::setFilterRules(QString());
    }

    // Each row: the options, whether options the parser does not know may be passed over, the
    // expected result, and the production, Chinese and verbose flags, which parse compares only
    // for Run and Remember.
    void parse_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("foreignAllowed");
        QTest::addColumn<AppCommandLine::Result>("result");
        QTest::addColumn<bool>("production");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("verbose");
        using R = AppCommandLine::Result;
        QTest::newRow("nothing: English service window, quiet")
            << "" << false << R::Run << false << false << false;
        QTest::newRow("production station")
            << "--production" << false << R::Run << true << false << false;
        QTest::newRow("--lang zh") << "--lang zh" << false << R::Run << false << true << false;
        QTest::newRow("--lang=ZH in capitals")
            << "--lang=ZH" << false << R::Run << false << true << false;
        QTest::newRow("--lang en") << "--lang en" << false << R::Run << false << false << false;
        QTest::newRow("all together")
            << "--verbose --production --lang zh" << false << R::Run << true << true << true;
        // With foreign options allowed, "-platform offscreen -style fusion" is passed over; the
        // next row parses Qt's options with them refused and expects Error.
        QTest::newRow("Qt's options are left for the second look")
            << "-platform offscreen -style fusion --production" << true << R::Run << true << false
            << false;
        QTest::newRow("Qt's options on the second look are foreign")
            << "-platform offscreen" << false << R::Error << false << false << false;
        QTest::newRow("--lang fr") << "--lang fr" << true << R::Error << false << false << false;
        QTest::newRow("--lang without a value")
            << "--lang" << true << R::Error << false << false << false;
        QTest::newRow("a stray argument")
            << "radar.bin" << false << R::Error << false << false << false;
        // "--lang fr" alone is an Error, yet with "--help" the result is Help.
        QTest::newRow("--help wins over a mistake")
            << "--lang fr --help" << false << R::Help << false << false << false;
        QTest::newRow("-v is the version")
            << "-v" << false << R::Version << false << false << false;
        QTest::newRow("--no-production")
            << "--no-production" << false << R::Run << false << false << false;
        QTest::newRow("--production and --no-production together")
            << "--production --no-production" << false << R::Error << false << false << false;
        QTest::newRow("production kept")
            << "--production --remember" << false << R::Remember << true << false << false;
        QTest::newRow("Chinese kept")
            << "--lang zh --remember" << true << R::Remember << false << true << false;
        QTest::newRow("production cleared")
            << "--no-production --remember" << false << R::Remember << false << false << false;
        // Verbose alone is nothing a station keeps, so --remember with no production or language
        // choice is an Error.
        QTest::newRow("--remember with nothing to keep")
            << "--remember --verbose" << false << R::Error << false << false << false;
        QTest::newRow("--remember never takes Qt's options")
            << "-platform offscreen --production --remember" << true << R::Error << false << false
            << false;
    }

    void parse()
    {
        QFETCH(QString, options);
        QFETCH(bool, foreignAllowed);
        QFETCH(AppCommandLine::Result, result);

        AppOptions parsed;
        // Preset to true so both cases show: on Error it must stay true, and Run rows expecting
        // verbose false prove the parser replaced it.
        parsed.verbose = true; // must be replaced on success, kept on failure
        QString problem;
        QCOMPARE(AppCommandLine::parse(commandLine(options), &parsed, &problem, foreignAllowed),
                 result);
        if (result == AppCommandLine::Result::Error) {
            QVERIFY(!problem.isEmpty());
            QVERIFY(parsed.verbose);
            return;
        }
        // Help and Version rows end after the result check.
        if (result != AppCommandLine::Result::Run && result != AppCommandLine::Result::Remember)
            return;
        QCOMPARE(parsed.remember, result == AppCommandLine::Result::Remember);
        QFETCH(bool, production);
        QFETCH(bool, chinese);
        QFETCH(bool, verbose);
        QCOMPARE(parsed.production, production);
        QCOMPARE(parsed.language == AppOptions::Language::Chinese, chinese);
        QCOMPARE(parsed.verbose, verbose);
    }

    void helpNamesEveryOption()
    {
        // The help must begin with "Usage: " and name each of the seven long options below.
        const QString help = AppCommandLine::helpText();
        QVERIFY2(help.startsWith(QStringLiteral("Usage: ")), qPrintable(help));
        for (const char *option : {"--help", "--version", "--production", "--no-production",
                                   "--lang", "--verbose", "--remember"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }

    // The source texts are Chinese: Chinese means no catalogue at all.
    void interfaceLanguage_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("connectButton");
        QTest::addColumn<QString>("firmwareButton");
        QTest::newRow("default is English") << ""
                                            << "Connected Device"
                                            << "Update";
        QTest::newRow("--lang en") << "--lang en"
                                   << "Connected Device"
                                   << "Update";
        QTest::newRow("--lang zh keeps the source texts") << "--lang zh"
                                                          << "连接设备"
                                                          << "固件更新";
    }

    // The parsed options are made current before install reads them. A translator is expected only
    // for English; for Chinese none is installed and translate returns the source text unchanged.
    // An installed translator is removed before the function returns.
    void interfaceLanguage()
    {
        QFETCH(QString, options);
        QFETCH(QString, connectButton);
        QFETCH(QString, firmwareButton);

        AppOptions parsed;
        QString problem;
        QCOMPARE(AppCommandLine::parse(commandLine(options), &parsed, &problem),
                 AppCommandLine::Result::Run);
        AppOptions::setCurrent(parsed);
        QTranslator translator;
        const bool installed = InterfaceLanguage::install(&translator);
        QCOMPARE(installed, parsed.language == AppOptions::Language::English);
        QCOMPARE(QCoreApplication::translate("MainWindow", "连接设备"), connectButton);
        QCOMPARE(QCoreApplication::translate("MainWindow", "固件更新"), firmwareButton);
        if (installed)
            QCoreApplication::removeTranslator(&translator);
    }

    // The first loop checks the program's own defaults, with no filter rules set: debug off and
    // warnings on for every category. apply(true) must turn debug on for all eight and
    // apply(false) off again.
    void loggingQuietUnlessVerbose()
    {
        for (const QLoggingCategory *category : orvaneCategories()) {
            QVERIFY2(!category->isDebugEnabled(), category->categoryName());
            QVERIFY2(category->isWarningEnabled(), category->categoryName());
        }
        AppLogging::apply(true);
        for (const QLoggingCategory *category : orvaneCategories())
            QVERIFY2(category->isDebugEnabled(), category->categoryName());
        AppLogging::apply(false);
        for (const QLoggingCategory *category : orvaneCategories())
            QVERIFY2(!category->isDebugEnabled(), category->categoryName());
        // Joining a virtual bus another program started is the normal case.
        QLoggingCategory virtualBus("qt.canbus.plugins.virtualcan");
        // The category made here reads the rules in force for the virtual CAN plugin: info is
        // expected off, warnings on.
        QVERIFY(!virtualBus.isInfoEnabled());
        QVERIFY(virtualBus.isWarningEnabled());
    }

    // What a station keeps with --remember, and what one start asks for.
    void stationDefaults_data()
    {
        // Several keep commands are split at ';' and stored in the order given, as the "kept then
        // cleared" row relies on.
        QTest::addColumn<QString>("kept"); // options given with --remember; empty: none
        QTest::addColumn<QString>("options"); // of the start
        QTest::addColumn<bool>("production");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("nothing kept, plain start") << ""
                                                   << "" << false << false;
        QTest::newRow("production kept, plain start") << "--production"
                                                      << "" << true << false;
        QTest::newRow("production kept, --no-production for one start")
            << "--production"
            << "--no-production" << false << false;
        QTest::newRow("production kept then cleared") << "--production;--no-production"
                                                      << "" << false << false;
        QTest::newRow("Chinese kept, plain start") << "--lang zh"
                                                   << "" << false << true;
        QTest::newRow("Chinese kept, --lang en for one start") << "--lang zh"
                                                               << "--lang en" << false << false;
        QTest::newRow("both kept at once, --production given too")
            << "--production --lang zh"
            << "--production" << true << true;
        QTest::newRow("language kept later leaves production as kept") << "--production;--lang zh"
                                                                       << "" << true << true;
    }

    // Each kept command must parse as Remember and be stored; the start's own options are then
    // parsed and StationDefaults::apply merges the kept values in. The rows expect an option given
    // at the start, such as --no-production or --lang en, to outrank what was kept.
    void stationDefaults()
    {
        QFETCH(QString, kept);
        QFETCH(QString, options);
        QFETCH(bool, production);
        QFETCH(bool, chinese);
        QTemporaryDir settingsFolder;
        QVERIFY(settingsFolder.isValid());
        // QSettings is pointed at the temporary folder, so what is kept never touches the user's
        // own settings; describe() must name that folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        AppStart::setProductNames();

        for (const QString &command : kept.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            AppOptions keep;
            QString problem;
            QCOMPARE(AppCommandLine::parse(commandLine(command + QStringLiteral(" --remember")),
                                           &keep, &problem),
                     AppCommandLine::Result::Remember);
            QVERIFY2(StationDefaults::remember(keep, &problem), qPrintable(problem));
        }
        AppOptions start;
        QString problem;
        QCOMPARE(AppCommandLine::parse(commandLine(options), &start, &problem),
                 AppCommandLine::Result::Run);
        StationDefaults::apply(&start);
        QCOMPARE(start.production, production);
        QCOMPARE(start.language == AppOptions::Language::Chinese, chinese);
        const QString said = StationDefaults::describe();
        QVERIFY2(said.contains(settingsFolder.path()), qPrintable(said));
    }

    void settingsUnderProductNames()
    {
        // setProductNames sets the names QSettings builds its path from; the file must end in
        // Orvane/orvane.conf.
        AppStart::setProductNames();
        const QString file = QDir::fromNativeSeparators(QSettings().fileName());
        QVERIFY2(file.endsWith(QStringLiteral("/Orvane/orvane.conf")), qPrintable(file));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.24"));
    }

    void windowIconFromResources()
    {
        // The icon must come from the resources and give a non-null 32 by 32 pixmap.
        const QIcon icon = AppStart::windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.pixmap(32, 32).isNull());
    }

    // beside and installed say which copies of the document exist; found says which path
    // documentPath must return. With neither, the path beside the program is still returned.
    void documentPath_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");
        QTest::newRow("beside the program (build tree)") << true << false << "beside";
        QTest::newRow("installed copy only") << false << true << "installed";
        QTest::newRow("both: beside the program wins") << true << true << "beside";
        QTest::newRow("neither: named beside the program") << false << false << "beside";
    }

    // Laid out as an installed copy: <prefix>/bin and <prefix>/share/orvane/doc,
    // under a folder with a space and Chinese characters.
    void documentPath()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prefix = root.path() + QStringLiteral("/站 A");
        const QString programFolder = prefix + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(programFolder));
        const QString name = QStringLiteral("无人机测试上位机使用说明.pdf");
        const QString besidePath = programFolder + QStringLiteral("/doc/") + name;
        const QString installedPath = prefix + QStringLiteral("/share/orvane/doc/") + name;
        if (beside)
            QVERIFY(writeFile(besidePath));
        if (installed)
            QVERIFY(writeFile(installedPath));

        // The program folder is passed with a trailing slash and must still give the installed
        // document folder one level above bin.
        QCOMPARE(DocPaths::installedFolder(programFolder + QLatin1Char('/')),
                 prefix + QStringLiteral("/share/orvane/doc"));
        QCOMPARE(DocPaths::documentPath(programFolder, name),
                 found == QLatin1String("beside") ? besidePath : installedPath);
    }
};

int main(int argc, char *argv[])
{
    // The suite silences every debug line through the environment, which
    // would outrank what this test checks: the program's own defaults.
    qunsetenv("QT_LOGGING_RULES");
    // A QApplication is made since the icon test draws pixmaps.
    QApplication app(argc, argv);
    tst_AppOptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appoptions.moc"
