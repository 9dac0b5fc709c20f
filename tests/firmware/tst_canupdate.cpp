/*
 * Tests the CAN firmware update state machine CanUpdate with no bus and no window. A Harness gives
 * the machine a step clock that is a plain counter, a FakePaceClock for its pacing thread, and a
 * sender that records every frame with its pace time and can refuse frames. It also collects the
 * machine's signals. Tests feed radar replies through receiveFrame, move time by adding to the
 * step clock and calling tick, and wait for the pacing thread with qWaitFor. The cases cover
 * padding, the two stop reply forms, the byte sum, retries and timeouts, result codes, refused
 * sends and the gap between frames.
 */
#include "canupdate.h"

#include <QtTest>

#include <condition_variable>
#include <mutex>

namespace {

// One millisecond in nanoseconds, the unit of the pace clock.
constexpr qint64 kMs = 1000000; // nanoseconds

// A linear congruential generator: the same seed always gives the same bytes, each taken from bit
// 23 up of the state.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 23);
    }
    return out;
}

// The reference sum the machine's crc is compared with: unsigned bytes added, wrapping at 2^32.
quint32 byteSum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    return sum;
}

struct Frame
{
    quint32 id;
    QByteArray data;
    qint64 sentAtNs; // on the pace clock
};

// Stands in for the monotonic clock of the pacing thread: each sleep jumps to
// its deadline at once, `lateNs(k)` later for wake-up k. With `holdAt` set,
// wake-up number `holdAt` waits until released or until the pacer stops.
struct FakePaceClock
{
    std::mutex mutex;
    std::condition_variable released;
    // Pace time starts well above zero.
    qint64 now = 5000 * kMs;
    int wakes = 0;
    // -1 means no wake-up is held.
    int holdAt = -1;
    bool open = false;
    std::function<qint64(int)> lateNs;

    qint64 nowNs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return now;
    }

    CanDataPacer::Clock clock()
    {
        CanDataPacer::Clock c;
        c.nowNs = [this]() {
            return nowNs();
        };
        c.sleepUntilNs = [this](qint64 deadline, const std::atomic<bool> &stop) {
            std::unique_lock<std::mutex> lock(mutex);
            if (wakes == holdAt) {
                // Checking stop lets a pacer that is told to stop, for example by a verdict
                // arriving mid-stream, leave a held wake-up instead of hanging.
                while (!open && !stop)
                    released.wait_for(lock, std::chrono::milliseconds(1));
            }
            // Time jumps to the deadline and never goes back; for example, with now at 5000 ms, a
            // deadline of 5001 ms and 3 ms lateness, now becomes 5004 ms.
            now = qMax(now, deadline) + (lateNs ? lateNs(wakes) : 0);
            ++wakes;
        };
        return c;
    }
};

// Records what the machine asks of its owner; the step clock is a plain
// variable and the pace clock a FakePaceClock.
struct Harness
{
    CanUpdate machine;
    FakePaceClock pace;
    // The step clock in milliseconds; tests add to it and then call tick, so step timeouts are
    // reached without waiting.
    qint64 clock = 1000;
    mutable std::mutex framesMutex; // data frames come from the pacing thread
    QVector<Frame> frames;
    QStringList log;
    bool timerActive = false;
    int timerPeriod = -1;
    QList<int> progress;
    QList<int> disconnects;
    // Frames of this identifier are refused from the n-th on (0: the first).
    quint32 refuseId = 0;
    // -1 turns refusal off.
    int refuseFrom = -1;

