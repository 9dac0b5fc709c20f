// The main window over a real pseudo-terminal: request poll, identification,
// replies, relay and the shipment-test start.
#include "mainwindow.h"
#include "pty.h"
#include "radarfixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>
#include <qcustomplot.h>

class tst_MainWindowSerial : public QObject
{
    Q_OBJECT

private:
    // Looks up a named child widget of the window and stops the whole run with qFatal when it is
    // absent, so a renamed form object fails at once instead of as a null dereference later.
    template<typename T> static T *child(MainWindow &w, const char *name)
    {
        T *widget = w.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    static QString label(MainWindow &w, const char *name) { return child<QLabel>(w, name)->text(); }

    // The port is added as the last combo entry and selected before the open click, so the window
    // opens the pseudo-terminal. The QVERIFY and QCOMPARE here only return from this helper on
    // failure, and the calling test carries on.
    static void connectTo(MainWindow &w, const PseudoTerminal &pty)
    {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        ports->addItem(pty.slavePath());
        ports->setCurrentIndex(ports->count() - 1);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
        QCOMPARE(w.radarSession()->phase(), 0);
    }

    // Connects, answers the first request with `record` and waits for the
    // identification.
    static void identify(MainWindow &w, PseudoTerminal &pty, const QByteArray &record)
    {
        connectTo(w, pty);
        // The first 15 bytes the window writes after opening must be exactly the attribute
        // request.
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        // Junk bytes follow the reply frame, so identification has to accept trailing data; the
        // first test later checks that none of it stays in the receive buffer.
        pty.write(Fixture::radarFrame(0x0882, record) + "trailing noise");
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        // Drains whatever the window wrote while waiting, so a test's later reads see only output
        // caused by its own actions.
        pty.readAvailable();
    }

private slots:
    void identificationFillsTheWindow()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        MainWindow w;
        // Before any link this label reads "N/A"; after the link is closed at the end of the test,
        // the radar labels return to "N/A".
        QCOMPARE(label(w, "label_commType"), QStringLiteral("N/A"));
        identify(w, pty, Fixture::attributeRecord("UAV_T1029T100 V2.3.1", 3, "SN20240001"));

        QCOMPARE(label(w, "label_commType"), QStringLiteral("Serial Communication"));
        QCOMPARE(label(w, "label_commStatus"), QStringLiteral("Connected"));
        QCOMPARE(label(w, "label_swVer"), QStringLiteral("UAV_T1029T100 V2.3.1"));
        QCOMPARE(label(w, "label_hwVer"), QStringLiteral("1.2.0.7"));
        QCOMPARE(label(w, "label_radarID"), QStringLiteral("3"));
        QCOMPARE(label(w, "label_radarSN"), QStringLiteral("SN20240001"));
        QCOMPARE(w.radarSession()->deviceFamily(), 1);
        QCOMPARE(w.radarSession()->protocolModeNumber(), 38);
        // Once identified, the poll timer is stopped, so no further attribute requests are sent.
        QVERIFY(!w.radarSession()->pollTimer()->isActive());
        QVERIFY(child<QPushButton>(w, "pushButton_radarConfig")->isEnabled());
        QVERIFY(child<QPushButton>(w, "pushButton_firmwareUpdate")->isEnabled());
        QVERIFY(child<QPushButton>(w, "pushButton_shipmentTest")->isEnabled());
        // The "trailing noise" written by identify is not left in the buffer.
        QVERIFY(w.radarSession()->receiveBuffer().isEmpty());

        // Top view of an obstacle radar in the open-source mode.
        auto *plot = child<QCustomPlot>(w, "widget_plot");
        // With this record the plot has two graphs and a symmetric x range of ±20 over y 0..40,
        // and the line edits show the same limits, 20 and 40.
        QCOMPARE(plot->graphCount(), 2);
        QCOMPARE(plot->xAxis->range(), QCPRange(-20, 20));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 40));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_x")->text(), QStringLiteral("20"));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_y")->text(), QStringLiteral("40"));

        // The label follows the first chunk in the mode.
        QCOMPARE(label(w, "label_radarVendor"), QStringLiteral("N/A"));
        // Bytes arriving after identification form a first chunk. The vendor label is set only
        // then, so QTRY keeps polling until the event loop has delivered the chunk.
        pty.write("any target data");
        QTRY_COMPARE(label(w, "label_radarVendor"),
                     QStringLiteral("open source obstacle avoidance"));

        // Set with a non-number falls back to the default; a number is used.
        child<QLineEdit>(w, "lineEdit_x")->setText(QStringLiteral("abc"));
        // "abc" does not parse as a number, so x keeps its range of ±20 and its edit is rewritten
        // to "20", while y = 25 gives a range of 0..25.
        child<QLineEdit>(w, "lineEdit_y")->setText(QStringLiteral("25"));
        child<QPushButton>(w, "pushButton_set")->click();
        QCOMPARE(plot->xAxis->range(), QCPRange(-20, 20));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_x")->text(), QStringLiteral("20"));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 25));
        // A valid x of 30 widens the range to -30..30.
        child<QLineEdit>(w, "lineEdit_x")->setText(QStringLiteral("30"));
        child<QPushButton>(w, "pushButton_set")->click();
        QCOMPARE(plot->xAxis->range(), QCPRange(-30, 30));
        // Pressing set redraws the guides in place, without adding graphs.
        QCOMPARE(plot->graphCount(), 2);
        // Only the guide lines of the current ranges: the side line ends at x = 30.
        QCOMPARE(plot->graph(1)->data()->at(plot->graph(1)->dataCount() - 1)->key, 30.0);

        // The same button closes the link again.
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
        QCOMPARE(label(w, "label_radarID"), QStringLiteral("N/A"));
        QCOMPARE(label(w, "label_radarVendor"), QStringLiteral("N/A"));
    }

    void attributeSplitOverTwoChunks()
    {
        PseudoTerminal pty;
        MainWindow w;
        connectTo(w, pty);
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        const QByteArray frame
            = Fixture::radarFrame(0x0882, Fixture::attributeRecord("UAV_V0302x999", 3, "A1"));
        // Only the first six bytes are sent. Waiting until they sit in the receive buffer makes
        // the rest arrive as a separate read, so the parser has to join the two pieces.
        pty.write(frame.left(6));
        // The first piece is taken as its own chunk before the rest is sent.
        QTRY_VERIFY(!w.radarSession()->receiveBuffer().isEmpty());
        pty.write(frame.mid(6));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 3000);
        // This record gives family 2, mode 25 and three graphs, against family 1, mode 38 and two
        // graphs in the first test.
        QCOMPARE(w.radarSession()->deviceFamily(), 2);
        QCOMPARE(w.radarSession()->protocolModeNumber(), 25);
        QCOMPARE(child<QCustomPlot>(w, "widget_plot")->graphCount(), 3);
    }

    void noAnswerGivesUpAfterTenRequests()
    {
        PseudoTerminal pty;
        MainWindow w;
        // Created before connecting, so the error box is recorded and dismissed instead of
        // blocking the test.
        ModalCloser closer;
        connectTo(w, pty);
        // With no reply at all, the window closes the link on its own within 9000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), 9000);
        QCOMPARE(closer.texts.size(), 1);
        QCOMPARE(closer.titles.first(), QStringLiteral("Error"));
        const QString source
            = QString::fromUtf8("雷达属性信息获取失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n"
                                "1.雷达未连接或未上电\n2.连接波特率选择不对\n");
        // The shown text must equal the translation of the source message, and the English prefix
        // check below proves that a translation was actually loaded.
        QCOMPARE(closer.texts.first(), QCoreApplication::translate("MainWindow", source.toUtf8()));
        QVERIFY(closer.texts.first().startsWith(
            QStringLiteral("The failure to acquire radar attribute")));
        // Exactly ten requests, back to back, are written before the window gives up.
        QCOMPARE(pty.readAvailable(), Fixture::attributeRequest().repeated(10));
        QCOMPARE(w.radarSession()->pendingFailure(), 3);
        // After giving up, the poll timer is gone, not just stopped as after a successful
        // identification.
        QVERIFY(!w.radarSession()->pollTimer());
        QCOMPARE(child<QPushButton>(w, "pushButton_portOPen")->text(),
                 QStringLiteral("Connected Device"));
    }

    void repliesReachTheSignals()
    {
        PseudoTerminal pty;
        MainWindow w;
        identify(w, pty, Fixture::attributeRecord("UAV_V0404x100", 3, "SN1"));
        // The spies are attached after identify, so they count only the replies written below.
        QSignalSpy hw(&w, &MainWindow::radar_hwVerGet_ret_signal);
        QSignalSpy baud(&w, &MainWindow::radar_CAN_baudSet_ret_signal);
        const QByteArray failed
            = Fixture::radarFrame(0x0007, QByteArray::fromHex("00100E00"), 0x02);
        // Two frames arrive in one write, and both must be split and dispatched.
        pty.write(Fixture::radarFrame(0x0001, "HW-7") + failed);
        QTRY_COMPARE(baud.count(), 1);
        // Needs no wait, because the hardware frame came earlier in the same write as the one
        // already awaited.
        QCOMPARE(hw.count(), 1);
        QCOMPARE(hw.first().first().toByteArray(), QByteArray("HW-7"));
        // The status byte of a failed setting reaches the window.
        QCOMPARE(baud.first().first().toByteArray(), failed.mid(2, 10));
        // Byte 1 of the forwarded payload is 0x02, the status value passed to radarFrame.
        QCOMPARE(baud.first().first().toByteArray().at(1), char(0x02));
    }

    void relaySlots_data()
    {
        // The slot column indexes the relays table in relaySlots, so each row's index must match
        // that table's order.
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("sendData");
        QTest::addColumn<QByteArray>("packet");
        // The expected packet equals the marker, so this relay ignores its argument.
        QTest::newRow("hardware version ignores the bytes")
            << 0 << QByteArray::fromHex("0102") << QByteArray::fromHex("55550000010000002CAAAA");
        QTest::newRow("software version")
            << 1 << QByteArray() << QByteArray::fromHex("555500000200000066AAAA");
        QTest::newRow("radar ID") << 2 << QByteArray()
                                  << QByteArray::fromHex("555500008008000062AAAA");
        QTest::newRow("serial number")
            << 3 << QByteArray() << QByteArray::fromHex("5555000085080000B2AAAA");
        QTest::newRow("sensitivity")
            << 4 << QByteArray() << QByteArray::fromHex("55550000870800006EAAAA");
        QTest::newRow("sensitivity set, one byte")
            << 5 << QByteArray::fromHex("05")
            << buildCommandPacket(0x0888, QByteArray::fromHex("05"), 1);
        QTest::newRow("baud set, four bytes")
            << 6 << QByteArray::fromHex("00100E00")
            << buildCommandPacket(0x0007, QByteArray::fromHex("00100E00"), 4);
        // An empty packet means the relay writes nothing to the link.
        QTest::newRow("radar ID set sends nothing")
            << 7 << QByteArray::fromHex("8103") << QByteArray();
        QTest::newRow("CAN ID set sends nothing")
            << 8 << QByteArray::fromHex("8203") << QByteArray();
        QTest::newRow("CAN type set sends nothing")
            << 9 << QByteArray::fromHex("8401") << QByteArray();
    }

    void relaySlots()
    {
        QFETCH(int, slot);
        QFETCH(QByteArray, sendData);
        QFETCH(QByteArray, packet);
        PseudoTerminal pty;
        MainWindow w;
        identify(w, pty, Fixture::attributeRecord("UAV_V0404x100", 3, "SN1"));
        using Relay = void (MainWindow::*)(QByteArray);
        const Relay relays[] = {&MainWindow::radar_hwVerGet,
                                &MainWindow::radar_swVerGet,
                                &MainWindow::radar_IDGet,
                                &MainWindow::radar_SNGet,
                                &MainWindow::radar_sensitivityGetGet,
                                &MainWindow::radar_sensitivitySet,
                                &MainWindow::radar_CAN_CAN_baudSet,
                                &MainWindow::radar_IDSet,
                                &MainWindow::radar_CAN_IDSet,
                                &MainWindow::radar_CAN_CAN_typeSet};
        (w.*relays[slot])(sendData);
        // A marker sent after the request proves the request (or nothing) came first.
        (w.*relays[0])(QByteArray());
        // The same bytes row 0 expects from the hardware-version relay called with no argument.
        const QByteArray marker = QByteArray::fromHex("55550000010000002CAAAA");
        // Reads exactly the expected packet plus the marker. For the rows that send nothing, the
        // first bytes must already be the marker.
        QCOMPARE(pty.read(packet.size() + marker.size(), 3000), packet + marker);
    }

    void startWithNullSerialNumber()
    {
        PseudoTerminal pty;
        MainWindow w;
        ModalCloser closer;
        // A serial number of "Null" makes start refuse with a single message, close the link and
        // write nothing.
        identify(w, pty, Fixture::attributeRecord("UAV_T1029T100", 1, "Null"));
        child<QPushButton>(w, "pushButton_shipmentTest")->click();
        QCOMPARE(closer.texts, QStringList {QStringLiteral("The radar has not entered SN")});
        QVERIFY(!w.isLinkOpen());
        QCOMPARE(pty.readAvailable(), QByteArray());
    }

    void testModeNotEntered()
    {
        PseudoTerminal pty;
        MainWindow w;
        identify(w, pty, Fixture::attributeRecord("UAV_T1029T100", 1, "SN5"));
        child<QPushButton>(w, "pushButton_shipmentTest")->click();
        // Starting the test moves the session to phase 1.
        QCOMPARE(w.radarSession()->phase(), 1);
        QCOMPARE(label(w, "label_result"), QStringLiteral("Testing"));
        // The range edit is disabled while the test runs.
        QVERIFY(!child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(label(w, "label_result"),
                                  QStringLiteral("Radar failed to enter test mode"), 6000);
        QCOMPARE(child<QLabel>(w, "label_result")->styleSheet(),
                 QStringLiteral("background-color:yellow;color:black"));
        QVERIFY(!w.isLinkOpen());
        // Five start commands, and nothing else, are sent before the window reports failure.
        QCOMPARE(pty.readAvailable(), QByteArray("shipmentTest\r\n").repeated(5));
        // Same pending failure value as when identification gets no answer.
        QCOMPARE(w.radarSession()->pendingFailure(), 3);
    }
};

QTEST_MAIN(tst_MainWindowSerial)
#include "tst_mainwindow_serial.moc"
