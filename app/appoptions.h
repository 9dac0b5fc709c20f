#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// What the command line asked of this run. The windows read it through
// AppOptions::current(); a window built without start-up (as in the tests)
// sees the defaults: English interface, service mode, quiet.
struct AppOptions
{
    enum class Language { English, Chinese };

    bool production = false;
    bool productionGiven = false; // --production or --no-production was on the command line
    Language language = Language::English;
    bool languageGiven = false; // --lang was on the command line
    bool verbose = false;
    bool remember = false; // keep production mode and language as the station's defaults
    // The window restores and keeps the user's link, plot and geometry
    // settings; off for windows built without start-up (tests).
    bool rememberSettings = false;
    // The station database every shipment verdict is committed to and the
    // station's id (--records, --station); empty: the settings' [records]
    // database= / station=, else records.sqlite beside the station record
    // and the host name.
    QString recordsPath;
    QString station;
    // The line database committed runs are forwarded to (--line), as given:
    // the window checks it; empty: the settings' [records] line=, else none.
    QString lineUrl;

    static const AppOptions &current();
    static void setCurrent(const AppOptions &options);
};

namespace AppCommandLine {

// Remember: --remember with what it keeps in `options`; nothing else to do.
enum class Result { Run, Help, Version, Remember, Error };

// Parses the program's arguments (the first is the program itself). Qt's own
// GUI options (-platform, -style...) are unknown here: parse them only after
// QApplication has taken them out, or with `foreignAllowed` set, in which
// case unknown options and stray arguments are left for that later pass.
// --remember starts no window, so it never takes foreign options.
Result parse(const QStringList &arguments, AppOptions *options, QString *problem,
             bool foreignAllowed = false);

// Needs an application object (the usage line names the program from it).
QString helpText();
QString versionText();

} // namespace AppCommandLine

// A station set up once stays so: production mode and the interface language
// kept in the settings ([station] production, [interface] language) stand
// whenever the command line does not say otherwise.
namespace StationDefaults {

// Fills in what the command line left open from the kept defaults.
void apply(AppOptions *options);

// Keeps the production mode and language that `options` gives (those given
// on the command line only). False, with the file and the system's reason,
// when the settings file cannot be written: then nothing is claimed to be
// kept and the file is as it was. A settings file the toolkit cannot read is
// moved aside first (to "orvane.conf.unreadable-<date>-<time>" beside it, its
// bytes untouched), and a new one written: `movedTo` then names where it went
// (else it is left empty).
bool remember(const AppOptions &options, QString *problem, QString *movedTo = nullptr);

// What a plain start of the program on this station gets, in a line, with
// the file that keeps it.
QString describe();

} // namespace StationDefaults

namespace AppLogging {

// Debug lines of the orvane.* categories are off by default; `verbose` turns
// them all on. QT_LOGGING_RULES, when set, has the last word either way.
void apply(bool verbose);

} // namespace AppLogging

namespace InterfaceLanguage {

// The source texts are Chinese, so the Chinese interface is the one without a
// catalogue. Loads the English catalogue into `translator` and installs it
// when the current options ask for English; returns whether it did.
bool install(QTranslator *translator);

} // namespace InterfaceLanguage
