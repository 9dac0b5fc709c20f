/*
 * Unit tests for the serial update state machine, run with no port and no timer. The machine
 * reports everything through signals, which Harness records: frames sent, log lines, timer
 * requests, progress and link-close requests. Tests feed it reply frames built by reply(), either
 * whole, split across chunks or with noise around them, and call tick() in place of the real
 * timer. They check the order of steps, resend limits, how files are split into packets and
 * padded, and that the parser recovers from bad input.
 */
#include "serialframe.h"
#include "serialupdate.h"

#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// Reply frame from the radar: 55 55 01 result code 00 00 00 checksum AA AA.
QByteArray reply(quint8 code, quint8 result = 0)
{
    // Builds an 11-byte frame: the header, 01, the result, the step code, a zero byte, a zero
    // 2-byte length, a checksum over the 6 bytes after the header, and the tail. The command is at
    // offset 4 and the checksum at offset 8.
    QByteArray frame = QByteArray::fromHex("5555");
    frame.append(char(0x01)).append(char(result)).append(char(code)).append(char(0));
    frame.append(char(0)).append(char(0));
    frame.append(char(SerialFrame::checksum(frame.constData() + 2, 6)));
    frame.append(QByteArray::fromHex("AAAA"));
    return frame;
}

// A linear congruential sequence that keeps the top byte of each state, so a given seed always
// gives the same bytes.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

// Records everything the machine asks of its owner.
struct Harness
{
    // The machine never touches a timer or a port itself. The test answers its signals by hand and
    // calls tick() wherever a real timer would fire.
    SerialUpdate machine;
    QList<QByteArray> frames;
    QStringList log;
    // These mirror the last timerRestart or timerStop, so a test can tell whether the machine is
    // waiting and how long each wait is.
    bool timerActive = false;
    int timerPeriod = -1;
    QList<int> progress;
    int closeRequests = 0;

    Harness()
    {
        QObject::connect(&machine, &SerialUpdate::frameOut,
                         [this](const QByteArray &f) { frames.append(f); });
        QObject::connect(&machine, &SerialUpdate::logLine,
                         [this](const QString &t) { log.append(t); });
        QObject::connect(&machine, &SerialUpdate::timerRestart, [this](int ms) {
            timerActive = true;
            timerPeriod = ms;
        });
        QObject::connect(&machine, &SerialUpdate::timerStop, [this]() { timerActive = false; });
        QObject::connect(&machine, &SerialUpdate::progress, [this](int v) { progress.append(v); });
        QObject::connect(&machine, &SerialUpdate::linkCloseRequested,
                         [this]() { ++closeRequests; });
    }

    // Returns the command byte of the last frame sent, or -1 if nothing has been sent yet.
    int lastCommand() const { return frames.isEmpty() ? -1 : quint8(frames.last().at(4)); }

    // Answers steps 0 to 5 so the machine is writing packet 0.
    void driveToWrite(const QByteArray &firmware)
    {
        machine.start(firmware);
        // Acknowledges the steps in order. The sixth reply, 0xF2, accepts the packet count, and
        // the machine answers it by sending packet 0.
        for (quint8 code : {0x03, 0x08, 0x05, 0xF0, 0xF1, 0xF2})
            machine.receive(reply(code));
    }
};

} // namespace

