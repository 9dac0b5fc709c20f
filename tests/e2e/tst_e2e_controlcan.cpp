// The main window over the "controlcan" backend: the vendor adapter library
// loaded at run time, played by the fake libcontrolcan.so, which carries the
// frames over the virtual CAN bus to the simulated radar.
#include "firmwarewindowhelpers.h"
#include "mainwindow.h"
#include "scopedenvironment.h"
#include "simulator.h"
#include "vendorcan.h"
#include "virtualcan.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 15000;

// Looks up a child widget by object name; a missing name stops the whole run through qFatal
// instead of returning null, so every caller dereferences the result without checking.
template<typename T> T *child(QWidget &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("missing widget %s", name);
    return widget;
}

// Records and closes every message box.
class BoxCloser
{
public:
    // Every 20 ms the timer checks the active modal widget and, only if it is a QMessageBox,
    // records its text and informative text and closes it. The box is only seen while the event
    // loop runs, which here means inside the QTRY_* waits, so boxes are counted with QTRY_COMPARE
    // rather than read at once.
    BoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            // Only message boxes: the firmware file dialog is answered by the test.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            details << box->informativeText();
            box->close();
        });
        m_timer.start(20);
    }
    // One entry per box caught, in the order they appeared; details.at(i) is always the
    // informative text of the box whose main text is texts.at(i), since both are appended in the
    // same tick.
    QStringList texts;
    QStringList details;

private:
    QTimer m_timer;
};

} // namespace

class tst_E2eControlCan : public QObject
{
    Q_OBJECT

private:
    // Taken from testCanPort(13) in initTestCase; both virtual CAN interfaces, channel 0 and
    // channel 1, are derived from it, and the simulator always sits on channel 0.
    quint16 m_port = 0;

    // A start failure is only logged and the simulator is still returned, so the test notices it
    // through the QTRY_VERIFY on canConnected() that follows every call.
    std::unique_ptr<Simulator> startRadar(const QString &model)
    {
        SimOptions options;
        options.model = model;
        options.link = SimOptions::Link::Can;
        options.canInterface = virtualCanInterface(m_port, 0);
        options.rateHz = 20;
        auto sim = std::make_unique<Simulator>(options);
        QString error;
        if (!sim->start(&error))
            qWarning("%s", qPrintable(error));
        return sim;
    }