    Harness()
    {
        machine.setClock([this]() { return clock; });
        machine.setPaceClock(pace.clock());
        machine.setSender([this](quint32 id, const QByteArray &d) {
            const qint64 at = pace.nowNs();
            std::lock_guard<std::mutex> lock(framesMutex);
            // Only accepted frames are stored, so a refusal counts earlier accepted frames of this
            // identifier; refuseFrom 5 on data accepts five frames and refuses the sixth and every
            // later one.
            int seen = 0;
            for (const Frame &f : frames)
                seen += f.id == id ? 1 : 0;
            if (id == refuseId && refuseFrom >= 0 && seen >= refuseFrom)
                return false;
            frames.append({id, d, at});
            return true;
        });
        QObject::connect(&machine, &CanUpdate::logLine,
                         [this](const QString &t) { log.append(t); });
        // These slots stand in for the machine's step timer: tests read timerActive and
        // timerPeriod instead of running a real timer.
        QObject::connect(&machine, &CanUpdate::timerRestart, [this](int ms) {
            timerActive = true;
            timerPeriod = ms;
        });
        QObject::connect(&machine, &CanUpdate::timerStop, [this]() { timerActive = false; });
        QObject::connect(&machine, &CanUpdate::progress, [this](int v) { progress.append(v); });
        QObject::connect(&machine, &CanUpdate::disconnectRequested,
                         [this](int ms) { disconnects.append(ms); });
    }

    QVector<Frame> framesWithId(quint32 id) const
    {
        std::lock_guard<std::mutex> lock(framesMutex);
        QVector<Frame> out;
        for (const Frame &f : frames) {
            if (f.id == id)
                out.append(f);
        }
        return out;
    }

    int frameCount() const
    {
        std::lock_guard<std::mutex> lock(framesMutex);
        return frames.size();
    }

    QByteArray dataSent() const
    {
        QByteArray out;
        // Joins the data frames in the order they were sent.
        for (const Frame &f : framesWithId(CanUpdate::kDataId))
            out += f.data;
        return out;
    }

    // Start, stop reply of `stopReplyLength` bytes, erase reply, pause if any:
    // the data step has begun afterwards.
    void driveToData(const QByteArray &firmware, int stopReplyLength)
    {
        machine.start(firmware);
        machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(stopReplyLength, '\0'));
        machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
        // The pause is only passed when the machine entered one; the clock jumps by the full pause
        // before the tick.
        if (machine.pausing()) {
            clock += CanUpdate::kErasePauseMs;
            machine.tick();
        }
    }

    // Waits for the pacing thread to finish the data step.
    bool runDataStep()
    {
        // Up to 10 s of real time; the fake pace clock never sleeps, so this normally ends
        // quickly.
        return QTest::qWaitFor([this]() { return machine.step() != CanUpdate::SendData; }, 10000);
    }

    bool waitDataFrames(int count)
    {
        return QTest::qWaitFor(
            [this, count]() { return framesWithId(CanUpdate::kDataId).size() >= count; }, 10000);
    }
};

} // namespace

class tst_CanUpdate : public QObject
{
    Q_OBJECT

private slots:
    void wholeFileIsSentInEightByteFrames_data()
    {
        QTest::addColumn<int>("size");
        // 320 bytes make exactly 40 frames; 323 bytes make 41, the last holding 3 bytes and 5
        // zeros.
        QTest::newRow("multiple of 8: 8 x 40, no padded frame") << 320;
        QTest::newRow("8 x 40 + 3: last frame 3 bytes and 5 zeros") << 323;
    }

