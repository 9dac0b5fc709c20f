// The window's plot paints the time layouts straight onto the window: it must
// show what QCustomPlot's own buffered drawing shows, frame after frame, and
// the legend entries with live values must keep their room.
#include "liveplot.h"
#include "plotlayouts.h"
#include "replotscheduler.h"
#include "samplefeed.h"
#include "steadylegenditem.h"

#include <QtTest>
#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int kWidth = 770;
constexpr int kHeight = 520;

// Pixels whose colour differs by more than `tolerance` in some channel.
int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (qAbs(qRed(p[col]) - qRed(q[col])) > tolerance
                || qAbs(qGreen(p[col]) - qGreen(q[col])) > tolerance
                || qAbs(qBlue(p[col]) - qBlue(q[col])) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// One plot with its scheduler and sample feed, as the window wires them.
struct Rig
{
    std::unique_ptr<QCustomPlot> plot;
    std::unique_ptr<ReplotScheduler> scheduler;
    std::unique_ptr<SampleFeed> feed;

    explicit Rig(QCustomPlot *p) : plot(p)
    {
        plot->resize(kWidth, kHeight);
        plot->setAttribute(Qt::WA_OpaquePaintEvent);
        plot->show();
        (void)QTest::qWaitForWindowExposed(plot.get());
        scheduler = std::make_unique<ReplotScheduler>(plot.get());
        feed = std::make_unique<SampleFeed>(plot.get(), scheduler.get());
        scheduler->setBeforeReplot([this]() { feed->applyLegends(); });
    }

    void feedSamples(quint32 from, quint32 to, float base)
    {
        for (quint32 n = from; n <= to; ++n) {
            TargetDecoder::Sample s;
            s.angle = 0.25f;
            s.distances[0] = base + float(n % 17) * 0.5f;
            s.distances[1] = base * 0.5f + float(n % 5);
            s.distances[2] = base * 1.5f - float(n % 11) * 0.25f;
            feed->handOff(n, s, 3, SampleFeed::Legend::Position);
        }
        scheduler->flush();
    }

    // What the window shows: the backing store's pixels as the screen has
    // them (QWidget::grab() would paint the widget once more through
    // another path).
    QImage picture()
    {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(plot->winId()).toImage();
    }
};

} // namespace

class tst_LivePlot : public QObject
{
    Q_OBJECT

private slots:
    void timeLayoutMatchesBufferedDrawing()
    {
        Rig live(new LivePlot);
        Rig buffered(new QCustomPlot);
        PlotLayouts::Ranges liveRanges, bufferedRanges;
        PlotLayouts::buildTime(live.plot.get(), liveRanges, 3);
        PlotLayouts::buildTime(buffered.plot.get(), bufferedRanges, 3);
        live.feed->reset();
        buffered.feed->reset();
        QVERIFY(static_cast<LivePlot *>(live.plot.get())->paintsDirectly());

        // Frame after frame: the axis follows, values grow the value axis and
        // the legend texts change; nothing of an earlier frame may remain.
        const struct
        {
            quint32 from, to;
            float base;
        } steps[] = {{1, 150, 5}, {151, 260, 12}, {261, 270, 3}, {271, 700, 40}};
        for (const auto &step : steps) {
            live.feedSamples(step.from, step.to, step.base);
            buffered.feedSamples(step.from, step.to, step.base);
            const QImage a = live.picture();
            const QImage b = buffered.picture();
            QCOMPARE(a.size(), QSize(kWidth, kHeight));
            // Smoothed edges blended over white at once or through a
            // transparent buffer may round differently; nothing else may differ.
            const int off = differingPixels(a, b, 24);
            QVERIFY2(off == 0,
                     qPrintable(
                         QStringLiteral("%1 pixels differ after sample %2").arg(off).arg(step.to)));
        }
    }

