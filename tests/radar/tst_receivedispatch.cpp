/*
 * Tests the receive-side dispatch functions that need no link. They check which route a CAN
 * identifier or a serial chunk takes for a given phase, test flag and radar ID, how the attribute
 * frame is found in a serial byte stream, how serial replies are parsed across split chunks, how
 * CAN attribute and reply records are reassembled, and the reply table. Each test keeps its own
 * buffer and passes it back with every chunk or frame, so what a call leaves in the buffer decides
 * what the next call can find. Radar frames are built locally from a host command packet.
 */
#include "receivedispatch.h"
#include "serialframe.h"

#include <QtTest>

using namespace ReceiveDispatch;

// Declaring the two route enums as metatypes lets them serve as QTest data columns.
Q_DECLARE_METATYPE(ReceiveDispatch::CanRoute)
Q_DECLARE_METATYPE(ReceiveDispatch::SerialRoute)

namespace {

// A frame as the radar sends it: direction, status byte, code, payload.
QByteArray radarFrame(quint16 code, const QByteArray &payload, quint8 direction = 0x01,
                      quint8 status = 0x00)
{
    // Takes the command packet layout and sets byte 2 to the direction and byte 3 to the status.
    // Because the checksum covers bytes 2 through 7 plus the payload, it has to be recomputed
    // after those changes and written at byte 8 + payload size, for example byte 13 for a 5-byte
    // payload.
    QByteArray frame = buildCommandPacket(code, payload, quint16(payload.size()));
    frame[2] = char(direction);
    frame[3] = char(status);
    frame[8 + payload.size()] = char(SerialFrame::checksum(frame.mid(2, payload.size() + 6)));
    return frame;
}

QByteArray attributeRecord()
{
    // A length byte, the model padded to 30 bytes, five fixed bytes, radar ID 3 and the serial
    // "SN0001". The first byte ends up as the total size, 1 + 30 + 5 + 1 + 6 = 43, and counts
    // itself.
    QByteArray record(1, '\0');
    record += QByteArray("UAV_T0700T100").leftJustified(30, '\0');
    record += QByteArray::fromHex("0102000700");
    record += char(3);
    record += "SN0001";
    record[0] = char(record.size());
    return record;
}

QByteArray attributeFrame()
{
    return radarFrame(kAttributeCode, attributeRecord());
}

QByteArray corrupt(QByteArray frame, int at)
{
    // Flipping the lowest bit of one byte breaks the checksum or whatever field sits at that
    // position.
    frame[at] = char(frame[at] ^ 0x01);
    return frame;
}

} // namespace

