/*
 * Drives SampleFeed, ReplotScheduler, ScatterReadout and showSectorDistances against a real
 * QCustomPlot and checks what ends up drawn. SampleFeed::handOff takes one numbered sample,
 * appends it to the time graphs and reports whether it was drawn, while the legend names are
 * written by the scheduler's before-replot hook, so they appear only once a replot runs.
 * ReplotScheduler gathers requests into one queued replot; flush() runs it at once and isPending()
 * tells whether one waits. ScatterReadout::take collects a header and its targets and moves the
 * frame into the graph containers only when the last announced target arrives. The plot, scheduler
 * and feed are built anew for every test in init() and dropped in cleanup().
 */
#include "mytracer.h"
#include "replotscheduler.h"
#include "samplefeed.h"
#include "targetdecoder.h"
#include "targetreadouts.h"

#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <memory>

using TargetDecoder::Sample;
using TargetDecoder::ScatterItem;

namespace {

// Builds a Sample with an angle and up to three distances; every other field keeps its default.
Sample sample(float angle, float d0, float d1 = 0, float d2 = 0)
{
    Sample s;
    s.angle = angle;
    s.distances[0] = d0;
    s.distances[1] = d1;
    s.distances[2] = d2;
    return s;
}

// The graphs of the time layout: `graphs` curves, frames 0-200, 0-30 m.
void timeLayout(QCustomPlot &plot, int graphs)
{
    for (int i = 0; i < graphs; ++i)
        plot.addGraph();
    plot.xAxis->setRange(0, 200);
    plot.yAxis->setRange(0, 30);
    plot.legend->setVisible(true);
}

// Points with equal x, such as the three on x 0 in sectorDistances, are also ordered by y, so the
// expected vectors can be written in one fixed order.
QVector<QPointF> points(const QCPGraphDataContainer &data)
{
    QVector<QPointF> out;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        out.append({it->key, it->value});
    std::sort(out.begin(), out.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return out;
}

// count and frameNumber are narrowed to quint16, so a frame of 300 targets fits in the header.
ScatterItem header(int count, int frameNumber)
{
    ScatterItem item;
    item.type = ScatterItem::Header;
    item.count = quint16(count);
    item.frameNumber = quint16(frameNumber);
    return item;
}

ScatterItem target(float x, float y, bool moving)
{
    ScatterItem item;
    item.type = ScatterItem::Target;
    item.x = x;
    item.y = y;
    item.moving = moving;
    return item;
}

} // namespace

class tst_TargetDisplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<QCustomPlot> plot;
    std::unique_ptr<ReplotScheduler> scheduler;
    std::unique_ptr<SampleFeed> feed;

private slots:
    void init()
    {
        plot = std::make_unique<QCustomPlot>();
        // A real widget size gives the axes pixel extents, which sectorDistances needs to compare
        // pixel positions.
        plot->resize(800, 500);
        // The plot queues a replot of its own when it is built; let it pass.
        QCoreApplication::processEvents();
        // The scheduler is made after the plot's own replot has passed, so signal spies count only
        // the replots it asks for.
        scheduler = std::make_unique<ReplotScheduler>(plot.get());
        feed = std::make_unique<SampleFeed>(plot.get(), scheduler.get());
        // Legend names are written just before each replot, so a burst of samples shows only the
        // newest readout, as replotsAreCoalesced checks.
        scheduler->setBeforeReplot([this]() { feed->applyLegends(); });
    }

    void cleanup()
    {
        // The feed points at the scheduler and the plot, and the scheduler at the plot, so each is
        // dropped before what it uses.
        feed.reset();
        scheduler.reset();
        plot.reset();
    }

