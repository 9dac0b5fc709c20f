// The configuration window driven through the real main window: the test
// plays the radar on a pseudo-terminal or on the virtual CAN bus.
#include "mainwindow.h"
#include "pty.h"
#include "serialframe.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 5000;
constexpr quint8 kRadarId = 3;
// Host requests are sent on this identifier: 0x200 | (3 * 16) = 0x230. The CAN rows accept a sent
// frame only when it carries this ID.
constexpr quint32 kRequestId = 0x200 | (kRadarId * 16); // 0x230
// The test radar replies on (3 + 0x40) * 16 = 0x43 * 16 = 0x430.
constexpr quint32 kReplyId = (kRadarId + 0x40) * 16; // 0x430

// A radar-to-host serial frame; `status` is the byte after the direction.
QByteArray replyFrame(quint16 code, const QByteArray &payload, quint8 status = 0)
{
    // The layout is 55 55, the direction byte, the status byte, the code and then the payload
    // length (both low byte first), the payload, one checksum byte and AA AA. For code 0x0887 with
    // a one-byte payload, the header after the direction and status is 87 08 01 00. The checksum
    // is taken over frame.mid(2), from the direction byte to the end of the payload, before the
    // trailer is appended.
    QByteArray frame = QByteArray::fromHex("5555");
    frame.append(char(SerialFrame::kDirRadarReply));
    frame.append(char(status));
    frame.append(char(code & 0xFF)).append(char(code >> 8));
    frame.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    frame += payload;
    frame.append(char(SerialFrame::checksum(frame.mid(2))));
    frame += QByteArray::fromHex("AAAA");
    return frame;
}

// An attribute record of a radar whose data this tool does not decode, so
// nothing but configuration replies reaches the window afterwards.
QByteArray attributeRecord()
{
    // Byte 0 holds the record's total length and is filled in last. The record is 1 + 30 (version
    // text) + 5 + 1 (radar ID) + 11 (serial with its terminating zero) = 48 bytes, so byte 0
    // becomes 48.
    QByteArray record(1, '\0');
    QByteArray version("UAV_T0500T100 V1");
    version.resize(30);
    record += version;
    // Four version numbers followed by one unused byte, as in Fixture::attributeRecord's layout.
    record += QByteArray::fromHex("0102030400");
    record.append(char(kRadarId));
    record += QByteArray("KL-TEST-01\0", 11);
    record[0] = char(record.size());
    return record;
}

// qFatal aborts the whole test run, not just the current row, when a widget with this object name
// is missing.
template<typename T> T *child(QWidget *w, const QString &name)
{
    T *widget = w->findChild<T *>(name);
    if (!widget)
        qFatal("missing widget %s", qPrintable(name));
    return widget;
}

} // namespace

class tst_ConfigEndToEnd : public QObject
{
    Q_OBJECT

private:
    // The bus port for this process, chosen once in initTestCase and shared by every CAN row.
    quint16 port = 0;
    std::unique_ptr<TestCanPeer> hub; // keeps this process's bus hub running

