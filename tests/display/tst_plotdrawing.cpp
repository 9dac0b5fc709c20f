// How often and how much of the plot is redrawn, the paused feed, and the
// session's rows as they are exported.
#include "plotexport.h"
#include "plotlayouts.h"
#include "replotscheduler.h"
#include "samplefeed.h"
#include "sessionlog.h"
#include "targetreadouts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <memory>

using TargetDecoder::Sample;
using TargetDecoder::ScatterItem;
using TargetDecoder::ScatterKind;

namespace {

// Fills the angle and the first three distances only; every other Sample member keeps its default.
Sample sample(float d0, float d1 = 0, float d2 = 0, float angle = 0)
{
    Sample s;
    s.angle = angle;
    s.distances[0] = d0;
    s.distances[1] = d1;
    s.distances[2] = d2;
    return s;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the piece after the final newline, so the list length equals the number
    // of written rows.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray headOf(const QString &path, int bytes)
{
    QFile file(path);
    // A file that cannot be opened yields an empty array, so a comparison against magic bytes
    // fails rather than passing by accident.
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

// Each test function gets a fresh plot, scheduler and feed from init, and cleanup destroys them,
// so no state carries over between rows.
class tst_PlotDrawing : public QObject
{
    Q_OBJECT

    std::unique_ptr<QCustomPlot> plot;
    std::unique_ptr<ReplotScheduler> scheduler;
    std::unique_ptr<SampleFeed> feed;

    // The built Ranges are discarded. Resetting the feed after building makes it start from the
    // new graphs with no earlier samples.
    void timeLayout(int graphs)
    {
        PlotLayouts::Ranges ranges;
        PlotLayouts::buildTime(plot.get(), ranges, graphs);
        feed->reset();
    }

private slots:
    void init()
    {
        plot = std::make_unique<QCustomPlot>();
        plot->resize(800, 500);
        QCoreApplication::processEvents();
        scheduler = std::make_unique<ReplotScheduler>(plot.get());
        feed = std::make_unique<SampleFeed>(plot.get(), scheduler.get());
        // The feed's legend update runs just before each scheduled replot.
        scheduler->setBeforeReplot([this]() { feed->applyLegends(); });
    }

    // Teardown reverses construction: the feed, built from the plot and scheduler, goes first, and
    // the plot goes last.
    void cleanup()
    {
        feed.reset();
        scheduler.reset();
        plot.reset();
    }

    // A stream of requests far faster than the cap is drawn at most at the
    // cap, and still drawn steadily.
    void redrawsAreCapped_data()
    {
        QTest::addColumn<int>("hz");
        // A zero in this row means "leave the scheduler at its default".
        QTest::newRow("default 30 Hz") << 0;
        QTest::newRow("10 Hz") << 10;
        QTest::newRow("60 Hz") << 60;
    }

    void redrawsAreCapped()
    {
        QFETCH(int, hz);
        if (hz > 0)
            scheduler->setMaxRate(hz);
        else
            hz = ReplotScheduler::kDefaultMaxRateHz;
        QCOMPARE(scheduler->maxRate(), hz);
        timeLayout(1);
        // afterReplot counts only full replots of the plot.
        QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
        quint32 count = 0;
        QTimer source;
        // A 1 ms timer handing five samples per tick floods the feed far faster than any cap.
        source.setInterval(1);
        connect(&source, &QTimer::timeout, [&]() {
            for (int i = 0; i < 5; ++i, ++count)
                feed->handOff(count + 1, sample(float(count % 50)), 1,
                              SampleFeed::Legend::Position);
        });
        QElapsedTimer clock;
        clock.start();
        source.start();
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        source.stop();
        const double seconds = clock.elapsed() / 1000.0;
        // The cap allows hz × elapsed seconds plus a margin of 2. For example, 30 Hz over about
        // 1.5 s allows at most 47 redraws.
        QVERIFY2(
            replots.count() <= int(hz * seconds) + 2,
            qPrintable(QStringLiteral("%1 redraws in %2 s").arg(replots.count()).arg(seconds)));
        // At least three redraws shows that the flood did not starve drawing.
        QVERIFY2(replots.count() >= 3, qPrintable(QString::number(replots.count())));
        // The samples came far faster than the plot was redrawn.
        QVERIFY2(count > quint32(10 * replots.count()), qPrintable(QString::number(count)));
    }

    void rateSettingIsClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("used");
        // Out-of-range requests clamp to the named bounds instead of failing.
        QTest::newRow("zero") << 0 << ReplotScheduler::kMinRateHz;
        QTest::newRow("negative") << -5 << ReplotScheduler::kMinRateHz;
        QTest::newRow("beyond any screen") << 100000 << ReplotScheduler::kMaxRateHz;
        QTest::newRow("25") << 25 << 25;
    }

    void rateSettingIsClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, used);
        scheduler->setMaxRate(asked);
        QCOMPARE(scheduler->maxRate(), used);
        // The interval is rounded up, so the rate never exceeds the cap. For example, 25 Hz gives
        // 40 ms and 60 Hz gives ceil(16.67) = 17 ms.
        QCOMPARE(scheduler->intervalMs(), int(std::ceil(1000.0 / used)));
    }

