// What the window and the command line both make of a session's output: the
// layout an identified radar is viewed in, and the rows of its CSV.
#include "radaroutput.h"

#include <QtTest>

using namespace RadarOutput;
using TargetDecoder::ScatterKind;

class tst_RadarOutput : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a family number, a mode number and the expected layout as an int. Family 1
    // with mode 38 and family 9 with mode 59 give the top view, while family 1 with mode 59 falls
    // to the time layout. Modes 93 and 94 each pick their own layout, and family 10 with mode 96
    // also lands on the time layout.
    void layoutChoice_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("layout");
        QTest::newRow("family 1 mode 38 top view") << 1 << 38 << int(Layout::TopView);
        QTest::newRow("family 9 mode 59 top view") << 9 << 59 << int(Layout::TopView);
        QTest::newRow("family 1 mode 59 time") << 1 << 59 << int(Layout::Time);
        QTest::newRow("mode 93 any family point cloud") << 2 << 93 << int(Layout::PointCloud);
        QTest::newRow("mode 94 tracking") << 0 << 94 << int(Layout::Tracking);
        QTest::newRow("mode 92 zones on the time layout") << 0 << 92 << int(Layout::Time);
        QTest::newRow("unknown time") << 10 << 96 << int(Layout::Time);
    }

    void layoutChoice()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(int, layout);
        QCOMPARE(int(chooseLayout(family, mode)), layout);
        // isTopView has to agree with chooseLayout: it must be true for exactly the rows whose
        // expected layout is TopView and false for every other row.
        QCOMPARE(isTopView(family, mode), layout == int(Layout::TopView));
    }

    // Every row has the header's fifteen cells; values keep four decimals and
    // times their milliseconds however large they grow.
    void csvRows_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QByteArray>("expected");
        TargetDecoder::Sample sample;
        sample.angle = -2.5f;
        sample.distances[0] = 123.4567f;
        sample.distances[1] = 6.0f;
        // Passing a count of 2 fills two distance cells and leaves the third empty, with nine
        // empty cells after the 6. The time 1234.5678 is written as 1234.568, 123.4567 keeps its
        // four decimals, and 6.0 is written as 6.
        QTest::newRow("sample, two of three distances")
            << csvSampleRow(7, 1234.5678, sample, 2)
            << QByteArray("sample,7,1234.568,-2.5,123.4567,6,,,,,,,,,\n");
        QTest::newRow("point cloud target")
            << csvTargetRow(ScatterKind::PointCloud, 3, 0.25, 1.25f, -40.5f, true)
            << QByteArray("point_cloud,3,0.250,,,,,,,1.25,-40.5,1,,,\n");
        QTest::newRow("tracked object standing")
            << csvTargetRow(ScatterKind::Tracking, 9, 2, 0, 12, false)
            << QByteArray("tracking,9,2.000,,,,,,,0,12,0,,,\n");
        // The three sector values fill the last three cells as plain integers, so -1 is written as
        // it stands.
        QTest::newRow("sectors") << csvSectorsRow(4, 0.1, 1500, 0, -1)
                                 << QByteArray("sectors,4,0.100,,,,,,,,,,1500,0,-1\n");
    }

    void csvRows()
    {
        QFETCH(QByteArray, row);
        QFETCH(QByteArray, expected);
        QCOMPARE(row, expected);
        // Counting commas against csvHeader checks that each row has exactly as many cells as the
        // header.
        QCOMPARE(row.count(','), csvHeader().count(','));
    }
};

QTEST_GUILESS_MAIN(tst_RadarOutput)
#include "tst_radaroutput.moc"