    // Opens the link, answers the attribute poll and opens the window.
    static radar_config *openConfigOverSerial(MainWindow &w, PseudoTerminal &pty)
    {
        // The pseudo-terminal's slave path is added as a new port entry, with a text after it, and
        // made current before the link is opened.
        child<QRadioButton>(&w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(&w, "comboBox_portNum");
        ports->addItem(pty.slavePath() + QStringLiteral(" pseudo-terminal"));
        ports->setCurrentIndex(ports->count() - 1);
        child<QPushButton>(&w, "pushButton_portOPen")->click();
        // A link that did not open yields null, and the caller's QVERIFY on the window fails.
        if (!w.isLinkOpen())
            return nullptr;
        // The attribute reply is written without reading the tool's poll. Those poll bytes stay
        // unread on the master side, and overSerial later searches with contains(), so they do not
        // matter.
        pty.write(replyFrame(0x0882, attributeRecord()));
        return openConfig(w);
    }

    static radar_config *openConfigOverCan(MainWindow &w, TestCanPeer &radar)
    {
        // On CAN nothing is selected first: opening uses the backend that useVirtualCan set in
        // initTestCase.
        child<QPushButton>(&w, "pushButton_portOPen")->click();
        if (!w.isLinkOpen())
            return nullptr;
        // The window's bus client must be registered with the hub before the peer sends; otherwise
        // the attribute frames could be lost.
        settleBus();
        const QByteArray record = attributeRecord();
        // The 48-byte record goes out as six 8-byte standard frames on ID 0x400, at offsets 0, 8,
        // 16, 24, 32 and 40.
        for (int at = 0; at < record.size(); at += 8)
            radar.send(0x400, record.mid(at, 8));
        return openConfig(w);
    }

    static radar_config *openConfig(MainWindow &w)
    {
        // The configuration button is waited on until it is enabled, which the attribute record is
        // expected to cause. currentConfigWindow() may still return null, and callers check for
        // that.
        auto *button = child<QPushButton>(&w, "pushButton_radarConfig");
        if (!QTest::qWaitFor([button]() { return button->isEnabled(); }, kWaitMs))
            return nullptr;
        button->click();
        return w.currentConfigWindow();
    }

    static void enter(radar_config *window, const QString &field, const QString &value)
    {
        // Query rows leave the field empty, so nothing is entered before the click.
        if (field.isEmpty())
            return;
        // A line edit with this name takes precedence. Otherwise the name must be a combo box, and
        // the value must match one of its item texts exactly, e.g. "921600" or "Expand the frame".
        if (auto *edit = window->findChild<QLineEdit *>(field)) {
            edit->setText(value);
            return;
        }
        auto *combo = child<QComboBox>(window, field);
        const int index = combo->findText(value);
        QVERIFY2(index >= 0, qPrintable(value));
        combo->setCurrentIndex(index);
    }

    static void checkShown(radar_config *window, const QString &widget, const QString &expected)
    {
        // Log lines are expected as "[hh:mm:ss]->" followed by the exact message. Without the
        // multiline option, ^ and $ anchor to the whole text, so the log must hold only that one
        // line.
        if (widget == QLatin1String("textEdit_AKC")) {
            const QRegularExpression line(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\]->)")
                                          + QRegularExpression::escape(expected)
                                          + QLatin1Char('$'));
            auto *log = child<QTextEdit>(window, widget);
            QTRY_VERIFY2_WITH_TIMEOUT(line.match(log->toPlainText()).hasMatch(),
                                      qPrintable(log->toPlainText()), kWaitMs);
        } else {
            // Labels are compared exactly and retried until kWaitMs passes, since replies arrive
            // through the event loop.
            QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, widget)->text(), expected, kWaitMs);
        }
    }

    // Each row gives a field to fill (empty for none) and its value, the button to click, the
    // request bytes that must appear on the link, the radar's replies, and the widget and text
    // expected after them.
    static void addColumns()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
    }

