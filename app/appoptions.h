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
    Language language = Language::English;
    bool languageGiven = false; // --lang was on the command line
    bool verbose = false;
    // The window restores and keeps the user's link, plot and geometry
    // settings; off for windows built without start-up (tests).
    bool rememberSettings = false;

    static const AppOptions &current();
    static void setCurrent(const AppOptions &options);
};

namespace AppCommandLine {

enum class Result { Run, Help, Version, Error };

// Parses the program's arguments (the first is the program itself). Qt's own
// GUI options (-platform, -style...) are unknown here: parse them only after
// QApplication has taken them out, or with `foreignAllowed` set, in which
// case unknown options and stray arguments are left for that later pass.
Result parse(const QStringList &arguments, AppOptions *options, QString *problem,
             bool foreignAllowed = false);

// Needs an application object (the usage line names the program from it).
QString helpText();
QString versionText();

} // namespace AppCommandLine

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
