// The simulator's identification tables and layout encoders, against the
// byte examples of the radar protocol.
#include "modecatalogue.h"
#include "serialframe.h"
#include "simencoders.h"
#include "simidentity.h"
#include "simoptions.h"

#include <QtTest>

using ModeCatalogue::Layout;
using namespace SimEncode;

// Each slot that has a _data table reads its rows from it. The encoders are checked both for the
// bytes they emit and for the carried value, which is the sample as the frame can actually
// represent it.
class tst_SimEncoders : public QObject
{
    Q_OBJECT

private slots:
    void identify_data();
    void identify();
    void everyCatalogueModeHasAModel();
    void attributeRecordLayout();
    void serialFrameMatchesWorkedExample();
    void canLayouts_data();
    void canLayouts();
    void pointCloudExtremes();
    void trackingSecondSpeedAlone();
    void droneCanTransfer();
    void serialLayouts_data();
    void serialLayouts();
    void sectorsNoTargetIsFfff();
    void testFrames();
    void commandLine_data();
    void commandLine();
};

void tst_SimEncoders::identify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::newRow("UAV_T0700T100 family 0 mode 0") << "UAV_T0700T100" << 0 << 0;
    QTest::newRow("UAV_T0710 point cloud only on T07") << "UAV_T0710ABCD" << 0 << 93;
    // The expected mode 96 appears in every row whose name says the text gives none or is not
    // listed.
    QTest::newRow("UAV_T0310 gives none") << "UAV_T0310ABCD" << 0 << 96;
    QTest::newRow("long model UAV_V05S") << "UAV_V05S2T100" << 2 << 27;
    QTest::newRow("UAV_V050 not listed") << "UAV_V0500T100" << 10 << 96;
    QTest::newRow("table E code 02 other tail") << "UAV_V0302T200" << 2 << 25;
    QTest::newRow("table G code 02 tail 100") << "UAV_V0102T100" << 7 << 47;
    QTest::newRow("table A 2A unknown tail") << "UAV_T032AT999" << 0 << 96;
    QTest::newRow("family 1 unlisted code keeps none") << "UAV_T0400T100" << 1 << 96;
    QTest::newRow("family 9 code 09") << "UAV_T0209T100" << 9 << 59;
    // Only the first 13 characters identify the model, so the -V1.0.3 suffix leaves family 1 and
    // mode 38 unchanged.
    QTest::newRow("text cut at 13 characters") << "UAV_T0409T100-V1.0.3" << 1 << 38;
}

void tst_SimEncoders::identify()
{
    QFETCH(QString, text);
    QFETCH(int, family);
    QFETCH(int, mode);
    const SimIdentity::Identification id = SimIdentity::identify(text);
    QCOMPARE(id.family, family);
    QCOMPARE(id.mode, mode);
}

// The simulator can play every mode the catalogue decodes, in every family
// whose table lists it.
void tst_SimEncoders::everyCatalogueModeHasAModel()
{
    const ModeCatalogue::Rows rows = ModeCatalogue::allRows();
    // A mode counts as playable in a family only when modelFor gives a 13-character model that
    // identify maps back to the same family and mode. The two tables must therefore agree in both
    // directions.
    auto check = [](int family, int mode) {
        const QString model = SimIdentity::modelFor(family, mode);
        if (model.isEmpty())
            return false;
        const SimIdentity::Identification id = SimIdentity::identify(model);
        return id.family == family && id.mode == mode && model.size() == 13;
    };
    for (int i = 0; i < rows.obstacleCanCount; ++i) {
        const int mode = rows.obstacleCan[i].mode;
        // Each catalogue table may be served by either of two families; for example, obstacle CAN
        // modes may come from family 0 or family 6.
        QVERIFY2(check(0, mode) || check(6, mode), qPrintable(QString::number(mode)));
    }
    for (int i = 0; i < rows.altimeterCanCount; ++i) {
        const int mode = rows.altimeterCan[i].mode;
        QVERIFY2(check(2, mode) || check(7, mode), qPrintable(QString::number(mode)));
    }
    for (int i = 0; i < rows.altimeterSerialCount; ++i) {
        const int mode = rows.altimeterSerial[i].mode;
        QVERIFY2(check(3, mode) || check(8, mode), qPrintable(QString::number(mode)));
    }
    for (int i = 0; i < rows.obstacleSerialCount; ++i) {
        const int mode = rows.obstacleSerial[i].mode;
        QVERIFY2(check(1, mode) || check(9, mode), qPrintable(QString::number(mode)));
    }
}

