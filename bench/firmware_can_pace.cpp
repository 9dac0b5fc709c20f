// Pace of the CAN data step: a 256 KiB image (or the KiB given as the first
// argument) through the firmware window and its CAN link over the virtual bus,
// against a radar that answers at once. Nominal is one 8-byte frame per
// millisecond: 32768 frames, 32.767 s from the first to the last.
//
// Printed twice: as the frames left the host (handed to the link by the pacing
// thread) and as they arrived at the radar's end of the virtual bus, which adds
// the bus's own delivery (a TCP socket and two event loops) on top.

#include "canupdate.h"
#include "eventwait.h"
#include "firmwarewindowhelpers.h"
#include "radarfixtures.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMs = 1e6;
constexpr double kGoalMinGapMs = 0.9;
constexpr double kGoalSpanPercent = 2.0;

struct Band
{
    const char *label;
    double fromMs;
    double toMs;
};

const Band kBands[] = {
    {"   < 0.1 ms", 0.0, 0.1},    {"0.1 - 0.5 ms", 0.1, 0.5},   {"0.5 - 0.9 ms", 0.5, 0.9},
    {"0.9 - 0.95 ms", 0.9, 0.95}, {"0.95 - 1.0 ms", 0.95, 1.0}, {"1.0 - 1.05 ms", 1.0, 1.05},
    {"1.05 - 1.1 ms", 1.05, 1.1}, {"1.1 - 2 ms", 1.1, 2.0},     {"   >= 2 ms", 2.0, 1e12},
};

// Gaps in nanoseconds between consecutive frame times.
QVector<qint64> gapsOf(const QVector<qint64> &times)
{
    QVector<qint64> gaps;
    for (int i = 1; i < times.size(); ++i)
        gaps.append(times[i] - times[i - 1]);
    return gaps;
}

void report(const char *what, QVector<qint64> gaps, int frames, double spanMs)
{
    std::sort(gaps.begin(), gaps.end());
    const double nominalMs = frames - 1.0;
    const double off = nominalMs > 0 ? 100.0 * (spanMs - nominalMs) / nominalMs : 0.0;
    std::printf("%s\n", what);
    if (gaps.isEmpty()) {
        std::printf("  no gaps\n");
        return;
    }
    auto at = [&gaps](double fraction) {
        return gaps[qMin(gaps.size() - 1, int(fraction * gaps.size()))] / kMs;
    };
    std::printf(
        "  frames: %d, first to last: %.3f s (nominal %.3f s, %+.2f%%; goal within %.0f%%)\n",
        frames, spanMs / 1000.0, nominalMs / 1000.0, off, kGoalSpanPercent);
    std::printf("  gap min %.3f ms (goal >= %.1f), 1st percentile %.3f ms, median %.3f ms, "
                "99th percentile %.3f ms, max %.3f ms\n",
                gaps.first() / kMs, kGoalMinGapMs, at(0.01), at(0.5), at(0.99), gaps.last() / kMs);
    std::printf("  gap distribution:\n");
    for (const Band &band : kBands) {
        const int n = int(std::count_if(gaps.cbegin(), gaps.cend(), [&band](qint64 g) {
            return g >= band.fromMs * kMs && g < band.toMs * kMs;
        }));
        std::printf("    %14s %7d  %6.2f%%\n", band.label, n, 100.0 * n / gaps.size());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() * 1024 : 256 * 1024;

    const quint16 port = testCanPort(12);
    useVirtualCan(port);
    CanRadarFixture radar(port, QByteArray(3, '\0')); // the whole image, from offset 0
    if (!radar.isConnected()) {
        std::fprintf(stderr, "virtual CAN bus not available\n");
        return 1;
    }

    QTemporaryDir dir;
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 131 + 7) >> 3);
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    radar_firmwareUpdate window(0);
    window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, QString(), 0);
    window.show();
    chooseFirmwareFile(window, path);
    pressStart(window);
    const bool done = runUntil([&]() { return window.canUpdate()->succeeded(); }, 180000);

    std::printf("CAN data step, %d KiB image over the virtual bus\n", size / 1024);
    std::printf("  finished: %s, image exact: %s, byte sum matched: %s\n", done ? "yes" : "no",
                radar.image() == image ? "yes" : "no", radar.sumMatched() ? "yes" : "no");

    const CanDataPacer::GapStats sent = window.canUpdate()->paceStats();
    QVector<qint64> sentGaps;
    for (int i = 0; i < CanDataPacer::GapStats::kBuckets; ++i) {
        // Each bucket's gaps at the middle of the bucket; the extremes exactly.
        for (int n = 0; n < sent.buckets[i]; ++n)
            sentGaps.append(i * CanDataPacer::GapStats::kBucketNs
                            + CanDataPacer::GapStats::kBucketNs / 2);
    }
    if (!sentGaps.isEmpty()) {
        std::sort(sentGaps.begin(), sentGaps.end());
        sentGaps.first() = sent.minGapNs;
        sentGaps.last() = sent.maxGapNs;
    }
    report("Leaving the host (the pacing thread's send calls, gaps to 0.01 ms):", sentGaps,
           sent.frames, sent.spanNs() / kMs);

    const QVector<qint64> arrivals = radar.dataArrivalsNs();
    report("Arriving at the radar's end of the virtual bus:", gapsOf(arrivals), arrivals.size(),
           arrivals.isEmpty() ? 0.0 : arrivals.last() / kMs);
    return done ? 0 : 1;
}
