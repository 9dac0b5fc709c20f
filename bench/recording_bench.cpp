// Recording a saturated CAN bus through the real link layer.
//
// A second process plays the radar on Qt's virtual CAN bus: it answers the
// attribute request, then streams `rate` frames a second (default 8,500, a
// saturated 1 Mbit/s bus) for `seconds`, each carrying its sequence number.
// This process opens the link as orvane-cli record does (the adapter layer,
// the radar session polling and identifying, the recorder attached) and
// records everything. Every 10 s it prints frames sent (as the radar last
// reported, four times a second), recorded, the file size and its resident
// memory; at the end it reads the recording back and
// checks every sequence number: frames lost, duplicated or out of order.
//
// Usage: recording_bench [seconds=60] [rate=8500]   (3600 for the hour)
#include "linkrecorder.h"
#include "radarsession.h"
#include "recordingreader.h"
#include "virtualcan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Period of the progress table in seconds; the reporter timer multiplies it to 10,000 ms.
constexpr int kReportEverySeconds = 10;
// Feeder tick in milliseconds. At the default 8,500 frames/s, one tick sends about 42 frames.
constexpr int kFeedMs = 5;
// The radar process prints its running count this often, four times a second.
constexpr int kPeerReportMs = 250;
constexpr int kRadarId = 3;
// Mode 21 (UAV_V0300T000): A1 frames of three distances; the first two
// carry the sequence number.
constexpr quint32 kOutputId = 0xEFF0B;
const char kModel[] = "UAV_V0300T000";

// Reads the second field of /proc/self/statm, which is resident pages, and scales it by the page
// size into MiB. For example, 25,600 pages of 4,096 bytes gives 100.0. If the file cannot be
// opened or parsed, it returns 0.
double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Adds the user and system CPU time of this process, whole seconds plus microseconds, as one
// figure in seconds.
double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a nested event loop rather than sleeping, so timers, socket data and process output keep
// being handled while it waits.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The record holds a length byte, the model zero-padded or cut to 30 bytes, four fixed bytes, a
// zero, the radar id and the serial text. Byte 0 is filled in last with the total size, which
// counts itself: 1+30+4+1+1+15 = 52.
QByteArray attributeRecord()
{
    QByteArray record(1, '\0');
    record += QByteArray(kModel).leftJustified(30, '\0', true);
    record += QByteArray::fromHex("01000003") + QByteArray(1, '\0') + QByteArray(1, char(kRadarId));
    record += QByteArray("SN-RECORD-BENCH");
    record[0] = char(record.size());
    return record;
}