void tst_SimEncoders::attributeRecordLayout()
{
    const QByteArray text
        = SimIdentity::versionText(QStringLiteral("UAV_T0700T100"), QStringLiteral("V2.1"));
    QCOMPARE(text, QByteArray("UAV_T0700T100-V2.1"));
    const QByteArray record
        = SimIdentity::attributeRecord(text, QByteArray::fromHex("81020304"), 7, "SN42");
    // The header before the serial number is 37 bytes. Byte 0 holds the length, the version text
    // starts at byte 1 followed by a NUL, four bytes sit at offset 31 and one byte at offset 36.
    // The serial number SN42 adds 4 bytes.
    QCOMPARE(record.size(), 37 + 4);
    QCOMPARE(quint8(record.at(0)), quint8(record.size()));
    QCOMPARE(record.mid(1, text.size()), text);
    QCOMPARE(record.at(1 + text.size()), '\0');
    QCOMPARE(record.mid(31, 4), QByteArray::fromHex("81020304"));
    QCOMPARE(quint8(record.at(36)), quint8(7));
    QCOMPARE(record.mid(37), QByteArray("SN42"));
    // A long serial number is cut so the length byte still counts the record.
    const QByteArray longRecord
        = SimIdentity::attributeRecord(text, QByteArray(4, '\0'), 1, QByteArray(400, 'x'));
    // A 37-byte header plus a 400-byte serial would exceed what one length byte can count. The
    // serial is therefore cut to 218 bytes, and the record ends at 255.
    QCOMPARE(longRecord.size(), 255);
    QCOMPARE(quint8(longRecord.at(0)), quint8(255));
}

void tst_SimEncoders::serialFrameMatchesWorkedExample()
{
    // Two empty-payload frames are compared byte for byte with the protocol's worked examples.
    // Only the command byte and the checksum byte differ between them.
    QCOMPARE(serialFrame(0x03, QByteArray(), 0x00).toHex(' '),
             QByteArray("55 55 00 00 03 00 00 00 29 aa aa"));
    QCOMPARE(serialFrame(0xF9, QByteArray(), 0x00).toHex(' '),
             QByteArray("55 55 00 00 f9 00 00 00 94 aa aa"));
    // The same bytes the tool's packet builder makes for a host request.
    QCOMPARE(serialFrame(0x0882, "KELO", 0x00), buildCommandPacket(0x0882, "KELO", 4));
}

void tst_SimEncoders::canLayouts_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("carriedAngle");
    QTest::addColumn<double>("carriedDistance");
    // Each row gives the input, the exact data bytes, and the angle and distance the frame carries
    // after clamping. The O7 row shows a negative angle clamped to 0 while the distance of 2.5
    // passes through unchanged.
    QTest::newRow("O1 angle 0 distance 5")
        << int(Layout::O1) << 0.0 << 5.0 << QByteArray::fromHex("800001f4") << 0.0 << 5.0;
    QTest::newRow("O1 angle -12.34")
        << int(Layout::O1) << -12.34 << 1.0 << QByteArray::fromHex("7b2e0064") << -12.34 << 1.0;
    QTest::newRow("O6 angle 36 distance 0")
        << int(Layout::O6) << 36.0 << 0.0 << QByteArray::fromHex("014e24b300000000") << 36.0 << 0.0;
    QTest::newRow("O7 negative angle clamps to 0")
        << int(Layout::O7) << -5.0 << 2.5 << QByteArray::fromHex("01000000 00fa0000") << 0.0 << 2.5;
    QTest::newRow("O9 distance 12.34")
        << int(Layout::O9) << 0.0 << 12.34 << QByteArray::fromHex("010004d2") << 0.0 << 12.34;
    // The A rows put the same value 0x012C at different places and byte orders: low byte first
    // from D3 in A4, high byte first from D2 in A5, and high byte first from D0 in A7.
    QTest::newRow("A4 little-endian at D3")
        << int(Layout::A4) << 0.0 << 3.0 << QByteArray::fromHex("0000002c01000000") << 0.0 << 3.0;
    QTest::newRow("A5 big-endian at D2")
        << int(Layout::A5) << 0.0 << 3.0 << QByteArray::fromHex("0000012c00000000") << 0.0 << 3.0;
    QTest::newRow("A7 big-endian at D0")
        << int(Layout::A7) << 0.0 << 3.0 << QByteArray::fromHex("012c000000000000") << 0.0 << 3.0;
}

