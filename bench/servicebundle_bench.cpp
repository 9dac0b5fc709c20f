// The window's ring and a service bundle of it, for a saturated 1 Mbit/s CAN
// bus (8 data bytes a frame, about 8,000 frames a second) over the ring's 30 s:
// the cost of keeping a frame, the memory the ring holds, and the time to
// take its snapshot, write the bundle (gzip, synced, read back and
// compared) and read it again. Prints its figures.
#include "linkring.h"
#include "servicebundle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFramesPerSecond = 8000;
constexpr int kSeconds = 30;
constexpr qint64 kStartUs = 1765600000000000LL;

long residentKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long before = residentKiB();
    LinkRing ring;
    ring.noteIdentity(RecordingIdentity());
    VCI_CAN_OBJ frame {};
    frame.DataLen = 8;
    const qint64 frames = qint64(kFramesPerSecond) * kSeconds * 2; // twice the window
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < frames; ++i) {
        frame.ID = quint32(0x700 + (i & 0x3F));
        std::memcpy(frame.Data, &i, sizeof i);
        ring.addCanFrame(kStartUs + i * 1000000 / kFramesPerSecond, frame, true);
    }
    const double perFrameNs = double(clock.nsecsElapsed()) / double(frames);
    const long after = residentKiB();
    const qint64 nowUs = kStartUs + frames * 1000000 / kFramesPerSecond;

    clock.restart();
    const LinkRing::Snapshot shot = ring.snapshot(LinkRing::kDefaultWindowUs, nowUs);
    const double snapshotMs = clock.nsecsElapsed() / 1e6;

    ServiceBundle::Sources sources;
    sources.tool = QStringLiteral("servicebundle_bench");
    sources.header = shot.header;
    sources.recording = shot.lines;
    sources.config = "{}\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.tar.gz"));
    QString error;
    clock.restart();
    if (!ServiceBundle::write(path, ServiceBundle::assemble(sources), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double writeMs = clock.nsecsElapsed() / 1e6;
    ServiceBundle::Contents back;
    clock.restart();
    if (!ServiceBundle::read(path, &back, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double readMs = clock.nsecsElapsed() / 1e6;

    std::printf("frames offered          %lld (%d/s for %d s)\n", frames, kFramesPerSecond,
                2 * kSeconds);
    std::printf("kept in the ring        %lld lines, %.1f MiB counted\n",
                qint64(shot.header.received), ring.bytesKept() / 1048576.0);
    std::printf("keeping a frame         %.0f ns\n", perFrameNs);
    std::printf("resident growth         %.1f MiB\n", (after - before) / 1024.0);
    std::printf("snapshot                %.0f ms (%.1f MiB of lines)\n", snapshotMs,
                shot.lines.size() / 1048576.0);
    std::printf("bundle write (checked)  %.0f ms, %.1f MiB on disk\n", writeMs,
                QFileInfo(path).size() / 1048576.0);
    std::printf("bundle read             %.0f ms\n", readMs);
    return 0;
}