class tst_ReceiveDispatch : public QObject
{
    Q_OBJECT

private slots:
    void canRouting_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<CanRoute>("route");
        // Identifier 0x400 changes route with the phase: the attribute in phase 0, the test
        // acknowledgement in phase 1, and ignored in phase 2. Replies come on 0x400 + 16 × radar
        // ID, which is 0x430 for ID 3. For ID 0 that equals 0x400, so the phase decides and
        // replies are lost in phase 2.
        QTest::newRow("0x400 phase 0 -> attribute")
            << 0x400u << 0 << false << 3 << CanRoute::AttributeReassembly;
        QTest::newRow("0x400 phase 1 -> test ack")
            << 0x400u << 1 << false << 3 << CanRoute::TestModeAck;
        QTest::newRow("0x400 phase 2 -> ignored") << 0x400u << 2 << false << 3 << CanRoute::Ignore;
        // 0x7FF reaches the antenna test in any phase, but only while testing.
        QTest::newRow("0x7FF testing phase 0 -> antenna")
            << 0x7FFu << 0 << true << 3 << CanRoute::AntennaTest;
        QTest::newRow("0x7FF testing phase 2 -> antenna")
            << 0x7FFu << 2 << true << 3 << CanRoute::AntennaTest;
        QTest::newRow("0x7FF not testing -> ignored")
            << 0x7FFu << 2 << false << 3 << CanRoute::Ignore;
        QTest::newRow("reply id 0x430 phase 2 -> reply")
            << 0x430u << 2 << false << 3 << CanRoute::ReplyReassembly;
        QTest::newRow("reply id while testing -> reply")
            << 0x430u << 2 << true << 3 << CanRoute::ReplyReassembly;
        QTest::newRow("reply id phase 0 -> ignored")
            << 0x430u << 0 << false << 3 << CanRoute::Ignore;
        QTest::newRow("radar ID 0: reply id is 0x400, attribute in phase 0")
            << 0x400u << 0 << false << 0 << CanRoute::AttributeReassembly;
        QTest::newRow("radar ID 0: replies ignored in phase 2")
            << 0x400u << 2 << false << 0 << CanRoute::Ignore;
        // In phase 2 any other identifier goes to the targets, but not while testing; replies keep
        // their route while testing.
        QTest::newRow("other id phase 2 -> targets")
            << 0xEFF11u << 2 << false << 1 << CanRoute::TargetDispatch;
        QTest::newRow("other id phase 2 testing -> ignored")
            << 0xEFF11u << 2 << true << 1 << CanRoute::Ignore;
        QTest::newRow("other id phase 0 -> ignored")
            << 0x123u << 0 << false << 1 << CanRoute::Ignore;
        QTest::newRow("other id phase 1 -> ignored")
            << 0x123u << 1 << false << 1 << CanRoute::Ignore;
        // Phase 7 lies outside the phases 0 to 2 that the rows use, and it leads to Ignore even
        // for 0x400.
        QTest::newRow("unknown phase -> ignored") << 0x400u << 7 << false << 1 << CanRoute::Ignore;
    }

    void canRouting()
    {
        QFETCH(quint32, id);
        QFETCH(int, phase);
        QFETCH(bool, testing);
        QFETCH(int, radarId);
        QFETCH(CanRoute, route);
        QCOMPARE(routeCanFrame(id, phase, testing, quint8(radarId)), route);
    }

    void serialRouting_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<SerialRoute>("route");
        // The serial route depends only on the phase and the test flag; being in phase 2 splits
        // into shipment data while testing and replies then targets otherwise.
        QTest::newRow("phase 0") << 0 << false << SerialRoute::AttributeSearch;
        QTest::newRow("phase 1") << 1 << false << SerialRoute::TestModeAck;
        QTest::newRow("phase 2 testing") << 2 << true << SerialRoute::ShipmentData;
        QTest::newRow("phase 2") << 2 << false << SerialRoute::ReplyThenTargets;
    }

    void serialRouting()
    {
        QFETCH(int, phase);
        QFETCH(bool, testing);
        QFETCH(SerialRoute, route);
        QCOMPARE(routeSerialChunk(phase, testing), route);
    }

    // Chunks fed one after another to the attribute search.
    void attributeSearch_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("found");
        // The rows cover noise containing 55 bytes just before the frame, bad checksums, the wrong
        // command, a nonzero status, splits at several points, and fake headers. In every row the
        // real frame must still be found, or must be rejected.
        const QByteArray frame = attributeFrame();
        QTest::newRow("one whole frame") << QList<QByteArray> {frame} << true;
        QTest::newRow("noise before") << QList<QByteArray> {QByteArray(40, '\x13') + frame} << true;
        QTest::newRow("noise with 55 before")
            << QList<QByteArray> {QByteArray::fromHex("55AA5555") + frame} << true;
        QTest::newRow("noise after") << QList<QByteArray> {frame + QByteArray(30, '\x7E')} << true;
        QTest::newRow("wrong checksum")
            << QList<QByteArray> {corrupt(frame, frame.size() - 3)} << false;
        QTest::newRow("wrong command")
            << QList<QByteArray> {radarFrame(0x0883, attributeRecord())} << false;
        // A status byte of 1 makes the frame unacceptable as the attribute, even though its
        // checksum is right.
        QTest::newRow("byte 3 = 1")
            << QList<QByteArray> {radarFrame(kAttributeCode, attributeRecord(), 1, 1)} << false;
        QTest::newRow("split in the record")
            << QList<QByteArray> {frame.left(30), frame.mid(30)} << true;
        QTest::newRow("split before the text")
            << QList<QByteArray> {frame.left(5), frame.mid(5)} << true;
        QTest::newRow("split after the first byte")
            << QList<QByteArray> {frame.left(1), frame.mid(1)} << true;
        QTest::newRow("three pieces")
            << QList<QByteArray> {frame.left(4), frame.mid(4, 20), frame.mid(24)} << true;
        QTest::newRow("no UAV anywhere") << QList<QByteArray> {QByteArray(100, 'x')} << false;
        // Flipping byte 20 corrupts the first frame; the intact copy in the second chunk must
        // still be found.
        QTest::newRow("bad frame, then a good one")
            << QList<QByteArray> {corrupt(frame, 20), frame} << true;
        QTest::newRow("fake header of huge length, then the frame")
            << QList<QByteArray> {QByteArray::fromHex("55550000820800FF") + "UAV" + frame} << true;
        // A header at the end of the first chunk must not keep the search waiting on it, so the
        // real frame in the next chunk is found.
        QTest::newRow("fake header announcing a short frame, frame follows in the next chunk")
            << QList<QByteArray> {QByteArray::fromHex("5555000082080500"), frame} << true;
    }

    void attributeSearch()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, found);
        QByteArray buffer;
        AttributeSearchResult result;
        for (const QByteArray &chunk : chunks) {
            // The same buffer carries over from chunk to chunk, and the loop stops at the first
            // chunk that completes the frame.
            result = searchAttributeFrame(buffer, chunk);
            if (result.found)
                break;
        }
        QCOMPARE(result.found, found);
        if (found) {
            // On success, both the result and the buffer hold just the record, without any
            // surrounding bytes or noise.
            QCOMPARE(result.record, attributeRecord());
            QCOMPARE(buffer, attributeRecord());
        }
        // Whatever a row feeds in, at most 300 bytes are left held.
        QVERIFY(buffer.size() <= 300);
    }

    void attributeByteThreeRemovesFourBytes()
    {
        QByteArray buffer;
        const QByteArray frame = radarFrame(kAttributeCode, attributeRecord(), 1, 1);
        QVERIFY(!searchAttributeFrame(buffer, frame).found);
        // A rejected frame loses only its first four bytes, so a header inside the rest of it can
        // still be found by later searches.
        QCOMPARE(buffer, frame.mid(4));
    }

    // Rejected frames only drop four bytes each; the buffer still stays bounded.
    void attributeSearchStaysBounded()
    {
        QByteArray buffer;
        const QByteArray rejected = radarFrame(kAttributeCode, attributeRecord(), 1, 1);
        // Feeding 400 rejected frames, each trimmed by only four bytes, would grow the buffer
        // without limit; the buffer must stay within kMaxHeldBytes after every call.
        for (int i = 0; i < 400; ++i) {
            QVERIFY(!searchAttributeFrame(buffer, rejected).found);
            QVERIFY(buffer.size() <= kMaxHeldBytes);
        }
    }

    void serialReplies_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("replies");
        QTest::addColumn<QList<QByteArray>>("data");
        // HW and SN replies carry only their payload. The 0x0888 setting reply and the 0x0007
        // reply, which has status 2, carry the frame body from byte 2 through the end of the
        // payload. That is 7 bytes for a 1-byte payload and 10 for a 4-byte one.
        const QByteArray hw = radarFrame(0x0001, "HW1.0");
        const QByteArray sn = radarFrame(0x0885, "SN777");
        const QByteArray sens = radarFrame(0x0888, QByteArray(1, '\x05'));
        const QByteArray failed = radarFrame(0x0007, QByteArray(4, '\x01'), 0x01, 0x02);
        QTest::newRow("one reply, payload")
            << QList<QByteArray> {hw} << QList<int> {int(Reply::HwVerGet)}
            << QList<QByteArray> {"HW1.0"};
        QTest::newRow("two replies back to back, in order")
            << QList<QByteArray> {hw + sn} << QList<int> {int(Reply::HwVerGet), int(Reply::SNGet)}
            << QList<QByteArray> {"HW1.0", "SN777"};
        QTest::newRow("setting reply carries the frame body")
            << QList<QByteArray> {sens} << QList<int> {int(Reply::SensitivitySet)}
            << QList<QByteArray> {sens.mid(2, 7)};
        QTest::newRow("non-zero status byte is accepted and carried")
            << QList<QByteArray> {failed} << QList<int> {int(Reply::CanBaudSet)}
            << QList<QByteArray> {failed.mid(2, 10)};
        // Byte 9 is the second payload byte of the HW frame. With it flipped, the HW frame is
        // dropped and only the SN reply after it comes through.
        QTest::newRow("bad checksum removed, next reply found")
            << QList<QByteArray> {corrupt(hw, 9) + sn} << QList<int> {int(Reply::SNGet)}
            << QList<QByteArray> {"SN777"};
        // 0x0889 maps to Swallowed: it is consumed and gives no item, and the reply after it still
        // does.
        QTest::newRow("0x0889 swallowed")
            << QList<QByteArray> {radarFrame(0x0889, "x") + sn} << QList<int> {int(Reply::SNGet)}
            << QList<QByteArray> {"SN777"};
        QTest::newRow("unknown command ignored")
            << QList<QByteArray> {radarFrame(0x0999, "x")} << QList<int> {} << QList<QByteArray> {};
        // Direction 0x00 marks a frame going to the radar, so even a known code gives no reply.
        QTest::newRow("host frames ignored") << QList<QByteArray> {radarFrame(0x0001, "x", 0x00)}
                                             << QList<int> {} << QList<QByteArray> {};
        QTest::newRow("noise around")
            << QList<QByteArray> {"\x01\x02\x55" + hw + "\x55\x55"}
            << QList<int> {int(Reply::HwVerGet)} << QList<QByteArray> {"HW1.0"};
        QTest::newRow("split reply completed by the next chunk")
            << QList<QByteArray> {hw.left(7), hw.mid(7) + sn}
            << QList<int> {int(Reply::HwVerGet), int(Reply::SNGet)}
            << QList<QByteArray> {"HW1.0", "SN777"};
        QTest::newRow("split after one header byte")
            << QList<QByteArray> {QByteArray("target") + hw.left(1), hw.mid(1)}
            << QList<int> {int(Reply::HwVerGet)} << QList<QByteArray> {"HW1.0"};
        QTest::newRow("split over three chunks")
            << QList<QByteArray> {hw.left(3), hw.mid(3, 5), hw.mid(8)}
            << QList<int> {int(Reply::HwVerGet)} << QList<QByteArray> {"HW1.0"};
        // These eight bytes start a reply that is never finished. The reply in the next chunk must
        // not be read as its continuation.
        QTest::newRow("stale piece does not swallow the next chunk's reply")
            << QList<QByteArray> {QByteArray::fromHex("555501000100F000"), sn}
            << QList<int> {int(Reply::SNGet)} << QList<QByteArray> {"SN777"};
        // Ten bytes of the HW frame are followed by zzz instead of the rest of it; the piece is
        // dropped and the SN reply is parsed on its own.
        QTest::newRow("piece with a wrong ending is dropped, next chunk read alone")
            << QList<QByteArray> {hw.left(10), QByteArray("zzz") + sn}
            << QList<int> {int(Reply::SNGet)} << QList<QByteArray> {"SN777"};
    }

    void serialReplies()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, replies);
        QFETCH(QList<QByteArray>, data);
        QByteArray buffer;
        QList<int> gotReplies;
        QList<QByteArray> gotData;
        for (const QByteArray &chunk : chunks) {
            // Items come back in stream order, and the buffer keeps only an unfinished tail for
            // the next chunk.
            for (const ReplyItem &item : parseSerialReplies(buffer, chunk)) {
                gotReplies << int(item.reply);
                gotData << item.data;
            }
        }
        QCOMPARE(gotReplies, replies);
        QCOMPARE(gotData, data);
    }

    void canAttributeReassembly()
    {
        CanAttributeAssembler assembler;
        // The buffer starts with unrelated bytes, but it ends equal to the record, so the first
        // frame of a record replaces whatever was held.
        QByteArray buffer = "left over";
        const QByteArray record = attributeRecord(); // 43 bytes
        int frames = 0;
        bool complete = false;
        // 43 bytes go out as five frames of 8 and one of 3. at + 8 >= 43 holds only for at = 40,
        // so only the sixth frame reports completion, and then the frame count returns to 0.
        for (int at = 0; at < record.size(); at += 8) {
            const QByteArray part = record.mid(at, 8);
            complete = assembler.addFrame(
                buffer, reinterpret_cast<const quint8 *>(part.constData()), part.size());
            ++frames;
            QCOMPARE(complete, at + 8 >= record.size());
        }
        QCOMPARE(buffer, record);
        QCOMPARE(int(assembler.frameCount()), 0);
        QCOMPARE(frames, 6);
    }

    void canAttributeEdges()
    {
        CanAttributeAssembler assembler;
        QByteArray buffer;
        // The first byte, 5, is the record length the assembler compares against what it has
        // collected.
        const quint8 data[8] = {5, 1, 2, 3, 4, 9, 9, 9};
        // Data length 0: counted, nothing appended, never complete.
        QVERIFY(!assembler.addFrame(buffer, data, 0));
        QCOMPARE(int(assembler.frameCount()), 1);
        QVERIFY(buffer.isEmpty());
        // A length beyond 8 reads eight bytes at most.
        QVERIFY(!assembler.addFrame(buffer, data, 200));
        QCOMPARE(buffer.size(), 8);
        // Never matching: the 256th frame after the reset starts a new record.
        for (int i = 2; i < 256; ++i)
            QVERIFY(!assembler.addFrame(buffer, data, 8));
        QCOMPARE(int(assembler.frameCount()), 0);
        QVERIFY(assembler.addFrame(buffer, data, 5));
        QCOMPARE(buffer, QByteArray::fromHex("0501020304"));
    }

    void canReplies_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QList<int>>("replies");
        QTest::addColumn<QList<QByteArray>>("data");
        // The SN record is 20 bytes, and its first byte, 20, is its length. Each frame is the
        // command byte 0x85 followed by up to seven record bytes, so 7 + 7 + 6 bytes complete the
        // record on the third frame.
        QByteArray sn(20, 'S');
        sn[0] = char(20);
        QTest::newRow("0x85 of 20 bytes over three frames")
            << QList<QByteArray> {"\x85" + sn.mid(0, 7), "\x85" + sn.mid(7, 7),
                                  "\x85" + sn.mid(14, 6)}
            << QList<int> {int(Reply::SNGet)} << QList<QByteArray> {sn};
        // A single frame whose record is everything after the command byte.
        QTest::newRow("single hw reply") << QList<QByteArray> {QByteArray::fromHex("0101020304")}
                                         << QList<int> {int(Reply::HwVerGet)}
                                         << QList<QByteArray> {QByteArray::fromHex("01020304")};
        // A frame that holds only the command byte still completes, with empty data.
        QTest::newRow("command only gives empty data")
            << QList<QByteArray> {QByteArray::fromHex("84")} << QList<int> {int(Reply::CanTypeSet)}
            << QList<QByteArray> {""};
        QTest::newRow("each setting reply")
            << QList<QByteArray> {QByteArray::fromHex("8101"), QByteArray::fromHex("8202"),
                                  QByteArray::fromHex("8303"), QByteArray::fromHex("8804")}
            << QList<int> {int(Reply::IDSet), int(Reply::CanIdSet), int(Reply::CanBaudSet),
                           int(Reply::SensitivitySet)}
            << QList<QByteArray> {QByteArray::fromHex("01"), QByteArray::fromHex("02"),
                                  QByteArray::fromHex("03"), QByteArray::fromHex("04")};
        QTest::newRow("0x89 swallowed") << QList<QByteArray> {QByteArray::fromHex("8901")}
                                        << QList<int> {} << QList<QByteArray> {};
        QTest::newRow("unknown command") << QList<QByteArray> {QByteArray::fromHex("7701")}
                                         << QList<int> {} << QList<QByteArray> {};
        // An empty frame yields nothing and must not be read past its length.
        QTest::newRow("empty frame")
            << QList<QByteArray> {QByteArray()} << QList<int> {} << QList<QByteArray> {};
        // 85 14 announces 20 bytes, but only three arrive. The following 0x02 frame gives SwVerGet
        // with just 31, not the stale bytes glued in front of it.
        QTest::newRow("unfinished SN is not glued before a later reply")
            << QList<QByteArray> {QByteArray::fromHex("8514AABB"), QByteArray::fromHex("0231")}
            << QList<int> {int(Reply::SwVerGet)} << QList<QByteArray> {QByteArray::fromHex("31")};
        // 0x89 gives no item but clears the unfinished SN. The next 0x85 frame has length 3 with
        // three bytes, 03 AA BB, so it completes alone.
        QTest::newRow("0x89 drops an unfinished SN")
            << QList<QByteArray> {QByteArray::fromHex("8514AABB"), QByteArray::fromHex("89"),
                                  QByteArray::fromHex("8503AABB")}
            << QList<int> {int(Reply::SNGet)} << QList<QByteArray> {QByteArray::fromHex("03AABB")};
    }

    void canReplies()
    {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QList<int>, replies);
        QFETCH(QList<QByteArray>, data);
        QByteArray buffer;
        QList<int> gotReplies;
        QList<QByteArray> gotData;
        for (const QByteArray &frame : frames) {
            // The item starts as Swallowed, and it is read only when addCanReplyFrame returns
            // true.
            ReplyItem item {Reply::Swallowed, {}};
            if (addCanReplyFrame(buffer, reinterpret_cast<const quint8 *>(frame.constData()),
                                 frame.size(), item)) {
                gotReplies << int(item.reply);
                gotData << item.data;
            }
        }
        QCOMPARE(gotReplies, replies);
        QCOMPARE(gotData, data);
    }

    // A record announcing more than it ever sends is thrown away once it has
    // overrun 63 bytes, and the next record comes through.
    void canReplyOverrun()
    {
        QByteArray buffer;
        ReplyItem item {Reply::Swallowed, {}};
        // The first frame announces 255 bytes and holds 7. Eight more 7-byte frames bring it to
        // 63, and the next one to 70.
        const QByteArray first = QByteArray::fromHex("85FF") + QByteArray(6, 'a');
        const QByteArray more = QByteArray::fromHex("85") + QByteArray(7, 'b');
        QVERIFY(!addCanReplyFrame(buffer, reinterpret_cast<const quint8 *>(first.constData()), 8,
                                  item));
        for (int i = 0; i < 8; ++i)
            QVERIFY(!addCanReplyFrame(buffer, reinterpret_cast<const quint8 *>(more.constData()), 8,
                                      item));
        QCOMPARE(buffer.size(), 63);
        QVERIFY(
            !addCanReplyFrame(buffer, reinterpret_cast<const quint8 *>(more.constData()), 8, item));
        QCOMPARE(buffer.size(), 70);
        const QByteArray fresh = QByteArray::fromHex("8503414243");
        // This frame follows the overrun record, which is discarded. It then starts a record of
        // length 3, 03 41 42 43, which completes at once.
        QVERIFY(
            addCanReplyFrame(buffer, reinterpret_cast<const quint8 *>(fresh.constData()), 5, item));
        QCOMPARE(item.data, QByteArray::fromHex("03414243"));
        // A completed reply leaves the buffer empty.
        QVERIFY(buffer.isEmpty());
    }

    void replyTableRows()
    {
        int count = 0;
        // The table has 11 rows, and the last one is Swallowed. Serial lookups use 16-bit codes
        // and CAN lookups one-byte commands, so 0x0081 is not a serial code. replyIdentifier gives
        // 0x400 + 16 × radar ID: 0x430 for ID 3 and 0x400 for ID 0.
        const ReplyRoute *rows = replyRoutes(&count);
        QCOMPARE(count, 11);
        QCOMPARE(findSerialReply(0x0880)->reply, Reply::IDGet);
        QCOMPARE(findCanReply(0x81)->reply, Reply::IDSet);
        QVERIFY(!findSerialReply(0x0081));
        QCOMPARE(rows[10].reply, Reply::Swallowed);
        QCOMPARE(replyIdentifier(3), 0x430u);
        QCOMPARE(replyIdentifier(0), 0x400u);
    }
};

QTEST_GUILESS_MAIN(tst_ReceiveDispatch)
#include "tst_receivedispatch.moc"