    // A scatter frame redraws only the data layer while the axes stay; when
    // they move, or in the time layout, the whole plot is redrawn.
    void onlyTheDataLayerWhenAxesStay_data()
    {
        QTest::addColumn<bool>("scatter");
        QTest::addColumn<bool>("moveAxes");
        QTest::addColumn<bool>("full");
        QTest::newRow("scatter frame, axes kept") << true << false << false;
        QTest::newRow("scatter frame, axes moved") << true << true << true;
        QTest::newRow("time layout") << false << false << true;
    }

    void onlyTheDataLayerWhenAxesStay()
    {
        QFETCH(bool, scatter);
        QFETCH(bool, moveAxes);
        QFETCH(bool, full);
        PlotLayouts::Ranges ranges;
        PlotLayouts::Built built = scatter ? PlotLayouts::buildScatter(plot.get(), ranges, false)
                                           : PlotLayouts::buildTime(plot.get(), ranges, 2);
        // Only the scatter layout buffers its data layer, which is what lets that layer be redrawn
        // on its own.
        QCOMPARE(plot->layer(PlotLayouts::kDataLayer)->mode(),
                 scatter ? QCPLayer::lmBuffered : QCPLayer::lmLogical);
        // Every graph and item of the layout is on the data layer.
        for (int i = 0; i < plot->graphCount(); ++i)
            QCOMPARE(plot->graph(i)->layer()->name(), PlotLayouts::kDataLayer);
        QCOMPARE(built.infoText->layer()->name(), PlotLayouts::kDataLayer);

        QSignalSpy fullReplots(plot.get(), &QCustomPlot::afterReplot);
        QSignalSpy redraws(scheduler.get(), &ReplotScheduler::replotted);
        // A single point is enough to make a data change for the request below.
        plot->graph(0)->data()->set({QCPGraphData(1, 2)});
        if (moveAxes)
            plot->xAxis->setRange(-5, 5);
        scheduler->request(ReplotScheduler::Change::Data);
        QVERIFY(redraws.wait(2000));
        // The replotted signal's first argument says whether the whole plot was redrawn. A
        // layer-only redraw must also emit no afterReplot, as the next line checks.
        QCOMPARE(redraws.first().first().toBool(), full);
        QCOMPARE(fullReplots.count(), full ? 1 : 0);
    }

    // Paused: samples are taken but the curves and axes stay as they were
    // drawn; nothing is redrawn until the feed thaws.
    void frozenFeedHoldsSamples()
    {
        timeLayout(2);
        for (quint32 c = 1; c <= 300; ++c)
            feed->handOff(c, sample(5, 6), 2, SampleFeed::Legend::Position);
        scheduler->flush();
        const QCPRange keys = plot->xAxis->range();
        const QCPRange values = plot->yAxis->range();
        // The key axis shows a 200-wide window ending at the newest count: 300 samples give (100,
        // 300).
        QCOMPARE(keys, QCPRange(100, 300));

        feed->freeze();
        QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
        for (quint32 c = 301; c <= 400; ++c)
            QVERIFY(feed->handOff(c, sample(float(c), 6), 2, SampleFeed::Legend::Position));
        // The count advances to 400 while the curve still holds only the 300 drawn before the
        // freeze.
        QCOMPARE(feed->lastPlottedCount(), 400u);
        QCOMPARE(feed->heldSamples(), 100);
        QCOMPARE(plot->graph(0)->dataCount(), 300);
        QCOMPARE(plot->xAxis->range(), keys);
        QCOMPARE(plot->yAxis->range(), values);
        QVERIFY(!scheduler->isPending());
        // Nothing is scheduled, so no replot arrives within 300 ms.
        QVERIFY(!replots.wait(300));

        // The user looks elsewhere, then returns to the live data.
        plot->xAxis->setRange(0, 50);
        // thaw(true) moves every held sample onto the curves and returns to the latest view. The
        // user's (0, 50) is discarded for (200, 400).
        feed->thaw(true);
        QCOMPARE(feed->heldSamples(), 0);
        QCOMPARE(plot->graph(0)->dataCount(), 400);
        QCOMPARE(plot->graph(1)->dataCount(), 400);
        QCOMPARE((plot->graph(0)->data()->constEnd() - 1)->value, 400.0);
        QCOMPARE(plot->xAxis->range(), QCPRange(200, 400));
        // The last value handed off was 400, so the value axis reaches it.
        QCOMPARE(plot->yAxis->range().upper, 400.0); // grown as it would have live
        QVERIFY(replots.wait(2000));
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:400.00m"));
    }

