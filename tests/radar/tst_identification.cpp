/*
 * Checks how radar identification text maps to a device family, protocol mode, graph count and two
 * flags, and how an attribute record's bytes split into version text, version numbers, radar ID
 * and serial number. The helper record() builds records byte by byte, so each test controls which
 * fields are present, and shortRecords cuts them with left() to probe truncated input. identify()
 * is given the mode and graph count already in use, so its rows also fix when those carry over and
 * when the mode falls back to 96. Every test except views and recordFields is data-driven through
 * a _data slot.
 */
#include "attributerecord.h"
#include "identification.h"

#include <QtTest>

namespace {

// An attribute record as the radar builds it: length, 30-byte version text,
// four version numbers, one unused byte, radar ID, serial number.
QByteArray record(const QByteArray &version, const QByteArray &numbers, quint8 radarId,
                  const QByteArray &serial)
{
    // Byte 0 is a placeholder for the length. It is set last because every append below changes
    // the size.
    QByteArray bytes(1, '\0');
    // The version text is cut to 30 bytes and padded with NUL, so the numbers always start at byte
    // 31.
    bytes += version.left(30).leftJustified(30, '\0');
    // Fewer than four numbers are padded with zero bytes. In a 37-byte record the numbers sit at
    // bytes 31-34, the spare byte at 35 and the radar ID at 36.
    bytes += numbers.leftJustified(4, '\0');
    bytes += char(0);
    bytes += char(radarId);
    bytes += serial;
    // The length counts itself: with an empty serial the record is 1 + 30 + 4 + 1 + 1 = 37 bytes.
    bytes[0] = char(bytes.size());
    return bytes;
}

} // namespace

class tst_Identification : public QObject
{
    Q_OBJECT

private slots:
    // Traces one text through splitText. Here the model is its first seven characters, the long
    // model its first eight, the code characters 7-8 ("00") and the tail the last three ("100").
    void views()
    {
        const Identification::TextViews v
            = Identification::splitText(QStringLiteral("UAV_T0300T100"));
        QCOMPARE(v.model, QStringLiteral("UAV_T03"));
        QCOMPARE(v.longModel, QStringLiteral("UAV_T030"));
        QCOMPARE(v.code, QStringLiteral("00"));
        QCOMPARE(v.tail, QStringLiteral("100"));
    }

    // Each row gives the text and the mode and graph count already in use, then the expected
    // family (deviceType), mode, graph count, T07 flag and antenna-pattern flag. A row expecting
    // its previous mode shows where the mode is kept. A row expecting 96 after a different
    // previous mode shows the fallback.
    void identify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("previousMode");
        QTest::addColumn<int>("previousGraphs");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("graphs");
        QTest::addColumn<bool>("t07");
        QTest::addColumn<bool>("antenna");

