/*
 * Parses the command line into an AppOptions value, keeps it as the process-wide current options,
 * and reads and writes the station's kept defaults in QSettings. A parse builds a fresh Parser,
 * checks the options against each other and returns a Result. StationDefaults::apply then fills in
 * what the line left open, and remember writes the given choices back, moving an unreadable
 * settings file aside first. The English catalogue is chosen from AppOptions::current(), so
 * setCurrent must run before InterfaceLanguage::install.
 */
#include "appoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTranslator>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in this file-scope
// function for InterfaceLanguage::install to call.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

// A function-local static, built on first use and shared by current() and setCurrent(). Until
// setCurrent() runs, it holds a default-built AppOptions.
AppOptions &currentOptions()
{
    static AppOptions options;
    return options;
}

const QString kEnglish = QStringLiteral("en");
const QString kChinese = QStringLiteral("zh");

// Each instance builds its own parser with the full option set, so parse() and helpText() describe
// the same options.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help {{QStringLiteral("h"), QStringLiteral("help")},
                             QStringLiteral("Show this help and exit.")};
    QCommandLineOption version {{QStringLiteral("v"), QStringLiteral("version")},
                                QStringLiteral("Show the version and exit.")};
    QCommandLineOption production {
        QStringLiteral("production"),
        QStringLiteral("Production station: show the shipment-test controls.")};
    QCommandLineOption noProduction {
        QStringLiteral("no-production"),
        QStringLiteral("Not in production mode, whatever this station's default says.")};
    QCommandLineOption remember {
        QStringLiteral("remember"),
        QStringLiteral("Keep --production, --no-production and --lang as this station's "
                       "defaults for every later start, then exit.")};
    QCommandLineOption lang {QStringLiteral("lang"),
                             QStringLiteral("Interface language: en (default) or zh."),
                             QStringLiteral("language"), kEnglish};
    QCommandLineOption records {
        QStringLiteral("records"),
        QStringLiteral("Station database of the shipment runs (default: records.sqlite in the "
                       "folder holding stationrecord.csv)."),
        QStringLiteral("file")};
    QCommandLineOption station {
        QStringLiteral("station"),
        QStringLiteral("Station id the shipment runs are committed under (default: the host "
                       "name)."),
        QStringLiteral("id")};
    QCommandLineOption line {
        QStringLiteral("line"),
        QStringLiteral("Line database every committed shipment run is forwarded to: "
                       "postgresql://user@host:port/dbname (the password from ~/.pgpass)."),
        QStringLiteral("url")};
    QCommandLineOption verbose {
        QStringLiteral("verbose"),
        QStringLiteral("Print diagnostics (debug lines of all orvane.* categories).")};

    Parser()
    {
        parser.setApplicationDescription(
            QStringLiteral("Test and service tool for UAV altimeter and obstacle-avoidance radars\n"
                           "over a USB-CAN adapter or a serial port."));
        // "-platform" and its kind are one option each, as Qt reads them.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({help, version, production, noProduction, lang, records, station, line,
                           verbose, remember});
    }
};

} // namespace

const AppOptions &AppOptions::current()
{
    return currentOptions();
}

void AppOptions::setCurrent(const AppOptions &options)
{
    currentOptions() = options;
}

