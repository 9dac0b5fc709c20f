/*
 * Checks how the mode catalogue matches CAN frames and serial modes to display labels.
 * labelForFrame takes the family, mode, identifier, extended flag, radar ID and baud rate and
 * returns a label or null. recognises applies one catalogue row to the same frame facts, and
 * serialModeFor looks up a serial row by family and mode. The altimeter test walks every altimeter
 * CAN row from allRows(), so it also covers rows that no hand-written case names.
 */
#include "modecatalogue.h"

#include <QtTest>

using namespace ModeCatalogue;

class tst_ModeCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // family, mode, identifier, extended, radar ID, baud -> label or none.
    void recognition_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("label");

        // Mode 25 accepts any identifier, either frame type and both 500 and 1000 kbps. A later
        // row shows that radar ID 2 is rejected.
        QTest::newRow("mode 25: any id, standard, 500")
            << 2 << 25 << 0x123u << false << 3 << 500 << "通用仿地";
        QTest::newRow("mode 25: any id, extended, 1000")
            << 2 << 25 << 0x1ABCDEFu << true << 3 << 1000 << "通用仿地";
        QTest::newRow("mode 25: radar ID 2 rejected")
            << 2 << 25 << 0x123u << false << 2 << 500 << "";
        // Mode 21 is bound to 500 kbps and extended frames: 1000 kbps or a standard frame with the
        // same identifier gets no label.
        QTest::newRow("mode 21 at 500 accepted")
            << 2 << 21 << 0xEFF0Bu << true << 3 << 500 << "微克V7仿地";
        QTest::newRow("mode 21 at 1000 rejected") << 2 << 21 << 0xEFF0Bu << true << 3 << 1000 << "";
        QTest::newRow("mode 21 standard frame rejected")
            << 2 << 21 << 0xEFF0Bu << false << 3 << 500 << "";
        QTest::newRow("mode 22 at 1000 accepted")
            << 7 << 22 << 0xEFF0Bu << true << 3 << 1000 << "微克V9仿地";
        // Mode 32 accepts 0x71C and 0x7FC with radar IDs 9 and 0 and either frame type, but
        // rejects 0x700.
        QTest::newRow("mode 32 accepts 0x71C")
            << 2 << 32 << 0x71Cu << false << 9 << 500 << "NL仿地";
        QTest::newRow("mode 32 accepts 0x7FC")
            << 2 << 32 << 0x7FCu << true << 0 << 1000 << "NL仿地";
        QTest::newRow("mode 32 rejects 0x700") << 2 << 32 << 0x700u << false << 3 << 500 << "";
        QTest::newRow("mode 30 radar ID 3 -> 0x73C")
            << 2 << 30 << 0x73Cu << false << 3 << 500 << "新通用仿地";
        QTest::newRow("mode 92 any frame, any radar ID")
            << 2 << 92 << 0x999u << false << 7 << 1000 << "dez斜仿地";
        QTest::newRow("mode 93 altimeter, radar ID 5")
            << 2 << 93 << 0x60Au << false << 5 << 500 << "点云模式";
        // Mode 95 has two labels, chosen by family: 7 gives the altimeter text, 0 the obstacle
        // text.
        QTest::newRow("mode 95 altimeter label")
            << 7 << 95 << 0x1u << true << 9 << 500 << "定高开源DroneCAN协议";
        QTest::newRow("mode 95 obstacle label")
            << 0 << 95 << 0x1u << true << 9 << 500 << "避障开源DroneCAN协议";
        QTest::newRow("mode 14 radar ID 1 -> 0x71C")
            << 0 << 14 << 0x71Cu << false << 1 << 500 << "新通用前避障";
        QTest::newRow("mode 14 radar ID 2 never passes")
            << 0 << 14 << 0x72Cu << false << 2 << 500 << "";
        // With radar ID 1 the identifier is 0x60B | 0x1 = 0x60B.
        QTest::newRow("mode 17 id radar ID OR 0x60B")
            << 6 << 17 << 0x60Bu << false << 1 << 500 << "启飞前避障";
        QTest::newRow("mode 0 Weike V7")
            << 0 << 0 << 0xEFF11u << true << 1 << 500 << "微克V7前避障";
        // The family chooses which table is searched, so altimeter mode 25 on obstacle family 0
        // finds nothing.
        QTest::newRow("altimeter mode on an obstacle radar")
            << 0 << 25 << 0x123u << false << 3 << 500 << "";
        QTest::newRow("mode 96: nothing") << 0 << 96 << 0x123u << false << 1 << 500 << "";
        QTest::newRow("serial family: no CAN label")
            << 3 << 26 << 0x123u << false << 3 << 500 << "";
    }

    void recognition()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(quint32, id);
        QFETCH(bool, extended);
        QFETCH(int, radarId);
        QFETCH(int, baud);
        QFETCH(QString, label);
        const char *got = labelForFrame(family, mode, id, extended, quint8(radarId), baud);
        // A null label is compared as an empty string, so an empty label column means no match.
        QCOMPARE(got ? QString::fromUtf8(got) : QString(""), label);
    }

    // Altimeter modes reject every radar ID but 3, except 32, 92, 93, 95.
    void altimeterRadarIdRule()
    {
        const Rows rows = allRows();
        // Each altimeter row gets a frame built to fit its own identifier, frame type and baud
        // rules, but with radar ID 2. Rows with IdRule::Any use 0x123, the rest use the identifier
        // expectedIdentifier builds for ID 2, and a zero baud in the row becomes 500. Only modes
        // 32, 92, 93 and 95 may still match.
        for (int i = 0; i < rows.altimeterCanCount; ++i) {
            const CanMode &row = rows.altimeterCan[i];
            const bool anyId = row.mode == 32 || row.mode == 92 || row.mode == 93 || row.mode == 95;
            const quint32 id = row.idRule == IdRule::Any ? 0x123u : expectedIdentifier(row, 2);
            const bool ext = row.frame == FrameRule::Extended;
            const int baud = row.baudKbps ? row.baudKbps : 500;
            QCOMPARE(recognises(row, id, ext, 2, baud), anyId);
        }
    }

    void serialModes_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("vendorFlag");
        // vendorFlag is the row's setsVendorFlag. A missing row counts as no label and no flag.
        QTest::newRow("family 3 mode 26") << 3 << 26 << "通用仿地" << false;
        QTest::newRow("family 8 mode 58 sets the flag") << 8 << 58 << "通用远距液位" << true;
        QTest::newRow("family 3 mode 39 untranslated")
            << 3 << 39 << "open source height determination" << true;
        QTest::newRow("family 1 mode 38") << 1 << 38 << "open source obstacle avoidance" << false;
        QTest::newRow("family 9 mode 85") << 9 << 85 << "远距新通用避障" << false;
        QTest::newRow("family 1 mode 96: no label") << 1 << 96 << "" << false;
        // Mode 37 from table F has no serial row, so the lookup returns null.
        QTest::newRow("table F mode 37 has no catalogue row") << 3 << 37 << "" << false;
        QTest::newRow("CAN family has no serial mode") << 2 << 25 << "" << false;
    }

    void serialModes()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(QString, label);
        QFETCH(bool, vendorFlag);
        const SerialMode *row = serialModeFor(family, mode);
        QCOMPARE(row ? QString::fromUtf8(row->label) : QString(""), label);
        QCOMPARE(row ? row->setsVendorFlag : false, vendorFlag);
    }
};

QTEST_GUILESS_MAIN(tst_ModeCatalogue)
#include "tst_modecatalogue.moc"
