// orvane-cli: the tool's work without a window, for station scripts, service
// laptops over SSH and CI rigs. The same radar session as the window; this is
// only its second view.
#include "clioptions.h"
#include "commands/bundlecommand.h"
#include "commands/configcommand.h"
#include "commands/dbccommand.h"
#include "commands/decodecommand.h"
#include "commands/flashcommand.h"
#include "commands/identifycommand.h"
#include "commands/monitorcommand.h"
#include "commands/multitestcommand.h"
#include "commands/profilecommand.h"
#include "commands/recordcommand.h"
#include "commands/recordscommand.h"
#include "commands/testcommand.h"
#include "commands/timingcommand.h"
#include "commands/yieldchart.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <memory>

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

// SIGINT and SIGTERM end `command` (files closed, exit 0) instead of killing
// the program.
bool handleSignals(CliCommand *command)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, command);
    QObject::connect(notifier, &QSocketNotifier::activated, command, [command]() {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) { }
        command->interrupt();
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

std::unique_ptr<CliCommand> commandFor(const CliRequest &request, CliOut &out)
{
    using Command = CliRequest::Command;
    switch (request.command) {
    case Command::Identify:
        return std::make_unique<IdentifyCommand>(request, out);
    case Command::Monitor:
        return std::make_unique<MonitorCommand>(request, out);
    case Command::Test:
        return std::make_unique<TestCommand>(request, out);
    case Command::ConfigGet:
        return std::make_unique<ConfigGetCommand>(request, out);
    case Command::ConfigSet:
        return std::make_unique<ConfigSetCommand>(request, out);
    case Command::ConfigDump:
    case Command::ConfigDiff:
    case Command::ConfigApply:
        return std::make_unique<ConfigProfileCommand>(request, out);
    case Command::Flash:
        return std::make_unique<FlashCommand>(request, out);
    case Command::Record:
        return std::make_unique<RecordCommand>(request, out);
    case Command::Bundle:
        return std::make_unique<BundleCommand>(request, out);
    case Command::Decode:
        return std::make_unique<DecodeCommand>(request, out);
    case Command::Timing:
        return std::make_unique<TimingCommand>(request, out);
    case Command::Dbc:
        return std::make_unique<DbcCommand>(request, out);
    case Command::Records:
        return std::make_unique<RecordsCommand>(request, out);
    case Command::RecordsSync:
        return std::make_unique<RecordsSyncCommand>(request, out);
    case Command::RecordsVerify:
        return std::make_unique<RecordsVerifyCommand>(request, out);
    case Command::Yield:
        return std::make_unique<YieldCommand>(request, out);
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    // A yield chart is drawn with widgets, offscreen; everything else needs
    // no more than QtCore.
    const std::unique_ptr<QCoreApplication> app = YieldChart::application(argc, argv);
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

    if (request.command == CliRequest::Command::Test && request.links.size() > 1) {
        MultiTestCommand several(request);
        QObject::connect(&several, &MultiTestCommand::finished, app.get(), &QCoreApplication::exit,
                         Qt::QueuedConnection);
        QTimer::singleShot(0, &several, &MultiTestCommand::start);
        return app->exec();
    }

    CliOut out(request.quiet);
    const std::unique_ptr<CliCommand> command = commandFor(request, out);
    if (request.command == CliRequest::Command::Record
        || request.command == CliRequest::Command::Bundle
        || request.command == CliRequest::Command::Monitor)
        handleSignals(command.get());
    QObject::connect(command.get(), &CliCommand::finished, app.get(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QTimer::singleShot(0, command.get(), &CliCommand::start);
    return app->exec();
}
