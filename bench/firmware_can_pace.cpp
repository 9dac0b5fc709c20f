// Pace of the CAN data step: a 256 KiB image through the firmware window and
// its CAN link over the virtual bus, against a radar that answers at once.
// Nominal is one 8-byte frame per millisecond, S / 8 ms.

#include "canupdate.h"
#include "eventwait.h"
#include "firmwarewindowhelpers.h"
#include "radarfixtures.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() * 1024 : 256 * 1024;

    const quint16 port = testCanPort(12);
    useVirtualCan(port);
    CanRadarFixture radar(port, QByteArray(2, '\0')); // data from offset 8, no pause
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
    file.open(QIODevice::WriteOnly);
    file.write(image);
    file.close();

    radar_firmwareUpdate window(0);
    window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, QString(), 0);
    window.show();
    chooseFirmwareFile(window, path);
    pressStart(window);
    const bool done = runUntil([&]() { return window.canUpdate()->succeeded(); }, 120000);

    const int frames = radar.dataFrames();
    const double nominalMs = double(size - 8) / 8.0;
    const double spanMs = double(radar.dataSpanMs());
    std::printf("CAN data step, %d KiB image over the virtual bus\n", size / 1024);
    std::printf("  finished: %s, image exact: %s\n", done ? "yes" : "no",
                radar.image() == image.mid(8) ? "yes" : "no");
    std::printf("  frames: %d, first to last frame: %.0f ms (nominal %.0f ms)\n", frames, spanMs,
                nominalMs);
    std::printf("  pace: %.1f frames/s, %.2f%% of nominal (goal: within 5%%, at most %.0f ms)\n",
                spanMs > 0 ? (frames - 1) * 1000.0 / spanMs : 0.0,
                spanMs > 0 ? 100.0 * nominalMs / spanMs : 0.0, nominalMs * 1.05);
    return done ? 0 : 1;
}
