/*
 * Starts the program in two passes over the command line. run() first parses the raw arguments
 * with Qt's own options allowed, so help, version, --remember and mistakes in our own options are
 * answered before any display exists. answerWithoutWindow turns such a result into an exit code.
 * Only then is QApplication built, and configure() parses its remaining arguments strictly and
 * makes the options current before the main window and the event loop start.
 */
#include "appstart.h"

#include "applog.h"
#include "appoptions.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>

#include <cstdio>

static void initStartResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

// Arguments are decoded with the local 8-bit encoding, the same one print() uses for output.
QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed at once, so the text is out before the process returns its exit code.
    std::fflush(stream);
}

// Exit code for a parse that ends the run, or -1 to go on.
int answerWithoutWindow(AppCommandLine::Result result, const AppOptions &options,
                        const QString &problem)
{
    // Exit codes: 0 for help, version and kept defaults, 1 when the defaults could not be written,
    // 2 for a bad command line.
    switch (result) {
    case AppCommandLine::Result::Help: {
        // The parser names the program from the application object's
        // arguments; a bare core application serves, with no display.
        int count = 1;
        char name[] = "orvane";
        char *names[] = {name, nullptr};
        // count and names outlive the core application within this case block. The object is
        // destroyed on return, before any QApplication is built.
        QCoreApplication core(count, names);
        print(stdout, AppCommandLine::helpText());
        return 0;
    }
    case AppCommandLine::Result::Version:
        print(stdout, AppCommandLine::versionText());
        return 0;
    case AppCommandLine::Result::Remember: {
        QString why;
        QString movedTo;
        if (!StationDefaults::remember(options, &why, &movedTo)) {
            print(stderr,
                  QStringLiteral("orvane: the station's defaults were not kept: %1\n").arg(why));
            return 1;
        }
        if (!movedTo.isEmpty())
            print(stdout,
                  QStringLiteral("orvane: the settings file could not be read; it was moved to %1 "
                                 "and a new one written\n")
                      .arg(QDir::toNativeSeparators(movedTo)));
        print(stdout, QStringLiteral("orvane: %1\n").arg(StationDefaults::describe()));
        return 0;
    }
    case AppCommandLine::Result::Error:
        print(stderr, QStringLiteral("orvane: %1\n(try orvane --help)\n").arg(problem));
        return 2;
    case AppCommandLine::Result::Run:
        break;
    }
    return -1;
}

} // namespace

namespace AppStart {

void setProductNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
}

QIcon windowIcon()
{
    initStartResources();
    return QIcon::fromTheme(QStringLiteral("orvane"), QIcon(QStringLiteral(":/img/kelo.ico")));
}

int configure(const QStringList &arguments)
{
    AppOptions options;
    QString problem;
    const int exitCode = answerWithoutWindow(AppCommandLine::parse(arguments, &options, &problem),
                                             options, problem);
    if (exitCode >= 0)
        return exitCode;

    // Only a real start restores and keeps the window's settings; a default AppOptions, as in
    // tests, leaves it off.
    options.rememberSettings = true;
    // The station's defaults are filled in after the parse. The result then becomes current before
    // logging and the window read it.
    StationDefaults::apply(&options);
    AppOptions::setCurrent(options);
    AppLogging::apply(options.verbose);
    qCDebug(lcApp) << "production:" << options.production << "language:"
                   << (options.language == AppOptions::Language::English ? "en" : "zh");
    QApplication::setWindowIcon(windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    return -1;
}

void nameTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

int run(int &argc, char **argv)
{
    setProductNames();

    // A first look before any display is needed: --help, --version,
    // --remember and a mistyped option of ours are answered on a machine
    // without one. Qt's own options are left for the second look, after
    // QApplication took them.
    AppOptions options;
    QString problem;
    int exitCode = answerWithoutWindow(
        AppCommandLine::parse(argumentList(argc, argv), &options, &problem, true), options,
        problem);
    if (exitCode >= 0)
        return exitCode;

    // Done before QApplication is built, ahead of any thread it or the window could start.
    nameTimeZoneOnce();

    QApplication app(argc, argv);
    // configure() parses strictly: an option Qt did not take out is now an error with exit code 2.
    exitCode = configure(QCoreApplication::arguments());
    if (exitCode >= 0)
        return exitCode;

    MainWindow window;
    window.show();
    return app.exec();
}

} // namespace AppStart
