// Live target output through the real main window: serial radars over a
// pseudo-terminal, CAN radars over the virtual bus, each identified from its
// attribute record first.
#include "mainwindow.h"
#include "pty.h"
#include "radarfixtures.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>
#include <qcustomplot.h>

namespace {

QString label(MainWindow &w, const char *name)
{
    return w.findChild<QLabel *>(QLatin1String(name))->text();
}

QCustomPlot *plotOf(MainWindow &w)
{
    return w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
}

QStringList itemTexts(QCustomPlot *plot)
{
    QStringList texts;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto *text = qobject_cast<QCPItemText *>(plot->item(i)))
            texts << text->text();
    }
    return texts;
}

QVector<QPointF> pointsOf(QCPGraph *graph)
{
    QVector<QPointF> points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points << QPointF(it->key, it->value);
    return points;
}

QByteArray be16(quint16 value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xFF);
}

// S2 frame: header, three big-endian distances in centimetres, three bytes more.
QByteArray s2Frame(quint16 a, quint16 b, quint16 c)
{
    return QByteArray::fromHex("FEFC") + be16(a) + be16(b) + be16(c) + QByteArray(3, '\0');
}

// S8 "TH" frame: front at 2-3, right at 4-5, left at 16-17 (millimetres).
QByteArray s8Frame(quint16 front, quint16 right, quint16 left)
{
    QByteArray frame("TH");
    frame += be16(front) + be16(right) + QByteArray(10, '\x11') + be16(left);
    return frame + QByteArray(4, '\0');
}

// S7 frame of radar `radarId`: distance in centimetres, little-endian at 13-14.
QByteArray s7Frame(quint8 radarId, quint16 cm)
{
    QByteArray frame(24, '\0');
    frame[0] = frame[1] = char(0x55);
    frame[8] = char(16 * radarId + 0x0C);
    frame[9] = char(0x07);
    frame[13] = char(cm & 0xFF);
    frame[14] = char(cm >> 8);
    return frame;
}

} // namespace

class tst_MainWindowTargets : public QObject
{
    Q_OBJECT

    quint16 port = 0;

    // --- serial ---
    static void identifySerial(MainWindow &w, PseudoTerminal &pty, const QByteArray &record)
    {
        w.findChild<QRadioButton *>(QStringLiteral("radioButton_serialPort"))->click();
        auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"));
        ports->addItem(pty.slavePath());
        ports->setCurrentIndex(ports->count() - 1);
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        pty.write(Fixture::radarFrame(0x0882, record));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        pty.readAvailable();
    }