        QTest::newRow("T0700T100 -> family 0 mode 0, T07")
            << "UAV_T0700T100" << 96 << 1 << 0 << 0 << 1 << true << false;
        QTest::newRow("T0300T400 -> mode 3")
            << "UAV_T0300T400" << 96 << 1 << 0 << 3 << 1 << false << false;
        QTest::newRow("T0710abcd -> point cloud, 2 graphs")
            << "UAV_T0710abcd" << 96 << 1 << 0 << 93 << 2 << true << false;
        QTest::newRow("T0711wxyz -> tracking, 2 graphs")
            << "UAV_T0711wxyz" << 96 << 1 << 0 << 94 << 2 << true << false;
        // Code 10 after a T03 model gives 96, not the point-cloud mode 93 that T0710 gives. The
        // previous mode 7 differs from 96, so a carried-over value would fail the row.
        QTest::newRow("T0310abcd -> 10 needs T07, gives 96")
            << "UAV_T0310abcd" << 7 << 1 << 0 << 96 << 1 << false << false;
        QTest::newRow("T0929x900 -> 65")
            << "UAV_T0929x900" << 96 << 1 << 0 << 65 << 1 << false << false;
        // Both 2A rows set checkAntennaPattern, and the tail picks the mode: 999 gives 96, 300
        // gives 90.
        QTest::newRow("T032Ax999 -> 96, antenna box checked")
            << "UAV_T032Ax999" << 5 << 1 << 0 << 96 << 1 << false << true;
        QTest::newRow("T032Ax300 -> 90, antenna box checked")
            << "UAV_T032Ax300" << 96 << 1 << 0 << 90 << 1 << false << true;
        QTest::newRow("T030BT100 -> DroneCAN, 1 graph")
            << "UAV_T030BT100" << 96 << 3 << 0 << 95 << 1 << false << false;
        QTest::newRow("table A unlisted code gives 96")
            << "UAV_T0377T100" << 14 << 1 << 0 << 96 << 1 << false << false;
        QTest::newRow("T1029 -> family 1 mode 38")
            << "UAV_T1029T100" << 96 << 1 << 1 << 38 << 1 << false << false;
        QTest::newRow("T0808 -> family 1 mode 16")
            << "UAV_T0808" << 96 << 1 << 1 << 16 << 1 << false << false;
        // Family 1 with an unlisted code returns the previous mode. It is shown with both 96 and
        // 38, so a constant result would fail.
        QTest::newRow("family 1 unlisted code keeps previous")
            << "UAV_T0400T100" << 96 << 1 << 1 << 96 << 1 << false << false;
        QTest::newRow("family 1 unlisted code keeps 38")
            << "UAV_T0400T100" << 38 << 1 << 1 << 38 << 1 << false << false;
        // V05S picks family 2, while V050 in the next row is unlisted. That row falls to family 10
        // and mode 96 and keeps the previous graph count 2.
        QTest::newRow("V05S long model -> family 2")
            << "UAV_V05S0x000" << 96 << 1 << 2 << 21 << 3 << false << false;
        QTest::newRow("V050 is not listed -> family 10")
            << "UAV_V0500A000" << 22 << 2 << 10 << 96 << 2 << false << false;
        QTest::newRow("table E 02 tail 100 -> 27")
            << "UAV_V0302x100" << 96 << 1 << 2 << 27 << 3 << false << false;
        QTest::newRow("table E 02 tail 999 -> 25")
            << "UAV_V0302x999" << 96 << 1 << 2 << 25 << 3 << false << false;
        QTest::newRow("table E 2A -> 92, 5 graphs")
            << "UAV_V072Ax100" << 96 << 1 << 2 << 92 << 5 << false << false;
        QTest::newRow("table E S3 -> 32, 1 graph")
            << "UAV_V07S3x100" << 96 << 1 << 2 << 32 << 1 << false << false;
        QTest::newRow("table E unlisted gives 96")
            << "UAV_V0377x100" << 30 << 1 << 2 << 96 << 3 << false << false;
        QTest::newRow("V06S long model, code 03 tail 100 -> 28")
            << "UAV_V06S3x100" << 96 << 1 << 3 << 28 << 3 << false << false;
        QTest::newRow("table F 04 -> 24, 1 graph")
            << "UAV_V0404x100" << 96 << 1 << 3 << 24 << 1 << false << false;
        // Unlike table E, whose unlisted code gives 96 even after mode 30, table F keeps the
        // previous mode: 31 stays 31.
        QTest::newRow("table F unlisted keeps previous")
            << "UAV_V0477x100" << 31 << 1 << 3 << 31 << 3 << false << false;
        // T05 gives family 4 and passes both the mode (96) and the graph count (2) through as
        // given.
        QTest::newRow("T05 -> family 4, mode kept")
            << "UAV_T0500T100" << 96 << 2 << 4 << 96 << 1 << false << false;
        QTest::newRow("T01 code 09 tail 110 -> 71")
            << "UAV_T0109x110" << 96 << 1 << 6 << 71 << 1 << false << false;
        // The same code 09 with an unknown tail falls back to 96, even though the previous mode
        // was 40.
        QTest::newRow("T01 code 09 tail 999 -> 96")
            << "UAV_T0109x999" << 40 << 1 << 6 << 96 << 1 << false << false;
        QTest::newRow("T01 code 0B -> 95")
            << "UAV_T010Bx100" << 96 << 1 << 6 << 95 << 1 << false << false;
        QTest::newRow("table C unlisted keeps previous")
            << "UAV_T0120x100" << 41 << 1 << 6 << 41 << 1 << false << false;
        QTest::newRow("V080 long model table G 02 tail 100 -> 47")
            << "UAV_V0802x100" << 96 << 1 << 7 << 47 << 3 << false << false;
        // The long model here is V010, not V080, and it still lands in family 7 with table G.
        QTest::newRow("table G 02 other tail -> 45")
            << "UAV_V0102x555" << 96 << 1 << 7 << 45 << 3 << false << false;
        QTest::newRow("table G A9 -> 72, 3 graphs")
            << "UAV_V01A9x555" << 96 << 1 << 7 << 72 << 3 << false << false;
        QTest::newRow("table G 05 tail 100 -> 57")
            << "UAV_V0105x100" << 96 << 1 << 7 << 57 << 3 << false << false;
        QTest::newRow("V090 table H 03 other tail -> 46")
            << "UAV_V0903x200" << 96 << 1 << 8 << 46 << 3 << false << false;
        // Table H A6 sets one graph although the previous count was 3, so the count comes from the
        // table row.
        QTest::newRow("table H A6 -> 53, 1 graph")
            << "UAV_V02A6x200" << 96 << 3 << 8 << 53 << 1 << false << false;
        QTest::newRow("T02 code 09 -> 59")
            << "UAV_T0209" << 96 << 1 << 9 << 59 << 1 << false << false;
        QTest::newRow("T02 code 08 -> 85")
            << "UAV_T0208" << 96 << 1 << 9 << 85 << 1 << false << false;
        // Text matching no model gives family 10 and mode 96 but returns the previous graph count
        // 5 untouched. The empty string in the next row behaves the same.
        QTest::newRow("unknown text -> 10, graphs unchanged")
            << "HELLO" << 38 << 5 << 10 << 96 << 5 << false << false;
        QTest::newRow("empty text -> 10") << "" << 96 << 2 << 10 << 96 << 2 << false << false;
        // Lower-case 2a does not match 2A, so the antenna flag stays off and the mode falls to 96.
        QTest::newRow("codes are case-sensitive: 2a is not 2A")
            << "UAV_T032ax300" << 96 << 1 << 0 << 96 << 1 << false << false;
    }

    void identify()
    {
        QFETCH(QString, text);
        QFETCH(int, previousMode);
        QFETCH(int, previousGraphs);
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(int, graphs);
        QFETCH(bool, t07);
        QFETCH(bool, antenna);
        // The graph count goes in as quint8, and graphNum is widened back to int so both sides of
        // QCOMPARE share one type.
        const Identification::Result r
            = Identification::identify(text, previousMode, quint8(previousGraphs));
        QCOMPARE(r.deviceType, family);
        QCOMPARE(r.protocolMode, mode);
        QCOMPARE(int(r.graphNum), graphs);
        QCOMPARE(r.modelT07, t07);
        QCOMPARE(r.checkAntennaPattern, antenna);
    }

    void recordFields()
    {
        // The version text has a suffix after a space, the first number byte 0x81 has its top bit
        // set, and the serial holds a NUL followed by junk. One record exercises every split at
        // once.
        const QByteArray bytes = record("UAV_T0700T100 V1.2", QByteArray::fromHex("81020304"), 3,
                                        QByteArray("SN12345\0junk", 12));
        const AttributeRecord r = AttributeRecord::parse(bytes);
        QCOMPARE(r.versionText, QStringLiteral("UAV_T0700T100 V1.2"));
        // identification keeps only the part of the version text before the space.
        QCOMPARE(r.identification, QStringLiteral("UAV_T0700T100"));
        // 0x81 is read as a signed byte, so it prints as -127.
        QCOMPARE(r.hardwareVersionText(), QStringLiteral("-127.2.3.4"));
        QVERIFY(r.hasRadarId);
        QCOMPARE(int(r.radarId), 3);
        // Both renderings stop at the NUL, and these bytes print as text whether or not they came
        // over CAN.
        QCOMPARE(r.serialNumberText(false), QStringLiteral("SN12345"));
        QCOMPARE(r.serialNumberText(true), QStringLiteral("SN12345"));
    }

    void versionNumbers_data()
    {
        QTest::addColumn<QByteArray>("numbers");
        QTest::addColumn<QString>("shown");
        // Each byte is shown as a signed 8-bit number: 0xFF is -1, 0x7F is 127, 0x80 is -128.
        QTest::newRow("1 2 0 7") << QByteArray::fromHex("01020007") << "1.2.0.7";
        QTest::newRow("81 02 03 04 signed") << QByteArray::fromHex("81020304") << "-127.2.3.4";
        QTest::newRow("FF 7F 80 00") << QByteArray::fromHex("FF7F8000") << "-1.127.-128.0";
    }

    void versionNumbers()
    {
        QFETCH(QByteArray, numbers);
        QFETCH(QString, shown);
        QCOMPARE(
            AttributeRecord::parse(record("UAV_T0700T100", numbers, 1, "x")).hardwareVersionText(),
            shown);
    }

    void serialNumber_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("overCan");
        QTest::addColumn<QString>("shown");
        // Over CAN these four bytes print as hex digits, while the same bytes from a serial link
        // print as text. The next two CAN rows stay text: one has no space at the third byte, the
        // other has only two bytes.
        QTest::newRow("CAN 69 33 20 35 as hex digits")
            << QByteArray::fromHex("69332035") << true << "69332035";
        QTest::newRow("serial 69 33 20 35 as text")
            << QByteArray::fromHex("69332035") << false << "i3 5";
        QTest::newRow("CAN i without space is text") << QByteArray("i345") << true << "i345";
        QTest::newRow("CAN two bytes only is text") << QByteArray("i3") << true << "i3";
        // Text ends at the first NUL. The string Null is printed as it stands, not taken as empty.
        QTest::newRow("text up to the first NUL") << QByteArray("AB\0CD", 5) << false << "AB";
        QTest::newRow("Null") << QByteArray("Null") << false << "Null";
        // With no serial bytes the result is an empty string.
        QTest::newRow("none") << QByteArray() << true << "";
    }

    void serialNumber()
    {
        QFETCH(QByteArray, serial);
        QFETCH(bool, overCan);
        QFETCH(QString, shown);
        QCOMPARE(AttributeRecord::parse(record("UAV_T0700T100", "\1\2\3\4", 1, serial))
                     .serialNumberText(overCan),
                 shown);
    }

    // Records shorter than their fields never read past their end.
    void shortRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<bool>("hasId");
        // Every row expects no serial bytes. Missing number bytes read as 0, and a missing radar
        // ID byte clears hasRadarId.
        QTest::newRow("empty") << QByteArray() << ""
                               << "0.0.0.0" << false;
        QTest::newRow("length byte only") << QByteArray(1, '\1') << ""
                                          << "0.0.0.0" << false;
        // The nine bytes end inside the 30-byte version field with no NUL, so the text runs to the
        // end of the data.
        QTest::newRow("text without NUL, cut") << QByteArray("\x09UAV_T070") << "UAV_T070"
                                               << "0.0.0.0" << false;
        // left(33) keeps the length byte, the 30 version bytes and the first two number bytes,
        // giving 1.2.0.0. The length byte still says 37, so parsing is bounded by the bytes
        // actually present.
        QTest::newRow("two version numbers")
            << record("UAV_T07", "\1\2", 0, "").left(33) << "UAV_T07"
            << "1.2.0.0" << false;
        // left(36) stops just before byte 36, the radar ID, so hasRadarId is false although the
        // value 9 was written.
        QTest::newRow("36 bytes, no radar ID")
            << record("UAV_T07", "\1\2\3\4", 9, "").left(36) << "UAV_T07"
            << "1.2.3.4" << false;
        QTest::newRow("37 bytes, radar ID, no SN")
            << record("UAV_T07", "\1\2\3\4", 9, "") << "UAV_T07"
            << "1.2.3.4" << true;
    }

    void shortRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(QString, numbers);
        QFETCH(bool, hasId);
        const AttributeRecord r = AttributeRecord::parse(bytes);
        QCOMPARE(r.versionText, version);
        QCOMPARE(r.hardwareVersionText(), numbers);
        QCOMPARE(r.hasRadarId, hasId);
        // serialBytes stays empty in every row, including the full 37-byte record whose serial
        // part is empty.
        QVERIFY(r.serialBytes.isEmpty());
        QCOMPARE(r.serialNumberText(true), QString());
    }
};

QTEST_GUILESS_MAIN(tst_Identification)
#include "tst_identification.moc"