    // Thawing without returning to live (a disconnect while paused) keeps
    // the user's view and still puts every held sample on the curves.
    void thawKeepsTheViewWhenAsked()
    {
        timeLayout(1);
        for (quint32 c = 1; c <= 10; ++c)
            feed->handOff(c, sample(1), 1, SampleFeed::Legend::Position);
        feed->freeze();
        for (quint32 c = 11; c <= 20; ++c)
            feed->handOff(c, sample(2), 1, SampleFeed::Legend::Position);
        plot->xAxis->setRange(3, 7);
        // thaw(false) adds the held samples but keeps the range the user set.
        feed->thaw(false);
        QCOMPARE(plot->xAxis->range(), QCPRange(3, 7));
        QCOMPARE(plot->graph(0)->dataCount(), 20);
        feed->showLatest();
        // showLatest applies the same 200-wide window even when it starts below zero: newest 20
        // gives (-180, 20).
        QCOMPARE(plot->xAxis->range(), QCPRange(-180, 20));
    }

    // However long the pause, no more is held than a curve keeps.
    void heldSamplesAreBounded()
    {
        timeLayout(1);
        feed->handOff(1, sample(1), 1, SampleFeed::Legend::Position);
        feed->freeze();
        // Handing off 5000 more samples than can be held forces the oldest held ones to be
        // dropped.
        const quint32 last = quint32(SampleFeed::kMaxHeldSamples + 5000);
        for (quint32 c = 2; c <= last; ++c)
            feed->handOff(c, sample(float(c % 7)), 1, SampleFeed::Legend::Position);
        QCOMPARE(feed->heldSamples(), SampleFeed::kMaxHeldSamples);
        feed->thaw(true);
        const auto data = plot->graph(0)->data();
        QCOMPARE((data->constEnd() - 1)->key, double(last));
        QVERIFY(data->size() <= SampleFeed::kVisibleSamples + SampleFeed::kBackLogSamples
                    + SampleFeed::kTrimBatch);
        // The newest samples a curve keeps, consecutive up to the last one.
        QCOMPARE(data->size(), 1 + SampleFeed::kMaxHeldSamples);
        // The second point is the oldest kept held sample, so the kept run ends exactly at last.
        QCOMPARE((data->constBegin() + 1)->key, double(last) - SampleFeed::kMaxHeldSamples + 1);
    }

