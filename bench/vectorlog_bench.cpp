// Reading Vector logs: our reader against python-can's on the same files.
//
// python-can (/usr/bin/python3, Debian python3-can) writes an ASC and a BLF
// log of `frames` frames of a busy bus (a radar's output, other nodes with
// standard and extended identifiers, frames sent by the tool); then each
// reader reads each file through, on one core: python-can's ASCReader and
// BLFReader in a python3 process (timed inside it, the interpreter's start
// left out), ours (RecordingReader, every frame out as an event) best of
// three. Prints frames a second and the ratio.
//
// Usage: vectorlog_bench [frames=1000000]
#include "recordingformat.h"
#include "recordingreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRuns = 3;

const char kWrite[] = R"(import sys, can
n, asc, blf = int(sys.argv[1]), sys.argv[2], sys.argv[3]
writers = [can.ASCWriter(asc), can.BLFWriter(blf)]
t = 1765650000.0
for i in range(n):
    t += 1.0 / 8500
    k = i % 100
    if k < 88:
        m = can.Message(timestamp=t, arbitration_id=0x73C, is_extended_id=False,
                        data=bytes([(i >> s) & 0xFF for s in (0, 3, 6, 9, 12, 15)]))
    elif k < 98:
        m = can.Message(timestamp=t, arbitration_id=0x18FF50E5 if k % 2 else 0x100,
                        is_extended_id=bool(k % 2), data=bytes([(i * 7 + j) & 0xFF for j in range(8)]))
    else:
        m = can.Message(timestamp=t, arbitration_id=0x230, is_extended_id=False, is_rx=False,
                        data=b'\x87')
    for w in writers:
        w.on_message_received(m)
for w in writers:
    w.stop()
)";

const char kRead[] = R"(import sys, time, can
path = sys.argv[1]
start = time.perf_counter()
r = can.BLFReader(path) if path.endswith('.blf') else can.ASCReader(path)
n = sum(1 for m in r)
print(n, time.perf_counter() - start)
)";

struct Timing
{
    qint64 frames = -1;
    double seconds = 0;
    double rate() const { return seconds > 0 ? double(frames) / seconds : 0; }
};

Timing ours(const QString &path)
{
    Timing best;
    for (int run = 0; run < kRuns; ++run) {
        RecordingReader reader;
        QString error;
        if (!reader.open(path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return Timing();
        }
        QElapsedTimer clock;
        clock.start();
        RecordingFormat::Event e;
        qint64 frames = 0;
        // Every channel: the bench's logs have one.
        while (reader.next(&e))
            ++frames;
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (reader.hasError()) {
            std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
            return Timing();
        }
        if (best.frames < 0 || seconds < best.seconds)
            best = {frames, seconds};
    }
    return best;
}

Timing python(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QLatin1String(kRead), path});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "python-can: %s\n", process.readAllStandardError().constData());
        return Timing();
    }
    const QList<QByteArray> parts = process.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2)
        return Timing();
    return {parts.at(0).toLongLong(), parts.at(1).toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 frames = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("vectorlog_bench-XXXXXX")));
    if (!dir.isValid())
        return 1;
    const QString asc = dir.filePath(QStringLiteral("bus.asc"));
    const QString blf = dir.filePath(QStringLiteral("bus.blf"));
    std::printf("writing %lld frames with python-can...\n", static_cast<long long>(frames));
    std::fflush(stdout);
    QProcess writer;
    writer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QLatin1String(kWrite), QString::number(frames), asc, blf});
    if (!writer.waitForFinished(-1) || writer.exitCode() != 0) {
        std::fprintf(stderr, "python-can could not write: %s\n",
                     writer.readAllStandardError().constData());
        return 1;
    }
    std::printf("%-4s %10s %12s %14s %14s %8s\n", "log", "frames", "MB", "python-can/s", "ours/s",
                "ratio");
    for (const QString &path : {asc, blf}) {
        const Timing theirs = python(path);
        const Timing mine = ours(path);
        std::printf("%-4s %10lld %12.1f %14.0f %14.0f %7.1fx%s\n",
                    qPrintable(QFileInfo(path).suffix().toUpper()),
                    static_cast<long long>(mine.frames), QFileInfo(path).size() / 1e6,
                    theirs.rate(), mine.rate(), theirs.rate() > 0 ? mine.rate() / theirs.rate() : 0,
                    theirs.frames == mine.frames ? "" : "  (frame counts differ!)");
    }
    return 0;
}