namespace AppCommandLine {

Result parse(const QStringList &arguments, AppOptions *options, QString *problem,
             bool foreignAllowed)
{
    Parser p;
    // A failed parse is not returned at once: help and version are looked at first, and unknown
    // options may still be let through below.
    const bool clean = p.parser.parse(arguments);
    // Help and version win over anything else on the line, as in most tools.
    if (p.parser.isSet(p.help))
        return Result::Help;
    if (p.parser.isSet(p.version))
        return Result::Version;

    const bool remember = p.parser.isSet(p.remember);
    // --remember starts no window and so gets no second pass; with it, every unknown option or
    // stray argument is an error.
    foreignAllowed = foreignAllowed && !remember;
    const bool onlyForeign = !p.parser.unknownOptionNames().isEmpty();
    // With foreign options allowed, a parse that failed while unknown options were present goes
    // on. The later pass, after QApplication took out its own options, reports anything left.
    if (!clean && !(foreignAllowed && onlyForeign)) {
        *problem = p.parser.errorText();
        return Result::Error;
    }
    // Stray positional arguments are tolerated only when a later pass will look at the line again.
    if (!foreignAllowed && !p.parser.positionalArguments().isEmpty()) {
        *problem = QStringLiteral("unexpected argument '%1'")
                       .arg(p.parser.positionalArguments().constFirst());
        return Result::Error;
    }

    AppOptions parsed;
    if (p.parser.isSet(p.production) && p.parser.isSet(p.noProduction)) {
        *problem = QStringLiteral("--production and --no-production exclude each other");
        return Result::Error;
    }
    parsed.production = p.parser.isSet(p.production);
    // productionGiven records that either flag was given, so StationDefaults::apply leaves
    // production alone. With --no-production, production stays false and productionGiven is true.
    parsed.productionGiven = parsed.production || p.parser.isSet(p.noProduction);
    parsed.verbose = p.parser.isSet(p.verbose);
    parsed.recordsPath = p.parser.value(p.records);
    parsed.station = p.parser.value(p.station).trimmed();
    // An option given with an empty value, or a station id of only spaces (trimmed to empty), is
    // refused rather than read as unset.
    if ((p.parser.isSet(p.records) && parsed.recordsPath.isEmpty())
        || (p.parser.isSet(p.station) && parsed.station.isEmpty())) {
        *problem = QStringLiteral("--records wants a file and --station an id");
        return Result::Error;
    }
    parsed.lineUrl = p.parser.value(p.line).trimmed();
    if (p.parser.isSet(p.line) && parsed.lineUrl.isEmpty()) {
        *problem = QStringLiteral("--line wants a URL: postgresql://user@host:port/dbname");
        return Result::Error;
    }
    parsed.remember = remember;
    parsed.languageGiven = p.parser.isSet(p.lang);
    // Case and surrounding spaces are ignored, so a value " ZH" reads as "zh" and selects Chinese.
    // The default "en" covers an absent --lang, and the error text quotes the value as given.
    const QString language = p.parser.value(p.lang).trimmed().toLower();
    if (language == kEnglish) {
        parsed.language = AppOptions::Language::English;
    } else if (language == kChinese) {
        parsed.language = AppOptions::Language::Chinese;
    } else {
        *problem = QStringLiteral("--lang wants en or zh, not '%1'").arg(p.parser.value(p.lang));
        return Result::Error;
    }
    // --remember with neither a production flag nor --lang would write nothing, so it is refused.
    if (remember && !parsed.productionGiven && !parsed.languageGiven) {
        *problem = QStringLiteral(
            "--remember keeps --production, --no-production or --lang: give at least one");
        return Result::Error;
    }
    *options = parsed;
    return remember ? Result::Remember : Result::Run;
}

QString helpText()
{
    return Parser().parser.helpText();
}

QString versionText()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ')
        + QCoreApplication::applicationVersion() + QLatin1Char('\n');
}

} // namespace AppCommandLine

