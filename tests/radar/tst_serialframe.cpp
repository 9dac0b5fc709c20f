/*
 * Checks the serial command framing against fixed vectors: checksum values for short inputs, whole
 * request packets for codes sent without a payload, and the field layout of packets that carry
 * one. Every packet checked here starts with 55 55 00 00, holds the code and the payload length
 * little-endian in bytes 4 to 7, then the payload, one checksum byte, and the tail AA AA.
 */
#include "serialframe.h"

#include <QtTest>

class tst_SerialFrame : public QObject
{
    Q_OBJECT

private slots:
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        QTest::newRow("no bytes") << QByteArray() << 0x00;
        QTest::newRow("abc") << QByteArray("abc") << 0x29;
        // A single zero byte gives 0x93 while the empty input gives 0x00, so the checksum is not a
        // plain sum of the bytes.
        QTest::newRow("single 00") << QByteArray(1, '\0') << 0x93;
        QTest::newRow("single FF") << QByteArray(1, char(0xFF)) << 0x43;
    }

    void checksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        QCOMPARE(int(SerialFrame::checksum(bytes)), expected);
    }

    void fixedRequests_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("hardware version")
            << 0x0001 << QByteArray::fromHex("55550000010000002CAAAA");
        QTest::newRow("software version")
            << 0x0002 << QByteArray::fromHex("555500000200000066AAAA");
        // Code 0x0880 appears as 80 08 in bytes 4 and 5 because the code is stored low byte first.
        QTest::newRow("radar ID") << 0x0880 << QByteArray::fromHex("555500008008000062AAAA");
        QTest::newRow("serial number") << 0x0885 << QByteArray::fromHex("5555000085080000B2AAAA");
        QTest::newRow("sensitivity") << 0x0887 << QByteArray::fromHex("55550000870800006EAAAA");
    }

    void fixedRequests()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, packet);
        // The payload is ignored when the length is 0.
        QCOMPARE(buildCommandPacket(quint16(code), QByteArray("ignored"), 0), packet);
    }

    void payloadPackets_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("size");
        // Expected sizes are the 8 header bytes, the payload, one checksum byte and 2 tail bytes,
        // so a one-byte payload gives 12 and a four-byte payload gives 15.
        QTest::newRow("sensitivity set, one byte") << 0x0888 << QByteArray::fromHex("64") << 12;
        QTest::newRow("baud set, four bytes") << 0x0007 << QByteArray::fromHex("00100E00") << 15;
        QTest::newRow("attribute request KELO") << 0x0882 << QByteArray("KELO") << 15;
    }

    void payloadPackets()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(int, size);
        const QByteArray packet
            = buildCommandPacket(quint16(code), payload, quint16(payload.size()));
        QCOMPARE(packet.size(), size);
        QCOMPARE(packet.left(4), QByteArray::fromHex("55550000"));
        QCOMPARE(quint8(packet[4]) | (quint8(packet[5]) << 8), code);
        QCOMPARE(quint8(packet[6]) | (quint8(packet[7]) << 8), payload.size());
        QCOMPARE(packet.mid(8, payload.size()), payload);
        // The checksum skips the leading 55 55 and covers bytes 2 to 7 of the header plus the
        // payload, which is payload size + 6 bytes starting at offset 2.
        QCOMPARE(quint8(packet[8 + payload.size()]),
                 SerialFrame::checksum(packet.mid(2, payload.size() + 6)));
        QCOMPARE(packet.right(2), QByteArray::fromHex("AAAA"));
    }
};

QTEST_GUILESS_MAIN(tst_SerialFrame)
#include "tst_serialframe.moc"