void tst_SimEncoders::canLayouts()
{
    QFETCH(int, layout);
    QFETCH(double, angle);
    QFETCH(double, distance);
    QFETCH(QByteArray, bytes);
    QFETCH(double, carriedAngle);
    QFETCH(double, carriedDistance);
    // Only layout and id are set, and the id must come back unchanged in the single frame.
    CanLayoutContext ctx;
    ctx.layout = Layout(layout);
    ctx.id = 0x123;
    Sample in;
    in.angle = angle;
    in.distances[0] = distance;
    Sample carried;
    const QVector<CanFrame> frames = encodeCanSample(ctx, in, &carried);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).id, 0x123u);
    // Comparing hex strings makes any differing bytes readable when the test fails.
    QCOMPARE(frames.at(0).data.toHex(), bytes.toHex());
    // The carried values come back through the encoder's scaling, so they are compared with a 1e-9
    // tolerance.
    QVERIFY(qAbs(carried.angle - carriedAngle) < 1e-9);
    QVERIFY(qAbs(carried.distances[0] - carriedDistance) < 1e-9);
}

void tst_SimEncoders::pointCloudExtremes()
{
    // x raw 0x3FF is -0.1, y raw 0x400 is -102.4.
    Object o;
    o.x = -0.1;
    o.y = -102.4;
    o.speed1 = 0;
    QVector<Object> carried;
    // One object gives two frames: 0x62A first, which starts 01 00 09 00 with the 9 passed in,
    // then 0x62B, which holds the object's fields.
    const QVector<CanFrame> frames = encodeObjects(Layout::PointCloud, 2, false, 9, {o}, &carried);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).id, 0x62Au);
    QCOMPARE(frames.at(0).data.left(4).toHex(), QByteArray("01000900"));
    QCOMPARE(frames.at(1).id, 0x62Bu);
    const QByteArray d = frames.at(1).data;
    // x is 10 bits, taken from byte 1 and the low two bits of byte 2. y is 11 bits, taken from the
    // upper six bits of byte 2 and the low five bits of byte 3. Using extreme values shows that
    // neither field spills into the other.
    const int x = quint8(d.at(1)) | ((quint8(d.at(2)) & 0x03) << 8);
    const int y = (quint8(d.at(2)) >> 2) | ((quint8(d.at(3)) & 0x1F) << 6);
    QCOMPARE(x, 0x3FF);
    QCOMPARE(y, 0x400);
    // The carried y keeps -102.4 at raw 0x400. Because speed1 is 0, the object does not count as
    // moving.
    QCOMPARE(carried.at(0).y, -102.4);
    QVERIFY(!carried.at(0).moving());
}

void tst_SimEncoders::trackingSecondSpeedAlone()
{
    Object o;
    o.x = 1.0;
    o.y = 2.0;
    o.speed2 = -0.3;
    QVector<Object> carried;
    // With the extended flag set, the tracking layout sends its second frame as extended id 0x71B.
    const QVector<CanFrame> frames = encodeObjects(Layout::Tracking, 1, true, 1, {o}, &carried);
    QCOMPARE(frames.at(1).id, 0x71Bu);
    QVERIFY(frames.at(1).extended);
    const QByteArray d = frames.at(1).data;
    // The second speed is a 10-bit two's-complement field spread over byte 5 and the low two bits
    // of byte 6. For example, -0.3 gives -3, which is 0x400 - 3 = 0x3FD. A nonzero speed2 alone
    // already makes the object count as moving.
    const int s2 = quint8(d.at(5)) | ((quint8(d.at(6)) & 0x03) << 8);
    QCOMPARE(s2, 0x400 - 3); // -3 in 10 bits
    QVERIFY(carried.at(0).moving());
}