namespace StationDefaults {

namespace {

const QString kProductionKey = QStringLiteral("station/production");
// Names tried for an unreadable settings file moved aside within one second.
constexpr int kMaxAsideNames = 99;
const QString kLanguageKey = QStringLiteral("interface/language");

QString languageCode(AppOptions::Language language)
{
    return language == AppOptions::Language::Chinese ? kChinese : kEnglish;
}

} // namespace

void apply(AppOptions *options)
{
    // A default-built QSettings, so its file follows the organization and application names, which
    // must be set before this runs.
    const QSettings settings;
    // Only what the line left open is filled: a production flag or --lang on the line wins over
    // the kept value. A missing key reads as false.
    if (!options->productionGiven)
        options->production = settings.value(kProductionKey).toBool();
    // Only a kept "zh" changes the language; a missing or other value leaves English.
    if (!options->languageGiven && settings.value(kLanguageKey).toString() == kChinese)
        options->language = AppOptions::Language::Chinese;
}

bool remember(const AppOptions &options, QString *problem, QString *movedTo)
{
    QString file;
    bool unreadable = false;
    {
        const QSettings current;
        file = current.fileName();
        current.allKeys(); // the file is read at the first look into it
        unreadable = current.status() == QSettings::FormatError;
    }
    QString aside;
    if (unreadable) {
        // Written over, it would lose what it held; moved aside it stays whole.
        const QString stem = file + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        aside = stem;
        // Tries the stem, then stem-2, stem-3 and so on, stopping at the first free name or at
        // stem-99. For example, a second unreadable file set aside in the same second gets "-2".
        for (int n = 2; QFileInfo::exists(aside) && n <= kMaxAsideNames; ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        QFile old(file);
        if (!old.rename(aside)) {
            *problem = QStringLiteral("%1 cannot be read and cannot be moved aside to %2: %3")
                           .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(aside),
                                old.errorString());
            return false;
        }
    }

    QSettings settings;
    // Only the values the line gave are written; other keys in the file stay as they were.
    if (options.productionGiven)
        settings.setValue(kProductionKey, options.production);
    if (options.languageGiven)
        settings.setValue(kLanguageKey, languageCode(options.language));
    // sync() writes at once, so status() reports a write failure here rather than at destruction.
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        if (movedTo)
            *movedTo = aside;
        return true;
    }
    *problem = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file));
    if (!aside.isEmpty()) {
        // Nothing new could be kept: the old file goes back where it was.
        QFile::remove(file);
        if (!QFile::rename(aside, file))
            *problem += QStringLiteral("; its unreadable content is in %1")
                            .arg(QDir::toNativeSeparators(aside));
    }
    return false;
}

QString describe()
{
    // A default AppOptions has neither flag given, so apply() fills both values from the kept
    // settings, just as a plain start does.
    AppOptions plain;
    apply(&plain);
    return QStringLiteral("this station starts %1, in %2 (kept in %3)")
        .arg(plain.production ? QStringLiteral("in production mode")
                              : QStringLiteral("without production mode"),
             plain.language == AppOptions::Language::Chinese ? QStringLiteral("Chinese")
                                                             : QStringLiteral("English"),
             QDir::toNativeSeparators(QSettings().fileName()));
}

} // namespace StationDefaults

namespace AppLogging {

// The rules replace any set earlier through setFilterRules. Verbose turns on debug for every
// orvane.* category and every message of the virtual CAN plugin. The quiet rules turn off only
// orvane debug lines and the plugin's info lines.
void apply(bool verbose)
{
    // The virtual CAN bus says "port ... is already in use" at info level each
    // time a second program joins a bus: the normal case, so it stays quiet too.
    QLoggingCategory::setFilterRules(
        verbose ? QStringLiteral("orvane.*.debug=true\n"
                                 "qt.canbus.plugins.virtualcan=true")
                : QStringLiteral("orvane.*.debug=false\n"
                                 "qt.canbus.plugins.virtualcan.info=false"));
}

} // namespace AppLogging

namespace InterfaceLanguage {

bool install(QTranslator *translator)
{
    if (AppOptions::current().language != AppOptions::Language::English)
        return false;
    // Registers the resources before loading from them. A failed load or install returns false and
    // leaves the interface in its source texts.
    initAppResources();
    if (!translator->load(QStringLiteral(":/lag/en_CN.qm")))
        return false;
    return QCoreApplication::installTranslator(translator);
}

} // namespace InterfaceLanguage
