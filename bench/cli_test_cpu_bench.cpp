// CPU of orvane-cli test with one radar against two at once: the simulated
// radars run as orvane-sim processes of their own (on pseudo-terminals, and
// on the fake vendor adapter's two channels over the virtual CAN bus), and
// the figure is the orvane-cli process's own user + system time, as wait4()
// reports it for the child. Goal: two radars cost at most 2.2 times one.
//   cli_test_cpu_bench [repeats]    (default 3 of each)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so orvane-cli inherits the ORVANE_* variables main sets with qputenv.
extern char **environ;

namespace {

// Given to every orvane-sim as --test-interval.
constexpr int kTestIntervalMs = 20; // between a radar's test frames: 200 frames in 4 s

// A run that could not be spawned or waited for keeps exitCode -1 and counts as failed in main.
struct Run
{
    double cpuS = 0; // the child's user + system time
    int verdicts = 0;
    int exitCode = -1;
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs orvane-cli to its end with standard output into `outPath`.
Run runCli(const QStringList &args, const QString &outPath)
{
    Run run;
    std::vector<QByteArray> storage;
    storage.push_back(QByteArrayLiteral(ORVANE_CLI_PATH));
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    // argv is filled only after storage is complete, so its pointers refer to arrays that no
    // longer move; the list ends with the null that posix_spawn requires.
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to `outPath`, truncated on every run, so the verdict count covers this
    // run only; standard error is discarded.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so ORVANE_CLI_PATH must name the binary itself; it returns
    // an error number, not -1.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child, so the simulators, which are other children, are
    // not counted in cpuS.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.cpuS = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        run.verdicts = out.readAll().count("\"event\":\"verdict\"");
    return run;
}

// orvane-sim processes for one run, ended with it.
class Radars
{
public:
    // Radars lives only inside once(), so its simulators are killed when the run returns, early
    // returns included.
    ~Radars()
    {
        for (const std::unique_ptr<QProcess> &sim : m_sims) {
            sim->kill();
            sim->waitForFinished(5000);
        }
    }
    bool start(const QStringList &args, const QString &readyFile = QString())
    {
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        sim->setStandardErrorFile(QProcess::nullDevice());
        sim->start(QStringLiteral(ORVANE_SIM_PATH),
                   QStringList(args)
                       << QStringLiteral("--test-interval") << QString::number(kTestIntervalMs));
        // A process that did not start is dropped here, so the destructor only ends started ones.
        if (!sim->waitForStarted(10000))
            return false;
        m_sims.push_back(std::move(sim));
        // The pseudo-terminal's link appears once the radar listens.
        for (int i = 0; !readyFile.isEmpty() && i < 500 && !QFileInfo::exists(readyFile); ++i)
            QThread::msleep(10);
        // Polls for up to 500 × 10 ms = 5 s; without a ready file the radar counts as ready once
        // started.
        return readyFile.isEmpty() || QFileInfo::exists(readyFile);
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_sims;
};

struct Figures
{
    std::vector<double> cpu;
    bool ok = true;
    // For an even count this takes the upper middle value (4 values give sorted[2]); with no
    // values it returns 0, which prints as 0 ms and a ratio of 0.
    double median() const
    {
        std::vector<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

// One run of `radars` radars (1 or 2) over serial ptys or the vendor adapter's channels.
Run once(bool can, int radars, const QString &dir, quint16 port)
{
    Radars sims;
    QStringList link;
    for (int i = 0; i < radars; ++i) {
        const QString sn = QStringLiteral("SN-BENCH-%1").arg(i + 1);
        if (can) {
            // Each radar gets its own interface of the same bus port, numbered from 0, while the
            // orvane-cli channel numbers start at 1.
            const QString iface = QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(port).arg(i);
            if (!sims.start({QStringLiteral("--can"), iface, QStringLiteral("--sn"), sn}))
                return Run();
            link << QStringLiteral("--channel") << QString::number(i + 1);
        } else {
            const QString pty = QDir(dir).filePath(QStringLiteral("radar%1").arg(i + 1));
            // A stale link from an earlier run would satisfy the wait in start before the new
            // radar listens.
            QFile::remove(pty);
            if (!sims.start({QStringLiteral("--model"), QStringLiteral("UAV_V0403T100"),
                             QStringLiteral("--pty-link"), pty, QStringLiteral("--sn"), sn},
                            pty))
                return Run();
            link << QStringLiteral("--serial") << pty;
        }
    }
    if (can)
        QThread::msleep(500); // the radars join the bus before the adapter talks
    const QString out = QDir(dir).filePath(QStringLiteral("out"));
    // The arguments are appended to `link` itself; the event log and the out folder are reused,
    // and overwritten, by every run.
    return runCli(link << QStringLiteral("test") << QStringLiteral("--angle") << QStringLiteral("0")
                       << QStringLiteral("--distance") << QStringLiteral("6")
                       << QStringLiteral("--out") << out << QStringLiteral("--records")
                       << QDir(out).filePath(QStringLiteral("station.sqlite"))
                       << QStringLiteral("--quiet"),
                  QDir(dir).filePath(QStringLiteral("events.jsonl")));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 from atoi and is raised to 1.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    // Derived from the pid, in 30000–34999, so benchmarks running side by side are unlikely to
    // share a bus port.
    const quint16 port = quint16(30000 + getpid() % 5000);
    // Set before any child starts, so orvane-cli and every simulator inherit them.
    qputenv("ORVANE_CAN_PLUGIN", "controlcan");
    qputenv("ORVANE_CONTROLCAN_LIB", ORVANE_FAKE_CONTROLCAN);
    qputenv("ORVANE_FAKECAN_INTERFACES",
            QStringLiteral("tcp://127.0.0.1:%1/can0,tcp://127.0.0.1:%1/can1").arg(port).toUtf8());

    std::printf("orvane-cli test, CPU of the orvane-cli process (user + system), median of %d; "
                "200 test frames 20 ms apart per radar\n",
                repeats);
    int failures = 0;
    for (const bool can : {false, true}) {
        Figures figures[2];
        for (int radars = 1; radars <= 2; ++radars) {
            for (int i = 0; i < repeats; ++i) {
                const Run run = once(can, radars, dir.path(), port);
                const int wanted = radars;
                // A failed run is left out of the median but marks the whole set as failed.
                if (run.exitCode != 0 || run.verdicts != wanted) {
                    std::fprintf(stderr, "run failed: exit %d, %d verdicts of %d\n", run.exitCode,
                                 run.verdicts, wanted);
                    figures[radars - 1].ok = false;
                    continue;
                }
                figures[radars - 1].cpu.push_back(run.cpuS);
            }
        }
        const char *name = can ? "vendor adapter (fake library), channels" : "serial ptys";
        const double one = figures[0].median();
        const double two = figures[1].median();
        std::printf(
            "%-42s one radar %6.0f ms, two radars %6.0f ms: %.2f times (goal at most 2.2)\n", name,
            one * 1000, two * 1000, one > 0 ? two / one : 0.0);
        // Counts transports with a failed run, at most 2; the exit code depends only on this, not
        // on the ratio against 2.2.
        failures += !figures[0].ok || !figures[1].ok;
    }
    return failures == 0 ? 0 : 1;
}
