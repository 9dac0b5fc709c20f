/*
 * Builds each plot layout on a fresh QCustomPlot and checks what it leaves there: axis ranges,
 * graphs, pens, scatter styles, tickers, and the control texts and visibility returned in Built.
 * Each builder takes the caller's Ranges by reference and writes its defaults back into the fields
 * left at zero, so the test reads the same numbers from the Ranges, the axes and the edit-box
 * texts. clearPlot is checked by building a layout, clearing it and building another on the same
 * plot.
 */
#include "plotlayouts.h"

#include <QtTest>
#include <qcustomplot.h>

using namespace PlotLayouts;

class tst_PlotLayouts : public QObject
{
    Q_OBJECT

private slots:
    void topViewDefaultsAndGuides()
    {
        QCustomPlot plot;
        // A default Ranges leaves every range to the builder, which fills in 20 for x and 40 for y
        // in the plan view.
        Ranges ranges;
        const Built built = buildTopView(&plot, ranges);
        QCOMPARE(ranges.x, 20);
        QCOMPARE(ranges.y, 40);
        QCOMPARE(built.controls.xText, QStringLiteral("20"));
        QCOMPARE(built.controls.yText, QStringLiteral("40"));
        QVERIFY(built.controls.xVisible && built.controls.yVisible && built.controls.setVisible);
        // The x axis is symmetric about zero from the x range, and the y axis runs from zero to
        // the y range: 20 gives -20..20 and 40 gives 0..40.
        QCOMPARE(plot.xAxis->range(), QCPRange(-20, 20));
        QCOMPARE(plot.yAxis->range(), QCPRange(0, 40));
        // The plan view adds two guide graphs and no items, and it hides the legend.
        QCOMPARE(plot.graphCount(), 2);
        QVERIFY(!plot.legend->visible());
        QCOMPARE(plot.itemCount(), 0);
        // Wedge: through the origin to (+-0.41421318 Y, Y), sorted by key.
        QCPGraph *wedge = plot.graph(0);
        QCOMPARE(wedge->dataCount(), 6);
        // The expected key is worked in float and then widened: -0.41421318f * 40.0f is about
        // -16.57, the left end of the wedge at the top of the y range.
        QCOMPARE(wedge->data()->at(0)->key, double(-0.41421318f * 40.0f));
        QCOMPARE(wedge->data()->at(5)->value, 40.0);
        QCOMPARE(wedge->pen(), QPen(Qt::red, 2));
        QCPGraph *sides = plot.graph(1);
        // The last point of the second guide graph lies at the x range, 20, with value 20 /
        // 2.414207, about 8.28.
        QCOMPARE(sides->data()->at(5)->key, 20.0);
        QCOMPARE(sides->data()->at(5)->value, double(20.0f / 2.414207f));
    }

    void rangesKeptWhenSet()
    {
        QCustomPlot plot;
        Ranges ranges {15, 60, 0};
        const Built built = buildTopView(&plot, ranges);
        QVERIFY(built.controls.xText.isNull()); // the user's edit stays
        // The y text is still written when y was given, unlike the x text beside it.
        QCOMPARE(built.controls.yText, QStringLiteral("60"));
        QCOMPARE(plot.xAxis->range(), QCPRange(-15, 15));
        QCOMPARE(plot.yAxis->range(), QCPRange(0, 60));
    }

