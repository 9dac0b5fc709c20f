// The real main window against the simulated radar over a pseudo-terminal and
// over the virtual CAN bus: connect, identification, protocol label, and the
// plotted values equal the values the radar sent.
#include "mainwindow.h"
#include "simidentity.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Selects how liveRadar compares the plot with what was sent. Distances and DroneCan check each
// distance graph in sent order, and DroneCan also looks for the node/sensor text item. TopView
// matches graph 2 against the sector distances. Scatter matches graphs 0 and 1 against moving and
// still objects.
enum class Check { Distances, TopView, Scatter, DroneCan };

constexpr int kWaitMs = 15000;
constexpr double kTolerance = 1e-3; // the tool keeps distances as floats

// Aborts the run with qFatal when the widget is missing, so callers never get null.
template<typename T> T *child(MainWindow &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("missing widget %s", name);
    return widget;
}

// Every plotted value must be a value the radar sent, in the order it sent them.
bool inSentOrder(const QVector<double> &plotted, const QVector<double> &sent, QString *why)
{
    // j never moves back, so the plotted values must be a subsequence of the sent ones within
    // kTolerance. Example: sent 1, 2, 3 with plotted 1, 3 passes; plotted 3, 1 fails and fills
    // why.
    int j = 0;
    for (double v : plotted) {
        while (j < sent.size() && std::abs(sent.at(j) - v) > kTolerance)
            ++j;
        if (j == sent.size()) {
            *why = QStringLiteral("plotted %1 was never sent (or out of order)").arg(v);
            return false;
        }
        ++j;
    }
    return true;
}

// Values come in the graph's data order, which QCustomPlot keeps sorted by key.
QVector<double> graphValues(QCPGraph *graph)
{
    QVector<double> values;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        values << it->value;
    return values;
}

QVector<QPointF> graphPoints(QCPGraph *graph)
{
    QVector<QPointF> points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points << QPointF(it->key, it->value);
    return points;
}

// Both vectors are taken by value, so sorting them leaves the callers' copies alone. Sorting by x,
// then y, makes the comparison ignore the order in which points were added. Vectors of different
// sizes fail at once; otherwise each matched pair must agree within kTolerance on both axes.
bool samePoints(QVector<QPointF> a, QVector<QPointF> b)
{
    if (a.size() != b.size())
        return false;
    auto less = [](const QPointF &p, const QPointF &q) {
        return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a.at(i).x() - b.at(i).x()) > kTolerance
            || std::abs(a.at(i).y() - b.at(i).y()) > kTolerance)
            return false;
    }
    return true;
}

// Collects the text of every QCPItemText on the plot; other item kinds are skipped.
QStringList plotTexts(QCustomPlot *plot)
{
    QStringList texts;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto *text = qobject_cast<QCPItemText *>(plot->item(i)))
            texts << text->text();
    }
    return texts;
}

} // namespace

class tst_E2eLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveRadar_data();
    void liveRadar();
    void serialAtFullRate();

private:
    quint16 m_port = 0;
    QStringList m_boxes; // texts of message boxes that popped up
};

// Port 8 keeps this test's virtual CAN interfaces apart from the other e2e tests, which use 9 and
// 13.
void tst_E2eLive::initTestCase()
{
    m_port = testCanPort(8);
    useVirtualCan(m_port);
    // A modal box would stall the run: record it and close it.
    auto *closer = new QTimer(this);
    connect(closer, &QTimer::timeout, this, [this]() {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                m_boxes << label->text();
            box->close();
        }
    });
    closer->start(100);
}

