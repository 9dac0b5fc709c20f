// Memory over repeated replays: does it level off, or grow for ever?
//
// Writes one large recording (default 4,700,000 frames, about 200 MB; see
// benchrecording.h), then plays it N times at full speed and prints, after
// each round, the resident memory (VmRSS), its peak (VmHWM) and what the
// heap has handed out and not taken back (mallinfo2: in use, and free but
// kept by the allocator). A leak shows as "in use" rising round after round;
// memory the allocator keeps shows as "kept" and RSS, with "in use" flat.
//
//   session  a new replay link each round into one radar session, as
//            orvane-cli decode plays (without printing);
//   window   the real window offscreen: "Open recording…" at speed Max until
//            the replay ends, then "Disconnect", as a user replays a file
//            again and again.
//
// --pixmap-cache-kb N sets Qt's pixmap cache limit (default 10,240 KB): the
// style keeps pixmaps of the widgets it drew there, and the window's growth
// over the first replays is that cache filling up to its limit.
//
// Usage: replay_memory_bench [--window] [--pixmap-cache-kb N] [rounds=10] [frames=4700000]
#include "benchrecording.h"
#include "eventwait.h"
#include "mainwindow.h"
#include "radarsession.h"
#include "replaylink.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmapCache>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

constexpr int kRate = 8500;
constexpr int kMaxSpeedIndex = 2; // the speed box: 1x, 4x, Max
constexpr int kRoundTimeoutMs = 30 * 60 * 1000;

// A line of /proc/self/status in MB ("VmRSS:  94212 kB").
double statusMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

struct Round
{
    qint64 frames = 0;
    qint64 samples = 0;
    double seconds = 0;
};

Round replayIntoSession(const QString &path, RadarSession &session)
{
    Round round;
    ReplayLink link(path);
    link.setSpeed(0);
    link.setMaxBatch(1);
    const QMetaObject::Connection counting
        = QObject::connect(&session, &RadarSession::sample, [&]() { ++round.samples; });
    QSignalSpy finished(&link, &ReplayLink::finished);
    QElapsedTimer clock;
    clock.start();
    if (session.connectLink(&link).ok()) {
        while (finished.isEmpty() && clock.elapsed() < kRoundTimeoutMs)
            finished.wait(1000);
    }
    round.seconds = clock.nsecsElapsed() / 1e9;
    round.frames = qint64(link.readerStats().events);
    session.disconnectLink();
    QObject::disconnect(counting);
    return round;
}

Round replayInWindow(const QString &path, MainWindow &w)
{
    Round round;
    QElapsedTimer clock;
    clock.start();
    const quint32 before = w.count();
    if (!w.playRecording(path))
        return round;
    ReplayLink *link = w.recordingPanel()->replay();
    QSignalSpy finished(link, &ReplayLink::finished);
    w.findChild<QComboBox *>(QStringLiteral("comboBox_replaySpeed"))
        ->setCurrentIndex(kMaxSpeedIndex);
    while (finished.isEmpty() && clock.elapsed() < kRoundTimeoutMs)
        finished.wait(1000);
    round.seconds = clock.nsecsElapsed() / 1e9;
    round.frames = qint64(link->readerStats().events);
    round.samples = qint64(w.count() - before);
    w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
    // The replay link goes with the next pass of the event loop.
    runUntil([&]() { return w.recordingPanel()->replay() == nullptr; }, 10000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return round;
}

void printRound(int n, const Round &r)
{
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%5d %10lld %10lld %8.1f %9.1f %9.1f %9.1f %9.1f\n", n,
                static_cast<long long>(r.frames), static_cast<long long>(r.samples), r.seconds,
                statusMb("VmRSS:"), statusMb("VmHWM:"), double(heap.uordblks) / (1024.0 * 1024.0),
                double(heap.fordblks) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool window = false;
    int rounds = 10;
    qint64 frames = 4700000;
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "--pixmap-cache-kb") == 0 && i + 1 < argc)
            QPixmapCache::setCacheLimit(std::atoi(argv[++i]));
        else if (numbers++ == 0)
            rounds = std::atoi(argv[i]);
        else
            frames = std::atoll(argv[i]);
    }
    if (rounds < 1 || frames < 100) {
        std::fprintf(stderr,
                     "usage: replay_memory_bench [--window] [rounds=10] [frames=4700000]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    const qint64 written = BenchRecording::writeRecording(path, frames, kRate);
    if (written < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("recording: %lld frames, %.1f MB; replayed through %s; pixmap cache %d KB\n",
                static_cast<long long>(written), double(QFile(path).size()) / (1024.0 * 1024.0),
                window ? "the window (offscreen, speed Max)" : "a replay link and a session",
                QPixmapCache::cacheLimit());
    std::printf("%5s %10s %10s %8s %9s %9s %9s %9s\n", "round", "frames", "samples", "seconds",
                "RSS MB", "peak MB", "in use MB", "kept MB");
    printRound(0, Round());

    std::unique_ptr<MainWindow> w;
    std::unique_ptr<RadarSession> session;
    if (window) {
        w = std::make_unique<MainWindow>();
        w->show();
    } else {
        session = std::make_unique<RadarSession>();
    }
    for (int n = 1; n <= rounds; ++n) {
        const Round r = window ? replayInWindow(path, *w) : replayIntoSession(path, *session);
        if (r.frames != written) {
            std::fprintf(stderr, "round %d played %lld of %lld frames\n", n,
                         static_cast<long long>(r.frames), static_cast<long long>(written));
        }
        printRound(n, r);
    }
    return 0;
}