void tst_SimEncoders::droneCanTransfer()
{
    double carried = 0;
    // The range 5.0 is sent as a transfer over several frames. The carried value comes back as
    // exactly 5.0, and 5.0 encodes to the half-precision value 0x4500.
    const QVector<CanFrame> frames = encodeDroneCanRange(10, 5, 5.0, 3, 0, &carried);
    QCOMPARE(carried, 5.0);
    QCOMPARE(toHalf(5.0), quint16(0x4500));
    QVERIFY(frames.size() >= 2);
    for (const CanFrame &f : frames) {
        QVERIFY(f.extended);
        // Every frame is extended. Bits 8 to 23 of the id hold 1050, and the low seven bits hold
        // 10, the first argument.
        QCOMPARE((f.id >> 8) & 0xFFFF, 1050u);
        QCOMPARE(f.id & 0x7F, 10u);
    }
    const QByteArray first = frames.first().data;
    const QByteArray last = frames.last().data;
    QCOMPARE(first.size(), 8);
    // The last data byte of each frame is the tail byte. Bit 0x80 marks the start of the transfer,
    // 0x40 marks the end, 0x20 is the toggle, and the low five bits hold the transfer ID, here 3.
    QCOMPARE(quint8(first.back()) & 0xC0, 0x80); // start, not end
    QCOMPARE(quint8(last.back()) & 0xC0, 0x40); // end, not start
    QCOMPARE(quint8(last.back()) & 0x1F, 3); // transfer ID
    const int n = last.size();
    // The half-precision range 0x4500 ends the payload just before the tail byte, low byte first:
    // 00, then 45.
    QCOMPARE(quint8(last.at(n - 3)), quint8(0x00)); // range, half precision, low byte first
    QCOMPARE(quint8(last.at(n - 2)), quint8(0x45));
    // The sensor ID is byte 2 of the second frame, whose toggle bit is set.
    QCOMPARE(quint8(frames.at(1).data.at(2)), quint8(5));
    QCOMPARE(quint8(frames.at(1).data.back()) & 0x20, 0x20);
}

void tst_SimEncoders::serialLayouts_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("frameIndex");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("carried");
    // Each row gives the layout, an optional divisor, which frame of the layout to build, and the
    // distance. Only the leading bytes listed in the row are compared.
    QTest::newRow("S1 55 14, LE at 3")
        << int(Layout::S1) << 0 << 0 << 3.0 << QByteArray::fromHex("5514022c012f") << 3.0;
    // With divisor 1000, the distance 1.5 becomes 1500, which is 0x05DC, repeated. The expected
    // text is cut to its first 8 bytes.
    QTest::newRow("S2 divisor 1000")
        << int(Layout::S2) << 1000 << 0 << 1.5
        << QByteArray::fromHex("fefc05dc05dc05dc000000").left(8) << 1.5;
    QTest::newRow("S4 AA AA 0C 07, BE at 6")
        << int(Layout::S4) << 0 << 0 << 2.0 << QByteArray::fromHex("aaaa0c07010000c8") << 2.0;
    // S5 has two forms, chosen by frameIndex. Index 0 gives the H form, counting in 2.5 cm steps,
    // so 1.0 m becomes 40, or 0x28. Index 1 gives the FE form, counting in cm, so 3.0 m becomes
    // 300, or 0x012C, written low byte first.
    QTest::newRow("S5 H form in 2.5 cm")
        << int(Layout::S5) << 0 << 0 << 1.0 << QByteArray::fromHex("482800") << 1.0;
    QTest::newRow("S5 FE form in cm")
        << int(Layout::S5) << 0 << 1 << 3.0 << QByteArray::fromHex("fe002c01") << 3.0;
    // 70 m is 70000 mm, which is 0x00011170, written three times after FE FC.
    QTest::newRow("S6 three 32-bit mm")
        << int(Layout::S6) << 0 << 0 << 70.0 << QByteArray::fromHex("fefc000111700001117000011170")
        << 70.0;
}

void tst_SimEncoders::serialLayouts()
{
    QFETCH(int, layout);
    QFETCH(int, divisor);
    QFETCH(int, frameIndex);
    QFETCH(double, distance);
    QFETCH(QByteArray, bytes);
    QFETCH(double, carried);
    SerialLayoutContext ctx;
    ctx.layout = Layout(layout);
    ctx.divisor = divisor;
    ctx.frameIndex = frameIndex;
    Sample in;
    // Every distance gets the same value, so a layout that sends several distances must match the
    // bytes for all of them. Only distances[0] of the carried sample is checked.
    for (double &d : in.distances)
        d = distance;
    Sample out;
    const QByteArray encoded = encodeSerialSample(ctx, in, &out);
    // Only the prefix with the length of the expected bytes is compared. Anything the encoder
    // appends after it is not checked.
    QCOMPARE(encoded.left(bytes.size()).toHex(), bytes.toHex());
    QVERIFY(qAbs(out.distances[0] - carried) < 1e-9);
}