// The sequence number goes big-endian into bytes 0–3. Sequence 0x00012345 becomes 00 01 23 45,
// which is how main reassembles it.
QByteArray frameData(quint32 sequence)
{
    QByteArray data(6, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char(sequence >> (24 - 8 * i));
    data[4] = char(0x01);
    data[5] = char(0xF4); // 5.00 m
    return data;
}

// The radar process: answers the first attribute request, then streams.
int runRadarPeer(quint16 port, int rate, int seconds)
{
    TestCanPeer radar(port);
    if (!radar.isConnected())
        return 1;
    // This line is the handshake the parent waits for. The flush is needed because stdout is a
    // pipe and would otherwise stay buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    // The first frame received is taken as the attribute request. With none within 10 s the peer
    // exits with code 2.
    if (!radar.waitFrames(1, 10000))
        return 2;
    const QByteArray record = attributeRecord();
    // Sends the 52-byte record in 8-byte pieces on id 0x400: six full frames and a last one of 4
    // bytes.
    for (int at = 0; at < record.size(); at += 8)
        radar.send(0x400, record.mid(at, 8), true);
    waitMs(200);
    quint32 sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        // The due count comes from elapsed wall time, not from the number of ticks. A late tick
        // therefore sends the whole backlog. For example, 1,000 ms at 8,500/s gives 8,500 frames
        // sent so far.
        const quint32 due = quint32(clock.nsecsElapsed() / 1000000 * rate / 1000);
        while (sent < due) {
            radar.send(kOutputId, frameData(sent), true);
            ++sent;
        }
    });
    QTimer report;
    // Each line has two words, "sent N". The parent takes the second word as the current count.
    QObject::connect(&report, &QTimer::timeout, [&]() {
        std::printf("sent %u\n", sent);
        std::fflush(stdout);
    });
    feeder.start(kFeedMs);
    report.start(kPeerReportMs);
    waitMs(seconds * 1000);
    feeder.stop();
    report.stop();
    waitMs(300); // the hub passes on the last frames
    // The final count also has two words. It updates the parent's count and marks the stream as
    // finished.
    std::printf("done %u\n", sent);
    std::fflush(stdout);
    // The hub lives in this process: keep it until the recorder has stopped.
    waitMs(3000);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The same executable is relaunched as the radar process, with exactly port, rate and seconds
    // after the flag.
    if (argc == 5 && std::strcmp(argv[1], "--radar-peer") == 0) {
        QCoreApplication app(argc, argv);
        return runRadarPeer(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    // Set before QCoreApplication is constructed, so the rules apply from the start.
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.canbus*=false");
    QCoreApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, and the check below rejects it.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 8500;
    if (seconds <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: recording_bench [seconds=60] [rate=8500]\n");
        return 2;
    }

    const quint16 port = testCanPort(13);
    useVirtualCan(port);
    QProcess radarProcess;
    // The child's stderr goes straight to this terminal. Its stdout stays a pipe carrying the
    // ready, sent and done lines.
    radarProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    radarProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--radar-peer"), QString::number(port),
                        QString::number(rate), QString::number(seconds)});
    // The child must print a line starting with "ready" within 10 s. Only that first line is
    // consumed here.
    if (!radarProcess.waitForReadyRead(10000) || !radarProcess.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the radar process did not start its bus\n");
        return 1;
    }
    quint64 sent = 0;
    bool radarDone = false;
    QObject::connect(&radarProcess, &QProcess::readyReadStandardOutput, [&]() {
        while (radarProcess.canReadLine()) {
            const QByteArray line = radarProcess.readLine().trimmed();
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2)
                sent = words.at(1).toULongLong();
            // Once "done" is seen, the flag stays set.
            radarDone = radarDone || words.first() == "done";
        }
    });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.log"));
    // 500 kbit/s, which mode 21 requires: the session decodes every frame too.
    CanLink link {LinkSettings()};
    RadarSession session;
    bool identified = false;
    LinkRecorder recorder;
    // Copies the identity the session reports into the recorder, so the recording carries it.
    QObject::connect(&session, &RadarSession::identified, [&](const RadarIdentity &identity) {
        identified = true;
        RecordingIdentity noted;
        noted.identification = identity.identification;
        noted.serialNumber = identity.serialNumber;
        noted.family = identity.deviceType;
        noted.mode = identity.protocolMode;
        recorder.noteIdentity(noted);
    });
    QString failure;
    QObject::connect(&recorder, &LinkRecorder::failed,
                     [&](const QString &reason) { failure = reason; });
    // The session is connected first. The recorder is started on its file and then attached to the
    // same link.
    if (!session.connectLink(&link).ok()) {
        std::fprintf(stderr, "the link did not open\n");
        return 1;
    }
    QString error;
    if (!recorder.start(path, link.settings(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    recorder.attach(&link);

    std::printf("recording %d s of %d frames/s into %s\n", seconds, rate, qPrintable(path));
    std::printf("%8s %12s %12s %10s %12s %10s\n", "time s", "sent", "recorded", "dropped",
                "file MB", "RSS MB");
    // The CPU and memory baselines are taken after setup, so the figures cover the recording phase
    // only.
    const double startCpu = cpuSeconds();
    const double startRss = residentMb();
    double maxRss = startRss;
    QElapsedTimer clock;
    clock.start();
    // Maximum RSS is only sampled at each report and at the final one. A peak between samples is
    // not seen.
    auto report = [&]() {
        const LinkRecorder::Stats stats = recorder.stats();
        const double rss = residentMb();
        maxRss = qMax(maxRss, rss);
        std::printf("%8.0f %12llu %12llu %10llu %12.1f %10.1f\n", clock.elapsed() / 1000.0,
                    static_cast<unsigned long long>(sent),
                    static_cast<unsigned long long>(stats.received),
                    static_cast<unsigned long long>(stats.dropped),
                    double(stats.bytesWritten) / (1024.0 * 1024.0), rss);
        std::fflush(stdout);
    };
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, report);
    reporter.start(kReportEverySeconds * 1000);
    // The wait ends when the radar reports done, the recorder reports a failure, or the child
    // exits.
    while (!radarDone && failure.isEmpty() && radarProcess.state() != QProcess::NotRunning)
        waitMs(100);
    waitMs(500); // frames still on their way through the hub
    reporter.stop();
    report();
    // Turned into a percentage of one core below. For example, 12 s of CPU over 60 s of wall time
    // prints 20.0 %.
    const double cpu = cpuSeconds() - startCpu;
    const double wall = clock.elapsed() / 1000.0;
    const double endRss = residentMb();
    if (!recorder.stop(&error))
        failure = error;
    session.disconnectLink();
    // The child keeps its hub for 3 s after "done", so this can block for that long.
    radarProcess.waitForFinished(10000);

    // Every sequence number once, in order.
    RecordingReader reader;
    if (!reader.open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // One slot per frame the radar reported sending. Sequence numbers beyond that are counted as
    // streamed but not tracked.
    std::vector<bool> seen(size_t(sent), false);
    quint64 streamed = 0, duplicates = 0, outOfOrder = 0, polls = 0;
    qint64 last = -1;
    RecordingFormat::Event e;
    while (reader.next(&e)) {
        // Frames written by the tool itself, such as the session's requests, are counted apart and
        // are not checked.
        if (e.direction == RecordingFormat::Direction::Sent) {
            ++polls;
            continue;
        }
        // Only 6-byte frames on the stream id carry a sequence number. Everything else is skipped.
        if (e.id != kOutputId || e.length != 6)
            continue;
        const quint32 sequence = quint32(e.data[0]) << 24 | quint32(e.data[1]) << 16
            | quint32(e.data[2]) << 8 | e.data[3];
        ++streamed;
        if (sequence < seen.size()) {
            if (seen[sequence])
                ++duplicates;
            seen[sequence] = true;
        }
        // A frame counts as out of order only when its number is below the previous one. A repeat
        // of the previous number counts as a duplicate instead.
        if (qint64(sequence) < last)
            ++outOfOrder;
        last = sequence;
    }
    quint64 missing = 0;
    for (bool s : seen)
        missing += s ? 0 : 1;

    std::printf("\nradar identified: %s; sent %llu stream frames; recorded %llu "
                "(and %llu sent by the tool); lost %llu, duplicated %llu, out of order %llu; "
                "dropped by the writer %llu; unreadable lines %llu\n",
                identified ? "yes" : "no", static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(streamed), static_cast<unsigned long long>(polls),
                static_cast<unsigned long long>(missing),
                static_cast<unsigned long long>(duplicates),
                static_cast<unsigned long long>(outOfOrder),
                static_cast<unsigned long long>(recorder.stats().dropped),
                static_cast<unsigned long long>(reader.stats().malformed));
    // Bytes a frame is the whole file divided by the stream frames, so the tool's own frames and
    // the header are included. It prints 0 when nothing was streamed.
    std::printf("file %.1f MB (%.1f bytes a frame); RSS start %.1f MB, max %.1f MB, end %.1f MB; "
                "CPU %.1f %% of one core (link layer, session and recorder)\n",
                double(QFileInfo(path).size()) / (1024.0 * 1024.0),
                streamed ? double(QFileInfo(path).size()) / double(streamed) : 0.0, startRss,
                maxRss, endRss, 100.0 * cpu / wall);
    if (!failure.isEmpty()) {
        std::printf("recording failed: %s\n", qPrintable(failure));
        return 1;
    }
    // The exit code depends only on lost and duplicated frames. Frames out of order or dropped by
    // the writer are reported but do not fail the run.
    return missing == 0 && duplicates == 0 ? 0 : 1;
}
