// Whole services against the simulated radar through the real windows: the
// shipment test and a configuration round trip, over both links.
#include "mainwindow.h"
#include "radar_config.h"
#include "simidentity.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

// Longer than in the other e2e tests. shipmentTest waits three times this, 60 s, for its verdict.
constexpr int kWaitMs = 20000;

// The W parameter lets the same lookup serve MainWindow and radar_config. The template keyword is
// needed because findChild is called on a dependent type.
template<typename T, typename W> T *child(W &w, const char *name)
{
    T *widget = w.template findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("missing widget %s", name);
    return widget;
}

} // namespace

class tst_E2eFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shipmentTest_data();
    void shipmentTest();
    void configurationRoundTripOverCan();
    void configurationRoundTripOverSerial();

private:
    // Starts the radar and connects the window to it; false when it failed.
    bool connectTo(MainWindow &w, Simulator &sim, bool overCan);
    quint16 m_port = 0;
    // Filled by the timer set up in initTestCase. Only shipmentTest clears it and checks it.
    QStringList m_boxes;
};

// The closer timer is parented to the test object, so it runs for every test. Every 100 ms it
// closes any modal widget, recording the label text only when the widget has the qt_msgbox_label
// child that QMessageBox uses.
void tst_E2eFlows::initTestCase()
{
    m_port = testCanPort(9);
    useVirtualCan(m_port);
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

// Order matters. Over CAN the simulator must be on the bus before the window opens, so its
// connection is awaited first. Then the link type and baud rate are set: index 1 when the
// simulator runs at 1000 kbit/s, else index 0. Over serial the pseudo-terminal path is typed into
// the editable port box. Success means the configuration button became enabled within kWaitMs.
bool tst_E2eFlows::connectTo(MainWindow &w, Simulator &sim, bool overCan)
{
    if (!sim.start())
        return false;
    if (overCan && !QTest::qWaitFor([&sim]() { return sim.canConnected(); }, kWaitMs))
        return false;
    if (overCan) {
        child<QRadioButton>(w, "radioButton_canPort")->click();
        child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(sim.canKbps() == 1000 ? 1 : 0);
    } else {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        ports->lineEdit()->clear();
        QTest::keyClicks(ports->lineEdit(), sim.serialPath());
    }
    child<QPushButton>(w, "pushButton_portOPen")->click();
    return QTest::qWaitFor(
        [&w]() { return child<QPushButton>(w, "pushButton_radarConfig")->isEnabled(); }, kWaitMs);
}

void tst_E2eFlows::shipmentTest_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("overCan");
    QTest::addColumn<double>("range");
    QTest::addColumn<QString>("verdict");
    // The window's default test range is 6.0, checked in shipmentTest. A target at 6.0 passes, and
    // one at 4.0, 2 m short, gives NG.
    QTest::newRow("CAN, target where expected: PASS") << "UAV_T0300T100" << true << 6.0 << "PASS";
    QTest::newRow("CAN, target 2 m short: NG") << "UAV_T0300T100" << true << 4.0 << "NG";
    QTest::newRow("serial, metre lines: PASS") << "UAV_T0409T100" << false << 6.0 << "PASS";
    QTest::newRow("serial, UAV_T07 centimetre lines: PASS")
        << "UAV_T0700T100" << false << 6.0 << "PASS";
}

void tst_E2eFlows::shipmentTest()
{
    QFETCH(QString, model);
    QFETCH(bool, overCan);
    QFETCH(double, range);
    QFETCH(QString, verdict);
    m_boxes.clear();
    SimOptions o;
    o.model = model;
    o.link = overCan ? SimOptions::Link::Can : SimOptions::Link::Pty;
    o.canInterface = virtualCanInterface(m_port, 0);
    o.testRange = range;
    o.testIntervalMs = 80; // more than 70 ms apart: a run of 100 frames
    Simulator sim(o);
    MainWindow w;
    w.show();
    QVERIFY(connectTo(w, sim, overCan));
    // The verdicts in the rows depend on this default range of 6.0.
    QCOMPARE(child<QLineEdit>(w, "lineEdit_testRange")->text(), QStringLiteral("6.0"));

    child<QPushButton>(w, "pushButton_shipmentTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.inTestMode(), kWaitMs);
    // Waits up to 3 * kWaitMs = 60 s, since the run spans at least 100 test frames at 80 ms
    // intervals.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_result")->text(), verdict, 3 * kWaitMs);
    // The run ends the connection.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), kWaitMs);
    // Only samples of kind Test count, so ordinary frames sent before the test started do not help
    // reach 100.
    int testFrames = 0;
    for (const SimSentSample &s : sim.sentSamples())
        testFrames += s.kind == SimSentSample::Kind::Test ? 1 : 0;
    QVERIFY(testFrames >= 100);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('|'))));
}

