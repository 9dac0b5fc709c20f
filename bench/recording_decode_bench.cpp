// Reading recordings back: how many frames a second.
//
// Writes a large recording of a realistic radar session (default 3,000,000
// frames at 8,500 frames/s: an altimeter's output frames, other nodes on the
// bus, configuration queries and replies), then times on one core:
//   1. our reader alone (frames parsed out of the file);
//   2. our reader and the radar session's receive dispatch and decoders,
//      in batches as the adapter hands them over;
//   3. the replay link at full speed, one frame at a time, into the
//      session: the path of orvane-cli decode without printing;
//   4. python-can's CanutilsLogReader on the same file (/usr/bin/python3),
//      iterating the frames.
// and prints the rates side by side with the ratio to python-can.
//
// Usage: recording_decode_bench [frames=3000000] [--no-python]
#include "benchrecording.h"
#include "radarsession.h"
#include "recordingformat.h"
#include "recordingreader.h"
#include "replaylink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRate = 8500;
constexpr int kBatch = 2500;
constexpr int kRuns = 3;

using RecordingFormat::Direction;

struct Timing
{
    qint64 frames = 0;
    qint64 samples = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? double(frames) / seconds : 0; }
};

Timing readerOnly(const QString &path)
{
    Timing timing;
    RecordingReader reader;
    QString error;
    if (!reader.open(path, &error))
        return timing;
    QElapsedTimer clock;
    clock.start();
    RecordingFormat::Event e;
    while (reader.next(&e))
        ++timing.frames;
    timing.seconds = clock.nsecsElapsed() / 1e9;
    return timing;
}

Timing readerAndDecoders(const QString &path)
{
    Timing timing;
    RecordingReader reader;
    QString error;
    if (!reader.open(path, &error))
        return timing;
    // The session listens from the start (the attribute poll's phase); the
    // paused replay link only stands in for the live link and plays nothing.
    ReplayLink standIn(path);
    standIn.pause();
    RadarSession session;
    QObject::connect(&session, &RadarSession::sample, [&]() { ++timing.samples; });
    if (!session.connectLink(&standIn).ok())
        return timing;
    QVector<VCI_CAN_OBJ> batch;
    batch.reserve(kBatch);
    QElapsedTimer clock;
    clock.start();
    RecordingFormat::Event e;
    auto flush = [&]() {
        session.receiveCanFrames(batch.data(), DWORD(batch.size()));
        batch.clear();
    };
    while (reader.next(&e)) {
        ++timing.frames;
        if (e.direction != Direction::Received)
            continue;
        VCI_CAN_OBJ frame;
        std::memset(&frame, 0, sizeof frame);
        frame.ID = e.id;
        frame.ExternFlag = e.extended ? 1 : 0;
        frame.DataLen = e.length;
        std::memcpy(frame.Data, e.data, sizeof frame.Data);
        batch.append(frame);
        if (batch.size() == kBatch)
            flush();
    }
    flush();
    timing.seconds = clock.nsecsElapsed() / 1e9;
    session.disconnectLink();
    return timing;
}

Timing replayIntoSession(const QString &path)
{
    Timing timing;
    ReplayLink link(path);
    link.setSpeed(0);
    link.setMaxBatch(1);
    RadarSession session;
    QObject::connect(&session, &RadarSession::sample, [&]() { ++timing.samples; });
    QSignalSpy finished(&link, &ReplayLink::finished);
    QElapsedTimer clock;
    clock.start();
    if (!session.connectLink(&link).ok())
        return timing;
    while (finished.isEmpty())
        finished.wait(1000);
    timing.seconds = clock.nsecsElapsed() / 1e9;
    timing.frames = qint64(link.readerStats().events);
    session.disconnectLink();
    return timing;
}

Timing pythonCan(const QString &path)
{
    Timing timing;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time, can\n"
                                 "t = time.perf_counter()\n"
                                 "n = 0\n"
                                 "for m in can.CanutilsLogReader(sys.argv[1]):\n"
                                 "    n += 1\n"
                                 "print(n, time.perf_counter() - t)\n"),
                  path});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "python-can: %s\n", python.readAllStandardError().constData());
        return timing;
    }
    const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
    if (words.size() == 2) {
        timing.frames = words.at(0).toLongLong();
        timing.seconds = words.at(1).toDouble();
    }
    return timing;
}

template<typename Fn> Timing best(Fn run)
{
    Timing fastest;
    for (int i = 0; i < kRuns; ++i) {
        const Timing t = run();
        if (fastest.seconds == 0 || (t.seconds > 0 && t.seconds < fastest.seconds))
            fastest = t;
    }
    return fastest;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    qint64 frames = 3000000;
    bool python = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-python") == 0)
            python = false;
        else
            frames = std::atoll(argv[i]);
    }
    if (frames < 100) {
        std::fprintf(stderr, "usage: recording_decode_bench [frames=3000000] [--no-python]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    QElapsedTimer clock;
    clock.start();
    const qint64 written = BenchRecording::writeRecording(path, frames, kRate);
    if (written < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("recording: %lld frames, %.1f MB, written in %.1f s\n",
                static_cast<long long>(written), double(QFile(path).size()) / (1024.0 * 1024.0),
                clock.elapsed() / 1000.0);

    const Timing reader = best([&]() { return readerOnly(path); });
    const Timing decoders = best([&]() { return readerAndDecoders(path); });
    const Timing replay = best([&]() { return replayIntoSession(path); });
    Timing py;
    if (python)
        py = pythonCan(path);

    std::printf("\n%-52s %10s %10s %14s %10s\n", "", "frames", "seconds", "frames/s", "vs python");
    auto row = [&](const char *name, const Timing &t) {
        const double ratio = py.rate() > 0 ? t.rate() / py.rate() : 0;
        std::printf("%-52s %10lld %10.3f %14.0f %9.1fx\n", name, static_cast<long long>(t.frames),
                    t.seconds, t.rate(), ratio);
    };
    row("our reader", reader);
    row("our reader + session dispatch and decoders", decoders);
    row("replay link (speed 0, frame by frame) + session", replay);
    if (python)
        row("python-can CanutilsLogReader", py);
    std::printf("\nsamples decoded: %lld (reader + decoders), %lld (replay)\n",
                static_cast<long long>(decoders.samples), static_cast<long long>(replay.samples));
    if (reader.frames != written || (python && py.frames != written)) {
        std::printf("frame counts differ from what was written\n");
        return 1;
    }
    return 0;
}