void tst_SimEncoders::sectorsNoTargetIsFfff()
{
    Sectors in;
    in.front = 1500;
    in.right = 0;
    in.left = 2500;
    Sectors carried;
    const QByteArray d = encodeSectors(in, &carried);
    // The sector frame is at least 18 bytes and starts with TH. The sectors are 16-bit big-endian
    // values: front 1500 appears as 05DC at bytes 2 and 3, and left 2500 appears as 09C4 at bytes
    // 16 and 17.
    QVERIFY(d.size() >= 18);
    QCOMPARE(d.left(2), QByteArray("TH"));
    // A sector of 0 goes out as FFFF, yet its carried value stays 0.
    QCOMPARE(d.mid(2, 4).toHex(), QByteArray("05dcffff"));
    QCOMPARE(d.mid(16, 2).toHex(), QByteArray("09c4"));
    QCOMPARE(carried.right, 0);
}

void tst_SimEncoders::testFrames()
{
    double x = 0, r = 0;
    // The binary test frame reports the carried x and r through the two pointers, and -1.0 and 6.0
    // come back exactly.
    QCOMPARE(encodeTestFrame(-1.0, 6.0, &x, &r).toHex(), QByteArray("7f9c0258"));
    QCOMPARE(x, -1.0);
    QCOMPARE(r, 6.0);
    // The text line prints both values with two decimals. With the flag set to true it prints the
    // same values times 100 as integers instead, so 0.5 gives 50 and 2.0 gives 200.
    QCOMPARE(encodeTestLine(0.5, 2.0, false), QByteArray("x:0.50 r:2.00\r\n"));
    QCOMPARE(encodeTestLine(0.5, 2.0, true), QByteArray("x:50 r:200\r\n"));
}

void tst_SimEncoders::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("link");
    // With no options, the model is UAV_V0302T200 and the link is left at Auto.
    QTest::newRow("defaults") << QStringList() << true << "UAV_V0302T200"
                              << int(SimOptions::Link::Auto);
    QTest::newRow("--can can0") << QStringList {"--can", "can0"} << true << "UAV_V0302T200"
                                << int(SimOptions::Link::Can);
    // A family and a mode choose the model through the identification tables. Mode 93 in family 0
    // gives a T07 model, as in the identify row.
    QTest::newRow("--family 0 --mode 93 picks T07")
        << QStringList {"--family", "0", "--mode", "93"} << true << "UAV_T0710T999"
        << int(SimOptions::Link::Auto);
    // --pty-link selects the Pty link on its own, without --pty.
    QTest::newRow("--pty-link implies a pseudo-terminal")
        << QStringList {"--pty-link", "/tmp/x"} << true << "UAV_V0302T200"
        << int(SimOptions::Link::Pty);
    // Every refused row also expects a non-empty error text. The model and link columns are not
    // read for these rows.
    QTest::newRow("two links refused")
        << QStringList {"--pty", "--can", "can0"} << false << "" << 0;
    QTest::newRow("unknown mode refused") << QStringList {"--mode", "200"} << false << "" << 0;
    QTest::newRow("bad hw version refused")
        << QStringList {"--hw-version", "1.2.3"} << false << "" << 0;
    QTest::newRow("bad frame refused") << QStringList {"--frame", "fd"} << false << "" << 0;
    QTest::newRow("unknown option refused") << QStringList {"--colour"} << false << "" << 0;
}

void tst_SimEncoders::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, model);
    QFETCH(int, link);
    SimOptions options;
    QString error;
    const SimCommandLine::Result result = SimCommandLine::parse(
        QStringList {QStringLiteral("orvane-sim")} + args, &options, &error);
    QCOMPARE(result == SimCommandLine::Result::Run, ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(options.model, model);
    QCOMPARE(int(options.link), link);
}

QTEST_GUILESS_MAIN(tst_SimEncoders)
#include "tst_simencoders.moc"