    // Counts 7 then 9: 9 only resynchronises, 10 is drawn again.
    void handOffResynchronises()
    {
        timeLayout(*plot, 1);
        QList<quint32> drawn;
        // Count 8 is missing: handOff treats the jump from 7 to 9 as a loss of sync, draws nothing
        // for 9 and draws again from 10.
        for (quint32 count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u}) {
            if (feed->handOff(count, sample(0, float(count)), 1, SampleFeed::Legend::Position))
                drawn << count;
        }
        QCOMPARE(drawn, (QList<quint32> {1, 2, 3, 4, 5, 6, 7, 10, 11}));
        QCOMPARE(feed->lastPlottedCount(), 11u);
        // A reset of the counter: the first sample is not drawn, the second is.
        QVERIFY(!feed->handOff(1, sample(0, 1), 1, SampleFeed::Legend::Position));
        QVERIFY(feed->handOff(2, sample(0, 1), 1, SampleFeed::Legend::Position));
        // Nine samples were drawn in the loop and one more by count 2, which makes 10 points.
        QCOMPARE(plot->graph(0)->data()->size(), 10);
    }

    // The sample has angle -1.5 and distances 5, 0.123 and 655.35; each name shows two decimals,
    // so 0.123 reads 0.12. In the position legend every graph shows the same -1.50 as x.
    void legendTexts_data()
    {
        QTest::addColumn<int>("legend");
        QTest::addColumn<int>("graphs");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("position") << int(SampleFeed::Legend::Position) << 3
                                  << QStringList {"x:-1.50m  y:5.00m", "x:-1.50m  y:0.12m",
                                                  "x:-1.50m  y:655.35m"};
        QTest::newRow("shipment test")
            << int(SampleFeed::Legend::ShipmentTest) << 1 << QStringList {"angle:-1.50°  r:5.00m"};
        QTest::newRow("zones") << int(SampleFeed::Legend::Zone) << 3
                               << QStringList {"分区1  y:5.00m", "分区2  y:0.12m",
                                               "分区3  y:655.35m"};
    }

    void legendTexts()
    {
        QFETCH(int, legend);
        QFETCH(int, graphs);
        QFETCH(QStringList, names);
        timeLayout(*plot, graphs);
        QVERIFY(feed->handOff(1, sample(-1.5f, 5.0f, 0.123f, 655.35f), graphs,
                              SampleFeed::Legend(legend)));
        // The spy can be made after handOff because the replot is only queued; it has not run yet.
        QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
        QVERIFY(replots.wait(2000));
        QStringList shown;
        for (int i = 0; i < graphs; ++i)
            shown << plot->graph(i)->name();
        QCOMPARE(shown, names);
    }

    void fiveZones()
    {
        timeLayout(*plot, 5);
        Sample s;
        // slotCount 5 lets the sample carry five zone distances, 1 to 5, one for each graph.
        s.slotCount = 5;
        for (int i = 0; i < 5; ++i)
            s.distances[i] = float(i + 1);
        QVERIFY(feed->handOff(1, s, 5, SampleFeed::Legend::Zone));
        // flush() replots at once, which runs the before-replot hook, so the names are set without
        // waiting for the queued replot.
        scheduler->flush();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(plot->graph(i)->data()->size(), 1);
            QCOMPARE(plot->graph(i)->data()->at(0)->value, double(i + 1));
            QCOMPARE(plot->graph(i)->name(),
                     QStringLiteral("分区%1  y:%2.00m").arg(i + 1).arg(i + 1));
        }
    }

    // The key axis follows the last 200 samples; the value axis only grows.
    void axesFollow()
    {
        timeLayout(*plot, 1);
        // Every sample is 10 m except count 100, which is 50 m, so the value axis must keep 50
        // after that sample has scrolled out of view.
        for (quint32 c = 1; c <= 250; ++c)
            feed->handOff(c, sample(0, c == 100 ? 50.0f : 10.0f), 1, SampleFeed::Legend::Position);
        // After 250 samples the key axis shows the last 200: 250 - 200 = 50 to 250. The axes are
        // set inside handOff, with no replot needed.
        QCOMPARE(plot->xAxis->range(), QCPRange(50, 250));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 50));
        feed->handOff(251, sample(0, -2.0f), 1, SampleFeed::Legend::Position);
        // A negative value widens the axis downward and keeps its top at 50.
        QCOMPARE(plot->yAxis->range(), QCPRange(-2, 50));
    }

    // Thousands of samples in one go give one replot with the newest legend.
    void replotsAreCoalesced()
    {
        timeLayout(*plot, 3);
        QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
        // Distances are c / 100, so the last sample, 5000, puts 50.00 m into the first legend; the
        // other two graphs get 1 and 2.
        for (quint32 c = 1; c <= 5000; ++c)
            feed->handOff(c, sample(0, c / 100.0f, 1, 2), 3, SampleFeed::Legend::Position);
        // No replot runs while the loop holds the event loop; the single queued replot comes
        // afterwards.
        QCOMPARE(replots.count(), 0);
        QVERIFY(replots.wait(2000));
        QCOMPARE(replots.count(), 1);
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:50.00m"));
        QCOMPARE(plot->graph(2)->data()->size(), 5000);
        // Nothing else stays queued, so no second replot follows within 200 ms.
        QVERIFY(!replots.wait(200));
    }

    void historyIsBounded()
    {
        timeLayout(*plot, 2);
        // Feeds three trim batches beyond visible plus backlog, enough to make the feed trim its
        // history more than once.
        const int total = SampleFeed::kVisibleSamples + SampleFeed::kBackLogSamples
            + 3 * SampleFeed::kTrimBatch;
        for (int c = 1; c <= total; ++c)
            feed->handOff(quint32(c), sample(0, 1, 2), 2, SampleFeed::Legend::Position);
        for (int g = 0; g < 2; ++g) {
            const auto data = plot->graph(g)->data();
            // History is cut in batches, so its size stays between visible plus backlog and that
            // plus one batch; the oldest points go and the newest, with key total, stays.
            QVERIFY(data->size() <= SampleFeed::kVisibleSamples + SampleFeed::kBackLogSamples
                        + SampleFeed::kTrimBatch);
            QVERIFY(data->size() >= SampleFeed::kVisibleSamples + SampleFeed::kBackLogSamples);
            QCOMPARE((data->constEnd() - 1)->key, double(total)); // the newest is kept
        }
    }

    // The plan view is not a frame axis: samples there only count.
    void noDrawingOutsideTheTimeLayout()
    {
        plot->addGraph();
        plot->addGraph();
        plot->xAxis->setRange(-20, 20);
        // The trailing false marks a layout without a frame axis: the sample is not drawn and the
        // axes are left alone, yet lastPlottedCount still moves to 1.
        QVERIFY(!feed->handOff(1, sample(0, 5), 1, SampleFeed::Legend::Position, false));
        QCOMPARE(plot->graph(0)->data()->size(), 0);
        QCOMPARE(plot->xAxis->range(), QCPRange(-20, 20));
        QCOMPARE(feed->lastPlottedCount(), 1u);
    }

    // Scatter views.
    void scatterHeaderWithoutTargetsClears()
    {
        ScatterTargets t = scatterLayout();
        ScatterReadout readout;
        readout.take(header(1, 1), t, scheduler.get());
        // A header of one target is complete at its first target, so that frame is drawn at once.
        readout.take(target(1, 2, true), t, scheduler.get());
        QCOMPARE(t.moving->size(), 1);
        QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
        // Waiting for the replot empties the scheduler, so the isPending check below sees only the
        // request made by the empty frame.
        QVERIFY(replots.wait(2000));
        // A header announcing zero targets completes the frame by itself: both graphs are emptied
        // and the text shows frame 2 with no targets.
        readout.take(header(0, 2), t, scheduler.get());
        QCOMPARE(t.moving->size(), 0);
        QCOMPARE(t.stationary->size(), 0);
        QCOMPARE(t.text->text(), QStringLiteral("帧数:2,目标:0"));
        QVERIFY(scheduler->isPending());
        QVERIFY(replots.wait(2000));
    }

    void scatterFrameDrawnWhenComplete()
    {
        ScatterTargets t = scatterLayout();
        ScatterReadout readout;
        // Frame 77 announces three targets; the second lies at negative coordinates.
        readout.take(header(3, 77), t, scheduler.get());
        readout.take(target(1.0f, 2.0f, true), t, scheduler.get());
        readout.take(target(-0.1f, -102.4f, false), t, scheduler.get());
        // Not drawn before its last target: the graphs still hold nothing.
        QCOMPARE(t.moving->size() + t.stationary->size(), 0);
        // No replot is asked for until the frame is complete.
        QVERIFY(!scheduler->isPending());
        readout.take(target(3.0f, 4.0f, false), t, scheduler.get());
        // One moving target and two stationary ones: (-0.1, -102.4) and (3, 4).
        QCOMPARE(points(*t.moving), (QVector<QPointF> {{1.0, 2.0}}));
        QCOMPARE(points(*t.stationary).size(), 2);
        QCOMPARE(t.text->text(), QStringLiteral("帧数:77,目标:3"));
        QVERIFY(scheduler->isPending());
        // The next frame replaces this one only when it is complete.
        readout.take(header(1, 78), t, scheduler.get());
        // Frame 78 is still incomplete after its header, so frame 77 stays shown with its text.
        QCOMPARE(t.stationary->size(), 2);
        QCOMPARE(t.text->text(), QStringLiteral("帧数:77,目标:3"));
        readout.take(target(5.0f, 5.0f, true), t, scheduler.get());
        // Frame 78 is complete at its only target, a moving one, so the stationary graph is
        // emptied and the moving one holds just (5, 5).
        QCOMPARE(t.stationary->size(), 0);
        QCOMPARE(points(*t.moving), (QVector<QPointF> {{5.0, 5.0}}));
    }

    // More than 255 targets in one radar frame: drawn at the last one.
    void scatterFrameOfThreeHundredTargets()
    {
        ScatterTargets t = scatterLayout();
        ScatterReadout readout;
        readout.take(header(300, 1), t, scheduler.get());
        for (int i = 0; i < 299; ++i)
            readout.take(target(float(i % 20), float(i / 20), i % 2 == 0), t, scheduler.get());
        QCOMPARE(t.moving->size() + t.stationary->size(), 0);
        readout.take(target(0, 0, false), t, scheduler.get());
        QCOMPARE(t.moving->size() + t.stationary->size(), 300);
    }

    void sectorDistances()
    {
        plot->addGraph();
        plot->addGraph(); // the two guide graphs of the plan view
        plot->xAxis->setRange(-20, 20);
        plot->yAxis->setRange(0, 40);
        // The three tracers start null; showSectorDistances creates or drops them through these
        // references.
        QSharedPointer<myTracer> front, right, left;
        // Distances 1500, 0 and 2500 for front, right and left read as 1.50 m and 2.50 m: front
        // goes to (0, 1.5), left to (-2.5, 2.5), and the zero right distance to the origin.
        showSectorDistances(plot.get(), 1500, 0, 2500, {front, right, left}, scheduler.get());
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(points(*plot->graph(2)->data()),
                 (QVector<QPointF> {{-2.5, 2.5}, {0, 0}, {0, 1.5}}));
        // A zero distance gives no tracer, so right stays null.
        QVERIFY(front && !right && left);
        QCOMPARE(front->labelItem()->text(), QStringLiteral("Y:1.50m"));
        QCOMPARE(left->labelItem()->text(), QStringLiteral("Y:2.50m"));
        QVERIFY(front->tracerItem()->visible() && front->labelItem()->visible());
        // Two tracers, each with a tracer item and a label item, make four items.
        QCOMPARE(plot->itemCount(), 4);

        scheduler->flush();
        // The label sits 20 px left and 30 px above its tracer.
        const QPointF tracerAt = front->tracerItem()->position->pixelPosition();
        const QPointF labelAt = front->labelItem()->position->pixelPosition();
        QCOMPARE(labelAt - tracerAt, QPointF(-20, -30));
        // The tracer sits on the data point of the front distance, (0, 1.5).
        QCOMPARE(tracerAt, QPointF(plot->xAxis->coordToPixel(0), plot->yAxis->coordToPixel(1.5)));

        // The next frame replaces the points and the tracers.
        showSectorDistances(plot.get(), 0, 3000, 0, {front, right, left}, scheduler.get());
        // The points graph is refilled in place rather than added again, so the plot still has
        // three graphs.
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(points(*plot->graph(2)->data()), (QVector<QPointF> {{0, 0}, {0, 0}, {3, 3}}));
        QVERIFY(!front && right && !left);
        QCOMPARE(right->labelItem()->text(), QStringLiteral("Y:3.00m"));
        QCOMPARE(plot->itemCount(), 2);
    }

private:
    // Two graphs and a text item stand in for the scatter view; ScatterTargets holds the graphs'
    // data containers, and the text item belongs to the plot, which deletes it.
    ScatterTargets scatterLayout()
    {
        QCPGraph *moving = plot->addGraph();
        QCPGraph *stationary = plot->addGraph();
        auto *text = new QCPItemText(plot.get());
        return {moving->data(), stationary->data(), text};
    }
};

QTEST_MAIN(tst_TargetDisplay)
#include "tst_targetdisplay.moc"
