// orvane-cli: the tool's work without a window, for station scripts, service
// laptops over SSH and CI rigs. The same radar session as the window; this is
// only its second view.
#include "clioptions.h"
#include "clirunner.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool g_quiet = false;
int g_signalPipe[2] = {-1, -1};

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) { }

// Only writes a byte: the event loop does the rest.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the command through `runner` (files closed, exit 0)
// instead of killing the program.
bool handleSignals(CliRunner *runner)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, runner);
    QObject::connect(notifier, &QSocketNotifier::activated, runner, [runner]() {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) { }
        runner->interrupt();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0
        && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The libraries' warnings say again what the program's own messages say
    // (a link that failed, a result not saved), and the virtual CAN bus notes
    // "port ... is already in use" whenever a second program joins a bus, the
    // normal case: --verbose shows them.
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.*.debug=false\n"
                                                    "orvane.*.warning=false\n"
                                                    "orvane.cli.warning=true\n"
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
    if (request.command == CliRequest::Command::Record
        || request.command == CliRequest::Command::Monitor)
        handleSignals(&runner);
    QObject::connect(&runner, &CliRunner::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QTimer::singleShot(0, &runner, &CliRunner::start);
    return app.exec();
}