private slots:
    void initTestCase()
    {
        // Salt 5 gives this test its own port within the process's residue, apart from other
        // salts.
        port = testCanPort(5);
        useVirtualCan(port);
        // A peer kept open on channel 0 for the whole run, so the process's bus hub exists before
        // any window connects.
        hub = std::make_unique<TestCanPeer>(port);
        QVERIFY(hub->isConnected());
    }

    void overSerial_data()
    {
        addColumns();
        const QString none;
        const QString log = QStringLiteral("textEdit_AKC");
        // A serial request uses direction 0, status 0, the code low byte first (01 00) and an
        // empty payload (length 00 00).
        QTest::newRow("hardware version")
            << none << none << "pushButton_hwGet" << QByteArray::fromHex("55550000010000002CAAAA")
            << QByteArrayList {replyFrame(0x0001, QByteArray::fromHex("01020304"))} << "label_hw"
            << "1.2.3.4";
        QTest::newRow("software version text")
            << none << none << "pushButton_swGet" << QByteArray::fromHex("555500000200000066AAAA")
            << QByteArrayList {replyFrame(0x0002, QByteArray("V2.1.0\0\0", 8))} << "label_sw"
            << "V2.1.0";
        QTest::newRow("serial number")
            << none << none << "pushButton_radarSNGet"
            << QByteArray::fromHex("5555000085080000B2AAAA")
            << QByteArrayList {replyFrame(0x0885, QByteArray("KL2401\0", 7))} << "label_radarSN"
            << "KL2401";
        // The one-byte reply 0x32 is shown as decimal "50".
        QTest::newRow("sensitivity query")
            << none << none << "pushButton_sensitivityGet"
            << QByteArray::fromHex("55550000870800006EAAAA")
            << QByteArrayList {replyFrame(0x0887, QByteArray::fromHex("32"))} << "label_sensitivity"
            << "50";
        // Refused by the radar: the payload is no sensitivity.
        QTest::newRow("sensitivity query status 5")
            << none << none << "pushButton_sensitivityGet"
            << QByteArray::fromHex("55550000870800006EAAAA")
            << QByteArrayList {replyFrame(0x0887, QByteArray::fromHex("32"), 5)}
            << "label_sensitivity"
            << "N/A";
        // The entered 100 is sent as the one-byte payload 0x64.
        QTest::newRow("sensitivity 100 accepted")
            << "lineEdit_sensitivityCfg"
            << "100"
            << "pushButton_sensitivitySet"
            << buildCommandPacket(0x0888, QByteArray::fromHex("64"), 1)
            << QByteArrayList {replyFrame(0x0888, QByteArray())} << log
            << "The radar sensitivity configuration is successful. Please restart the radar, "
               "disconnect the PC and reconnect";
        QTest::newRow("sensitivity status 3")
            << "lineEdit_sensitivityCfg"
            << "40"
            << "pushButton_sensitivitySet"
            << buildCommandPacket(0x0888, QByteArray::fromHex("28"), 1)
            << QByteArrayList {replyFrame(0x0888, QByteArray(), 3)} << log
            << "Radar sensitivity configuration failure, error code:3";
        // 921600 is 0x000E1000, sent low byte first as 00 10 0E 00. Likewise, 115200 = 0x0001C200
        // gives 00 C2 01 00.
        QTest::newRow("baud 921600 status 3")
            << "comboBox_CANBaudCfg"
            << "921600"
            << "pushButton_CANBaud_set"
            << buildCommandPacket(0x0007, QByteArray::fromHex("00100E00"), 4)
            << QByteArrayList {replyFrame(0x0007, QByteArray(), 3)} << log
            << "CAN baud rate configuration failed, error code:3";
        QTest::newRow("baud 115200 accepted")
            << "comboBox_CANBaudCfg"
            << "115200"
            << "pushButton_CANBaud_set"
            << buildCommandPacket(0x0007, QByteArray::fromHex("00C20100"), 4)
            << QByteArrayList {replyFrame(0x0007, QByteArray())} << log
            << "CAN baud rate configured. Reboot radar, disconnect host and reconnect";
    }

    void overSerial()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, replies);
        QFETCH(QString, widget);
        QFETCH(QString, shown);

        // Every row builds its own pseudo-terminal and main window, so no state carries over
        // between rows.
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        MainWindow w;
        w.show();
        radar_config *window = openConfigOverSerial(w, pty);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Radar Config"));
        // CAN-only rows are not offered on a serial link.
        for (const char *name :
             {"pushButton_radarIDSet", "pushButton_CANID_set", "pushButton_CANType_set"})
            QVERIFY2(!child<QWidget>(window, QLatin1String(name))->isVisible(), name);

        enter(window, field, value);
        child<QPushButton>(window, button)->click();
        QByteArray seen;
        // Reads are accumulated because the request can arrive split over several reads. On
        // failure, the hex of everything seen is printed.
        QTRY_VERIFY2_WITH_TIMEOUT((seen += pty.readAvailable()).contains(request),
                                  seen.toHex(' ').constData(), kWaitMs);

        // Replies go out only after the request was seen, so the window is already waiting for
        // them.
        for (const QByteArray &reply : replies)
            pty.write(reply);
        checkShown(window, widget, shown);
    }

    void overCan_data()
    {
        addColumns();
        const QString none;
        const QString log = QStringLiteral("textEdit_AKC");
        // On CAN, the first payload byte is the command code, and each reply repeats it before its
        // data.
        QTest::newRow("hardware version")
            << none << none << "pushButton_hwGet" << QByteArray::fromHex("01")
            << QByteArrayList {QByteArray::fromHex("0101020304")} << "label_hw"
            << "1.2.3.4";
        // The bytes after the code are shown as lowercase hex: 01 02 0a ff become "01020aff".
        QTest::newRow("software version hex")
            << none << none << "pushButton_swGet" << QByteArray::fromHex("02")
            << QByteArrayList {QByteArray::fromHex("0201020AFF")} << "label_sw"
            << "01020aff";
        // Each frame begins with 0x85. The text pieces "KL2401", "-000000" and "0001" are joined,
        // and the trailing zero bytes are dropped, giving "KL2401-0000000001". The 0x14 after the
        // first code byte is not shown.
        QTest::newRow("serial number in three frames")
            << none << none << "pushButton_radarSNGet" << QByteArray::fromHex("85")
            << QByteArrayList {QByteArray("\x85\x14KL2401", 8), QByteArray("\x85-000000", 8),
                               QByteArray("\x85"
                                          "0001\0\0",
                                          7)}
            << "label_radarSN"
            << "KL2401-0000000001";
        QTest::newRow("radar ID query")
            << none << none << "pushButton_radarIDGet" << QByteArray::fromHex("80")
            << QByteArrayList {QByteArray::fromHex("8003")} << "label_radarID"
            << "3";
        // The item text includes full-width parentheses and must match exactly; the chosen ID 5 is
        // sent as 81 05.
        QTest::newRow("right radar ID accepted")
            << "comboBox_radaIDCfg"
            << "5（Right of the radar）"
            << "pushButton_radarIDSet" << QByteArray::fromHex("8105")
            << QByteArrayList {QByteArray::fromHex("8100")} << log
            << "The radar ID is configured successfully. Please restart the radar, disconnect "
               "the PC and reconnect";
        QTest::newRow("sensitivity 100 code 3")
            << "lineEdit_sensitivityCfg"
            << "100"
            << "pushButton_sensitivitySet" << QByteArray::fromHex("8864")
            << QByteArrayList {QByteArray::fromHex("8803")} << log
            << "Radar sensitivity configuration failure, error code:3";
        // The identifier follows code 0x82 as four bytes, high byte first: 0x123 becomes 00 00 01
        // 23.
        QTest::newRow("CAN ID 0x123 accepted")
            << "lineEdit_CANIDCfg"
            << "0x123"
            << "pushButton_CANID_set" << QByteArray::fromHex("8200000123")
            << QByteArrayList {QByteArray::fromHex("8200")} << log
            << "Can ID configuration is successful, please restart the radar, disconnect the PC "
               "and reconnect";
        QTest::newRow("CAN ID 0x1FFFFFFF, the highest, accepted")
            << "lineEdit_CANIDCfg"
            << "0x1FFFFFFF"
            << "pushButton_CANID_set" << QByteArray::fromHex("821FFFFFFF")
            << QByteArrayList {QByteArray::fromHex("8200")} << log
            << "Can ID configuration is successful, please restart the radar, disconnect the PC "
               "and reconnect";
        // A bare "123" yields the same bytes as "0x123", so it is read as hex.
        QTest::newRow("CAN ID bare 123 taken whole")
            << "lineEdit_CANIDCfg"
            << "123"
            << "pushButton_CANID_set" << QByteArray::fromHex("8200000123")
            << QByteArrayList {QByteArray::fromHex("8200")} << log
            << "Can ID configuration is successful, please restart the radar, disconnect the PC "
               "and reconnect";
        // A reply of 83 00 00 shows the failure message without any error code.
        QTest::newRow("baud 1000K wrong form")
            << "comboBox_CANBaudCfg"
            << "1000K"
            << "pushButton_CANBaud_set" << QByteArray::fromHex("8301")
            << QByteArrayList {QByteArray::fromHex("830000")} << log
            << "CAN baud rate configuration failed";
        // "Expand the frame" is sent as 84 02, and the reply's 07 appears as the error code.
        QTest::newRow("extended frame code 7")
            << "comboBox_CANTypeCfg"
            << "Expand the frame"
            << "pushButton_CANType_set" << QByteArray::fromHex("8402")
            << QByteArrayList {QByteArray::fromHex("8407")} << log
            << "CAN frame class configuration failed, error code:7";
    }

    void overCan()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, replies);
        QFETCH(QString, widget);
        QFETCH(QString, shown);

        // A per-row radar peer on channel 0, alongside the hub peer.
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        w.show();
        radar_config *window = openConfigOverCan(w, radar);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(child<QWidget>(window, QStringLiteral("pushButton_CANID_set"))->isVisible());

        enter(window, field, value);
        // The buffer is cleared after entering the value, so only frames caused by the click can
        // match.
        radar.received().clear();
        child<QPushButton>(window, button)->click();
        // A frame counts only if it has kRequestId, exactly the expected payload and the standard
        // (11-bit) format.
        auto sent = [&radar, &request]() {
            for (const QCanBusFrame &frame : radar.received()) {
                if (frame.frameId() == kRequestId && frame.payload() == request
                    && !frame.hasExtendedFrameFormat())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sent(), kWaitMs);

        // Every reply is sent on kReplyId. A failed write fails the row at once.
        for (const QByteArray &reply : replies)
            QVERIFY(radar.send(kReplyId, reply));
        checkShown(window, widget, shown);
    }

    // An identifier CAN cannot carry never reaches the radar.
    void canIdAbove29BitsNotSent_data()
    {
        // Both values exceed 0x1FFFFFFF, the highest 29-bit identifier accepted in overCan.
        QTest::addColumn<QString>("value");
        QTest::newRow("0x20000000") << "0x20000000";
        QTest::newRow("0xFFFFFFFF") << "0xFFFFFFFF";
    }

    void canIdAbove29BitsNotSent()
    {
        QFETCH(QString, value);
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        MainWindow w;
        w.show();
        radar_config *window = openConfigOverCan(w, radar);
        QVERIFY(window);

        enter(window, QStringLiteral("lineEdit_CANIDCfg"), value);
        radar.received().clear();
        child<QPushButton>(window, QStringLiteral("pushButton_CANID_set"))->click();
        // The check is made without waiting, because the refusal is logged during the click
        // itself. The whole log must equal this message.
        QCOMPARE(child<QTextEdit>(window, QStringLiteral("textEdit_AKC"))->toPlainText(),
                 QStringLiteral("The Can ID you entered is out of range. Please re-enter it"));
        // A query sent after it arrives; the bus keeps order, so had the
        // setting gone out it would be there before the query.
        child<QPushButton>(window, QStringLiteral("pushButton_hwGet"))->click();
        auto requests = [&radar]() {
            QByteArrayList seen;
            for (const QCanBusFrame &frame : radar.received()) {
                if (frame.frameId() == kRequestId)
                    seen << frame.payload();
            }
            return seen;
        };
        // The test waits until the hardware query (payload 01) is seen on kRequestId.
        QTRY_VERIFY_WITH_TIMEOUT(requests().contains(QByteArray::fromHex("01")), kWaitMs);
        // The query must then be the only request. A CAN ID setting sent before it would appear as
        // an extra payload starting with 82.
        QCOMPARE(requests(), QByteArrayList {QByteArray::fromHex("01")});
    }
};

QTEST_MAIN(tst_ConfigEndToEnd)
#include "tst_config_endtoend.moc"