    // Each row pairs the tracking flag with the marker it must give both graphs: circles of 8
    // without tracking, triangles of 10 with it.
    void scatter_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("size");
        QTest::newRow("point cloud: circles of 8")
            << false << int(QCPScatterStyle::ssCircle) << 8.0;
        QTest::newRow("tracking: triangles of 10")
            << true << int(QCPScatterStyle::ssTriangle) << 10.0;
    }

    void scatter()
    {
        QFETCH(bool, tracking);
        QFETCH(int, shape);
        QFETCH(double, size);
        QCustomPlot plot;
        Ranges ranges;
        const Built built = buildScatter(&plot, ranges, tracking);
        QCOMPARE(plot.xAxis->range(), QCPRange(-20, 20));
        // The scatter view defaults y to 70 rather than the plan view's 40.
        QCOMPARE(plot.yAxis->range(), QCPRange(0, 70));
        QCOMPARE(built.controls.yText, QStringLiteral("70"));
        QCOMPARE(plot.graphCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(int(plot.graph(i)->scatterStyle().shape()), shape);
            QCOMPARE(plot.graph(i)->scatterStyle().size(), size);
            QCOMPARE(plot.graph(i)->lineStyle(), QCPGraph::lsNone);
        }
        QCOMPARE(plot.graph(0)->scatterStyle().brush().color(), QColor(Qt::red));
        QCOMPARE(plot.graph(1)->scatterStyle().brush().color(), QColor(Qt::blue));
        QVERIFY(plot.legend->visible());
        QVERIFY(built.infoText);
        // Built hands back the graphs' own data containers, so whatever a caller writes into
        // movingData and stationaryData lands in graph 0 and graph 1.
        QCOMPARE(built.movingData.data(), plot.graph(0)->data().data());
        QCOMPARE(built.stationaryData.data(), plot.graph(1)->data().data());
        auto ticker = plot.xAxis->ticker().dynamicCast<QCPAxisTickerFixed>();
        QVERIFY(ticker);
        QCOMPARE(ticker->tickStep(), 2.0);
    }

    void time_data()
    {
        QTest::addColumn<int>("graphs");
        // fraise is the third field of Ranges; zero leaves the y top to the default of 30, while
        // 12 makes it 12.
        QTest::addColumn<int>("fraise");
        QTest::addColumn<double>("top");
        QTest::newRow("one graph, default 30") << 1 << 0 << 30.0;
        QTest::newRow("three graphs, range 12") << 3 << 12 << 12.0;
        QTest::newRow("five graphs") << 5 << 0 << 30.0;
    }

    void time()
    {
        QFETCH(int, graphs);
        QFETCH(int, fraise);
        QFETCH(double, top);
        QCustomPlot plot;
        Ranges ranges {0, 0, fraise};
        const Built built = buildTime(&plot, ranges, graphs);
        QCOMPARE(plot.graphCount(), graphs);
        const QColor pens[] = {Qt::blue, Qt::green, Qt::red};
        // Only three pens are listed, so with five graphs just the first three colours are
        // checked.
        for (int i = 0; i < qMin(graphs, 3); ++i)
            QCOMPARE(plot.graph(i)->pen().color(), pens[i]);
        // The x axis counts frames, 0 to 200, whatever the ranges say, and its edit box is hidden.
        QCOMPARE(plot.xAxis->range(), QCPRange(0, 200));
        QCOMPARE(plot.yAxis->range(), QCPRange(0, top));
        QCOMPARE(built.controls.yText, QString::number(int(top)));
        QVERIFY(!built.controls.xVisible);
        QVERIFY(built.controls.yVisible && built.controls.setVisible);
        QVERIFY(built.infoText);
        auto ticker = plot.xAxis->ticker().dynamicCast<QCPAxisTickerFixed>();
        QVERIFY(ticker);
        QCOMPARE(ticker->tickStep(), 25.0);
    }

    void clearRemovesEverything()
    {
        QCustomPlot plot;
        Ranges ranges;
        // The scatter view adds an info text item besides its graphs, so this also checks that
        // clearPlot removes items, not only graphs.
        buildScatter(&plot, ranges, false);
        clearPlot(&plot);
        QCOMPARE(plot.graphCount(), 0);
        QCOMPARE(plot.itemCount(), 0);
        // buildTest starts from the cleared plot: one blue graph with y from 0 to 30.
        buildTest(&plot);
        QCOMPARE(plot.graphCount(), 1);
        QCOMPARE(plot.yAxis->range(), QCPRange(0, 30));
        QCOMPARE(plot.graph(0)->pen().color(), QColor(Qt::blue));
    }
};

QTEST_MAIN(tst_PlotLayouts)
#include "tst_plotlayouts.moc"
