// The simulator's loop of a bundle's recorded output: what the radar sent of
// its own is kept in order with its pace; what it sent in answer to the tool
// (attribute, configuration, test-mode replies) is taken out, also when a
// reply was read in pieces or shares a read with the radar's own output.
#include "recordingformat.h"
#include "serialframe.h"
#include "simbundle.h"
#include "simencoders.h"

#include <QtTest>

namespace {

using RecordingFormat::Direction;

constexpr qint64 kT0 = 1765600000000000LL;

QByteArray sample(int i)
{
    // An output frame of a serial altimeter: no 55 55 frame.
    return QByteArray::fromHex("FEFC") + QByteArray(8, char(i));
}

QByteArray attributeReply()
{
    return SimEncode::serialFrame(0x0882, QByteArray(40, 'A'), SerialFrame::kDirRadarReply, 0);
}

} // namespace

class tst_SimBundle : public QObject
{
    Q_OBJECT

private slots:
    void serialOutput_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads"); // 100 ms apart
        QTest::addColumn<QList<QByteArray>>("played");
        const QByteArray reply = attributeReply();
        QTest::newRow("reply in a read of its own")
            << QList<QByteArray> {sample(1), reply, sample(2)}
            << QList<QByteArray> {sample(1), sample(2)};
        QTest::newRow("reply in two reads, output around it")
            << QList<QByteArray> {sample(1) + reply.left(10), reply.mid(10) + sample(2), sample(3)}
            << QList<QByteArray> {sample(1), sample(2), sample(3)};
        QTest::newRow("configuration reply and test-mode reply")
            << QList<QByteArray> {SimEncode::serialFrame(0x0887, QByteArray(1, char(50)), 1, 0),
                                  sample(1), QByteArray("Done\r\n") + sample(2)}
            << QList<QByteArray> {sample(1), sample(2)};
        QByteArray broken = reply;
        broken[broken.size() - 3] = char(broken.at(broken.size() - 3) ^ 1);
        QTest::newRow("a reply with a bad checksum is what the radar sent")
            << QList<QByteArray> {sample(1), broken} << QList<QByteArray> {sample(1), broken};
    }
    void serialOutput()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, played);
        QByteArray recording;
        for (int i = 0; i < reads.size(); ++i) {
            RecordingFormat::appendSerialLine(recording, kT0 + i * 100000LL, Direction::Sent,
                                              QByteArray("request"));
            RecordingFormat::appendSerialLine(recording, kT0 + i * 100000LL + 5000,
                                              Direction::Received, reads.at(i));
        }
        qint64 period = 0;
        const QVector<SimReplayItem> items = SimBundle::radarOutput(recording, 3, &period);
        QList<QByteArray> got;
        for (const SimReplayItem &item : items) {
            QVERIFY(!item.can);
            got << item.data;
        }
        QCOMPARE(got, played);
        QCOMPARE(items.first().offsetUs, qint64(0));
        for (int i = 1; i < items.size(); ++i)
            QVERIFY(items.at(i).offsetUs > items.at(i - 1).offsetUs);
        // One mean gap after the last item, before the loop starts again.
        const qint64 span = items.last().offsetUs;
        QCOMPARE(period, items.size() > 1 ? span + span / (items.size() - 1) : qint64(1000000));
    }

    // CAN: attribute replies (0x400), the configuration replies of this
    // radar ID ((3 + 0x40) * 16) and firmware replies are left out; the
    // output, at its own pace and frame format, stays.
    void canOutput()
    {
        QByteArray recording;
        const auto line = [&recording](qint64 at, quint32 id, bool extended, Direction direction) {
            const quint8 data[2] = {quint8(id), quint8(at)};
            RecordingFormat::appendCanLine(recording, kT0 + at, "can0", id, extended, false, data,
                                           2, direction);
        };
        line(0, 0x200, false, Direction::Sent);
        line(1000, 0x400, false, Direction::Received);
        line(2000, 0x73C, false, Direction::Received);
        line(3000, 0x430, false, Direction::Received);
        line(52000, 0x18FF0001, true, Direction::Received);
        line(60000, 0x7E1, false, Direction::Received);
        line(102000, 0x73C, false, Direction::Received);
        const QVector<SimReplayItem> items = SimBundle::radarOutput(recording, 3);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).id, 0x73Cu);
        QCOMPARE(items.at(0).offsetUs, qint64(0));
        QCOMPARE(items.at(1).id, 0x18FF0001u);
        QVERIFY(items.at(1).extended);
        QCOMPARE(items.at(1).offsetUs, qint64(50000));
        QCOMPARE(items.at(2).offsetUs, qint64(100000));
        QCOMPARE(items.at(2).data, QByteArray::fromHex("3C70"));
    }
};

QTEST_GUILESS_MAIN(tst_SimBundle)
#include "tst_simbundle.moc"
