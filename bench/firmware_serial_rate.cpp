// Packets per second of the serial update at 921600 baud over a pseudo-terminal,
// against a radar that answers at once.
//  1. Through the firmware window and its serial link (the path a user runs).
//  2. The step machine alone on an event-driven port. A pseudo-terminal is not
//     paced by the baud rate, so this only shows how far the machine itself is
//     from being the limit.
// Line rate: 921600 / 10 bytes/s over 207-byte packets + 11-byte replies.

#include "eventwait.h"
#include "firmwarewindowhelpers.h"
#include "radarfixtures.h"
#include "serialupdate.h"

#include <QApplication>
#include <QSerialPort>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kBaud = 921600.0;
// One exchange is a 207-byte packet plus its 11-byte reply.
constexpr double kBytesPerExchange = 207.0 + 11.0;

void report(const char *what, const SerialRadarFixture &radar, bool done, bool exact)
{
    // A byte takes 10 bits on the line, so 921600 baud carries 92160 bytes/s. Divided by 218 bytes
    // per exchange, that is about 422.8 packets/s.
    const double lineRate = kBaud / 10.0 / kBytesPerExchange;
    const double spanMs = double(radar.packetSpanMs());
    // N packets span N - 1 intervals, so the count is reduced by one. A zero span gives a rate of
    // 0 rather than a division by zero.
    const double rate = spanMs > 0 ? (radar.packetsWritten() - 1) * 1000.0 / spanMs : 0.0;
    std::printf("%s\n", what);
    std::printf("  finished: %s, image exact: %s, packets: %d in %.0f ms\n", done ? "yes" : "no",
                exact ? "yes" : "no", radar.packetsWritten(), spanMs);
    std::printf("  %.1f packets/s = %.1f%% of line rate %.1f packets/s (goal >= 80%%, %.1f)\n",
                rate, 100.0 * rate / lineRate, lineRate, 0.8 * lineRate);
}

QByteArray padded(const QByteArray &image)
{
    QByteArray out = image;
    // Pads to the next multiple of 192 bytes. For example, 1000 bytes leaves 40 over, so 152 zero
    // bytes are added, giving 1152. The outer % 192 means an exact multiple gets no padding
    // instead of a whole extra 192.
    out.append(QByteArray((192 - image.size() % 192) % 192, '\0'));
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is the image size in KiB; without it the image is 64 KiB.
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() * 1024 : 64 * 1024;
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 7 + (i >> 8));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(image);
    file.close();

    bool ok = true;
    {
        PseudoTerminal pty;
        SerialRadarFixture radar(pty);
        radar_firmwareUpdate window(1);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, pty.slavePath(), int(kBaud));
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        // Reaching Done and succeeding are checked separately. Hitting the 600 s limit leaves done
        // false.
        const bool done
            = runUntil([&]() { return window.serialUpdate()->step() == SerialUpdate::Done; },
                       600000)
            && window.serialUpdate()->succeeded();
        const bool exact = radar.image() == padded(image);
        report("1. firmware window and its serial link (1 ms reception poll)", radar, done, exact);
        ok = ok && done && exact;
    }
    {
        PseudoTerminal pty;
        SerialRadarFixture radar(pty);
        QSerialPort port(pty.slavePath());
        port.setBaudRate(qint32(kBaud));
        if (!port.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(pty.slavePath()));
            return 1;
        }
        SerialUpdate steps;
        // The timer drives tick, and the machine restarts or stops its own timer through the
        // signals connected below. Outgoing frames go straight to the port, and every readyRead
        // feeds the bytes back into receive.
        QTimer stepTimer;
        QObject::connect(&stepTimer, &QTimer::timeout, &steps, &SerialUpdate::tick);
        QObject::connect(&steps, &SerialUpdate::timerRestart, &stepTimer,
                         qOverload<int>(&QTimer::start));
        QObject::connect(&steps, &SerialUpdate::timerStop, &stepTimer, &QTimer::stop);
        QObject::connect(&steps, &SerialUpdate::frameOut,
                         [&port](const QByteArray &frame) { port.write(frame); });
        QObject::connect(&port, &QSerialPort::readyRead, [&]() { steps.receive(port.readAll()); });
        bool finished = false;
        // The close request marks the end of the run. The step value is not polled here.
        QObject::connect(&steps, &SerialUpdate::linkCloseRequested, [&]() { finished = true; });
        steps.start(image);
        // The wait's result is ignored; the run is judged by succeeded() and by the image
        // comparison.
        runUntil([&]() { return finished; }, 600000);
        const bool exact = radar.image() == padded(image);
        report("2. step machine alone on an event-driven port (pseudo-terminal, not baud-paced)",
               radar, steps.succeeded(), exact);
        ok = ok && steps.succeeded() && exact;
    }
    return ok ? 0 : 1;
}