// model selects the simulated radar, and its family decides CAN or serial. label is the expected
// protocol label. graphs is how many distance graphs are compared; TopView and Scatter rows pass 0
// and do not use it.
void tst_E2eLive::liveRadar_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("check");
    QTest::addColumn<int>("graphs");

    const int distances = int(Check::Distances);
    // Family 0: obstacle avoidance over CAN.
    QTest::newRow("family 0 mode 0 O1 extended 0xEFF11")
        << "UAV_T0300T100"
        << "Weike V7 front obstacle avoidance" << distances << 1;
    QTest::newRow("family 0 mode 6 O4 CRC at 1000K")
        << "UAV_T0301T100"
        << "Boying front obstacle avoidance" << distances << 1;
    QTest::newRow("family 0 mode 4 O3 side byte at 1000K")
        << "UAV_T0302T100"
        << "Jiyi front obstacle avoidance" << distances << 1;
    QTest::newRow("family 0 mode 17 O6") << "UAV_T0304T100"
                                         << "Qifei front obstacle avoidance" << distances << 1;
    QTest::newRow("family 0 mode 93 point cloud") << "UAV_T0710T999"
                                                  << "Point cloud mode" << int(Check::Scatter) << 0;
    QTest::newRow("family 0 mode 94 tracking") << "UAV_T0711T999"
                                               << "track mode" << int(Check::Scatter) << 0;
    QTest::newRow("family 0 mode 95 DroneCAN")
        << "UAV_T030BT999"
        << "Obstacle Avoidance Open Source DroneCAN Protocol" << int(Check::DroneCan) << 1;
    // Family 1: obstacle avoidance over serial.
    QTest::newRow("family 1 mode 38 top view")
        << "UAV_T0409T100"
        << "open source obstacle avoidance" << int(Check::TopView) << 0;
    QTest::newRow("family 1 mode 16 S7")
        << "UAV_T0408T100"
        << "New general distance obstacle avoidance" << distances << 1;
    // Family 2: altimeter over CAN.
    QTest::newRow("family 2 mode 25 A1 three distances")
        << "UAV_V0302T200"
        << "General height determination" << distances << 3;
    QTest::newRow("family 2 mode 92 five zones")
        << "UAV_V032AT999"
        << "YiFeiTe Oblique imitation terrain" << distances << 5;
    QTest::newRow("family 2 mode 93 point cloud") << "UAV_V0308T999"
                                                  << "Point cloud mode" << int(Check::Scatter) << 0;
    QTest::newRow("family 2 mode 95 DroneCAN")
        << "UAV_V030BT999"
        << "Height open source DroneCAN protocol" << int(Check::DroneCan) << 1;
    // Family 3: altimeter over serial.
    QTest::newRow("family 3 mode 28 S2 divisor 1000")
        << "UAV_V0403T100"
        << "Beixing height determination" << distances << 3;
    QTest::newRow("family 3 mode 39 S5 untranslated label")
        << "UAV_V0409T999"
        << "open source height determination" << distances << 1;
    QTest::newRow("family 3 mode 24 S1") << "UAV_V0404T999"
                                         << "Boying height determination" << distances << 1;
    // Family 6: obstacle avoidance over CAN.
    QTest::newRow("family 6 mode 40 O1 any identifier")
        << "UAV_T0103T100"
        << "Universal long distance forward obstacle avoidance" << distances << 1;
    QTest::newRow("family 6 mode 83 O5")
        << "UAV_T0108T100"
        << "New geneeral long distance front obstacle avoidance" << distances << 1;
    // Family 7: altimeter over CAN.
    QTest::newRow("family 7 mode 44 A3 at 1000K")
        << "UAV_V0101T999"
        << "Jiyi long distance height determination" << distances << 1;
    QTest::newRow("family 7 mode 56 A6")
        << "UAV_V0105T999"
        << "Wuju long distance height determination" << distances << 3;
    // Family 8: altimeter over serial.
    QTest::newRow("family 8 mode 53 S3")
        << "UAV_V0206T999"
        << "New general long height determination" << distances << 1;
    QTest::newRow("family 8 mode 58 S6")
        << "UAV_V0202T999"
        << "General long distance height determination" << distances << 3;
    // Family 9: obstacle avoidance over serial.
    QTest::newRow("family 9 mode 59 top view")
        << "UAV_T0209T100"
        << "open source long distance obstacle avoidance" << int(Check::TopView) << 0;
    QTest::newRow("family 9 mode 85 S7")
        << "UAV_T0208T100"
        << "New general long distance obstacle avoidance" << distances << 1;
}

