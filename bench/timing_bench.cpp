// orvane-cli timing of a long recording of a saturated bus.
//
// Writes a recording of `seconds` of a bus at `rate` frames a second (default
// one hour at 8,500 frames/s: 30.6 million frames, about 1.4 GB; a radar's
// output, other nodes, the tool's queries; see benchrecording.h) into a
// folder in the working directory (run it on a real disk with the room), then
// runs the orvane-cli of this build on it (`timing FILE`) and prints the wall
// time, the program's CPU time and its peak memory, and the frames it counted
// against those written.
//
// Usage: timing_bench [seconds=3600] [rate=8500]
#include "benchrecording.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 8500;
    const qint64 frames = qint64(seconds * rate);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("timing_bench-XXXXXX")));
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("saturated.log"));
    std::printf("writing %lld frames (%.0f s at %d frames/s)...\n", static_cast<long long>(frames),
                seconds, rate);
    std::fflush(stdout);
    if (BenchRecording::writeRecording(path, frames, rate) != frames) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("recording: %.1f MB\n", QFileInfo(path).size() / 1e6);
    std::fflush(stdout);

    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(ORVANE_CLI_PATH),
              {QStringLiteral("--quiet"), QStringLiteral("timing"), path});
    if (!cli.waitForFinished(-1) || cli.exitStatus() != QProcess::NormalExit
        || cli.exitCode() != 0) {
        std::fprintf(stderr, "orvane-cli timing failed: %s\n",
                     cli.readAllStandardError().constData());
        return 1;
    }
    const double wall = clock.nsecsElapsed() / 1e9;
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    qint64 counted = 0;
    int streams = 0;
    for (const QByteArray &line : cli.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("timing"))
            continue;
        ++streams;
        counted += qint64(o.value(QStringLiteral("frames")).toDouble());
        std::printf("  %s\n", line.constData());
    }
    std::printf("orvane-cli timing: %.2f s wall, %.2f s CPU, peak memory %.1f MB; %lld frames "
                "received counted in %d streams (%lld frames written, the tool's own not "
                "counted)\n",
                wall, cpu, usage.ru_maxrss / 1024.0, static_cast<long long>(counted), streams,
                static_cast<long long>(frames));
    return 0;
}