class tst_SerialUpdate : public QObject
{
    Q_OBJECT

private slots:
    void workedFrames_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("frame");
        // Frames with no payload: the header, four bytes, a zero length, the checksum and the
        // tail, 11 bytes in all.
        QTest::newRow("stop 55 55 00 00 03 00 00 00 29 AA AA")
            << int(SerialUpdate::StopRadar)
            << QByteArray::fromHex("5555000003000000"
                                   "29AAAA");
        QTest::newRow("upgrade mode 55 55 00 00 08 00 00 00 56 AA AA")
            << int(SerialUpdate::EnterUpgradeMode)
            << QByteArray::fromHex("5555000008000000"
                                   "56AAAA");
        QTest::newRow("finish 55 55 00 00 F9 00 00 00 94 AA AA")
            << int(SerialUpdate::Finish)
            << QByteArray::fromHex("55550000F9000000"
                                   "94AAAA");
    }

    void workedFrames()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, frame);
        QCOMPARE(SerialUpdate::commandFrame(SerialUpdate::Step(step), QByteArray(), 0), frame);
    }

    void packetsOfFileSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("packets");
        // 192 * 3 + 1 = 577 bytes needs four packets, and the last one holds 1 byte and 191 zeros.
        QTest::newRow("192 x 3: three packets, no padding") << 192 * 3 << 3;
        QTest::newRow("192 x 3 + 1: four packets, last one byte") << 192 * 3 + 1 << 4;
        QTest::newRow("one byte") << 1 << 1;
    }

    // The count goes out in the 0xF2 frame, every packet is written once in
    // order with its index, and the last one is zero padded.
    void packetsOfFileSizes()
    {
        QFETCH(int, size);
        QFETCH(int, packets);
        const QByteArray firmware = randomBytes(size, quint32(size));
        Harness h;
        h.machine.start(firmware);
        for (quint8 code : {0x03, 0x08, 0x05, 0xF0, 0xF1})
            h.machine.receive(reply(code));
        const QByteArray countFrame = h.frames.last();
        // The count frame is 11 bytes of framing plus a 4-byte little-endian count starting at
        // offset 8.
        QCOMPARE(countFrame.size(), 15);
        QCOMPARE(quint8(countFrame.at(4)), quint8(0xF2));
        QCOMPARE(qFromLittleEndian<quint32>(countFrame.constData() + 8), quint32(packets));

        h.machine.receive(reply(0xF2));
        QByteArray written;
        for (int i = 0; i < packets; ++i) {
            const QByteArray frame = h.frames.last();
            // Each packet frame has a payload of 196 bytes: a 4-byte index at offset 8, then 192
            // data bytes from offset 12.
            QCOMPARE(frame.size(), 196 + 11);
            QCOMPARE(quint8(frame.at(4)), quint8(0xF3));
            QCOMPARE(quint8(frame.at(6)), quint8(196));
            QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + 8), quint32(i));
            written += frame.mid(12, 192);
            // Progress before each acknowledgement is the number of bytes already confirmed, so
            // packet 2 reports 384.
            QCOMPARE(h.progress.last(), i * 192);
            h.machine.receive(reply(0xF3));
        }
        QCOMPARE(h.lastCommand(), 0xF8);
        QByteArray expected = firmware;
        expected.append(QByteArray(packets * 192 - size, '\0'));
        QCOMPARE(written, expected);
        // "Writing firmware" only for the first packet.
        QCOMPARE(h.log.count(QStringLiteral("正在写入固件")), 1);
    }

    void emptyFileSendsOneZeroPacketThenApplies()
    {
        Harness h;
        h.machine.start(QByteArray());
        for (quint8 code : {0x03, 0x08, 0x05, 0xF0, 0xF1})
            h.machine.receive(reply(code));
        // An empty file announces a count of 0, yet one all-zero packet is still written before
        // the update is applied.
        QCOMPARE(qFromLittleEndian<quint32>(h.frames.last().constData() + 8), 0u);
        h.machine.receive(reply(0xF2));
        const QByteArray packet = h.frames.last();
        QCOMPARE(quint8(packet.at(4)), quint8(0xF3));
        // Offsets 8 to 203 cover the zero index and 192 zero data bytes.
        QCOMPARE(packet.mid(8, 196), QByteArray(196, '\0'));
        h.machine.receive(reply(0xF3));
        QCOMPARE(h.machine.step(), int(SerialUpdate::Apply));
        QCOMPARE(h.lastCommand(), 0xF8);
    }

    void wholeSequenceLogsAndCloses()
    {
        Harness h;
        // 200 bytes makes two packets: 192 bytes, then 8 bytes followed by zeros.
        h.driveToWrite(randomBytes(200, 1));
        h.machine.receive(reply(0xF3));
        h.machine.receive(reply(0xF3));
        h.machine.receive(reply(0xF8));
        QCOMPARE(h.lastCommand(), 0xF9);
        // The final 0xF9 command is given a 2000 ms wait.
        QCOMPARE(h.timerPeriod, 2000);
        h.machine.receive(reply(0xF9));
        const QStringList expected = {"正在停止雷达",
                                      "雷达停止成功",
                                      "正在进入升级模式",
                                      "进入升级模式成功",
                                      "正在重启雷达",
                                      "重启成功",
                                      "正在测试雷达",
                                      "雷达测试成功",
                                      "正在擦除 flash",
                                      "雷达 flash 擦除成功",
                                      "正在发送固件包个数",
                                      "固件总包数发送成功",
                                      "正在写入固件",
                                      "固件写入完成,正在更新固件",
                                      "固件更新完成，请重连上位机"};
        QCOMPARE(h.log, expected);
        QCOMPARE(h.machine.step(), int(SerialUpdate::Done));
        QVERIFY(h.machine.succeeded());
        QVERIFY(!h.timerActive);
        // A run that ends well asks once for the link to be closed and leaves no timer running.
        QCOMPARE(h.closeRequests, 1);
        // The bar ends full: the whole image is written.
        QCOMPARE(h.progress.last(), 200);
    }

    void twoRepliesInOneChunkBothHandled()
    {
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        h.machine.receive(reply(0x03) + reply(0x08));
        QCOMPARE(h.machine.step(), int(SerialUpdate::Reboot));
        // Both replies are parsed from one chunk. That gives three frames sent: stop, enter
        // upgrade mode and reboot.
        QCOMPARE(h.frames.size(), 3);
        QCOMPARE(h.lastCommand(), 0x05);
    }

    void replySplitOverTwoChunks_data()
    {
        QTest::addColumn<int>("cut");
        // Cut points by offset: 1 is inside the header, 7 splits the 2-byte length, 8 is where the
        // checksum starts and 10 is the last tail byte.
        QTest::newRow("after the first header byte") << 1;
        QTest::newRow("inside the length") << 7;
        QTest::newRow("before the checksum") << 8;
        QTest::newRow("before the last tail byte") << 10;
    }

    void replySplitOverTwoChunks()
    {
        QFETCH(int, cut);
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        const QByteArray frame = reply(0x03);
        h.machine.receive(frame.left(cut));
        // Half a frame must not move the step; the rest of it has to be kept and joined to the
        // next chunk.
        QCOMPARE(h.machine.step(), int(SerialUpdate::StopRadar));
        h.machine.receive(frame.mid(cut));
        QCOMPARE(h.machine.step(), int(SerialUpdate::EnterUpgradeMode));
    }

    void noiseBeforeHeaderIsSkipped()
    {
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        // Stray bytes, including lone 0x55 bytes, come before a real reply, and the parser must
        // find the real header after them.
        h.machine.receive(QByteArray::fromHex("0055AA5501") + reply(0x03));
        QCOMPARE(h.machine.step(), int(SerialUpdate::EnterUpgradeMode));
    }

    void wrongChecksumLeavesStepAndTimerResends()
    {
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        QByteArray bad = reply(0x03);
        // Offset 8 is the checksum byte, and flipping one bit there makes the frame invalid.
        bad[8] = char(bad.at(8) ^ 0x01);
        h.machine.receive(bad);
        QCOMPARE(h.machine.step(), int(SerialUpdate::StopRadar));
        QCOMPARE(h.frames.size(), 1);
        // A bad reply is ignored. Only the timer resends, and it sends exactly the same bytes
        // again.
        h.machine.tick();
        QCOMPARE(h.frames.size(), 2);
        QCOMPARE(h.frames.at(1), h.frames.at(0));
    }

    void fiveUnansweredSendsThenGiveUp_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("period");
        QTest::newRow("stop radar, 4000 ms") << int(SerialUpdate::StopRadar) << 4000;
        QTest::newRow("reboot, 5000 ms") << int(SerialUpdate::Reboot) << 5000;
        QTest::newRow("write packet, 2000 ms") << int(SerialUpdate::WritePacket) << 2000;
        QTest::newRow("apply, 10000 ms") << int(SerialUpdate::Apply) << 10000;
    }

    void fiveUnansweredSendsThenGiveUp()
    {
        QFETCH(int, step);
        QFETCH(int, period);
        Harness h;
        h.machine.start(QByteArray(100, 'x'));
        const quint8 replies[] = {0x03, 0x08, 0x05, 0xF0, 0xF1, 0xF2, 0xF3};
        // Feeds replies in order until the machine reaches the step under test. Each step has its
        // own wait, from 2000 ms to 10000 ms.
        for (quint8 code : replies) {
            if (h.machine.step() == step)
                break;
            h.machine.receive(reply(code));
        }
        QCOMPARE(h.machine.step(), step);
        QCOMPARE(h.timerPeriod, period);
        const int before = h.frames.size();
        for (int i = 0; i < 4; ++i)
            h.machine.tick();
        QCOMPARE(h.frames.size(), before + 4);
        // The first send plus four resends makes five, and so far nothing has given up.
        QCOMPARE(h.machine.sendCount(), 5);
        QCOMPARE(h.closeRequests, 0);

        // The fifth tick sends nothing. It logs the failure, stops the timer, asks once for the
        // link to close and sets progress back to 0.
        h.machine.tick();
        QCOMPARE(h.frames.size(), before + 4);
        QCOMPARE(h.log.last(), QStringLiteral("串口数据发送失败，请重新升级"));
        QCOMPARE(h.machine.step(), int(SerialUpdate::Done));
        QVERIFY(!h.timerActive);
        QCOMPARE(h.closeRequests, 1);
        QVERIFY(!h.machine.succeeded());
        QVERIFY(!h.progress.isEmpty());
        QCOMPARE(h.progress.last(), 0);
        // Finished: later ticks and replies do nothing.
        h.machine.tick();
        // Once the run is Done, neither ticks nor replies send anything more.
        h.machine.receive(reply(0x03));
        QCOMPARE(h.frames.size(), before + 4);
    }

    void writeErrorIsLoggedAndPacketResent()
    {
        Harness h;
        h.driveToWrite(randomBytes(400, 2));
        h.machine.receive(reply(0xF3)); // packet 0 good
        const QByteArray packet1 = h.frames.last();
        // A reply whose result is non-zero is logged together with that result. The machine stays
        // on packet 1 and keeps its timer running, so the next tick resends the same frame.
        h.machine.receive(reply(0xF3, 7));
        QCOMPARE(h.log.last(), QStringLiteral("固件写入错误:7"));
        QCOMPARE(h.machine.step(), int(SerialUpdate::WritePacket));
        QCOMPARE(h.machine.packetIndex(), 1);
        QVERIFY(h.timerActive);
        h.machine.tick();
        QCOMPARE(h.frames.last(), packet1);
        QCOMPARE(h.machine.sendCount(), 2);
        h.machine.receive(reply(0xF3));
        // Once the resent packet is acknowledged, the index moves on to 2.
        QCOMPARE(h.machine.packetIndex(), 2);
    }

    // Nothing resends "enter upgrade mode"; a lost reply ends the update
    // after the limit instead of waiting for ever.
    void enterUpgradeModeHasTimeLimit()
    {
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        h.machine.receive(reply(0x03));
        QCOMPARE(h.lastCommand(), 0x08);
        QVERIFY(h.timerActive);
        // Only this step's timer is a time limit: its single tick gives up instead of resending
        // anything.
        QCOMPARE(h.timerPeriod, SerialUpdate::kEnterUpgradeLimitMs);
        QCOMPARE(h.timerPeriod, 30000);
        const int sent = h.frames.size();
        h.machine.tick();
        QCOMPARE(h.frames.size(), sent);
        QCOMPARE(h.log.last(), QStringLiteral("串口数据发送失败，请重新升级"));
        QCOMPARE(h.closeRequests, 1);
        QCOMPARE(h.machine.step(), int(SerialUpdate::Done));
    }

    void longReplyIsDroppedSafely()
    {
        Harness h;
        h.machine.start(QByteArray(10, 'x'));
        // A header announcing 300 payload bytes, its payload, then a good reply.
        QByteArray longFrame = QByteArray::fromHex("5555010003002C01");
        longFrame += QByteArray(300, char(0x11));
        longFrame += QByteArray::fromHex("00AAAA");
        h.machine.receive(longFrame);
        QCOMPARE(h.machine.step(), int(SerialUpdate::StopRadar));
        h.machine.receive(reply(0x03));
        QCOMPARE(h.machine.step(), int(SerialUpdate::EnterUpgradeMode));
        // The largest length field, alone, does not stall the parser either.
        h.machine.receive(QByteArray::fromHex("55550100080000FFFF") + reply(0x08));
        QCOMPARE(h.machine.step(), int(SerialUpdate::Reboot));
    }

    void lateDuplicateReplyDoesNotGoBack()
    {
        Harness h;
        h.driveToWrite(randomBytes(1000, 3));
        h.machine.receive(reply(0xF3));
        const int sent = h.frames.size();
        // Late replies for earlier steps neither move the step back nor cause any frame to be
        // sent.
        h.machine.receive(reply(0x03));
        h.machine.receive(reply(0xF2));
        QCOMPARE(h.machine.step(), int(SerialUpdate::WritePacket));
        QCOMPARE(h.machine.packetIndex(), 1);
        QCOMPARE(h.frames.size(), sent);
    }

    void startAgainBeginsFromFirstStep()
    {
        Harness h;
        h.driveToWrite(randomBytes(1000, 4));
        // Leaves an incomplete header buffered, which start() must throw away so the next reply is
        // parsed from its first byte.
        h.machine.receive(QByteArray::fromHex("5555")); // half a frame left behind
        h.machine.start(randomBytes(10, 5));
        QCOMPARE(h.machine.step(), int(SerialUpdate::StopRadar));
        // The send count starts again at 1 for the new run's first frame.
        QCOMPARE(h.machine.sendCount(), 1);
        h.machine.receive(reply(0x03));
        QCOMPARE(h.machine.step(), int(SerialUpdate::EnterUpgradeMode));
    }
};

QTEST_GUILESS_MAIN(tst_SerialUpdate)
#include "tst_serialupdate.moc"
