/*
 * Drives the main window inside the test process. Each test builds a MainWindow, finds its widgets
 * by object name, clicks them, and checks labels, enabled and visible states, and the CAN and
 * serial transports behind them. initTestCase must run first: it starts the bus hub and calls
 * useVirtualCan with its port before any window is made. Serial tests connect to a
 * pseudo-terminal's slave path. checkClosedState and checkOpenState hold the two link states that
 * each connect, disconnect and failed open must end in. MessageBoxCatcher closes the modal error
 * boxes, so the click that raised them returns.
 */
#include "mainwindow.h"
#include "pty.h"
#include "serialportlist.h"
#include "virtualcan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QStatusBar>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace {

// Closes the next modal message box and remembers its title and text.
struct MessageBoxCatcher
{
    // Filled from the box that poll closes; stays empty until one is found.
    QString title;
    QString text;
    // Checked after the click: false means no modal message box was open while the event loop ran.
    bool seen = false;

    // Call before the click. The zero-delay timer can only fire once an event loop runs, and that
    // is the modal box's own loop, started inside the click.
    void arm()
    {
        QTimer::singleShot(0, [this]() { poll(); });
    }

    // Looks at the current modal widget. A QMessageBox is recorded and closed with done(), which
    // ends its loop so the click returns. Anything else, or nothing, is retried in 10 ms.
    void poll()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            seen = true;
            box->done(QMessageBox::Close);
            return;
        }
        QTimer::singleShot(10, [this]() { poll(); });
    }
};

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    // Port number from testCanPort. It is given to useVirtualCan and the hub here, and to
    // useVirtualCan again after each failing-open row.
    quint16 port = 0;
    std::unique_ptr<TestCanPeer> hub; // keeps this process's bus hub running

    // Finds a widget by object name; a missing one stops the whole run with qFatal, instead of
    // handing the test a null pointer.
    template<typename T> static T *child(MainWindow &w, const char *name)
    {
        T *widget = w.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("missing widget %s", name);
        return widget;
    }

    // Clicking the serial radio button refills the port box from a scan. The pseudo-terminal is
    // then appended in the same "path description" shape as scanned entries and chosen. The window
    // must pass only the path on, as serialConnectAndDisconnect checks.
    static void chooseSerial(MainWindow &w, const QString &portPath)
    {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        ports->addItem(portPath + QStringLiteral(" pseudo-terminal"));
        ports->setCurrentIndex(ports->count() - 1);
    }

    // Closed link: the button offers to connect, all eight info labels read N/A and the link
    // selectors are enabled. The three radar action buttons are disabled, there is no poll timer
    // and neither transport runs. A failing QVERIFY returns only from this helper, but the failure
    // still counts against the calling test.
    static void checkClosedState(MainWindow &w)
    {
        QVERIFY(!w.isLinkOpen());
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Connected Device"));
        for (const char *name :
             {"label_radarVendor", "label_commType", "label_commStatus", "label_canType",
              "label_swVer", "label_hwVer", "label_radarSN", "label_radarID"})
            QCOMPARE(child<QLabel>(w, name)->text(), QStringLiteral("N/A"));
        for (const char *name : {"comboBox_portNum", "comboBox_portBaud"})
            QVERIFY(child<QWidget>(w, name)->isEnabled());
        QVERIFY(child<QRadioButton>(w, "radioButton_canPort")->isEnabled());
        QVERIFY(child<QRadioButton>(w, "radioButton_serialPort")->isEnabled());
        for (const char *name :
             {"pushButton_radarConfig", "pushButton_firmwareUpdate", "pushButton_shipmentTest"})
            QVERIFY(!child<QPushButton>(w, name)->isEnabled());
        QVERIFY(!w.radarSession()->pollTimer());
        QVERIFY(!w.canTransport()->isRunning());
        QVERIFY(!w.serialTransport()->isRunning());
    }

    // Open link: the button offers to disconnect and the selectors are locked. The session starts
    // at phase 0 with count 0, and a poll timer runs at 500 ms.
    static void checkOpenState(MainWindow &w)
    {
        QVERIFY(w.isLinkOpen());
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Disconnected"));
        QVERIFY(!child<QComboBox>(w, "comboBox_portNum")->isEnabled());
        QVERIFY(!child<QComboBox>(w, "comboBox_portBaud")->isEnabled());
        QVERIFY(!child<QRadioButton>(w, "radioButton_canPort")->isEnabled());
        QVERIFY(!child<QRadioButton>(w, "radioButton_serialPort")->isEnabled());
        QCOMPARE(w.radarSession()->phase(), 0);
        QCOMPARE(w.count(), 0u);
        QVERIFY(w.radarSession()->pollTimer());
        QVERIFY(w.radarSession()->pollTimer()->isActive());
        QCOMPARE(w.radarSession()->pollTimer()->interval(), 500);
    }

