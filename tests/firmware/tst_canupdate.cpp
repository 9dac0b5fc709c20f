#include "canupdate.h"

#include <QtTest>

namespace {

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
};

// Records what the machine asks of its owner; the clock is a plain variable.
struct Harness
{
    CanUpdate machine;
    qint64 clock = 1000;
    QVector<Frame> frames;
    QStringList log;
    bool timerActive = false;
    int timerPeriod = -1;
    QList<int> progress;
    QList<int> disconnects;

    Harness()
    {
        machine.setClock([this]() { return clock; });
        QObject::connect(&machine, &CanUpdate::frameOut, [this](quint32 id, const QByteArray &d) {
            frames.append({id, d});
        });
        QObject::connect(&machine, &CanUpdate::logLine,
                         [this](const QString &t) { log.append(t); });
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
        QVector<Frame> out;
        for (const Frame &f : frames) {
            if (f.id == id)
                out.append(f);
        }
        return out;
    }

    QByteArray dataSent() const
    {
        QByteArray out;
        for (const Frame &f : framesWithId(CanUpdate::kDataId))
            out += f.data;
        return out;
    }

    // Start, stop reply of `stopReplyLength` bytes, erase reply, pause if any:
    // the machine is in the data step afterwards.
    void driveToData(const QByteArray &firmware, int stopReplyLength)
    {
        machine.start(firmware);
        machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(stopReplyLength, '\0'));
        machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
        if (machine.pausing()) {
            clock += CanUpdate::kErasePauseMs;
            machine.tick();
        }
    }

    // Ticks once per millisecond until the sum has gone out.
    void runDataStep()
    {
        for (int guard = 0; guard < 1000000 && machine.step() == CanUpdate::SendData; ++guard) {
            clock += 1;
            machine.tick();
        }
        if (machine.step() == CanUpdate::SendSum && framesWithId(CanUpdate::kSumId).isEmpty()) {
            clock += 1;
            machine.tick();
        }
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
        h.runDataStep();

        const QVector<Frame> data = h.framesWithId(CanUpdate::kDataId);
        QCOMPARE(data.size(), (size + 7) / 8);
        for (const Frame &f : data)
            QCOMPARE(f.data.size(), 8);
        QByteArray expected = firmware;
        expected.append(QByteArray(data.size() * 8 - size, '\0'));
        QCOMPARE(h.dataSent(), expected);
        QCOMPARE(h.machine.crc(), byteSum(firmware));
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data,
                 CanUpdate::sumBytes(byteSum(firmware)));
        QVERIFY(h.log.contains(QStringLiteral("发送数据包数%1   %2").arg(data.size()).arg(size)));
        QCOMPARE(h.log.last(), QStringLiteral("正在校验数据"));
        QCOMPARE(h.timerPeriod, 10000);
        QCOMPARE(h.progress.last(), size);
    }

    void twoByteStopReplySkipsFirstEightBytes()
    {
        const QByteArray firmware = randomBytes(16, 7);
        Harness h;
        h.driveToData(firmware, 2);
        QVERIFY(!h.machine.wholeFile());
        h.runDataStep();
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
        h.driveToData(randomBytes(5, 9), 2);
        h.runDataStep();
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
        QCOMPARE(h.machine.step(), int(CanUpdate::SendSum));
        QVERIFY(h.log.contains(QStringLiteral("发送数据包数0   5")));
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data, QByteArray(4, '\0'));
    }

    void sumGoesOutMostSignificantFirst()
    {
        QCOMPARE(CanUpdate::sumBytes(258), QByteArray::fromHex("00000102"));
        // 0xFF + 0x03 = 258, through the machine.
        Harness h;
        h.driveToData(QByteArray::fromHex("FF03"), 3);
        h.runDataStep();
        QCOMPARE(h.machine.crc(), 258u);
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).first().data, QByteArray::fromHex("00000102"));
    }

    void stopReplyWithNonZeroByteIsIgnoredThenGiveUp()
    {
        Harness h;
        h.machine.start(QByteArray(64, 'x'));
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray::fromHex("000100"));
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray::fromHex("0001"));
        QCOMPARE(h.machine.step(), int(CanUpdate::StopRadar));
        QCOMPARE(h.timerPeriod, 2000);
        for (int i = 0; i < 4; ++i)
            h.machine.tick();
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
        QCOMPARE(h.frames.last().id, CanUpdate::kEraseRequestId);
        QCOMPARE(h.frames.last().data, QByteArray::fromHex("0109090400090206"));
        QCOMPARE(h.timerPeriod, 6000);
        h.machine.receiveFrame(CanUpdate::kEraseReplyId, QByteArray(1, char(0xA6)));
        // The pause runs on the step timer: nothing is sent until it has passed.
        QCOMPARE(h.log.last(), QStringLiteral("flash 擦除成功"));
        QVERIFY(h.machine.pausing());
        QCOMPARE(h.timerPeriod, 2000);
        h.clock += 1500;
        h.machine.tick(); // early tick waits out the rest
        QCOMPARE(h.timerPeriod, 500);
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
        h.clock += 500;
        h.machine.tick();
        QCOMPARE(h.log.last(), QStringLiteral("开始写入数据，请保持雷达连接正常"));
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), 1);
        QCOMPARE(h.timerPeriod, 1);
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
        QVERIFY(h.framesWithId(CanUpdate::kDataId).isEmpty());
    }

    void strayStopReplyDuringDataIsIgnored()
    {
        Harness h;
        h.driveToData(QByteArray(800, 'x'), 3);
        const int sent = h.frames.size();
        h.machine.receiveFrame(CanUpdate::kStopReplyId, QByteArray(3, '\0'));
        QCOMPARE(h.machine.step(), int(CanUpdate::SendData));
        QCOMPARE(h.frames.size(), sent);
    }

    void resultDuringDataStopsStream()
    {
        Harness h;
        h.driveToData(QByteArray(8000, 'x'), 3);
        for (int i = 0; i < 20; ++i) {
            h.clock += 1;
            h.machine.tick();
        }
        const int sent = h.framesWithId(CanUpdate::kDataId).size();
        QVERIFY(sent > 0);
        h.machine.receiveFrame(CanUpdate::kResultId, QByteArray(1, char(0xFF)));
        QCOMPARE(h.machine.step(), int(CanUpdate::Idle));
        QVERIFY(!h.timerActive);
        QCOMPARE(h.log.last(), QStringLiteral("固件升级失败，固件大小超出范围"));
        h.clock += 10;
        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), sent);
    }

    void resultCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ends");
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
        h.runDataStep();
        QCOMPARE(h.machine.fileOffset(), 40);
        h.machine.receiveFrame(CanUpdate::kResultId, QByteArray(1, char(code)));
        QCOMPARE(h.log.last(), line);
        QCOMPARE(h.disconnects.size(), ends ? 1 : 0);
        if (ends) {
            QVERIFY(!h.timerActive);
            QCOMPARE(h.progress.last(), 0);
            QCOMPARE(h.disconnects.first(), 500);
            QCOMPARE(h.machine.succeeded(), code == 0x66);
        } else {
            QCOMPARE(h.machine.step(), int(CanUpdate::SendSum));
        }
    }

    void sumIsResentUntilResult()
    {
        Harness h;
        h.driveToData(QByteArray(16, 'x'), 3);
        h.runDataStep();
        h.machine.tick();
        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kSumId).size(), 3);
    }

    // One frame per millisecond on average, whatever the ticks do, and never
    // more than a few frames in one tick.
    void pacingFollowsClock()
    {
        Harness h;
        h.driveToData(QByteArray(80000, 'x'), 2);
        const qint64 t0 = h.clock;
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), 1);

        h.machine.tick(); // a tick before the next millisecond sends nothing
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size(), 1);

        // Ticks about every 1.1 ms, as a 1 ms timer delivers them.
        int previous = 1;
        for (int i = 1; i <= 1000; ++i) {
            h.clock = t0 + (i * 11) / 10;
            h.machine.tick();
            const int now = h.framesWithId(CanUpdate::kDataId).size();
            QVERIFY(now - previous <= CanUpdate::kMaxFramesPerTick);
            previous = now;
        }
        QCOMPARE(qint64(previous), h.clock - t0 + 1);

        // After a long stall only a short backlog is made up, a few per tick.
        h.clock += 500;
        h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size() - previous,
                 CanUpdate::kMaxFramesPerTick);
        for (int i = 0; i < 10; ++i)
            h.machine.tick();
        QCOMPARE(h.framesWithId(CanUpdate::kDataId).size() - previous,
                 CanUpdate::kMaxBacklogFrames);
    }
};

QTEST_GUILESS_MAIN(tst_CanUpdate)
#include "tst_canupdate.moc"
