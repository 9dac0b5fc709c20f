/*
 * Drives the configuration window on its own, with no radar and no link. Each test builds a
 * radar_config from a link kind (0 for CAN, 1 for serial, as the row names use them), a flag that
 * hides the sensitivity query, and an ID list kind. It then either types into fields and clicks
 * buttons while spies watch the ten request signals, or calls reply slots by name with raw bytes
 * and reads the labels and the result log. Later tests check the form per link kind, the window
 * frame and texts, and the English catalogue.
 */
#include "radar_config.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The order here is part of the tests: requestBytes_data's signalIndex is a position in this
// array, so 0 is the hardware version query and 9 the frame type set, and inserting a signal would
// shift every row.
const char *const kRequestSignals[] = {
    SIGNAL(radar_hwVerGet_signal(QByteArray)),       SIGNAL(radar_swVerGet_signal(QByteArray)),
    SIGNAL(radar_IDGet_signal(QByteArray)),          SIGNAL(radar_SNGet_signal(QByteArray)),
    SIGNAL(radar_sensitivityGet_signal(QByteArray)), SIGNAL(radar_IDSet_signal(QByteArray)),
    SIGNAL(radar_sensitivitySet_signal(QByteArray)), SIGNAL(radar_CAN_IDSet_signal(QByteArray)),
    SIGNAL(radar_CAN_baudSet_signal(QByteArray)),    SIGNAL(radar_CAN_typeSet_signal(QByteArray)),
};

// Puts `value` into the input widget called `field` as a user would.
void enter(radar_config &window, const QString &field, const QString &value)
{
    // An empty field name means the row only clicks a button, as the query rows and the rows
    // without a list do.
    if (field.isEmpty())
        return;
    // A line edit is tried first; any other field must be a combo box.
    if (auto *edit = window.findChild<QLineEdit *>(field)) {
        edit->setText(value);
        return;
    }
    auto *combo = window.findChild<QComboBox *>(field);
    // A QVERIFY failing in this helper returns from the helper only; the failure is recorded, but
    // the calling test goes on to its click.
    QVERIFY2(combo, qPrintable(field));
    // findText matches the shown item text exactly, so a row's value must equal a list item,
    // translated text included in the English test.
    const int index = combo->findText(value);
    QVERIFY2(index >= 0, qPrintable(value));
    combo->setCurrentIndex(index);
}