    // The same button also closes an open link, which is how openFailures connects a second time
    // after the first attempt fails.
    static void connectLink(MainWindow &w)
    {
        child<QPushButton>(w, "pushButton_portOPen")->click();
    }

private slots:
    // Runs once before all tests, so the library path, the comma-separated list of the two
    // interfaces the fake library offers, and the backend choice are in place before any
    // MainWindow opens a link.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_port = testCanPort(13);
        qputenv(VendorCanLibrary::kPathVariable, ORVANE_FAKE_CONTROLCAN);
        qputenv("ORVANE_FAKECAN_INTERFACES",
                (virtualCanInterface(m_port, 0) + QLatin1Char(',') + virtualCanInterface(m_port, 1))
                    .toUtf8());
        CanBackend::setCurrent({QLatin1String(kVendorBackendName), {}});
    }

    void identifiesAndPlots()
    {
        std::unique_ptr<Simulator> sim = startRadar(QStringLiteral("UAV_V0302T200"));
        QTRY_VERIFY(sim->canConnected());
        BoxCloser boxes;
        MainWindow w;
        w.show();
        connectLink(w);
        // If the open fails, the failure message carries the informative texts of whatever boxes
        // were caught.
        QVERIFY2(w.isLinkOpen(), qPrintable(boxes.details.join(QLatin1Char('\n'))));

        // The ID label fills only after the radar answers, hence the wait. The serial number and
        // link type are then compared once, without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_radarID")->text(),
                                  QString::number(sim->radarId()), kWaitMs);
        QCOMPARE(child<QLabel>(w, "label_radarSN")->text(), QStringLiteral("SIM20240001"));
        QCOMPARE(child<QLabel>(w, "label_commType")->text(), QStringLiteral("Can Communication"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_radarVendor")->text(),
                                  QStringLiteral("General height determination"), kWaitMs);

        // Three distance graphs, every plotted value one the radar sent.
        auto *plot = child<QCustomPlot>(w, "widget_plot");
        // Waits for all three graphs and at least five points in graph 0, so the comparison below
        // has some data to check.
        QTRY_VERIFY_WITH_TIMEOUT(plot->graphCount() >= 3 && plot->graph(0)->data()->size() >= 5,
                                 kWaitMs);
        const QVector<SimSentSample> sent = sim->sentSamples();
        // For each graph, j only moves forward through the sent samples. Each plotted value skips
        // sent samples whose distance g differs from it by more than 1e-3, fails if none are left,
        // then steps past its match so that one sample cannot match two points. Example: sent 1.0,
        // 2.0, 3.0 and plotted 1.0, 3.0 passes, with j ending at 3. Plotted 3.0, 1.0 fails,
        // because after 3.0 matches at index 2 nothing is left for 1.0.
        for (int g = 0; g < 3; ++g) {
            int j = 0;
            for (auto it = plot->graph(g)->data()->constBegin();
                 it != plot->graph(g)->data()->constEnd(); ++it) {
                while (j < sent.size()
                       && std::abs(sent.at(j).sample.distances[g] - it->value) > 1e-3)
                    ++j;
                QVERIFY2(
                    j < sent.size(),
                    qPrintable(QStringLiteral("graph %1 value %2 not sent").arg(g).arg(it->value)));
                ++j;
            }
        }
        // A good connect and plot run must raise no box at all.
        QVERIFY(boxes.texts.isEmpty());
    }

    // Each row gives the names of fake-library variables and their values, as comma-separated
    // lists paired by position. It also gives the exact box text expected and a substring its
    // informative text must contain.
    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        const QString notOpened = QStringLiteral("CAN device failed to open, CAN device is not "
                                                 "connected or CAN device does not support");
        QTest::newRow("-1 open fails") << QByteArray("ORVANE_FAKECAN_FAIL") << QByteArray("open")
                                       << notOpened << QStringLiteral("did not open");
        QTest::newRow("-1 no adapter plugged in")
            << QByteArray("ORVANE_FAKECAN_ADAPTERS") << QByteArray("0") << notOpened
            << QStringLiteral("did not open");
        QTest::newRow("-2 init fails") << QByteArray("ORVANE_FAKECAN_FAIL") << QByteArray("init")
                                       << QStringLiteral("Can channel initialization failed")
                                       << QStringLiteral("VCI_InitCAN failed for channel 1");
        QTest::newRow("-3 start fails") << QByteArray("ORVANE_FAKECAN_FAIL") << QByteArray("start")
                                        << QStringLiteral("CAN channel failed to open")
                                        << QStringLiteral("VCI_StartCAN failed for channel 1");
        // Two variables at once: start fails while the error state reports bus off, so the detail
        // must mention bus off, not only the start failure.
        QTest::newRow("-3 start fails on a bus that is off")
            << QByteArray("ORVANE_FAKECAN_FAIL,ORVANE_FAKECAN_ERROR") << QByteArray("start,busoff")
            << QStringLiteral("CAN channel failed to open") << QStringLiteral("bus off");
    }

    void openFailures()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        std::unique_ptr<Simulator> sim = startRadar(QStringLiteral("UAV_V0302T200"));
        QTRY_VERIFY(sim->canConnected());
        BoxCloser boxes;
        MainWindow w;
        w.show();
        {
            // Names and values are paired by index, so value must have at least as many
            // comma-separated parts as variable. The const char * taken from names stays valid
            // because names is declared before fakeLibrary and so outlives it.
            const QList<QByteArray> names = variable.split(',');
            const QList<QByteArray> values = value.split(',');
            QVector<QPair<const char *, QByteArray>> switches;
            for (int i = 0; i < names.size(); ++i)
                switches.append({names.at(i).constData(), values.at(i)});
            // The variables hold only until this block ends. The reconnect after the block
            // therefore runs against a fake library that no longer fails.
            const ScopedEnvironment fakeLibrary(switches);
            connectLink(w);
            QVERIFY(!w.isLinkOpen());
            // The box is caught asynchronously by the BoxCloser timer, hence QTRY; exactly one box
            // is expected for one failed open.
            QTRY_COMPARE(boxes.texts.size(), 1);
        }
        QCOMPARE(boxes.texts.first(), text);
        QVERIFY2(boxes.details.first().contains(detail), qPrintable(boxes.details.first()));
        // The detail must also name the library path taken from ORVANE_FAKE_CONTROLCAN, the same
        // value initTestCase put in the path variable.
        QVERIFY2(boxes.details.first().contains(QStringLiteral(ORVANE_FAKE_CONTROLCAN)),
                 qPrintable(boxes.details.first()));
        // After a failure the button keeps the text it shows while no link is open.
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Connected Device"));
        // The failed attempt left the adapter closed: it opens again at once.
        connectLink(w);
        QVERIFY2(w.isLinkOpen(), qPrintable(boxes.details.join(QLatin1Char('\n'))));
        // The reopened link must get as far as phase 2, the same point the other tests wait for
        // after a good connect.
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, kWaitMs);
    }

    void receiveErrorEndsTheLink()
    {
        std::unique_ptr<Simulator> sim = startRadar(QStringLiteral("UAV_V0302T200"));
        QTRY_VERIFY(sim->canConnected());
        BoxCloser boxes;
        MainWindow w;
        w.show();
        connectLink(w);
        QVERIFY(w.isLinkOpen());
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, kWaitMs);
        // From here to the end of the test the fake library's receive fails. The window must
        // notice this by itself, close the link, raise exactly one box naming VCI_Receive, and
        // reset the radar ID label to N/A.
        const ScopedEnvironment failing("ORVANE_FAKECAN_FAIL", "receive");
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), kWaitMs);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts.first(), QStringLiteral("The radar link was lost"));
        QVERIFY2(boxes.details.first().contains(QStringLiteral("VCI_Receive failed")),
                 qPrintable(boxes.details.first()));
        QCOMPARE(child<QLabel>(w, "label_radarID")->text(), QStringLiteral("N/A"));
    }

    void busOffIsShown()
    {
        std::unique_ptr<Simulator> sim = startRadar(QStringLiteral("UAV_V0302T200"));
        QTRY_VERIFY(sim->canConnected());
        BoxCloser boxes;
        MainWindow w;
        w.show();
        connectLink(w);
        QVERIFY(w.isLinkOpen());
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, kWaitMs);
        auto *health = child<QLabel>(w, "label_linkHealth");
        // The health label stays hidden while the bus reports no error.
        QVERIFY(!health->isVisible());
        {
            // Bus off is reported only inside this block. Once it ends, the label must drop the
            // bus-off text on its own, as checked below.
            const ScopedEnvironment error("ORVANE_FAKECAN_ERROR", "busoff");
            QTRY_VERIFY_WITH_TIMEOUT(health->isVisible(), kWaitMs);
            QVERIFY2(health->text().contains(QStringLiteral("Bus off")),
                     qPrintable(health->text()));
            QVERIFY2(health->text().contains(QStringLiteral("Error frames")),
                     qPrintable(health->text()));
        }
        // The adapter recovers: bus off clears, the error count stays.
        QTRY_VERIFY_WITH_TIMEOUT(!health->text().contains(QStringLiteral("Bus off")), kWaitMs);
        QVERIFY(health->text().contains(QStringLiteral("Error frames")));
    }

    void firmwareUpdate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimOptions options;
        options.model = QStringLiteral("UAV_V0302T200");
        options.link = SimOptions::Link::Can;
        options.canInterface = virtualCanInterface(m_port, 0);
        // Unlike startRadar, the rate is 0 and firmwareOut names a file in the temporary
        // directory, so the simulator can return the received image through firmwareImage().
        options.rateHz = 0;
        options.firmwareOut = dir.filePath(QStringLiteral("received.bin"));
        Simulator sim(options);
        QVERIFY(sim.start());
        QTRY_VERIFY(sim.canConnected());

        // 1603 bytes: 200 full eight-byte CAN payloads plus a three-byte remainder, so the last
        // frame is only partly filled. The fill varies from byte to byte, so a dropped or
        // reordered byte changes the received image.
        QByteArray firmware(8 * 200 + 3, '\0');
        for (int i = 0; i < firmware.size(); ++i)
            firmware[i] = char((i * 31) ^ (i >> 3));
        const QString path = dir.filePath(QStringLiteral("radar.img"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(firmware), qint64(firmware.size()));
        file.close();

        BoxCloser boxes;
        MainWindow w;
        w.show();
        connectLink(w);
        QVERIFY(w.isLinkOpen());
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, kWaitMs);
        // The slot is called by name; invokeMethod returns false if no such slot exists, which
        // fails the test.
        QVERIFY(QMetaObject::invokeMethod(&w, "on_pushButton_firmwareUpdate_clicked"));
        radar_firmwareUpdate *window = w.currentFirmwareWindow();
        QVERIFY(window);
        chooseFirmwareFile(*window, path);
        // Choosing the file leaves the main window's link closed before the update starts.
        QVERIFY(!w.isLinkOpen());
        // The spy is created before Start is pressed, so the firmwareFinished emission cannot be
        // missed.
        QSignalSpy finished(&sim, &Simulator::firmwareFinished);
        pressStart(*window);
        // Up to 60 s for the whole transfer. On failure the message shows the window's full log.
        QTRY_VERIFY2_WITH_TIMEOUT(
            windowLog(*window).endsWith(">>>>>>>Firmware upgrade successful. Please reconnect the "
                                        "host computer."),
            qPrintable(windowLog(*window)), 60000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(sim.firmwareResult(), 0x66);
        // Only a prefix match: the received image must begin with the file's bytes, and it may be
        // longer.
        QVERIFY(sim.firmwareImage().startsWith(firmware));
    }
};

QTEST_MAIN(tst_E2eControlCan)
#include "tst_e2e_controlcan.moc"