void tst_E2eLive::liveRadar()
{
    QFETCH(QString, model);
    QFETCH(QString, label);
    QFETCH(int, check);
    QFETCH(int, graphs);
    m_boxes.clear();

    const SimIdentity::Identification id = SimIdentity::identify(model);
    // The link follows the family, so rows never say CAN or serial themselves.
    const bool overCan = SimIdentity::familyUsesCan(id.family);
    SimOptions options;
    options.model = model;
    options.rateHz = 20;
    if (overCan) {
        options.link = SimOptions::Link::Can;
        options.canInterface = virtualCanInterface(m_port, 0);
    } else {
        options.link = SimOptions::Link::Pty;
    }
    Simulator sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    if (overCan)
        QTRY_VERIFY(sim.canConnected());

    MainWindow w;
    w.show();
    auto *ports = child<QComboBox>(w, "comboBox_portNum");
    // CAN rows leave the link type as the window starts and change only the baud rate, to index 1
    // for 1000 kbit/s. Serial rows select serial and type the pseudo-terminal path.
    if (overCan) {
        if (sim.canKbps() == 1000)
            child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(1);
    } else {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        ports->lineEdit()->clear();
        QTest::keyClicks(ports->lineEdit(), sim.serialPath());
    }
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(w.isLinkOpen());

    // Identification.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_radarID")->text(),
                              QString::number(sim.radarId()), kWaitMs);
    // The expected software version text is built by SimIdentity::versionText from the model and
    // the default version, so it can differ from options.softwareVersion itself.
    QCOMPARE(child<QLabel>(w, "label_swVer")->text(),
             QString::fromUtf8(SimIdentity::versionText(model, options.softwareVersion)));
    QCOMPARE(child<QLabel>(w, "label_hwVer")->text(), QStringLiteral("1.0.0.3"));
    QCOMPARE(child<QLabel>(w, "label_radarSN")->text(), options.serialNumber);
    QCOMPARE(child<QLabel>(w, "label_commType")->text(),
             overCan ? QStringLiteral("Can Communication")
                     : QStringLiteral("Serial Communication"));
    QCOMPARE(child<QLabel>(w, "label_commStatus")->text(), QStringLiteral("Connected"));
    // Only CAN links show a frame type; it must match whether the simulator sends extended frames.
    if (overCan)
        QCOMPARE(child<QLabel>(w, "label_canType")->text(),
                 sim.extendedFrames() ? QStringLiteral("Expand the frame")
                                      : QStringLiteral("Standard frame"));

    // Protocol label.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_radarVendor")->text(), label, kWaitMs);

    // Plotted values.
    auto *plot = child<QCustomPlot>(w, "widget_plot");
    QString why;
    switch (Check(check)) {
    case Check::Distances:
    case Check::DroneCan: {
        QTRY_VERIFY_WITH_TIMEOUT(
            plot->graphCount() >= graphs && plot->graph(0)->data()->size() >= 5, kWaitMs);
        // The snapshot is taken after the wait, so it holds every sample that could already have
        // been plotted.
        const QVector<SimSentSample> sent = sim.sentSamples();
        for (int g = 0; g < graphs; ++g) {
            QVector<double> values;
            for (const SimSentSample &s : sent)
                values << s.sample.distances[g];
            QVERIFY2(inSentOrder(graphValues(plot->graph(g)), values, &why),
                     qPrintable(QStringLiteral("graph %1: %2").arg(g).arg(why)));
        }
        // The text must use the simulator's default node and sensor IDs, for example
        // "NodeId:1,SensorId:2" if those were 1 and 2.
        if (Check(check) == Check::DroneCan)
            QVERIFY2(plotTexts(plot).contains(QStringLiteral("NodeId:%1,SensorId:%2")
                                                  .arg(options.nodeId)
                                                  .arg(options.sensorId)),
                     qPrintable(plotTexts(plot).join(QLatin1Char('|'))));
        break;
    }
    case Check::TopView: {
        // Re-evaluated on each QTRY poll. For every sent sample, the three sector values are
        // scaled by 1/1000 and turned into the points (0, f), (trunc(r), r) and (-l, l). Graph 2
        // must match one of these sets as a set of points. Example: front 2500, right 3700 and
        // left 1200 give (0, 2.5), (3, 3.7) and (-1.2, 1.2).
        auto shownSectors = [&]() {
            if (plot->graphCount() < 3)
                return false;
            const QVector<QPointF> shown = graphPoints(plot->graph(2));
            for (const SimSentSample &s : sim.sentSamples()) {
                const double f = s.sectors.front / 1000.0, r = s.sectors.right / 1000.0,
                             l = s.sectors.left / 1000.0;
                const QVector<QPointF> expected {{0, f}, {std::trunc(r), r}, {-l, l}};
                if (samePoints(shown, expected))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownSectors(), kWaitMs);
        break;
    }
    case Check::Scatter: {
        // Both graphs must be non-empty. For each sent sample, its objects are split by moving()
        // into the points expected in graph 0 and graph 1, and both must match the same sample.
        auto shownObjects = [&]() {
            if (plot->graphCount() < 2)
                return false;
            const QVector<QPointF> moving = graphPoints(plot->graph(0));
            const QVector<QPointF> still = graphPoints(plot->graph(1));
            if (moving.isEmpty() || still.isEmpty())
                return false;
            for (const SimSentSample &s : sim.sentSamples()) {
                QVector<QPointF> m, st;
                for (const SimEncode::Object &o : s.objects)
                    (o.moving() ? m : st) << QPointF(o.x, o.y);
                if (samePoints(moving, m) && samePoints(still, st))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownObjects(), kWaitMs);
        break;
    }
    }
    // Covers the whole run, including the connect, which is why the list was cleared at the start
    // of the row.
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('|'))));

    // Clicking again closes the link, so the next row starts with no link open.
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(!w.isLinkOpen());
}