    void wholeFileIsSentInEightByteFrames()
    {
        QFETCH(int, size);
        const QByteArray firmware = randomBytes(size, quint32(size));
        Harness h;
        h.driveToData(firmware, 3);
        QVERIFY(h.machine.wholeFile());
        QVERIFY(h.runDataStep());

        const QVector<Frame> data = h.framesWithId(CanUpdate::kDataId);
        // Rounds up: 323 bytes give (323 + 7) / 8 = 41 frames.
        QCOMPARE(data.size(), (size + 7) / 8);
        for (const Frame &f : data)
            QCOMPARE(f.data.size(), 8);
        QByteArray expected = firmware;
        // 41 * 8 - 323 = 5 padding zeros, which the crc check below shows are not counted.
        expected.append(QByteArray(data.size() * 8 - size, '\0'));
        QCOMPARE(h.dataSent(), expected);
        QCOMPARE(h.machine.crc(), byteSum(firmware));
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data,
                 CanUpdate::sumBytes(byteSum(firmware)));
        QVERIFY(h.log.contains(
            QStringLiteral("发送数据包数：%1，固件大小：%2 字节").arg(data.size()).arg(size)));
        QCOMPARE(h.log.last(), QStringLiteral("正在校验数据"));
        // After the data, the sum step waits 10000 ms per try.
        QCOMPARE(h.timerPeriod, 10000);
        QCOMPARE(h.progress.last(), size);
    }

    void twoByteStopReplySkipsFirstEightBytes()
    {
        const QByteArray firmware = randomBytes(16, 7);
        Harness h;
        // A 2-byte stop reply skips the first 8 bytes, so a 16-byte file leaves one frame with
        // bytes 8 to 15.
        h.driveToData(firmware, 2);
        QVERIFY(!h.machine.wholeFile());
        QVERIFY(h.runDataStep());
        const QVector<Frame> data = h.framesWithId(CanUpdate::kDataId);
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.first().data, firmware.mid(8));
        QCOMPARE(h.machine.crc(), byteSum(firmware.mid(8)));
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data,
                 CanUpdate::sumBytes(byteSum(firmware.mid(8))));
    }

    // Eight bytes are skipped from a file that has fewer: nothing is left, the
    // data step ends at once instead of waiting for ever.
    void shortFileWithTwoByteStopReplyFinishes()
    {
        Harness h;
        // Skipping 8 of 5 bytes leaves nothing: no data frames, a sum of 0 sent as four zero
        // bytes, and the machine moves on at once.
        h.driveToData(randomBytes(5, 9), 2);
        QVERIFY(h.runDataStep());
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
        QCOMPARE(h.machine.step(), int(CanUpdate::SendSum));
        QVERIFY(h.log.contains(QStringLiteral("发送数据包数：0，固件大小：5 字节")));
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data, QByteArray(4, '\0'));
    }

    void sumGoesOutMostSignificantFirst()
    {
        // 258 is 0x00000102, sent most significant byte first.
        QCOMPARE(CanUpdate::sumBytes(258), QByteArray::fromHex("00000102"));
        // 0xFF + 0x03 = 258, through the machine.
        Harness h;
        h.driveToData(QByteArray::fromHex("FF03"), 3);
        QVERIFY(h.runDataStep());
        QCOMPARE(h.machine.crc(), 258u);
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data, QByteArray::fromHex("00000102"));
    }

    void stopReplyWithNonZeroByteIsIgnoredThenGiveUp()
    {
        Harness h;
        h.machine.start(QByteArray(64, 'x'));
        // A 3-byte and a 2-byte stop reply, each holding a non-zero byte, are both ignored and the
        // machine stays in StopRadar.
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray::fromHex("000100"));
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray::fromHex("0001"));
        QCOMPARE(h.machine.step(), int(CanUpdate::StopRadar));
        QCOMPARE(h.timerPeriod, 2000);
        for (int i = 0; i < 4; ++i)
            h.machine.tick();
        // The first request and one per tick: 1 + 4 = 5 requests of A2; the fifth tick sends none
        // and ends the update.
        QCOMPARE(h.framesWithId(CanUpdate::kStopRequestId).size(), 5);
        QCOMPARE(h.framesWithId(CanUpdate::kStopRequestId).last().data, QByteArray::fromHex("A2"));
        QVERIFY(h.disconnects.isEmpty());
        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kStopRequestId).size(), 5);
        QCOMPARE(h.log.last(), QStringLiteral("CAN 发送数据失败，请重新升级"));
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QCOMPARE(h.disconnects, QList<int> {500});
        QCOMPARE(h.progress.last(), 0);
        QVERIFY(!h.timerActive);
    }

    void eraseRequestAndPauseDoNotBlock()
    {
        Harness h;
        h.machine.start(QByteArray(64, 'x'));
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(3, '\0'));
        // An all-zero 3-byte stop reply leads straight to one erase request, with 6000 ms allowed
        // for its reply.
        QCOMPARE(h.framesWithId(CanUpdate::kEraseRequestId).size(), 1);
        QCOMPARE(h.framesWithId(CanUpdate::kEraseRequestId).first().data,
                 QByteArray::fromHex("0109090400090206"));
        QCOMPARE(h.timerPeriod, 6000);
        h.machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
        // The pause runs on the step timer: nothing is sent until it has passed.
        QCOMPARE(h.log.last(), QStringLiteral("flash 擦除成功"));
        QVERIFY(h.machine.pausing());
        QCOMPARE(h.timerPeriod, 2000);
        // 1500 ms into the 2000 ms pause, the tick re-arms the timer for the remaining 500 ms
        // instead of moving on.
        h.clock += 1500;
        h.machine.tick(); // early tick waits out the rest
        QCOMPARE(h.timerPeriod, 500);
        QCOMPARE(h.machine.step(), int(CanUpdate::EraseFlash));
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
        h.clock += 500;
        h.machine.tick();
        QCOMPARE(h.log.last(), QStringLiteral("开始写入数据，请保持雷达连接正常"));
        // The pacing thread sends the data; the step timer rests meanwhile.
        QVERIFY(!h.timerActive);
        QVERIFY(h.runDataStep());
        // 64 bytes make 8 frames.
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), 8);
    }

    void eraseFailureEndsUpdate()
    {
        Harness h;
        h.machine.start(QByteArray(64, 'x'));
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(2, '\0'));
        h.machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0x01)));
        QCOMPARE(h.log.last(), QStringLiteral("flash 擦除失败"));
        QCOMPARE(h.disconnects, QList<int> {500});
        QVERIFY(!h.timerActive);
        // A late good erase reply does not start writing after the failure.
        h.machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
        h.machine.tick();
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
    }

    void strayStopReplyDuringDataIsIgnored()
    {
        Harness h;
        // Each data frame follows a sleep, so holding wake-up 3 parks the pacer after exactly
        // three frames.
        h.pace.holdAt = 3;
        h.driveToData(QByteArray(800, 'x'), 3);
        QVERIFY(h.waitDataFrames(3));
        const int sent = h.frameCount();
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(3, '\0'));
        QCOMPARE(h.machine.step(), int(CanUpdate::SendData));
        // The pacer is parked, so the count cannot grow by itself; an unchanged count shows the
        // stray reply sent nothing.
        QCOMPARE(h.frameCount(), sent);
    }

    // A verdict during the data step ends the stream at once, with the offset
    // it had reached.
    void resultDuringDataStopsStream()
    {
        Harness h;
        // Holding wake-up 20 parks the pacer after 20 frames, 160 bytes, the offset the log line
        // reports.
        h.pace.holdAt = 20;
        h.driveToData(QByteArray(8000, 'x'), 3);
        QVERIFY(h.waitDataFrames(20));
        h.machine.receiveFrame(CanUpdate::kResultId, QByteArray(1, char(0x77)));
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QVERIFY(!h.timerActive);
        QCOMPARE(h.log.last(), QStringLiteral("固件写失败,请给雷达重新上电再升级fileOffset:160"));
        QCOMPARE(h.disconnects, QList<int> {500});
        QCOMPARE(h.progress.last(), 0);
        // The pacing thread has ended: nothing more can follow.
        QVERIFY(!h.machine.paceRunning());
        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), 20);
        QVERIFY(h.framesWithId(CanUpdate::kSumId).isEmpty());
    }

    void resultCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ends");
        // 40 bytes make 5 frames, so failures report fileOffset 40; 0x10 is not a known code, logs
        // nothing and leaves the machine in SendSum, so the last line is still the one the sum
        // step logged.
        QTest::newRow("66 success") << 0x66 << "固件升级成功,请重连上位机" << true;
        QTest::newRow("71 invalid")
            << 0x71 << "固件无效,请给雷达重新上电再升级fileOffset:40" << true;
        QTest::newRow("72 configuration")
            << 0x72 << "固件配置失败,请给雷达重新上电再升级fileOffset:40" << true;
        QTest::newRow("73 boot verification")
            << 0x73 << "固件Boot效验失败,请给雷达重新上电再升级fileOffset:40" << true;
        QTest::newRow("77 write") << 0x77 << "固件写失败,请给雷达重新上电再升级fileOffset:40"
                                  << true;
        QTest::newRow("88 verification") << 0x88 << "固件升级失败，检验失败" << true;
        QTest::newRow("FF size") << 0xFF << "固件升级失败，固件大小超出范围" << true;
        QTest::newRow("10 unknown, ignored") << 0x10 << "正在校验数据" << false;
    }

    void resultCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, line);
        QFETCH(bool, ends);
        Harness h;
        h.driveToData(QByteArray(40, 'x'), 3);
        QVERIFY(h.runDataStep());
        QCOMPARE(h.machine.fileOffset(), 40);
        h.machine.receiveFrame(CanUpdate::kResultId, QByteArray(1, char(code)));
        QCOMPARE(h.log.last(), line);
        QCOMPARE(h.disconnects.size(), ends ? 1 : 0);
        if (ends) {
            QVERIFY(!h.timerActive);
            QCOMPARE(h.disconnects.first(), 500);
            QCOMPARE(h.machine.succeeded(), code == 0x66);
            // Success leaves the bar full; a failure empties it.
            QCOMPARE(h.progress.last(), code == 0x66 ? 40 : 0);
        } else {
            QCOMPARE(h.machine.step(), int(CanUpdate::SendSum));
        }
    }

    // The result frame may be lost: the sum is repeated three times, then the
    // update fails and gives the adapter back instead of waiting for ever.
    void sumGivesUpAfterThreeRepeats()
    {
        Harness h;
        h.driveToData(QByteArray(16, 'x'), 3);
        QVERIFY(h.runDataStep());
        // One sum goes out when the data ends and one more on each of three ticks; the fourth tick
        // sends nothing and gives up.
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).size(), 1);
        for (int repeat = 1; repeat <= 3; ++repeat) {
            QCOMPARE(h.timerPeriod, 10000);
            h.machine.tick();
            QCOMPARE(h.framesWithId(CanUpdate::kSumId).size(), 1 + repeat);
        }
        QCOMPARE(h.machine.step(), int(CanUpdate::SendSum));
        QVERIFY(h.disconnects.isEmpty());

        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).size(), 4);
        QCOMPARE(h.log.last(), QStringLiteral("雷达未返回校验结果,请给雷达重新上电再升级"));
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QCOMPARE(h.disconnects, QList<int> {500});
        QCOMPARE(h.progress.last(), 0);
        QVERIFY(!h.timerActive);
        // A result arriving after that changes nothing.
        h.machine.receiveFrame(CanUpdate::kResultId, QByteArray(1, char(0x66)));
        // The update has ended, so the late success is not counted.
        QVERIFY(!h.machine.succeeded());
        QCOMPARE(h.disconnects.size(), 1);
    }

    void refusedSendEndsUpdate_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("dataFramesSent");
        // A refused stop request ends the update inside start(); a refused sixth frame leaves five
        // sent; a refused sum comes after all 64 / 8 = 8 data frames.
        QTest::newRow("stop request refused") << CanUpdate::kStopRequestId << 0 << 0;
        QTest::newRow("sixth data frame refused") << CanUpdate::kDataId << 5 << 5;
        QTest::newRow("sum refused") << CanUpdate::kSumId << 0 << 8;
    }

    // The adapter gone mid-update: nothing more is sent and the update ends
    // with a message instead of running on blind.
    void refusedSendEndsUpdate()
    {
        QFETCH(quint32, id);
        QFETCH(int, from);
        QFETCH(int, dataFramesSent);
        Harness h;
        h.refuseId = id;
        h.refuseFrom = from;
        h.machine.start(QByteArray(64, 'x'));
        // When the first send was refused the update is already over, so no replies are fed.
        if (h.machine.step() != CanUpdate::Idle) {
            h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(3, '\0'));
            h.machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
            h.clock += CanUpdate::kErasePauseMs;
            h.machine.tick();
            QVERIFY(h.runDataStep());
        }
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QCOMPARE(h.log.last(), QStringLiteral("CAN 发送数据失败，请重新升级"));
        QCOMPARE(h.disconnects, QList<int> {500});
        QCOMPARE(h.progress.last(), 0);
        QVERIFY(!h.timerActive);
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), dataFramesSent);
    }

    void pacing_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<double>("spanLimitMs"); // for 1000 frames, nominal 999 ms
        // Pattern 1 makes wake-ups 49, 99 and so on 3 ms late; pattern 2 makes each one 0 to 0.08
        // ms late; pattern 3 stalls wake-up 100 by 200 ms.
        QTest::newRow("every wake-up on time: exactly 1 ms apart") << 0 << 999.0;
        QTest::newRow("every 50th wake-up 3 ms late: no burst, lag made up") << 1 << 1002.0;
        QTest::newRow("every wake-up up to 0.08 ms late") << 2 << 999.08;
        QTest::newRow("one 200 ms stall: 50 ms made up, no more") << 3 << 1149.1;
    }

    // One frame per deadline, however late the thread wakes up: never two
    // frames less than 0.9 ms apart, and the transfer ends close to nominal.
    void pacing()
    {
        QFETCH(int, pattern);
        QFETCH(double, spanLimitMs);
        Harness h;
        switch (pattern) {
        case 1:
            h.pace.lateNs = [](int k) {
                return k % 50 == 49 ? 3 * kMs : 0;
            };
            break;
        case 2:
            h.pace.lateNs = [](int k) {
                // k * 37 % 9 runs over 0 to 8, times 0.01 ms.
                return (k * 37 % 9) * kMs / 100;
            };
            break;
        case 3:
            h.pace.lateNs = [](int k) {
                // The limit 999 + 200 - 50 = 1149 ms (plus 0.1 ms) allows the pacer to make up at
                // most 50 ms of the stall.
                return k == 100 ? 200 * kMs : 0;
            };
            break;
        default:
            break;
        }
        // 8000 bytes make 1000 frames, 999 gaps, nominally 999 ms.
        h.driveToData(randomBytes(8000, 5), 3);
        QVERIFY(h.runDataStep());
        const QVector<Frame> data = h.framesWithId(CanUpdate::kDataId);
        QCOMPARE(data.size(), 1000);

        qint64 minGap = std::numeric_limits<qint64>::max();
        for (int i = 1; i < data.size(); ++i)
            minGap = qMin(minGap, data[i].sentAtNs - data[i - 1].sentAtNs);
        QVERIFY2(minGap >= CanDataPacer::kMinGapNs, qPrintable(QString::number(minGap)));
        // With no lateness every gap is exactly one deadline step of 1 ms.
        if (pattern == 0)
            QCOMPARE(minGap, kMs);
        const double spanMs = double(data.last().sentAtNs - data.first().sentAtNs) / kMs;
        QVERIFY2(spanMs <= spanLimitMs, qPrintable(QString::number(spanMs)));
        // The machine's own statistics must agree with the gaps measured here.
        QCOMPARE(h.machine.paceStats().minGapNs, minGap);
        QCOMPARE(h.machine.paceStats().frames, 1000);

        // The sum keeps the pace too.
        const QVector<Frame> sum = h.framesWithId(CanUpdate::kSumId);
        QCOMPARE(sum.size(), 1);
        // The sum frame also keeps at least the minimum gap after the last data frame.
        QVERIFY(sum.first().sentAtNs - data.last().sentAtNs >= CanDataPacer::kMinGapNs);
    }
};

QTEST_GUILESS_MAIN(tst_CanUpdate)
#include "tst_canupdate.moc"
