// The frame layout table the decoders and the DBC writer share: every field
// lies inside its frame and no two fields of a frame share a bit, so a DBC
// written from it is one a CAN tool accepts and decodes as the tool does.
#include "canlayouts.h"

#include <QSet>
#include <QtTest>

using namespace CanLayouts;
using ModeCatalogue::Layout;

Q_DECLARE_METATYPE(const Message *)

class tst_CanLayouts : public QObject
{
    Q_OBJECT

private slots:
    void fieldsFitAndDoNotOverlap_data()
    {
        QTest::addColumn<const Message *>("message");
        const Layout layouts[]
            = {Layout::O1, Layout::O2, Layout::O3, Layout::O4,         Layout::O5,
               Layout::O6, Layout::O7, Layout::O8, Layout::O9,         Layout::A1,
               Layout::A2, Layout::A3, Layout::A4, Layout::A5,         Layout::A6,
               Layout::A7, Layout::A8, Layout::A9, Layout::PointCloud, Layout::Tracking};
        for (const Layout layout : layouts) {
            const LayoutRows *rows = rowsFor(layout);
            QVERIFY(rows);
            QVERIFY(rows->messageCount > 0);
            for (int i = 0; i < rows->messageCount; ++i)
                QTest::addRow("layout %d %s", int(layout), rows->messages[i].name)
                    << &rows->messages[i];
        }
    }

    void fieldsFitAndDoNotOverlap()
    {
        QFETCH(const Message *, message);
        QVERIFY(message->length >= 1 && message->length <= 8);
        quint64 used = 0;
        QSet<QByteArray> names;
        for (int i = 0; i < message->fieldCount; ++i) {
            const Field &field = message->fields[i];
            quint64 bits = 0;
            QVERIFY2(occupiedBits(field, message->length, &bits),
                     qPrintable(QStringLiteral("%1 lies past byte %2")
                                    .arg(QLatin1String(field.name))
                                    .arg(message->length - 1)));
            QCOMPARE(qPopulationCount(bits), uint(field.length));
            QVERIFY2(
                (used & bits) == 0,
                qPrintable(
                    QStringLiteral("%1 overlaps an earlier field").arg(QLatin1String(field.name))));
            used |= bits;
            QVERIFY2(!names.contains(field.name), field.name);
            names.insert(field.name);
            QVERIFY(field.divisor > 0);
        }
        // The decoders' reading covers exactly these bits: all of them set
        // read as all ones, the rest of the frame set reads 0, one bit alone
        // reads as one bit of the value, a different one each.
        for (int i = 0; i < message->fieldCount; ++i) {
            const Field &field = message->fields[i];
            quint64 bits = 0;
            QVERIFY(occupiedBits(field, message->length, &bits));
            quint8 data[8];
            const auto fill = [&data](quint64 pattern) {
                for (int b = 0; b < 8; ++b)
                    data[b] = quint8(pattern >> (8 * b));
            };
            fill(bits);
            QCOMPARE(rawBits(field, data), allOnes(field));
            fill(~bits);
            QCOMPARE(rawBits(field, data), quint64(0));
            quint64 seen = 0;
            for (int bit = 0; bit < 64; ++bit) {
                if (!(bits >> bit & 1u))
                    continue;
                fill(quint64(1) << bit);
                const quint64 value = rawBits(field, data);
                QCOMPARE(qPopulationCount(value), 1u);
                QVERIFY((seen & value) == 0);
                seen |= value;
            }
        }
        if (message->check == Check::ByteSum)
            QVERIFY(message->field(Role::Checksum));
        if (message->check == Check::Crc16)
            QVERIFY(message->field(Role::Crc));
    }

    // The bit walk of both byte orders against fields written out by hand,
    // and a field running past the frame's end.
    void bitPositions_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("startBit");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lengthBytes");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<quint64>("mask");
        const int big = int(ByteOrder::BigEndian);
        const int little = int(ByteOrder::LittleEndian);
        QTest::newRow("big-endian 16 bits from byte 0 bit 7: bytes 0-1")
            << big << 7 << 16 << 8 << true << quint64(0xFFFF);
        QTest::newRow("big-endian 13 bits from byte 1 bit 7: byte 1, byte 2 bits 3-7")
            << big << 15 << 13 << 8 << true << quint64(0xF8FF00);
        QTest::newRow("little-endian 12 bits from byte 3 bit 4: byte 3 bits 4-7, byte 4")
            << little << 28 << 12 << 8 << true << quint64(0xFFF0000000);
        QTest::newRow("big-endian 16 bits from byte 5 in a 6-byte frame")
            << big << 47 << 16 << 6 << false << quint64(0);
        QTest::newRow("little-endian 16 bits from byte 3 in a 4-byte frame")
            << little << 24 << 16 << 4 << false << quint64(0);
    }

    void bitPositions()
    {
        QFETCH(int, order);
        QFETCH(int, startBit);
        QFETCH(int, length);
        QFETCH(int, lengthBytes);
        QFETCH(bool, fits);
        QFETCH(quint64, mask);
        const Field field {"F", Role::Unused, 0, ByteOrder(order), startBit, length, false, 0, 1,
                           ""};
        quint64 bits = 0;
        QCOMPARE(occupiedBits(field, lengthBytes, &bits), fits);
        if (fits)
            QCOMPARE(bits, mask);
    }
};

QTEST_GUILESS_MAIN(tst_CanLayouts)
#include "tst_canlayouts.moc"
