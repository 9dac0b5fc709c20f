#include "appoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTranslator>

static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

AppOptions &currentOptions()
{
    static AppOptions options;
    return options;
}

const QString kEnglish = QStringLiteral("en");
const QString kChinese = QStringLiteral("zh");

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
    QCommandLineOption lang {QStringLiteral("lang"),
                             QStringLiteral("Interface language: en (default) or zh."),
                             QStringLiteral("language"), kEnglish};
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
        parser.addOptions({help, version, production, lang, verbose});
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
    const bool clean = p.parser.parse(arguments);
    // Help and version win over anything else on the line, as in most tools.
    if (p.parser.isSet(p.help))
        return Result::Help;
    if (p.parser.isSet(p.version))
        return Result::Version;

    const bool onlyForeign = !p.parser.unknownOptionNames().isEmpty();
    if (!clean && !(foreignAllowed && onlyForeign)) {
        *problem = p.parser.errorText();
        return Result::Error;
    }
    if (!foreignAllowed && !p.parser.positionalArguments().isEmpty()) {
        *problem = QStringLiteral("unexpected argument '%1'")
                       .arg(p.parser.positionalArguments().constFirst());
        return Result::Error;
    }

    AppOptions parsed;
    parsed.production = p.parser.isSet(p.production);
    parsed.verbose = p.parser.isSet(p.verbose);
    parsed.languageGiven = p.parser.isSet(p.lang);
    const QString language = p.parser.value(p.lang).trimmed().toLower();
    if (language == kEnglish) {
        parsed.language = AppOptions::Language::English;
    } else if (language == kChinese) {
        parsed.language = AppOptions::Language::Chinese;
    } else {
        *problem = QStringLiteral("--lang wants en or zh, not '%1'").arg(p.parser.value(p.lang));
        return Result::Error;
    }
    *options = parsed;
    return Result::Run;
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

namespace AppLogging {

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
    initAppResources();
    if (!translator->load(QStringLiteral(":/lag/en_CN.qm")))
        return false;
    return QCoreApplication::installTranslator(translator);
}

} // namespace InterfaceLanguage
