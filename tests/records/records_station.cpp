// A station in a process of its own, for tst_lineforwarder:
//
//   tst_records_station hold DB STATION
//       commits one run, prints "committed <id>" and waits (to be killed)
//   tst_records_station station DB STATION URL COUNT
//       commits COUNT runs while a forwarder thread forwards them, then
//       forwards what is left (at most 60 s); prints "sent N waiting M"

#include "lineforwarder.h"
#include "stationdatabase.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

using namespace Records;

namespace {

// The serial is "<station>-SN<n>"; every seventh run (n = 7, 14, ...) is an NG with 50 of 100 good
// frames and a reason, and the others pass with all 100.
RunInput run(const QString &station, int n)
{
    RunInput input;
    input.serialNumber = QStringLiteral("%1-SN%2").arg(station).arg(n);
    input.hardwareVersion = QStringLiteral("HW1");
    input.softwareVersion = QStringLiteral("SW1");
    input.link = QStringLiteral("CAN Channel1 500K");
    input.testAngleDeg = 30;
    input.testDistanceM = 2.5;
    input.frames = 100;
    input.goodFrames = n % 7 == 0 ? 50 : 100;
    input.verdict = n % 7 == 0 ? QStringLiteral("NG") : QStringLiteral("PASS");
    input.reason = n % 7 == 0 ? QStringLiteral("no target") : QString();
    // The time of building, so each run carries a different finish time.
    input.finishedAt = QDateTime::currentDateTimeUtc();
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Exactly four arguments: the program, "hold", the database and the station.
    if (args.size() == 4 && args.at(1) == QLatin1String("hold")) {
        StationDatabase db(args.at(2), {args.at(3)});
        const CommitOutcome outcome = db.commit(run(args.at(3), 1));
        if (!outcome.saved) {
            err << commitOutcomeText(outcome) << Qt::endl;
            return 1;
        }
        out << "committed " << outcome.id << Qt::endl;
        char line[16];
        // Blocks on stdin until it ends or the process is killed, keeping the committed run's
        // process alive for the test.
        while (std::fgets(line, sizeof line, stdin)) { }
        return 0;
    }
    // Exactly six arguments: the program, "station", the database, the station, the URL and the
    // count.
    if (args.size() == 6 && args.at(1) == QLatin1String("station")) {
        const LineUrlParse url = parseLineUrl(args.at(4));
        if (!url.ok()) {
            err << url.error << Qt::endl;
            return 2;
        }
        // Text that is not a number gives 0, and then no run is committed.
        const int count = args.at(5).toInt();
        {
            LineForwarder::Options options;
            options.retryMs = 200;
            options.pollMs = 100;
            options.batchRows = 50;
            auto forwarder = std::make_unique<LineForwarderThread>(args.at(2), url.url, options);
            forwarder->start();
            StationDatabase db(args.at(2), {args.at(3)});
            for (int n = 1; n <= count; ++n) {
                const CommitOutcome outcome = db.commit(run(args.at(3), n));
                if (!outcome.saved) {
                    err << commitOutcomeText(outcome) << Qt::endl;
                    return 1;
                }
                // Called after each saved commit.
                forwarder->wake();
            }
        }
        // Forwards what remains, for up to 60 seconds.
        const LineForwarder::Report report = LineForwarder::forwardFor(args.at(2), url.url, 60);
        out << "sent " << report.sent << " waiting " << report.waiting << Qt::endl;
        for (const QString &problem : report.problems)
            err << problem << Qt::endl;
        // The exit status is 0 only when every row was sent.
        return report.allSent() ? 0 : 1;
    }
    // Wrong arguments exit with 2, the same status as a bad URL.
    err << "usage: tst_records_station hold DB STATION | station DB STATION URL COUNT" << Qt::endl;
    return 2;
}