    // Writes one chunk and lets the window handle it; the chunk must reach the
    // window whole, as the radar's frames do.
    static void deliverChunk(MainWindow &w, PseudoTerminal &pty, const QByteArray &chunk)
    {
        QSignalSpy chunks(w.serialTransport(), &uartThread::revUARTDataStatus_signal);
        pty.write(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(chunks.count(), 1, 5000);
        QCOMPARE(chunks.first().first().toByteArray(), chunk);
        // The window's own queued call was posted before the spy saw the signal.
        QCoreApplication::sendPostedEvents(&w, QEvent::MetaCall);
    }

    // --- CAN ---
    static void identifyCan(MainWindow &w, TestCanPeer &radar, const QByteArray &record)
    {
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());
        settleBus();
        QVERIFY(radar.waitFrames(1));
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8), true));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        QCOMPARE(w.count(), 0u);
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(14);
        useVirtualCan(port);
    }

    // UAV_V04, code 03, tail 000: mode 26, S2 frames in centimetres, three graphs.
    void serialAltimeterChunks()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        MainWindow w;
        identifySerial(w, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN-S2"));
        QCOMPARE(w.radarSession()->protocolModeNumber(), 26);
        QCustomPlot *plot = plotOf(w);
        QCOMPARE(plot->graphCount(), 3);

        deliverChunk(w, pty, QByteArray("\x01\x02", 2) + s2Frame(500, 1000, 1550));
        QCOMPARE(w.count(), 1u);
        QCOMPARE(label(w, "label_radarVendor"), QStringLiteral("General height determination"));
        QCOMPARE(pointsOf(plot->graph(0)), QVector<QPointF>({{1, 5.0}}));
        QCOMPARE(pointsOf(plot->graph(2)), QVector<QPointF>({{1, 15.5}}));
        QTRY_COMPARE(plot->graph(1)->name(), QStringLiteral("x:0.00m  y:10.00m"));

        // Two frames in one chunk: both are drawn, in order.
        deliverChunk(w, pty, s2Frame(100, 200, 300) + s2Frame(900, 900, 400));
        QCOMPARE(w.count(), 3u);
        QCOMPARE(pointsOf(plot->graph(0)), QVector<QPointF>({{1, 5.0}, {2, 1.0}, {3, 9.0}}));

        // A chunk one byte short of a frame decodes nothing yet; its last
        // byte, in the next read, completes it.
        const QByteArray cut = s2Frame(700, 700, 700);
        deliverChunk(w, pty, cut.left(cut.size() - 1));
        QCOMPARE(w.count(), 3u);
        QCOMPARE(plot->graph(0)->dataCount(), 3);
        QTRY_COMPARE(plot->graph(2)->name(), QStringLiteral("x:0.00m  y:4.00m"));
        QCOMPARE(plot->xAxis->range(), QCPRange(-197, 3));
        deliverChunk(w, pty, cut.right(1));
        QCOMPARE(w.count(), 4u);
        QCOMPARE(pointsOf(plot->graph(0)).last(), QPointF(4, 7.0));
    }

    // UAV_T10, code 29: mode 38, the plan view with the sector points and tracers.
    void serialObstacleTopView()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        MainWindow w;
        identifySerial(w, pty, Fixture::attributeRecord("UAV_T1029T100", 3, "SN-S8"));
        QCOMPARE(w.radarSession()->protocolModeNumber(), 38);
        QCustomPlot *plot = plotOf(w);
        QCOMPARE(plot->graphCount(), 2);
        const QVector<QPointF> guides = pointsOf(plot->graph(0));

        // Right sector sent as "ffff": no target there.
        deliverChunk(w, pty, QByteArray("noise") + s8Frame(1500, 0xFFFF, 2500));
        QCOMPARE(label(w, "label_radarVendor"), QStringLiteral("open source obstacle avoidance"));
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(pointsOf(plot->graph(2)), QVector<QPointF>({{-2.5, 2.5}, {0, 1.5}, {0, 0}}));
        QStringList texts = itemTexts(plot);
        texts.sort();
        QCOMPARE(texts, QStringList({QStringLiteral("Y:1.50m"), QStringLiteral("Y:2.50m")}));
        int tracers = 0;
        for (int i = 0; i < plot->itemCount(); ++i) {
            if (auto *tracer = qobject_cast<QCPItemTracer *>(plot->item(i))) {
                ++tracers;
                QVERIFY(tracer->visible());
            }
        }
        QCOMPARE(tracers, 2);

        // The next frame replaces the points and the tracers.
        deliverChunk(w, pty, s8Frame(0, 0, 3000));
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(pointsOf(plot->graph(2)), QVector<QPointF>({{-3.0, 3.0}, {0, 0}, {0, 0}}));
        QCOMPARE(itemTexts(plot), QStringList({QStringLiteral("Y:3.00m")}));

        // An S7 distance frame is counted; the plan view has no frame axis to draw it on.
        deliverChunk(w, pty, s7Frame(3, 420));
        QCOMPARE(w.count(), 1u);
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(pointsOf(plot->graph(0)), guides);
        // An S7 frame of another radar ID is not.
        deliverChunk(w, pty, s7Frame(4, 420));
        QCOMPARE(w.count(), 1u);
    }

    // UAV_V03, code 2A: mode 92, five zones on frames 0x511 to 0x515.
    void inclinedAltimeterFiveZones()
    {
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        identifyCan(w, radar, Fixture::attributeRecord("UAV_V032AT000", 7, "SN-92"));
        QCOMPARE(w.radarSession()->protocolModeNumber(), 92);
        QCustomPlot *plot = plotOf(w);
        QCOMPARE(plot->graphCount(), 5);

        // Zone i: D4 = 5 i, D3 = 0, so (80 i) x 0.05 = 4 i metres.
        for (int zone = 1; zone <= 4; ++zone) {
            QByteArray data(8, '\0');
            data[4] = char(5 * zone);
            radar.send(0x510 + zone, data, false);
        }
        QTRY_COMPARE(label(w, "label_radarVendor"),
                     QStringLiteral("YiFeiTe Oblique imitation terrain"));
        QCOMPARE(w.count(), 0u);
        QCOMPARE(plot->graph(0)->dataCount(), 0);

        QByteArray last(8, '\0');
        last[4] = char(25);
        last[3] = char(0x10); // + 1 x 0.05
        radar.send(0x515, last, false);
        QTRY_COMPARE(w.count(), 1u);
        const double expected[5] = {4, 8, 12, 16, 20.05};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(plot->graph(i)->dataCount(), 1);
            QCOMPARE(plot->graph(i)->data()->at(0)->key, 1.0);
            QVERIFY(qAbs(plot->graph(i)->data()->at(0)->value - expected[i]) < 1e-4);
            QTRY_COMPARE(plot->graph(i)->name(),
                         QStringLiteral("area%1  y:%2m").arg(i + 1).arg(expected[i], 0, 'f', 2));
        }
    }

    // UAV_V03, code 0B: mode 95, a DroneCAN range transfer from node 10.
    void droneCanRange()
    {
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        identifyCan(w, radar, Fixture::attributeRecord("UAV_V030BT000", 3, "SN-95"));
        QCOMPARE(w.radarSession()->protocolModeNumber(), 95);
        QCustomPlot *plot = plotOf(w);
        QCOMPARE(plot->graphCount(), 1);

        const quint32 id = (TargetDecoder::kDroneCanRangeMessage << 8) | 10;
        // Start of transfer (tail bit 7) carrying sensor ID 5 in D2.
        radar.send(id, QByteArray::fromHex("0000050000000080"), true);
        // End of transfer (tail bit 6): half 0x4500 = 5.0 in the two bytes before the tail.
        radar.send(id, QByteArray::fromHex("004540"), true);
        QTRY_COMPARE(w.count(), 1u);
        QCOMPARE(label(w, "label_radarVendor"),
                 QStringLiteral("Height open source DroneCAN protocol"));
        QCOMPARE(itemTexts(plot), QStringList({QStringLiteral("NodeId:10,SensorId:5")}));
        QCOMPARE(pointsOf(plot->graph(0)), QVector<QPointF>({{1, 5.0}}));
        QTRY_COMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:5.00m"));

        // Another message type is not a range measurement.
        radar.send((1051u << 8) | 10, QByteArray::fromHex("004540"), true);
        radar.send(id, QByteArray::fromHex("004840"), true); // 8.0
        QTRY_COMPARE(w.count(), 2u);
        QCOMPARE(pointsOf(plot->graph(0)), QVector<QPointF>({{1, 5.0}, {2, 8.0}}));
    }
};

QTEST_MAIN(tst_MainWindowTargets)
#include "tst_mainwindow_targets.moc"