private slots:
    // Runs once before any test slot, so every MainWindow below is built after useVirtualCan; the
    // hub must connect before anything else runs.
    void initTestCase()
    {
        port = testCanPort(2);
        useVirtualCan(port);
        hub = std::make_unique<TestCanPeer>(port);
        QVERIFY(hub->isConnected());
    }

    // A fresh window: default title, size and style, and CAN as the link kind with two channels
    // and two baud rates. It also checks hidden extras, English texts and the closed link.
    void startState()
    {
        MainWindow w;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane_en_1.0.0.24"));
        QCOMPARE(w.size(), QSize(1150, 854));
        QVERIFY(w.styleSheet().contains(QLatin1String("background-color: rgb(85, 85, 85);")));
        QVERIFY(!w.statusBar()->isVisible());
        QVERIFY(child<QRadioButton>(w, "radioButton_canPort")->isChecked());
        QCOMPARE(w.checkedLinkKind(), 0);

        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(0), QStringLiteral("Channel1"));
        QCOMPARE(ports->itemText(1), QStringLiteral("Channel2"));
        auto *bauds = child<QComboBox>(w, "comboBox_portBaud");
        QCOMPARE(bauds->count(), 2);
        QCOMPARE(bauds->itemText(0), QStringLiteral("500K"));
        QCOMPARE(bauds->itemText(1), QStringLiteral("1000K"));
        QCOMPARE(child<QLabel>(w, "label_portNum")->text(), QStringLiteral("CAN channel"));
        QVERIFY(!child<QPushButton>(w, "pushButton_portRefresh")->isVisible());
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Connected Device"));
        QVERIFY(!child<QGroupBox>(w, "groupBox_5")->isVisible());
        for (const char *name :
             {"label_x", "lineEdit_x", "label_y", "lineEdit_y", "pushButton_set"})
            QVERIFY(!child<QWidget>(w, name)->isVisible());
        QCOMPARE(child<QLineEdit>(w, "lineEdit_x")->maxLength(), 3);
        QCOMPARE(child<QLineEdit>(w, "lineEdit_testAngle")->text(), QStringLiteral("0.0"));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_testRange")->text(), QStringLiteral("6.0"));

        // English texts from the catalogue, source texts where it has none.
        QCOMPARE(child<QPushButton>(w, "pushButton_radarConfig")->text(),
                 QStringLiteral("Configuration"));
        QCOMPARE(child<QPushButton>(w, "pushButton_firmwareUpdate")->text(),
                 QStringLiteral("Update"));
        QCOMPARE(child<QPushButton>(w, "pushButton_helpDoc")->text(), QStringLiteral("Help"));
        QCOMPARE(child<QPushButton>(w, "pushButton_verRecord")->text(), QStringLiteral("Version"));
        QCOMPARE(child<QGroupBox>(w, "groupBox_3")->title(),
                 QStringLiteral("Communication configuration"));
        QCOMPARE(child<QRadioButton>(w, "radioButton_serialPort")->text(),
                 QStringLiteral("Serial Communication"));
        QCOMPARE(child<QPushButton>(w, "pushButton_shipmentTest")->text(),
                 QStringLiteral("Start the test"));
        QCOMPARE(child<QCheckBox>(w, "checkBox_AntennaPattern")->text(),
                 QStringLiteral("Radiation Pattern"));
        for (const char *name : {"pushButton_radarConfig", "pushButton_firmwareUpdate",
                                 "pushButton_helpDoc", "pushButton_verRecord"})
            QVERIFY(child<QPushButton>(w, name)->isFlat());
        checkClosedState(w);
    }

    // Serial mode changes the port label and offers four baud rates with 115200 chosen. It shows
    // refresh and hides the CAN type labels; going back to CAN restores the channel list and the
    // two rates.
    void switchingLinkKind()
    {
        MainWindow w;
        w.show();
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        QCOMPARE(w.checkedLinkKind(), 1);
        QCOMPARE(child<QLabel>(w, "label_portNum")->text(), QStringLiteral("Serial number"));
        auto *bauds = child<QComboBox>(w, "comboBox_portBaud");
        QCOMPARE(bauds->count(), 4);
        QCOMPARE(bauds->currentText(), QStringLiteral("115200"));
        QCOMPARE(bauds->itemText(3), QStringLiteral("1250000"));
        QVERIFY(child<QPushButton>(w, "pushButton_portRefresh")->isVisible());
        QVERIFY(!child<QLabel>(w, "label_canType")->isVisible());
        QVERIFY(!child<QLabel>(w, "label_2")->isVisible());

        child<QRadioButton>(w, "radioButton_canPort")->click();
        QCOMPARE(child<QComboBox>(w, "comboBox_portNum")->itemText(1), QStringLiteral("Channel2"));
        QCOMPARE(child<QComboBox>(w, "comboBox_portBaud")->count(), 2);
        QVERIFY(child<QLabel>(w, "label_canType")->isVisible());
        QVERIFY(!child<QPushButton>(w, "pushButton_portRefresh")->isVisible());
    }

    void serialConnectAndDisconnect()
    {
        PseudoTerminal pty;
        MainWindow w;
        w.show();
        chooseSerial(w, pty.slavePath());
        // Index 2 of the serial baud list; the transport is then expected to hold 921600.
        child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(2);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkOpenState(w);
        QVERIFY(!child<QPushButton>(w, "pushButton_portRefresh")->isEnabled());
        QCOMPARE(w.serialTransport()->portNum, pty.slavePath());
        QCOMPARE(w.serialTransport()->portBaud, 921600);
        QVERIFY(w.serialTransport()->isRunning());

        // Labels written while connected are reset by the disconnect.
        child<QLabel>(w, "label_radarID")->setText(QStringLiteral("3"));
        child<QLabel>(w, "label_swVer")->setText(QStringLiteral("UAV_T0300T100"));
        // Enabled by hand, so the disconnect has to disable it again.
        child<QPushButton>(w, "pushButton_radarConfig")->setEnabled(true);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkClosedState(w);
        QVERIFY(child<QPushButton>(w, "pushButton_portRefresh")->isEnabled());

        // The port is free again: a second connection works.
        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkOpenState(w);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkClosedState(w);
    }

    // Channel index 1 and baud index 1 ("1000K") must arrive at the CAN transport as channel 1 and
    // rate 1000. Device type, device index and CAN type are compared with fixed values.
    void canConnectAndDisconnect()
    {
        MainWindow w;
        w.show();
        child<QComboBox>(w, "comboBox_portNum")->setCurrentIndex(1);
        child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(1);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkOpenState(w);
        QCOMPARE(w.canTransport()->debicCom, DWORD(1));
        QCOMPARE(w.canTransport()->baundRate, 1000);
        QCOMPARE(w.canTransport()->deviceType, DWORD(4));
        QCOMPARE(w.canTransport()->debicIndex, DWORD(0));
        QCOMPARE(int(w.canTransport()->canType), 0);
        QVERIFY(w.canTransport()->isRunning());

        child<QPushButton>(w, "pushButton_portOPen")->click();
        checkClosedState(w);
    }

    // One row per failing CAN open: the plugin and interface list given to CanBackend::setCurrent,
    // the channel chosen in the window, and the exact error text. The last row's interface is a
    // marker that the test replaces with a virtual interface on a port nothing listens on.
    void openFailuresShowTheirMessage_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("message");
        QTest::newRow("no adapter")
            << "socketcan" << QStringList {"orvanenone0", "orvanenone1"} << 0
            << "CAN device failed to open, CAN device is not connected or CAN device does not "
               "support";
        // Channel index 1 is chosen while only one interface is listed.
        QTest::newRow("channel cannot be initialised")
            << "virtualcan" << QStringList {"can0"} << 1 << "Can channel initialization failed";
        QTest::newRow("channel cannot be started")
            << "virtualcan" << QStringList {"UNUSED_PORT"} << 0 << "CAN channel failed to open";
    }

    // Sets the row's backend, builds the window, chooses the channel and clicks connect with the
    // catcher armed. The error box is expected during the click, and the window must end closed.
    void openFailuresShowTheirMessage()
    {
        QFETCH(QString, plugin);
        QFETCH(QStringList, interfaces);
        QFETCH(int, channel);
        QFETCH(QString, message);
        if (interfaces.first() == QLatin1String("UNUSED_PORT")) {
            // The bus hub of this process already listens elsewhere, and nothing
            // listens on this port: the channel never comes up.
            QTcpServer probe;
            // listen() with no port takes port 0, so the system picks a free one; closing the
            // server at once leaves that port with no listener.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 unused = probe.serverPort();
            probe.close();
            interfaces = QStringList {virtualCanInterface(unused, 0)};
        }
        // Set before the window is built, since the window below is expected to open this backend.
        CanBackend::setCurrent({plugin, interfaces});
        MainWindow w;
        w.show();
        child<QComboBox>(w, "comboBox_portNum")->setCurrentIndex(channel);
        MessageBoxCatcher box;
        box.arm();
        child<QPushButton>(w, "pushButton_portOPen")->click();
        // Repeats initTestCase's useVirtualCan(port) right after the click, before any check can
        // end the test early.
        useVirtualCan(port);
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, message);
        checkClosedState(w);
    }

    // A device path that does not exist must raise the serial error box and leave the window
    // closed.
    void serialOpenFailure()
    {
        MainWindow w;
        w.show();
        chooseSerial(w, QStringLiteral("/dev/orvane-no-such-port"));
        MessageBoxCatcher box;
        box.arm();
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, QStringLiteral("Failed to open serial port"));
        checkClosedState(w);
    }

    // Checks listSerialPorts as a plain function. With no ports it gives one placeholder entry and
    // a width of 141. With the system's ports it gives one "name description" entry each and a
    // width of int(0.75 × 9 × longest), where longest is at least 21. Example: a longest entry of
    // 30 characters gives int(202.5) = 202; entries all under 21 characters give int(141.75) =
    // 141, the same as the empty case.
    void serialPortListing()
    {
        const SerialPortListing none = listSerialPorts({});
        QCOMPARE(none.entries, QStringList {QStringLiteral("请选择正确的雷达端口号")});
        QVERIFY(none.placeholder);
        QCOMPARE(none.dropDownWidth, 141);

        const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
        // Without real ports the second half has nothing to compare, so the test is skipped once
        // the empty case has passed.
        if (system.isEmpty())
            QSKIP("no system serial port to list");
        const SerialPortListing listing = listSerialPorts(system);
        QVERIFY(!listing.placeholder);
        QCOMPARE(listing.entries.size(), system.size());
        int longest = 21;
        for (int i = 0; i < system.size(); ++i) {
            QCOMPARE(listing.entries.at(i),
                     system.at(i).portName() + QLatin1Char(' ') + system.at(i).description());
            longest = qMax(longest, listing.entries.at(i).size());
        }
        QCOMPARE(listing.dropDownWidth, int(0.75 * 9 * longest));
    }

    // Clicking the serial radio button must fill the box from a scan, compared with a scan made
    // just after. With no ports both hold the single placeholder, so first() always has an entry.
    void scannedPortsFillTheBox()
    {
        MainWindow w;
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        const SerialPortListing listing = listSerialPorts(QSerialPortInfo::availablePorts());
        QCOMPARE(ports->count(), listing.entries.size());
        QCOMPARE(ports->itemText(0), listing.entries.first());
        QCOMPARE(ports->view()->width(), listing.dropDownWidth);
    }

    // With a serial link open, the configuration slot is invoked by name twice, each time making a
    // new window. Closing the main window must close the newest one, leave the earlier one open
    // and stop the serial transport.
    void closingStopsTheLinkAndTheNewestWindows()
    {
        PseudoTerminal pty;
        auto w = std::make_unique<MainWindow>();
        w->show();
        chooseSerial(*w, pty.slavePath());
        child<QPushButton>(*w, "pushButton_portOPen")->click();
        QVERIFY(w->isLinkOpen());

        QVERIFY(QMetaObject::invokeMethod(w.get(), "on_pushButton_radarConfig_clicked"));
        // A QPointer becomes null if its window is deleted, so the checks after close work whether
        // the window was hidden or destroyed.
        QPointer<radar_config> first = w->currentConfigWindow();
        QVERIFY(QMetaObject::invokeMethod(w.get(), "on_pushButton_radarConfig_clicked"));
        QPointer<radar_config> second = w->currentConfigWindow();
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());

        w->close();
        QVERIFY(!second || !second->isVisible());
        QVERIFY(first && first->isVisible());
        QVERIFY(!w->serialTransport()->isRunning());
        w.reset(); // must not destroy a running reception thread
    }
};

// QTEST_MAIN makes a QApplication, which the widgets need.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