// The new radar ID only takes effect after a restart. So this test sets it, checks the simulator
// still reports 3, restarts, and reconnects to read 5.
void tst_E2eFlows::configurationRoundTripOverCan()
{
    SimOptions o;
    o.model = QStringLiteral("UAV_V0302T200"); // radar ID 3
    o.link = SimOptions::Link::Can;
    o.canInterface = virtualCanInterface(m_port, 0);
    Simulator sim(o);
    MainWindow w;
    w.show();
    QVERIFY(connectTo(w, sim, true));
    QCOMPARE(child<QLabel>(w, "label_radarID")->text(), QStringLiteral("3"));

    // currentConfigWindow() is read right after the click; a null pointer fails the QVERIFY.
    child<QPushButton>(w, "pushButton_radarConfig")->click();
    radar_config *config = w.currentConfigWindow();
    QVERIFY(config);
    child<QPushButton>(*config, "pushButton_radarIDGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_radarID")->text(), QStringLiteral("3"),
                              kWaitMs);
    child<QPushButton>(*config, "pushButton_hwGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_hw")->text(), QStringLiteral("1.0.0.3"),
                              kWaitMs);

    // Radar ID 5 ("5 (right radar)", the fourth entry), answered with success.
    auto *ids = child<QComboBox>(*config, "comboBox_radaIDCfg");
    QCOMPARE(ids->count(), 4);
    ids->setCurrentIndex(3);
    child<QPushButton>(*config, "pushButton_radarIDSet")->click();
    auto *results = child<QTextEdit>(*config, "textEdit_AKC");
    QTRY_VERIFY_WITH_TIMEOUT(results->toPlainText().contains(QLatin1String("successfully")),
                             kWaitMs);
    QCOMPARE(int(sim.radarId()), 3); // until the radar restarts

    // Restart the radar, reconnect: the tool now reads radar ID 5.
    sim.restart();
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(!w.isLinkOpen());
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "label_radarID")->text(), QStringLiteral("5"),
                              kWaitMs);
    QCOMPARE(int(sim.radarId()), 5);
}

// Over the pseudo-terminal: the sensitivity reads 50 at first, is set to 77 and read back from
// both the simulator and the window. The software version and serial number are compared with the
// SimOptions values, left at their defaults here.
void tst_E2eFlows::configurationRoundTripOverSerial()
{
    SimOptions o;
    o.model = QStringLiteral("UAV_V0403T100");
    o.link = SimOptions::Link::Pty;
    Simulator sim(o);
    MainWindow w;
    w.show();
    QVERIFY(connectTo(w, sim, false));
    child<QPushButton>(w, "pushButton_radarConfig")->click();
    radar_config *config = w.currentConfigWindow();
    QVERIFY(config);

    child<QPushButton>(*config, "pushButton_sensitivityGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_sensitivity")->text(),
                              QStringLiteral("50"), kWaitMs);
    child<QLineEdit>(*config, "lineEdit_sensitivityCfg")->setText(QStringLiteral("77"));
    child<QPushButton>(*config, "pushButton_sensitivitySet")->click();
    auto *results = child<QTextEdit>(*config, "textEdit_AKC");
    QTRY_VERIFY_WITH_TIMEOUT(results->toPlainText().contains(QLatin1String("successful")), kWaitMs);
    QCOMPARE(sim.sensitivity(), 77);
    child<QPushButton>(*config, "pushButton_sensitivityGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_sensitivity")->text(),
                              QStringLiteral("77"), kWaitMs);
    child<QPushButton>(*config, "pushButton_swGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_sw")->text(), o.softwareVersion,
                              kWaitMs);
    child<QPushButton>(*config, "pushButton_radarSNGet")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*config, "label_radarSN")->text(), o.serialNumber,
                              kWaitMs);
}

QTEST_MAIN(tst_E2eFlows)
#include "tst_e2e_flows.moc"