    void csvRows_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("row");
        // The expected text shows 5.0 written as 5 and 0.12344 as 0.1234; the angle column holds
        // -1.5.
        QTest::newRow("sample, three distances")
            << 0 << "sample,7,0.000,-1.5,5,0.1234,655.35,,,,,,,,";
        // With slotCount 5 all five distance columns are filled.
        QTest::newRow("sample, five zones") << 1 << "sample,8,0.000,0,1,2,3,4,5,,,,,,";
        QTest::newRow("point-cloud target, moving")
            << 2 << "point_cloud,77,0.000,,,,,,,1.5,-102.4,1,,,";
        QTest::newRow("tracking target, stationary") << 3 << "tracking,78,0.000,,,,,,,-0.1,3,0,,,";
        // The three sector values fill the front, right and left columns.
        QTest::newRow("sectors in millimetres") << 4 << "sectors,1,0.000,,,,,,,,,,1500,0,2500";
    }

    void csvRows()
    {
        QFETCH(int, what);
        QFETCH(QString, row);
        SessionLog log;
        log.start();
        ScatterItem target;
        target.type = ScatterItem::Target;
        switch (what) {
        case 0:
            // The fourth argument of sample() is the angle, which lands in the angle column as
            // -1.5.
            log.addSample(7, sample(5.0f, 0.12344f, 655.35f, -1.5f), 3);
            break;
        case 1: {
            Sample s;
            s.slotCount = 5;
            for (int i = 0; i < 5; ++i)
                s.distances[i] = float(i + 1);
            log.addSample(8, s, 5);
            break;
        }
        case 2:
            target.x = 1.5f;
            target.y = -102.4f;
            target.moving = true;
            log.addTarget(ScatterKind::PointCloud, 77, target);
            break;
        case 3:
            target.x = -0.1f;
            target.y = 3.0f;
            target.moving = false;
            log.addTarget(ScatterKind::Tracking, 78, target);
            break;
        case 4:
            log.addSectors(1500, 0, 2500);
            break;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.csv"));
        QString error;
        QVERIFY2(log.writeCsv(path, &error), qPrintable(error));
        const QStringList lines = linesOf(path);
        // A header plus exactly one data row.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0),
                 QStringLiteral("event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving,front,right,left"));
        // The time is whatever passed; the rest is exact.
        QString written = lines.at(1);
        // Only the time field is normalised to 0.000: after the event name and n, the digits with
        // three decimals are replaced.
        written.replace(QRegularExpression(QStringLiteral("^(\\w+,\\d+,)\\d+\\.\\d{3},")),
                        QStringLiteral("\\1") + QStringLiteral("0.000,"));
        QCOMPARE(written, row);
        // Fifteen columns give fourteen commas in every row, blank cells included.
        QCOMPARE(written.count(QLatin1Char(',')), 14);
    }

    void logKeepsTheNewestRows()
    {
        SessionLog log;
        log.start();
        const int extra = 10;
        for (int i = 1; i <= SessionLog::kMaxRows + extra; ++i)
            log.addSample(quint32(i), sample(1), 1);
        QCOMPARE(log.rowCount(), SessionLog::kMaxRows);
        // The ten oldest rows were dropped, so the first kept row is n = 11.
        QCOMPARE(log.droppedRows(), qint64(extra));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));
        QString error;
        QVERIFY(log.writeCsv(path, &error));
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), SessionLog::kMaxRows + 1);
        QVERIFY(lines.at(1).startsWith(QStringLiteral("sample,%1,").arg(extra + 1)));
        // A new session starts empty.
        log.start();
        QCOMPARE(log.rowCount(), 0);
        QCOMPARE(log.droppedRows(), qint64(0));
    }

    // A file that cannot be written is reported with the system's reason and
    // an earlier file of that name is left as it was.
    void failedWritesKeepWhatWasThere_data()
    {
        QTest::addColumn<int>("kind"); // 0 CSV, 1 PNG, 2 PDF
        QTest::newRow("csv") << 0;
        QTest::newRow("png") << 1;
        QTest::newRow("pdf") << 2;
    }

    void failedWritesKeepWhatWasThere()
    {
        QFETCH(int, kind);
        PlotLayouts::Ranges ranges;
        PlotLayouts::buildTime(plot.get(), ranges, 1);
        SessionLog log;
        log.start();
        log.addSample(1, sample(2), 1);
        // One lambda covers all three writers, so each failure case below runs against CSV, PNG
        // and PDF alike.
        auto write = [&](const QString &path, QString *error) {
            if (kind == 0)
                return log.writeCsv(path, error);
            return PlotExport::savePlot(
                plot.get(), path, kind == 1 ? PlotExport::Format::Png : PlotExport::Format::Pdf,
                error);
        };
        QTemporaryDir dir;
        QString error;
        // The error carries the system's own reason text.
        QVERIFY(!write(dir.filePath(QStringLiteral("missing/plot.out")), &error));
        QVERIFY2(error.contains(QStringLiteral("No such file or directory")), qPrintable(error));

        // A folder in the way: it stays, and nothing is left beside it.
        const QString inTheWay = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkpath(inTheWay));
        error.clear();
        QVERIFY(!write(inTheWay, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(inTheWay).isDir());
        // The directory holds only the blocking folder: no partial or temporary file was left
        // beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {"taken"});

        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/earlier.out");
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        // The owner can read and enter the folder but not write to it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Where folder permissions are not enforced the write would succeed, so the check cannot
        // run.
        if (QFileInfo(folder).isWritable())
            QSKIP("running with rights that ignore folder permissions");
        error.clear();
        QVERIFY(!write(path, &error));
        QVERIFY2(error.contains(QStringLiteral("Permission denied")), qPrintable(error));
        // Write permission is restored so the temporary directory can be removed afterwards.
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(headOf(path, 100), QByteArray("earlier"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {"earlier.out"});
    }

    // The pictures are complete files of their format, replacing an earlier
    // file of the same name, with no temporary file left beside them.
    void picturesReplaceAtomically_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("png") << int(PlotExport::Format::Png) << QByteArray("\x89PNG\r\n\x1a\n", 8);
        QTest::newRow("pdf") << int(PlotExport::Format::Pdf) << QByteArray("%PDF-");
    }

    void picturesReplaceAtomically()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, magic);
        timeLayout(3);
        for (quint32 c = 1; c <= 50; ++c)
            feed->handOff(c, sample(1, 2, 3), 3, SampleFeed::Legend::Position);
        scheduler->flush();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plot.out"));
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        QString error;
        QVERIFY2(PlotExport::savePlot(plot.get(), path, PlotExport::Format(format), &error),
                 qPrintable(error));
        // The file must begin with the format's signature and exceed 1000 bytes, which rules out
        // the seven-byte earlier file.
        QCOMPARE(headOf(path, magic.size()), magic);
        QVERIFY(QFileInfo(path).size() > 1000);
        // Only the final file remains, with no temporary file left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"plot.out"});
    }
};

// QTEST_MAIN is used here because the QCustomPlot widgets need a QApplication.
QTEST_MAIN(tst_PlotDrawing)
#include "tst_plotdrawing.moc"
