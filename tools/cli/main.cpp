// orvane-cli: the tool's work without a window, for station scripts, service
// laptops over SSH and CI rigs. The same radar session as the window; this is
// only its second view.
#include "clioptions.h"
#include "clirunner.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

bool g_quiet = false;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The virtual CAN bus notes "port ... is already in use" whenever a second
    // program joins a bus, the normal case; --verbose shows it.
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.*.debug=false\n"
                                                    "qt.canbus.plugins.virtualcan.info=false"));

    // Protocol names and the step machines' messages in English.
    QTranslator english;
    if (english.load(QStringLiteral(":/cli/en_CN.qm")))
        QCoreApplication::installTranslator(&english);

    CliRequest request;
    QString text;
    switch (CliOptions::parse(QCoreApplication::arguments(), &request, &text)) {
    case CliOptions::Outcome::Help:
    case CliOptions::Outcome::Version:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return kExitOk;
    case CliOptions::Outcome::Usage:
        std::fprintf(stderr, "orvane-cli: %s\n", text.toLocal8Bit().constData());
        return kExitUsage;
    case CliOptions::Outcome::Run:
        break;
    }
    g_quiet = request.quiet;
    if (g_quiet)
        qInstallMessageHandler(quietHandler);

    CliOut out(request.quiet);
    CliRunner runner(request, out);
    QObject::connect(&runner, &CliRunner::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QTimer::singleShot(0, &runner, &CliRunner::start);
    return app.exec();
}