// A serial radar at 100 frames/s: the window reads the port every 20 ms, two
// or three frames to a read, and plots every frame, not the first of each read.
void tst_E2eLive::serialAtFullRate()
{
    m_boxes.clear();
    SimOptions options;
    options.model = QStringLiteral("UAV_V0403T100"); // S2: three distances
    options.rateHz = 100;
    options.link = SimOptions::Link::Pty;
    Simulator sim(options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));

    MainWindow w;
    w.show();
    child<QRadioButton>(w, "radioButton_serialPort")->click();
    auto *ports = child<QComboBox>(w, "comboBox_portNum");
    ports->lineEdit()->clear();
    QTest::keyClicks(ports->lineEdit(), sim.serialPath());
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(w.isLinkOpen());

    auto *plot = child<QCustomPlot>(w, "widget_plot");
    // 200 points in graph 2 is about two seconds of frames at 100 per second, enough to span many
    // 20 ms reads.
    QTRY_VERIFY_WITH_TIMEOUT(plot->graphCount() >= 3 && plot->graph(2)->data()->size() >= 200,
                             kWaitMs);
    // Each plotted sample, its three distances, against the frames sent (a
    // distance alone recurs on the other slope of the simulated sine).
    const QVector<double> g0 = graphValues(plot->graph(0)), g1 = graphValues(plot->graph(1)),
                          g2 = graphValues(plot->graph(2));
    // Uses the shortest graph's length, so that index i is valid in all three.
    const int plotted = std::min({g0.size(), g1.size(), g2.size()});
    const QVector<SimSentSample> sent = sim.sentSamples();
    // A plotted sample matches a sent frame only when all three distances agree, since a single
    // distance can repeat.
    auto same = [&](int i, const SimSentSample &s) {
        return std::abs(s.sample.distances[0] - g0.at(i)) <= kTolerance
            && std::abs(s.sample.distances[1] - g1.at(i)) <= kTolerance
            && std::abs(s.sample.distances[2] - g2.at(i)) <= kTolerance;
    };
    // Frames the radar sent between the first and the last plotted one that
    // were not plotted.
    int at = 0;
    int skipped = 0;
    // Frames skipped before the first match are not counted, because they may have been sent
    // before the window opened the port. Example: sent A B C D and plotted A C D leaves at at 4
    // and skipped at 1.
    for (int i = 0; i < plotted; ++i) {
        while (at < sent.size() && !same(i, sent.at(at))) {
            ++at;
            if (i > 0)
                ++skipped;
        }
        // A plotted sample that matches no remaining frame means it was never sent, or was plotted
        // out of order.
        QVERIFY2(at < sent.size(), qPrintable(QStringLiteral("sample %1 was never sent").arg(i)));
        ++at;
    }
    // A loaded machine may merge the odd pair of frames; one in two is a fault.
    QVERIFY2(
        skipped <= 5,
        qPrintable(
            QStringLiteral("%1 of %2 frames not plotted").arg(skipped).arg(skipped + plotted)));
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('|'))));
    // Closing the link ends the test with no link open.
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(!w.isLinkOpen());
}

QTEST_MAIN(tst_E2eLive)
#include "tst_e2e_live.moc"