    void staleFrameIsGone()
    {
        Rig live(new LivePlot);
        PlotLayouts::Ranges ranges;
        PlotLayouts::buildTime(live.plot.get(), ranges, 3);
        live.feed->reset();
        live.feedSamples(1, 300, 20);
        const QImage before = live.picture();
        // Clearing the graphs and redrawing must leave no curve behind.
        for (int i = 0; i < live.plot->graphCount(); ++i)
            live.plot->graph(i)->data()->clear();
        live.scheduler->request();
        live.scheduler->flush();
        const QImage after = live.picture();
        const QRect inside = live.plot->axisRect()->rect().adjusted(2, 2, -2, -2);
        const QRect legend = live.plot->legend->outerRect().adjusted(-2, -2, 2, 2);
        auto coloured = [&](const QImage &image) {
            int n = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    if (legend.contains(x, y))
                        continue;
                    const QRgb p = image.pixel(x, y);
                    if (qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100)
                        ++n; // the blue curve
                }
            }
            return n;
        };
        QVERIFY(coloured(before) > 200);
        QCOMPARE(coloured(after), 0);
    }

    void bufferedLayoutsKeepTheirBuffers()
    {
        Rig live(new LivePlot);
        Rig buffered(new QCustomPlot);
        PlotLayouts::Ranges liveRanges, bufferedRanges;
        PlotLayouts::buildScatter(live.plot.get(), liveRanges, false);
        PlotLayouts::buildScatter(buffered.plot.get(), bufferedRanges, false);
        auto *plot = static_cast<LivePlot *>(live.plot.get());
        QVERIFY(!plot->paintsDirectly());
        for (Rig *rig : {&live, &buffered}) {
            rig->plot->graph(0)->setData({-2, 0, 3}, {4, 10, 20});
            rig->scheduler->request(ReplotScheduler::Change::Data);
            rig->scheduler->flush();
        }
        QCOMPARE(differingPixels(live.picture(), buffered.picture(), 0), 0);
    }

    void legendRoomStaysWhileValuesChange_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("digits change") << "x:1.11m  y:1.11m"
                                       << "x:8.88m  y:0.47m";
        QTest::newRow("same shape, other signs") << "x:0.00m  y:12.34m"
                                                 << "x:9.99m  y:98.76m";
    }

    void legendRoomStaysWhileValuesChange()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QCustomPlot plot;
        plot.resize(kWidth, kHeight);
        plot.legend->setVisible(true);
        QCPGraph *graph = plot.addGraph();
        SteadyLegendItem::replaceEntry(graph);
        QCOMPARE(plot.legend->itemCount(), 1);
        QVERIFY(dynamic_cast<SteadyLegendItem *>(plot.legend->item(0)));

        graph->setName(first);
        plot.replot();
        const QRect firstBox = plot.legend->item(0)->outerRect();
        graph->setName(second);
        plot.replot();
        const QRect secondBox = plot.legend->item(0)->outerRect();
        QCOMPARE(secondBox.size(), firstBox.size());

        // The text always fits: the entry is at least as wide as QCustomPlot's
        // own entry for the same text.
        QCustomPlot reference;
        reference.resize(kWidth, kHeight);
        reference.legend->setVisible(true);
        QCPGraph *twin = reference.addGraph();
        for (const QString &text : {first, second}) {
            twin->setName(text);
            reference.replot();
            QVERIFY(reference.legend->item(0)->outerRect().width() <= secondBox.width());
        }
    }

    // The window gives the plot a large font after the plot is made; the legend
    // entries are painted in it and must get the room it takes.
    void legendFitsTheWidgetFont()
    {
        LivePlot plot;
        plot.resize(kWidth, kHeight);
        QFont large = plot.font();
        large.setPointSize(20);
        plot.setFont(large);
        plot.legend->setVisible(true);
        QCPGraph *graph = plot.addGraph();
        SteadyLegendItem::replaceEntry(graph);
        graph->setName(QStringLiteral("x:0.00m  y:15.00m"));
        plot.replot();

        const QFontMetrics painted(plot.font());
        const QRect text = painted.boundingRect(0, 0, 0, 0, Qt::TextDontClip, graph->name());
        const QRect entry = plot.legend->item(0)->rect();
        QVERIFY2(entry.height() >= text.height(),
                 qPrintable(QStringLiteral("entry %1 px high, text %2")
                                .arg(entry.height())
                                .arg(text.height())));
        QVERIFY(entry.width() >= plot.legend->iconSize().width() + text.width());

        // New entries take the font too.
        plot.addGraph();
        QCOMPARE(plot.legend->item(1)->font().pointSize(), 20);
    }

    void shapeOfText()
    {
        QCOMPARE(SteadyLegendItem::shapeOf(QStringLiteral("分区3  y:12.05m"), QLatin1Char('0')),
                 QStringLiteral("分区0  y:00.00m"));
    }
};

// Not QTEST_MAIN: it sets Qt::AA_Use96Dpi, which draws into pixmaps at 96 dpi
// and onto the window at the screen's resolution; the tool draws both at the
// screen's, and so does this test.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tst_LivePlot test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_liveplot.moc"