void click(radar_config &window, const QString &button)
{
    auto *b = window.findChild<QPushButton *>(button);
    QVERIFY2(b, qPrintable(button));
    // isVisibleTo tells whether the button would show with the window, so a button hidden for the
    // link kind fails the row even before the window is shown.
    QVERIFY2(b->isVisibleTo(&window), qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

QString label(radar_config &window, const char *name)
{
    auto *l = window.findChild<QLabel *>(QLatin1String(name));
    // An absent label reads as "<missing>", so the comparison fails with a message instead of a
    // null dereference.
    return l ? l->text() : QStringLiteral("<missing>");
}

QString log(radar_config &window)
{
    // There is no null check: every window built in these tests has the result log.
    return window.findChild<QTextEdit *>(QStringLiteral("textEdit_AKC"))->toPlainText();
}

} // namespace

class tst_RadarConfig : public QObject
{
    Q_OBJECT

private slots:
    void requestBytes_data()
    {
        QTest::addColumn<int>("commType");
        QTest::addColumn<int>("idListKind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("signalIndex");
        QTest::addColumn<QByteArray>("bytes");

        // An empty QString, for rows that enter nothing.
        const QString none;
        // Over CAN each query emits one command byte. Over serial the same button emits an empty
        // payload.
        QTest::newRow("CAN hardware version 01")
            << 0 << 1 << none << none << "pushButton_hwGet" << 0 << QByteArray::fromHex("01");
        QTest::newRow("serial hardware version empty")
            << 1 << 1 << none << none << "pushButton_hwGet" << 0 << QByteArray();
        QTest::newRow("CAN software version 02")
            << 0 << 1 << none << none << "pushButton_swGet" << 1 << QByteArray::fromHex("02");
        QTest::newRow("serial software version empty")
            << 1 << 1 << none << none << "pushButton_swGet" << 1 << QByteArray();
        QTest::newRow("CAN radar ID 80")
            << 0 << 1 << none << none << "pushButton_radarIDGet" << 2 << QByteArray::fromHex("80");
        QTest::newRow("serial radar ID empty")
            << 1 << 1 << none << none << "pushButton_radarIDGet" << 2 << QByteArray();
        // The ID list kind does not change the query bytes; this row uses kind 2 and still gets
        // 85.
        QTest::newRow("CAN serial number 85")
            << 0 << 2 << none << none << "pushButton_radarSNGet" << 3 << QByteArray::fromHex("85");
        QTest::newRow("serial serial number empty")
            << 1 << 1 << none << none << "pushButton_radarSNGet" << 3 << QByteArray();
        QTest::newRow("CAN sensitivity 87") << 0 << 1 << none << none << "pushButton_sensitivityGet"
                                            << 4 << QByteArray::fromHex("87");
        QTest::newRow("serial sensitivity empty")
            << 1 << 1 << none << none << "pushButton_sensitivityGet" << 4 << QByteArray();

        // With the position list (kind 1) the byte after 0x81 is the number before the
        // parenthesis: "1 (…)" gives 01, "4 (…)" gives 04 and "5 (…)" gives 05.
        QTest::newRow("front radar 81 01")
            << 0 << 1 << "comboBox_radaIDCfg"
            << "1 (前雷达)"
            << "pushButton_radarIDSet" << 5 << QByteArray::fromHex("8101");
        QTest::newRow("left radar 81 04")
            << 0 << 1 << "comboBox_radaIDCfg"
            << "4 (左雷达)"
            << "pushButton_radarIDSet" << 5 << QByteArray::fromHex("8104");
        QTest::newRow("right radar 81 05")
            << 0 << 1 << "comboBox_radaIDCfg"
            << "5 (右雷达)"
            << "pushButton_radarIDSet" << 5 << QByteArray::fromHex("8105");
        // With the numbered list (kind 2) the trailing digit is the byte: "雷达ID8" gives 81 08 and
        // "雷达ID1" gives 81 01.
        QTest::newRow("numbered ID8 81 08")
            << 0 << 2 << "comboBox_radaIDCfg"
            << "雷达ID8"
            << "pushButton_radarIDSet" << 5 << QByteArray::fromHex("8108");
        QTest::newRow("numbered ID1 81 01")
            << 0 << 2 << "comboBox_radaIDCfg"
            << "雷达ID1"
            << "pushButton_radarIDSet" << 5 << QByteArray::fromHex("8101");
        // With no list (kind 0) nothing is selected, yet the set still emits 81 00.
        QTest::newRow("no ID list 81 00") << 0 << 0 << none << none << "pushButton_radarIDSet" << 5
                                          << QByteArray::fromHex("8100");

        // Sensitivity goes out as one byte, so 100 gives 0x64 and 0 gives 00. Over CAN it follows
        // 0x88; over serial the byte stands alone.
        QTest::newRow("CAN sensitivity 100 88 64")
            << 0 << 1 << "lineEdit_sensitivityCfg"
            << "100"
            << "pushButton_sensitivitySet" << 6 << QByteArray::fromHex("8864");
        QTest::newRow("serial sensitivity 100 64")
            << 1 << 1 << "lineEdit_sensitivityCfg"
            << "100"
            << "pushButton_sensitivitySet" << 6 << QByteArray::fromHex("64");
        QTest::newRow("CAN sensitivity 0 88 00")
            << 0 << 1 << "lineEdit_sensitivityCfg"
            << "0"
            << "pushButton_sensitivitySet" << 6 << QByteArray::fromHex("8800");

        // The CAN ID follows 0x82 as four big-endian bytes, so 0x123 gives 00 00 01 23. The
        // largest ID accepted is 0x1FFFFFFF; refusedInput shows 0x20000000 refused.
        QTest::newRow("CAN ID 0x123 82 00 00 01 23")
            << 0 << 1 << "lineEdit_CANIDCfg"
            << "0x123"
            << "pushButton_CANID_set" << 7 << QByteArray::fromHex("8200000123");
        QTest::newRow("CAN ID 0x1FFFFFFF 82 1F FF FF FF")
            << 0 << 1 << "lineEdit_CANIDCfg"
            << "0x1FFFFFFF"
            << "pushButton_CANID_set" << 7 << QByteArray::fromHex("821FFFFFFF");
        // Hex digits of either case and a 0x or 0X prefix give the same bytes; the bare "123"
        // below is still read as hex 0x123.
        QTest::newRow("CAN ID lower case 0xabc")
            << 0 << 1 << "lineEdit_CANIDCfg"
            << "0xabc"
            << "pushButton_CANID_set" << 7 << QByteArray::fromHex("8200000ABC");
        QTest::newRow("CAN ID upper-case prefix 0X7F")
            << 0 << 1 << "lineEdit_CANIDCfg"
            << "0X7F"
            << "pushButton_CANID_set" << 7 << QByteArray::fromHex("820000007F");
        QTest::newRow("CAN ID bare 123 taken whole 82 00 00 01 23")
            << 0 << 1 << "lineEdit_CANIDCfg"
            << "123"
            << "pushButton_CANID_set" << 7 << QByteArray::fromHex("8200000123");

        // List choices map to fixed bytes: "500K" gives 83 02 and "1000K" gives 83 01. With no
        // list the set emits 83 88.
        QTest::newRow("CAN baud 500K 83 02")
            << 0 << 1 << "comboBox_CANBaudCfg"
            << "500K"
            << "pushButton_CANBaud_set" << 8 << QByteArray::fromHex("8302");
        QTest::newRow("CAN baud 1000K 83 01")
            << 0 << 2 << "comboBox_CANBaudCfg"
            << "1000K"
            << "pushButton_CANBaud_set" << 8 << QByteArray::fromHex("8301");
        QTest::newRow("CAN baud without list 83 88")
            << 0 << 0 << none << none << "pushButton_CANBaud_set" << 8
            << QByteArray::fromHex("8388");
        // The serial rate is sent as its own four little-endian bytes with no command byte: 921600
        // = 0x000E1000 gives 00 10 0E 00, and 115200 = 0x0001C200 gives 00 C2 01 00.
        QTest::newRow("serial baud 921600 00 10 0E 00")
            << 1 << 1 << "comboBox_CANBaudCfg"
            << "921600"
            << "pushButton_CANBaud_set" << 8 << QByteArray::fromHex("00100E00");
        QTest::newRow("serial baud 115200 00 C2 01 00")
            << 1 << 1 << "comboBox_CANBaudCfg"
            << "115200"
            << "pushButton_CANBaud_set" << 8 << QByteArray::fromHex("00C20100");

        // The first frame type item gives 84 01 and the second 84 02; with no list the set emits
        // 84 88.
        QTest::newRow("standard frame 84 01")
            << 0 << 1 << "comboBox_CANTypeCfg"
            << "标准帧"
            << "pushButton_CANType_set" << 9 << QByteArray::fromHex("8401");
        QTest::newRow("extended frame 84 02")
            << 0 << 2 << "comboBox_CANTypeCfg"
            << "扩展帧"
            << "pushButton_CANType_set" << 9 << QByteArray::fromHex("8402");
        QTest::newRow("frame type without list 84 88")
            << 0 << 0 << none << none << "pushButton_CANType_set" << 9
            << QByteArray::fromHex("8488");
    }

    void requestBytes()
    {
        QFETCH(int, commType);
        QFETCH(int, idListKind);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(int, signalIndex);
        QFETCH(QByteArray, bytes);

        // The false argument keeps the sensitivity query rows; vendorLabelHidesSensitivity passes
        // true to hide them.
        radar_config window(commType, false, idListKind);
        window.show();
        // One spy per request signal, built in the array's order, so spies[i] watches
        // kRequestSignals[i].
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char *signal : kRequestSignals)
            spies.push_back(std::make_unique<QSignalSpy>(&window, signal));
        enter(window, field, value);
        click(window, button);

        // Exactly one emission is allowed, on the expected signal; every other spy must stay at
        // zero.
        for (int i = 0; i < int(spies.size()); ++i)
            QCOMPARE(spies[size_t(i)]->count(), i == signalIndex ? 1 : 0);
        QCOMPARE(spies[size_t(signalIndex)]->first().first().toByteArray(), bytes);
        // A request that goes out logs nothing.
        QCOMPARE(log(window), QString());
    }

    void refusedInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("logPattern");

        // Every sensitivity refusal shares this one message: above 100, negative, fractional,
        // letters and empty all give it. The anchors make the log exactly one prefixed line.
        const QString range
            = QStringLiteral(R"(^\[\d\d\.\d\d\.\d\d\]->请输入正确的灵敏度值，灵敏度范围 0~100$)");
        QTest::newRow("sensitivity 101") << "lineEdit_sensitivityCfg"
                                         << "101"
                                         << "pushButton_sensitivitySet" << range;
        QTest::newRow("sensitivity -1") << "lineEdit_sensitivityCfg"
                                        << "-1"
                                        << "pushButton_sensitivitySet" << range;
        QTest::newRow("sensitivity fraction 50.5") << "lineEdit_sensitivityCfg"
                                                   << "50.5"
                                                   << "pushButton_sensitivitySet" << range;
        QTest::newRow("sensitivity letters") << "lineEdit_sensitivityCfg"
                                             << "abc"
                                             << "pushButton_sensitivitySet" << range;
        QTest::newRow("sensitivity empty") << "lineEdit_sensitivityCfg"
                                           << ""
                                           << "pushButton_sensitivitySet" << range;

        // The CAN ID messages are matched with no time prefix, unlike the sensitivity one. A bare
        // "0x" counts as an empty ID.
        QTest::newRow("CAN ID prefix only") << "lineEdit_CANIDCfg"
                                            << "0x"
                                            << "pushButton_CANID_set"
                                            << "^输入的 CAN ID 为空，请输入要更改的 CAN ID$";
        // This range message covers nine hex digits and any value above 0x1FFFFFFF.
        const QString canIdRange = QStringLiteral("^输入的 CAN ID 超出范围，请重新输入$");
        QTest::newRow("CAN ID nine digits") << "lineEdit_CANIDCfg"
                                            << "0x123456789"
                                            << "pushButton_CANID_set" << canIdRange;
        QTest::newRow("CAN ID 0x20000000 above 29 bits") << "lineEdit_CANIDCfg"
                                                         << "0x20000000"
                                                         << "pushButton_CANID_set" << canIdRange;
        QTest::newRow("CAN ID 0xFFFFFFFF above 29 bits") << "lineEdit_CANIDCfg"
                                                         << "0xFFFFFFFF"
                                                         << "pushButton_CANID_set" << canIdRange;
        // This message covers any character after the prefix that is not a hex digit, a space or a
        // minus included.
        const QString notHex
            = QStringLiteral("^输入的 CAN ID 含有非十六进制字符，请只输入 0-9、A-F$");
        QTest::newRow("CAN ID with G") << "lineEdit_CANIDCfg"
                                       << "0x12G4"
                                       << "pushButton_CANID_set" << notHex;
        QTest::newRow("CAN ID with space") << "lineEdit_CANIDCfg"
                                           << "0x12 34"
                                           << "pushButton_CANID_set" << notHex;
        QTest::newRow("CAN ID with minus") << "lineEdit_CANIDCfg"
                                           << "0x-1"
                                           << "pushButton_CANID_set" << notHex;
    }

    void refusedInput()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QString, logPattern);

        // Every refusal row runs on CAN with the position list, so all three CAN ID rows are
        // shown.
        radar_config window(0, false, 1);
        window.show();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char *signal : kRequestSignals)
            spies.push_back(std::make_unique<QSignalSpy>(&window, signal));
        enter(window, field, value);
        click(window, button);

        // Refused input emits no request at all.
        for (const auto &spy : spies)
            QCOMPARE(spy->count(), 0);
        const QString text = log(window);
        QVERIFY2(QRegularExpression(logPattern).match(text).hasMatch(), qPrintable(text));
    }

    void replyDisplay_data()
    {
        QTest::addColumn<int>("commType");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("labelName");
        QTest::addColumn<QString>("shown");

        // A hardware version is four bytes shown as dotted decimals, so 0xC8 shows as 200. Three
        // bytes leave the label at N/A.
        QTest::newRow("hardware 01 02 03 04")
            << 0 << QByteArray("radar_hwVerGet_ret") << QByteArray::fromHex("01020304")
            << QByteArray("label_hw") << "1.2.3.4";
        QTest::newRow("hardware C8 as 200")
            << 1 << QByteArray("radar_hwVerGet_ret") << QByteArray::fromHex("C8000AFF")
            << QByteArray("label_hw") << "200.0.10.255";
        QTest::newRow("hardware 3 bytes kept")
            << 0 << QByteArray("radar_hwVerGet_ret") << QByteArray::fromHex("010203")
            << QByteArray("label_hw") << "N/A";
        // Over CAN the software version is four bytes in lower-case hex, and five bytes empty the
        // label. Over serial it is text up to the first NUL, so even four bytes are read as text.
        QTest::newRow("software CAN hex")
            << 0 << QByteArray("radar_swVerGet_ret") << QByteArray::fromHex("01020AFF")
            << QByteArray("label_sw") << "01020aff";
        QTest::newRow("software CAN 5 bytes empties")
            << 0 << QByteArray("radar_swVerGet_ret") << QByteArray::fromHex("0102030405")
            << QByteArray("label_sw") << "";
        QTest::newRow("software serial text to zero")
            << 1 << QByteArray("radar_swVerGet_ret") << QByteArray("V1.2.7\0junk", 11)
            << QByteArray("label_sw") << "V1.2.7";
        QTest::newRow("software serial four bytes are text")
            << 1 << QByteArray("radar_swVerGet_ret") << QByteArray("ABCD") << QByteArray("label_sw")
            << "ABCD";
        // The radar ID is one byte shown in decimal; two bytes leave N/A.
        QTest::newRow("radar ID C8 as 200")
            << 0 << QByteArray("radar_IDGet_ret") << QByteArray::fromHex("C8")
            << QByteArray("label_radarID") << "200";
        QTest::newRow("radar ID 2 bytes kept")
            << 0 << QByteArray("radar_IDGet_ret") << QByteArray::fromHex("0102")
            << QByteArray("label_radarID") << "N/A";
        // In the CAN hex form the first byte bounds how much follows. 0x08 shows all seven bytes
        // after it, 0x05 stops after four, and 0xFF, past the end, shows the four there are.
        QTest::newRow("SN CAN hex form")
            << 0 << QByteArray("radar_SNGet_ret") << QByteArray::fromHex("0869AB20CDEF0012")
            << QByteArray("label_radarSN") << "69ab20cdef0012";
        QTest::newRow("SN CAN hex form stops at length")
            << 0 << QByteArray("radar_SNGet_ret") << QByteArray::fromHex("0569AB20CDEF0012")
            << QByteArray("label_radarSN") << "69ab20cd";
        QTest::newRow("SN CAN hex form length past end")
            << 0 << QByteArray("radar_SNGet_ret") << QByteArray::fromHex("FF69AB20CD")
            << QByteArray("label_radarSN") << "69ab20cd";
        // In the CAN text form the bytes after the first are shown as text up to the NUL, so
        // "KL2401" and not "xy".
        QTest::newRow("SN CAN text form")
            << 0 << QByteArray("radar_SNGet_ret") << QByteArray("\x0aKL2401\0xy", 10)
            << QByteArray("label_radarSN") << "KL2401";
        QTest::newRow("SN serial text")
            << 1 << QByteArray("radar_SNGet_ret") << QByteArray("KL2401-77\0\0", 11)
            << QByteArray("label_radarSN") << "KL2401-77";
        // The slot name is used as it stands. One byte is shown in decimal (0x64 as 100); an empty
        // reply leaves N/A.
        QTest::newRow("sensitivity 64 as 100")
            << 0 << QByteArray("radar_sensitivityGetGet_ret") << QByteArray::fromHex("64")
            << QByteArray("label_sensitivity") << "100";
        QTest::newRow("sensitivity empty kept")
            << 1 << QByteArray("radar_sensitivityGetGet_ret") << QByteArray()
            << QByteArray("label_sensitivity") << "N/A";
    }

    void replyDisplay()
    {
        QFETCH(int, commType);
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, labelName);
        QFETCH(QString, shown);

        radar_config window(commType, false, 1);
        // A fresh window's value labels all read N/A before any reply.
        QCOMPARE(label(window, labelName), QStringLiteral("N/A"));
        // The slot is called by name through the meta-object, so it must be invokable; an unknown
        // name makes invokeMethod return false and fails the row.
        QVERIFY(QMetaObject::invokeMethod(&window, slot.constData(), Q_ARG(QByteArray, data)));
        QCOMPARE(label(window, labelName), shown);
        // Showing a reply logs nothing.
        QCOMPARE(log(window), QString());
    }

    // Over serial a query reply can carry the radar's status (the reply frame
    // from its direction byte on): a refusal is no value, whatever the payload.
    void queryStatus_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("labelName");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");

        // In these serial frames the second byte is the status. A nonzero status leaves N/A and
        // logs the code in decimal; status 0 shows the payload, 0x32 as 50.
        QTest::newRow("sensitivity status 5 shows N/A, not 50")
            << QByteArray("radar_sensitivityGetGet_ret")
            << QByteArray::fromHex("0105870801"
                                   "0032")
            << QByteArray("label_sensitivity") << "N/A"
            << "雷达灵敏度查询失败，错误码:5";
        QTest::newRow("sensitivity status 0 shows the value")
            << QByteArray("radar_sensitivityGetGet_ret")
            << QByteArray::fromHex("0100870801"
                                   "0032")
            << QByteArray("label_sensitivity") << "50" << QString();
        // The status byte 0xC8 is logged as 200, not in hex.
        QTest::newRow("hardware status 200 in decimal") << QByteArray("radar_hwVerGet_ret")
                                                        << QByteArray::fromHex("01C8010004"
                                                                               "0001020304")
                                                        << QByteArray("label_hw") << "N/A"
                                                        << "雷达硬件版本查询失败，错误码:200";
        QTest::newRow("hardware status 0 shows the version")
            << QByteArray("radar_hwVerGet_ret")
            << QByteArray::fromHex("0100010004"
                                   "0001020304")
            << QByteArray("label_hw") << "1.2.3.4" << QString();
        QTest::newRow("software status 7") << QByteArray("radar_swVerGet_ret")
                                           << QByteArray::fromHex("0107020003"
                                                                  "00563100")
                                           << QByteArray("label_sw") << "N/A"
                                           << "雷达软件版本查询失败，错误码:7";
        QTest::newRow("software status 0 shows the text")
            << QByteArray("radar_swVerGet_ret")
            << QByteArray::fromHex("0100020003"
                                   "00563100")
            << QByteArray("label_sw") << "V1" << QString();
        QTest::newRow("radar ID status 1") << QByteArray("radar_IDGet_ret")
                                           << QByteArray::fromHex("0101800801"
                                                                  "0003")
                                           << QByteArray("label_radarID") << "N/A"
                                           << "雷达ID查询失败，错误码:1";
        QTest::newRow("serial number status 9") << QByteArray("radar_SNGet_ret")
                                                << QByteArray::fromHex("0109850803"
                                                                       "004B4C00")
                                                << QByteArray("label_radarSN") << "N/A"
                                                << "雷达SN号查询失败，错误码:9";
        QTest::newRow("serial number status 0 shows the text")
            << QByteArray("radar_SNGet_ret")
            << QByteArray::fromHex("0100850803"
                                   "004B4C00")
            << QByteArray("label_radarSN") << "KL" << QString();
    }

    void queryStatus()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, labelName);
        QFETCH(QString, shown);
        QFETCH(QString, logged);

        // Every row runs on the serial link, where query replies carry a status.
        radar_config window(1, false, 1);
        // A value shown earlier must not stay up after a refusal.
        auto *l = window.findChild<QLabel *>(QLatin1String(labelName));
        QVERIFY(l);
        // The label is preset so the row proves that a refusal replaces an earlier value with N/A.
        l->setText(QStringLiteral("earlier"));
        QVERIFY(QMetaObject::invokeMethod(&window, slot.constData(), Q_ARG(QByteArray, data)));
        QCOMPARE(label(window, labelName), shown);
        const QString text = log(window);
        // A status of 0 must log nothing at all.
        if (logged.isEmpty()) {
            QCOMPARE(text, QString());
        } else {
            // Any other status must leave exactly one line: a time prefix, then the message.
            const QRegularExpression line(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\]->)")
                                          + QRegularExpression::escape(logged) + QLatin1Char('$'));
            QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        }
    }

    void resultMessages_data()
    {
        QTest::addColumn<int>("commType");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");

        // For each result slot the row holds the success text, the failure text that a decimal
        // code follows, and the plain failure text for replies of the wrong form.
        struct Handler
        {
            const char *name;
            const char *slot;
            const char *success;
            const char *withCode;
            const char *failed;
        };
        // The slot names are used as they stand. The radar ID result comes in on
        // radar_CAN_IDSet_ret.
        const Handler handlers[] = {
            {"radar ID", "radar_CAN_IDSet_ret", "雷达ID配置成功，请重启雷达，断开上位机后重新连接",
             "雷达ID配置失败，错误码:", "雷达ID配置失败"},
            {"sensitivity", "radar_sensitivitySet_ret",
             "雷达灵敏度配置成功，请重启雷达，断开上位机后重新连接",
             "雷达灵敏度配置失败，错误码:", "雷达灵敏度配置失败"},
            {"CAN ID", "radar_CAN_IDSet_IDSet_ret",
             "CAN ID 配置成功，请重启雷达，断开上位机后重新连接",
             "CAN ID 配置失败，错误码:", "CAN ID 配置失败"},
            {"baud", "radar_CAN_baudSet_IDSet_ret",
             "CAN 波特率配置成功，请重启雷达，断开上位机后重新连接",
             "CAN 波特率配置失败，错误码:", "CAN 波特率配置失败"},
            {"frame type", "radar_CAN_typeSet_IDSet_ret",
             "CAN 帧类型配置成功，请重启雷达，断开上位机后重新连接",
             "CAN 帧类配置失败，错误码:", "CAN 帧类配置失败"},
        };
        // On CAN a result is one byte: 00 is success, and any other byte fails with its decimal
        // code (03 gives 3, C8 gives 200). Two bytes or none give the plain failure.
        for (const Handler &h : handlers) {
            const QString name = QString::fromLatin1(h.name);
            QTest::newRow(qPrintable(name + " CAN 00 success"))
                << 0 << QByteArray(h.slot) << QByteArray::fromHex("00")
                << QString::fromUtf8(h.success);
            QTest::newRow(qPrintable(name + " CAN 03 failure with code"))
                << 0 << QByteArray(h.slot) << QByteArray::fromHex("03")
                << QString::fromUtf8(h.withCode) + QStringLiteral("3");
            QTest::newRow(qPrintable(name + " CAN C8 code in decimal"))
                << 0 << QByteArray(h.slot) << QByteArray::fromHex("C8")
                << QString::fromUtf8(h.withCode) + QStringLiteral("200");
            QTest::newRow(qPrintable(name + " CAN two bytes wrong form"))
                << 0 << QByteArray(h.slot) << QByteArray::fromHex("0000")
                << QString::fromUtf8(h.failed);
            QTest::newRow(qPrintable(name + " CAN empty wrong form"))
                << 0 << QByteArray(h.slot) << QByteArray() << QString::fromUtf8(h.failed);
        }
        const Handler &sens = handlers[1];
        const Handler &baud = handlers[3];
        // The serial result form is checked only for the sensitivity and baud slots.
        for (const Handler *h : {&sens, &baud}) {
            const QString name = QString::fromLatin1(h->name);
            // The command code bytes that each serial result frame carries after its status.
            const QByteArray code = h == &sens ? QByteArray("8808") : QByteArray("0700");
            // A serial result is direction 01, then status, code and 00 00: status 0 is success
            // and 3 fails with code 3. A single byte, direction 00 or trailing payload bytes give
            // the plain failure.
            QTest::newRow(qPrintable(name + " serial status 0 success"))
                << 1 << QByteArray(h->slot) << QByteArray::fromHex("0100" + code + "0000")
                << QString::fromUtf8(h->success);
            QTest::newRow(qPrintable(name + " serial status 3 failure with code"))
                << 1 << QByteArray(h->slot) << QByteArray::fromHex("0103" + code + "0000")
                << QString::fromUtf8(h->withCode) + QStringLiteral("3");
            QTest::newRow(qPrintable(name + " serial single byte wrong form"))
                << 1 << QByteArray(h->slot) << QByteArray::fromHex("00")
                << QString::fromUtf8(h->failed);
            QTest::newRow(qPrintable(name + " serial direction 00 wrong form"))
                << 1 << QByteArray(h->slot) << QByteArray::fromHex("0000" + code + "0000")
                << QString::fromUtf8(h->failed);
            QTest::newRow(qPrintable(name + " serial with payload wrong form"))
                << 1 << QByteArray(h->slot) << QByteArray::fromHex("0100" + code + "010000")
                << QString::fromUtf8(h->failed);
        }
        // Without a serial form the radar-ID result keeps the one-byte rule.
        QTest::newRow("radar ID serial 00 success")
            << 1 << QByteArray("radar_CAN_IDSet_ret") << QByteArray::fromHex("00")
            << QString::fromUtf8(handlers[0].success);
    }

    void resultMessages()
    {
        QFETCH(int, commType);
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, data);
        QFETCH(QString, message);

        radar_config window(commType, false, 1);
        QVERIFY(QMetaObject::invokeMethod(&window, slot.constData(), Q_ARG(QByteArray, data)));
        const QString text = log(window);
        // The log must be exactly one time-prefixed line. The message is escaped because it is
        // matched literally.
        const QRegularExpression line(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\]->)")
                                      + QRegularExpression::escape(message) + QLatin1Char('$'));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    }

    void resultsAppendInOrder()
    {
        radar_config window(0, false, 1);
        // Each result appends its own line in the order of the calls, and 05 is logged as code 5.
        window.radar_CAN_IDSet_ret(QByteArray::fromHex("00"));
        window.radar_CAN_typeSet_IDSet_ret(QByteArray::fromHex("05"));
        const QStringList lines = log(window).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(
            lines[0].endsWith(QStringLiteral("雷达ID配置成功，请重启雷达，断开上位机后重新连接")));
        QVERIFY(lines[1].endsWith(QStringLiteral("CAN 帧类配置失败，错误码:5")));
    }

    void formOnCan_data()
    {
        QTest::addColumn<int>("idListKind");
        QTest::addColumn<QStringList>("idItems");
        QTest::addColumn<QStringList>("baudItems");
        QTest::addColumn<QStringList>("typeItems");
        const QStringList bauds {"500K", "1000K"};
        const QStringList types {"标准帧", "扩展帧"};
        // Kind 1 fills four position items and kind 2 eight numbered ones. Both get the same two
        // baud and frame type items.
        QTest::newRow("positions")
            << 1 << QStringList {"1 (前雷达)", "2 (后雷达)", "4 (左雷达)", "5 (右雷达)"} << bauds
            << types;
        QTest::newRow("numbered") << 2 << QStringList {"雷达ID1", "雷达ID2", "雷达ID3", "雷达ID4",
                                                       "雷达ID5", "雷达ID6", "雷达ID7", "雷达ID8"}
                                  << bauds << types;
        // Kind 0 and an unknown kind such as 7 leave all three lists empty.
        QTest::newRow("no list") << 0 << QStringList() << QStringList() << QStringList();
        QTest::newRow("unknown kind 7") << 7 << QStringList() << QStringList() << QStringList();
    }

    void formOnCan()
    {
        QFETCH(int, idListKind);
        QFETCH(QStringList, idItems);
        QFETCH(QStringList, baudItems);
        QFETCH(QStringList, typeItems);

        radar_config window(0, false, idListKind);
        window.show();
        auto items = [&window](const char *name) {
            QStringList out;
            auto *combo = window.findChild<QComboBox *>(QLatin1String(name));
            for (int i = 0; combo && i < combo->count(); ++i)
                out << combo->itemText(i);
            return out;
        };
        QCOMPARE(items("comboBox_radaIDCfg"), idItems);
        QCOMPARE(items("comboBox_CANBaudCfg"), baudItems);
        QCOMPARE(items("comboBox_CANTypeCfg"), typeItems);
        // On CAN these rows stay visible even when their lists are empty.
        for (const char *name : {"comboBox_radaIDCfg", "lineEdit_CANIDCfg", "comboBox_CANTypeCfg",
                                 "pushButton_sensitivitySet", "groupBox_2", "label_sensitivity"})
            QVERIFY2(window.findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
        QCOMPARE(label(window, "label_16"), QStringLiteral("CAN 波特率配置："));
        // The CAN ID field starts out holding the "0x" prefix.
        QCOMPARE(window.findChild<QLineEdit *>("lineEdit_CANIDCfg")->text(), QStringLiteral("0x"));
    }

    void formOnSerialHidesCanOnlyRows()
    {
        // Over serial the radar ID, CAN ID and frame type rows are hidden, even with ID list kind
        // 2, and the ID combo stays empty.
        radar_config window(1, false, 2);
        window.show();
        for (const char *name : {"label_2", "comboBox_radaIDCfg", "pushButton_radarIDSet",
                                 "label_15", "lineEdit_CANIDCfg", "pushButton_CANID_set",
                                 "label_17", "comboBox_CANTypeCfg", "pushButton_CANType_set"})
            QVERIFY2(!window.findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
        // The sensitivity and baud rows stay visible over serial. The baud row is relabelled and
        // offers only the two serial rates.
        for (const char *name : {"label_7", "lineEdit_sensitivityCfg", "pushButton_sensitivitySet",
                                 "label_16", "comboBox_CANBaudCfg", "pushButton_CANBaud_set",
                                 "label_sensitivity", "pushButton_sensitivityGet"})
            QVERIFY2(window.findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
        QCOMPARE(label(window, "label_16"), QStringLiteral("串口波特率配置"));
        auto *baud = window.findChild<QComboBox *>("comboBox_CANBaudCfg");
        QCOMPARE(baud->count(), 2);
        QCOMPARE(baud->itemText(0), QStringLiteral("115200"));
        QCOMPARE(baud->itemText(1), QStringLiteral("921600"));
        QCOMPARE(window.findChild<QComboBox *>("comboBox_radaIDCfg")->count(), 0);
    }

    void vendorLabelHidesSensitivity_data()
    {
        QTest::addColumn<int>("commType");
        QTest::newRow("CAN") << 0;
        QTest::newRow("serial") << 1;
    }

    void vendorLabelHidesSensitivity()
    {
        QFETCH(int, commType);
        // With true, the sensitivity query's label, value and button and groupBox_2 are hidden on
        // both link kinds. The other query and setting groups stay shown.
        radar_config window(commType, true, 1);
        window.show();
        for (const char *name :
             {"label_6", "label_sensitivity", "pushButton_sensitivityGet", "groupBox_2"})
            QVERIFY2(!window.findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
        for (const char *name : {"pushButton_hwGet", "label_radarSN", "groupBox_3", "groupBox_4"})
            QVERIFY2(window.findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
    }

    void windowFrame()
    {
        radar_config window(0, false, 1);
        window.show();
        // groupBox_5 and the status bar are hidden, and minimum size equals maximum size, so the
        // window has a fixed size.
        QVERIFY(!window.findChild<QWidget *>("groupBox_5")->isVisible());
        QVERIFY(!window.statusBar()->isVisible());
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.windowTitle(), QStringLiteral("雷达配置"));
        QCOMPARE(window.styleSheet(),
                 QStringLiteral("background-color: rgb(85, 85, 85);\ncolor: rgb(255, 255, 255);"));
        QCOMPARE(window.findChild<QPushButton *>("pushButton_hwGet")->text(),
                 QStringLiteral("查询"));
        QCOMPARE(window.findChild<QPushButton *>("pushButton_CANID_set")->text(),
                 QStringLiteral("修改"));
    }

    // With the English catalogue the texts change, and the list choices are
    // still recognised because they are compared through the same translation.
    void englishCatalogue()
    {
        QTranslator translator;
        // The catalogue path comes from a build macro; a failed load fails the test before
        // anything is installed.
        QVERIFY(translator.load(QStringLiteral(ORVANE_CONFIG_QM)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        {
            // Windows are built inside the blocks, after the translator is installed, so their
            // texts are translated. They are destroyed before the translator is removed.
            radar_config window(0, false, 1);
            window.show();
            QCOMPARE(window.windowTitle(), QStringLiteral("Radar Config"));
            QCOMPARE(window.findChild<QPushButton *>("pushButton_hwGet")->text(),
                     QStringLiteral("Enquiries"));
            QCOMPARE(label(window, "label_4"), QStringLiteral("Radar ID:"));
            auto *ids = window.findChild<QComboBox *>("comboBox_radaIDCfg");
            QCOMPARE(ids->itemText(0), QStringLiteral("1（Front radar）"));
            QSignalSpy idSet(&window, &radar_config::radar_IDSet_signal);
            // Index 3 of the position list is the "5" item, so the set still emits 81 05, the same
            // bytes as the untranslated choice.
            ids->setCurrentIndex(3);
            click(window, "pushButton_radarIDSet");
            QCOMPARE(idSet.count(), 1);
            QCOMPARE(idSet.first().first().toByteArray(), QByteArray::fromHex("8105"));

            QSignalSpy typeSet(&window, &radar_config::radar_CAN_typeSet_signal);
            // The English text of the second frame type still maps to 84 02.
            enter(window, "comboBox_CANTypeCfg", "Expand the frame");
            click(window, "pushButton_CANType_set");
            QCOMPARE(typeSet.first().first().toByteArray(), QByteArray::fromHex("8402"));

            // The refused ID logs the translated non-hex message with no time prefix. The 03
            // result then appends a time-prefixed failure line, so the log holds two lines.
            enter(window, "lineEdit_CANIDCfg", "0xZZ");
            click(window, "pushButton_CANID_set");
            window.radar_CAN_IDSet_ret(QByteArray::fromHex("03"));
            const QStringList lines = log(window).split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0],
                     QStringLiteral("The Can ID you entered contains characters that are "
                                    "not hexadecimal digits. Please use only 0-9 and A-F"));
            QVERIFY(
                lines[1].endsWith(QStringLiteral("]->Radar ID configuration failed error code:3")));
        }
        {
            radar_config window(1, false, 1);
            QCOMPARE(label(window, "label_16"), QStringLiteral("Serial baud rate configuration"));
            // A serial query reply with status 5 gives the translated failure line with code 5.
            window.radar_sensitivityGetGet_ret(QByteArray::fromHex("01058708010032"));
            QVERIFY2(log(window).endsWith(
                         QStringLiteral("]->Radar sensitivity query failed, error code:5")),
                     qPrintable(log(window)));
        }
        // Uninstalled so the application's translators are as they were before the test.
        QCoreApplication::removeTranslator(&translator);
    }
};

QTEST_MAIN(tst_RadarConfig)
#include "tst_radar_config.moc"
