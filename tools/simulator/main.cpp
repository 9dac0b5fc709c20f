// orvane-sim: a virtual radar on a pseudo-terminal, a serial device or a CAN bus.
#include "simidentity.h"
#include "simoptions.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The event loop reads [0] and the signal handler writes [1]; when socketpair fails, both stay -1
// and no handler is installed.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // The byte carries the signal number so that the reader can tell SIGHUP from the signals that
    // end the program; a failed write is ignored because a handler can do nothing about it.
    const char byte = char(number);
    (void)!::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QTextStream out(stdout);
    QTextStream err(stderr);

    SimOptions options;
    QString problem;
    const SimCommandLine::Result parsed
        = SimCommandLine::parse(QCoreApplication::arguments(), &options, &problem);
    if (parsed == SimCommandLine::Result::Help) {
        out << SimCommandLine::helpText();
        return 0;
    }
    if (parsed == SimCommandLine::Result::ListModels) {
        out << "family  mode  model text\n";
        // Positive field widths pad right-aligned: family to 6 and mode to 4, under the header's
        // columns.
        for (const SimIdentity::ModelRow &row : SimIdentity::allModels())
            out << QStringLiteral("%1  %2  %3\n")
                       .arg(row.family, 6)
                       .arg(row.mode, 4)
                       .arg(row.model);
        return 0;
    }
    if (parsed == SimCommandLine::Result::Error) {
        err << "orvane-sim: " << problem << "\n(try --help)\n";
        return 2;
    }

    Simulator simulator(options);
    QString error;
    if (!simulator.start(&error)) {
        err << "orvane-sim: " << error << "\n";
        return 1;
    }

    out << "orvane-sim: " << options.model << " (family " << simulator.family() << ", mode "
        << simulator.mode() << ", radar ID " << simulator.radarId() << ")\n";
    if (simulator.onCan()) {
        out << "orvane-sim: CAN " << options.canPlugin << " " << options.canInterface << ", "
            << (simulator.extendedFrames() ? "extended" : "standard") << " frames, "
            << simulator.canKbps() << " kbit/s\n";
    } else {
        out << "orvane-sim: serial port " << simulator.serialPath();
        if (!options.ptyLink.isEmpty())
            out << " (link " << options.ptyLink << ")";
        out << ", " << simulator.serialBaud() << " bit/s\n";
    }
    // Example: a replayPeriodUs of 2500000 prints as a loop of 2.5 s.
    if (!options.bundlePath.isEmpty())
        out << "orvane-sim: the radar of " << options.bundlePath << ": " << options.replay.size()
            << " recorded items in a loop of " << options.replayPeriodUs / 1e6 << " s\n";
    // Flushed so the start lines are out before the event loop begins.
    out.flush();

    // SIGINT/SIGTERM end the program cleanly (removing the link); SIGHUP
    // restarts the radar so that changed settings take effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        // The notifier is owned by app, and the lambda uses simulator as its context, so the
        // connection goes if simulator is destroyed.
        QObject::connect(notifier, &QSocketNotifier::activated, &simulator, [&simulator]() {
            char byte = 0;
            if (::read(g_signalPipe[0], &byte, 1) != 1)
                return;
            if (byte == SIGHUP)
                simulator.restart();
            else
                QCoreApplication::quit();
        });
        // The handlers are set only after the notifier exists, so every byte a signal writes has a
        // reader.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
    }
    const int result = app.exec();
    // stop() runs however the loop ended, a quit from SIGINT or SIGTERM included.
    simulator.stop();
    return result;
}
