// Decoding speed: dispatch by family, mode recognition and layout decoding of
// CAN frames (no drawing), and the serial scanners. Goal: at least 2,000,000
// CAN frames per second on one core, over 200 times a saturated 1 Mbit/s bus.
#include "modecatalogue.h"
#include "targetdecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace TargetDecoder;

namespace {

// family and mode choose the decoder path; radarId and baud go to decodeCan together as its third
// argument.
struct Case
{
    const char *name;
    int family;
    int mode;
    quint8 radarId;
    int baud;
    CanFrame frame;
};

// The store to a volatile keeps the compiler from dropping the decode loop as unused.
volatile float g_sink; // keeps the results alive

double framesPerSecond(const Case &c, int frames)
{
    // Scratch outputs that decodeCan may write to; they are reused across every call.
    float tilt[5] = {};
    quint8 sensor = 0;
    // A run of slightly different frames, so nothing is folded away.
    QVector<CanFrame> batch(256, c.frame);
    // Only byte 3 differs between frames, wrapping at 256, and `i & 255` cycles through all 256 of
    // them.
    for (int i = 0; i < batch.size(); ++i)
        batch[i].data[3] = quint8(batch[i].data[3] + i);
    QElapsedTimer timer;
    timer.start();
    float sum = 0;
    // The batch is built before the timer starts, so only decoding is timed.
    for (int i = 0; i < frames; ++i) {
        const CanResult r
            = decodeCan(c.family, c.mode, batch[i & 255], {c.radarId, c.baud}, {tilt, &sensor});
        sum += r.sample.distances[0] + float(r.outcome);
    }
    g_sink = sum;
    return frames / (double(timer.nsecsElapsed()) / 1e9);
}

// Takes its argument by value and sorts the copy; with 5 runs it returns index 2, and it needs at
// least one value.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // When no count is given, 4,000,000 frames per run are decoded.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 4000000;
    const int runs = 5;
    const Case cases[] = {
        {"O1 Weike V7 front (mode 0)", 0, 0, 1, 500,
         makeFrame(0xEFF11, QByteArray::fromHex("800001F4"), true)},
        {"O4 Boying front, CRC (mode 6)", 0, 6, 1, 1000,
         makeFrame(0x3240403, QByteArray::fromHex("0000F401D8DC0000"), true)},
        {"O8 open source front (mode 61)", 0, 61, 1, 500,
         makeFrame(0x123, QByteArray::fromHex("01F4123403E8"))},
        {"A1 Weike V7 altimeter (mode 21)", 2, 21, 3, 500,
         makeFrame(0xEFF0B, QByteArray::fromHex("006400C8012C"), true)},
        {"A9 inclined, five zones (mode 92)", 2, 92, 3, 500,
         makeFrame(0x515, QByteArray::fromHex("00000010200000"))},
        {"DroneCAN end frame (mode 95)", 0, 95, 1, 1000,
         makeFrame(0x41A0A, QByteArray::fromHex("004541"), true)},
        {"point cloud target (mode 93)", 0, 93, 1, 1000,
         makeFrame(0x61B, QByteArray::fromHex("00FF0310000000"))},
        {"rejected: wrong identifier (mode 0)", 0, 0, 1, 500,
         makeFrame(0x123, QByteArray::fromHex("800001F4"))},
    };
    std::printf(
        "CAN decoding, %d frames per run, median of %d runs (goal >= 2,000,000 frames/s):\n",
        frames, runs);
    // Starts far above any real rate, so the first median always replaces it.
    double worst = 1e18;
    for (const Case &c : cases) {
        QVector<double> rates;
        for (int r = 0; r < runs; ++r)
            rates << framesPerSecond(c, frames);
        const double m = median(rates);
        worst = std::min(worst, m);
        std::printf("  %-40s %12.0f frames/s\n", c.name, m);
    }
    std::printf("slowest case: %.0f frames/s (%.0fx a saturated bus of 8,500 frames/s) -> %s\n",
                worst, worst / 8500.0, worst >= 2e6 ? "PASS" : "FAIL");

    // Serial: a 2 kB chunk (what 16 ms of 1,250,000 baud carries) with the frame at its end.
    const ModeCatalogue::SerialMode *s2
        = ModeCatalogue::findSerialMode(ModeCatalogue::Table::AltimeterSerial, 26);
    // 2037 filler bytes and then the 11-byte frame: 2048 bytes in all, so the scanner crosses the
    // whole chunk before it finds the frame.
    QByteArray chunk(2048 - 11, '\x11');
    chunk += QByteArray::fromHex("FEFC006400C8012C000000");
    QVector<double> rates;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        const int n = 20000;
        float sum = 0;
        for (int i = 0; i < n; ++i) {
            if (const auto s = decodeAltimeterSerial(*s2, chunk, 3))
                sum += s->distances[0];
        }
        g_sink = sum;
        // Throughput in MB/s: 20000 scans × 2048 bytes = 40.96 MB, divided by the elapsed seconds.
        rates << double(n) * chunk.size() / (double(timer.nsecsElapsed()) / 1e9) / 1e6;
    }
    std::printf("serial S2 scan: %.1f MB/s (a 1,250,000 baud link carries 0.125 MB/s)\n",
                median(rates));
    // Only the CAN goal decides the exit code; the serial figure is printed but not checked.
    return worst >= 2e6 ? 0 : 1;
}
