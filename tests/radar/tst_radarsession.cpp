// The radar session with no widgets at all, over a real pseudo-terminal and
// the virtual CAN bus: identification, samples, replies, a vanishing device,
// and the silence watchdog.
#include "pty.h"
#include "radarframes.h"
#include "radarsession.h"
#include "shipmentrun.h"
#include "virtualcan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Writes the high byte first: be16(0x1234) gives the bytes 12 34.
QByteArray be16(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// S2 altimeter frame: three distances in centimetres.
QByteArray s2Frame(quint16 a, quint16 b, quint16 c)
{
    // Two fixed leading bytes, then three big-endian distances, then three zero bytes. For
    // example, 500 cm is written as 01 F4.
    return QByteArray::fromHex("FEFC") + be16(a) + be16(b) + be16(c) + QByteArray(3, '\0');
}

// Writes the low byte first: le16(0x1234) gives the bytes 34 12.
QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

QByteArray be32(quint32 v)
{
    // Two be16 halves with the high half first, so s6Frame can carry values above 65535, such as
    // 4000000 mm.
    return be16(quint16(v >> 16)) + be16(quint16(v));
}

// The serial frames of every altimeter layout and of the obstacle radar, for
// the values they carry (centimetres; millimetres for S6 and the sectors).
QByteArray s1Frame(quint16 cm)
{
    // The distance sits little-endian between three fixed bytes and one fixed trailing byte. 65535
    // cm comes out as FF FF, which the table expects as 655.35.
    return QByteArray::fromHex("551402") + le16(cm) + char(0x5A);
}

QByteArray s3Frame(quint8 radarId, quint16 cm)
{
    QByteArray payload(13, '\0');
    // The identifier grows by 16 per radar ID: ID 3 gives 0x70C + 48 = 0x73C, and ID 1 gives
    // 0x71C. It is stored low byte first in payload bytes 0 and 1.
    const quint32 id = 0x70Cu + 16u * radarId;
    payload[0] = char(id & 0xFF);
    payload[1] = char(id >> 8);
    // Byte 4 holds 8 and the distance goes little-endian into bytes 5 and 6. The other bytes of
    // the 13-byte payload stay zero before the payload is wrapped with code 0x0A00.
    payload[4] = char(8);
    payload.replace(5, 2, le16(cm));
    return Fixture::radarFrame(0x0A00, payload);
}

QByteArray s4Frame(quint16 cm)
{
    // The distance goes big-endian after six fixed bytes, followed by three zero bytes. 601 cm is
    // expected back as 6.01.
    return QByteArray::fromHex("AAAA0C070100") + be16(cm) + QByteArray::fromHex("000000");
}

// S5 "H" frame: 14 bits in 2.5 cm steps, seven bits per byte.
QByteArray s5HeightFrame(quint16 steps)
{
    // 200 steps split into 200 & 0x7F = 72 and 200 >> 7 = 1; at 2.5 cm a step that is 500 cm, or 5
    // m. The largest value, 16383 steps, gives 7F 7F and is expected as 409.575.
    return QByteArray("H") + char(steps & 0x7F) + char((steps >> 7) & 0x7F);
}

QByteArray s5RangeFrame(quint16 cm)
{
    // A little-endian distance between two fixed bytes and two fixed trailing bytes, so 756 cm
    // reads as 7.56.
    return QByteArray::fromHex("FE00") + le16(cm) + QByteArray::fromHex("0011");
}

QByteArray s6Frame(quint32 a, quint32 b, quint32 c)
{
    // Three big-endian 32-bit values in millimetres between fixed bytes. 4000000 mm is expected as
    // 4000 and 5 mm as 0.005.
    return QByteArray::fromHex("FEFC") + be32(a) + be32(b) + be32(c)
        + QByteArray::fromHex("000033");
}

QByteArray sectorFrame(quint16 front, quint16 right, quint16 left)
{
    // Front and right are written big-endian, then ten zero bytes, then left, then CR LF. In the
    // table 0xFFFF is expected to read as 0, and 0xF830 as the signed value -2000.
    return QByteArray("TH") + be16(front) + be16(right) + QByteArray(10, '\0') + be16(left)
        + "\r\n";
}

// How the table below writes what the session emitted.
QString sampleText(double d0, double d1 = 0, double d2 = 0)
{
    // Three fixed decimals let float readings be compared as text. For example, 12.34f converted
    // to double prints 12.340 even though it is not exactly 12.34.
    return QStringLiteral("sample %1 %2 %3")
        .arg(d0, 0, 'f', 3)
        .arg(d1, 0, 'f', 3)
        .arg(d2, 0, 'f', 3);
}

QString sectorText(int front, int right, int left)
{
    // Sector distances are whole numbers, so they print without decimals and keep their sign.
    return QStringLiteral("sectors %1 %2 %3").arg(front).arg(right).arg(left);
}

LinkSettings serialSettings(const QString &path)
{
    // Only the kind and the port name are set; every other field keeps its LinkSettings default.
    LinkSettings settings;
    settings.kind = LinkSettings::Kind::Serial;
    settings.portName = path;
    return settings;
}

} // namespace

class tst_RadarSession : public QObject
{
    Q_OBJECT

private:
    // Chosen in initTestCase and shared by the CAN tests; vanishingCanBus hands it back to
    // useVirtualCan when it finishes.
    quint16 port = 0;

    // Connects the session, expects the 15-byte attribute request within 3 s, and answers it with
    // the given record in a 0x0882 frame. Once identification is reported within 5 s, it drains
    // whatever else the session wrote, so the caller's later pty reads start clean.
    static void identifySerial(RadarSession &session, SerialLink &link, PseudoTerminal &pty,
                               const QByteArray &record)
    {
        QVERIFY(session.connectLink(&link).ok());
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        pty.write(Fixture::radarFrame(0x0882, record));
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);
        pty.readAvailable();
    }

    // Connects, lets the bus settle, and waits until the peer has seen the session's first frame.
    // It then sends the record on identifier 0x400 in 8-byte slices, so n bytes take ceil(n / 8)
    // frames and the last one may be shorter.
    static void identifyCan(RadarSession &session, CanLink &link, TestCanPeer &radar,
                            const QByteArray &record)
    {
        QVERIFY(session.connectLink(&link).ok());
        settleBus();
        QVERIFY(radar.waitFrames(1));
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8)));
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);
    }

private slots:
    void initTestCase()
    {
        // testCanPort(5) and useVirtualCan run once for the whole class; vanishingCanBus switches
        // to a port of its own and restores this one at its end.
        port = testCanPort(5);
        useVirtualCan(port);
    }

    void serialIdentificationAndSamples()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        SerialLink link(serialSettings(pty.slavePath()));
        RadarSession session;
        QSignalSpy identified(&session, &RadarSession::identified);
        QSignalSpy samples(&session, &RadarSession::sample);
        QSignalSpy recognised(&session, &RadarSession::protocolRecognised);
        // The identity fields checked below come from this record: the session derives the
        // hardware text, the radar ID and protocol mode 26 from it, and phase 2 follows
        // identification.
        identifySerial(session, link, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN-S2"));

        QCOMPARE(identified.count(), 1);
        const auto identity = identified.at(0).at(0).value<RadarIdentity>();
        QCOMPARE(identity.versionText, QStringLiteral("UAV_V0403T000"));
        QCOMPARE(identity.hardwareText, QStringLiteral("1.2.0.7"));
        QCOMPARE(identity.serialNumber, QStringLiteral("SN-S2"));
        QCOMPARE(int(identity.radarId), 3);
        QCOMPARE(identity.protocolMode, 26);
        QCOMPARE(session.phase(), 2);

        // 500, 1000 and 1550 cm must come out as 5, 10 and 15.5 m, which is a divisor of 100. The
        // first sample after identification carries number 1.
        pty.write(s2Frame(500, 1000, 1550));
        QTRY_COMPARE(samples.count(), 1);
        QCOMPARE(samples.at(0).at(0).toUInt(), 1u);
        const auto sample = samples.at(0).at(1).value<TargetDecoder::Sample>();
        QCOMPARE(sample.distances[0], 5.0f);
        QCOMPARE(sample.distances[2], 15.5f);
        // protocolRecognised fires only once, and it has fired by the time the first sample
        // arrives.
        QCOMPARE(recognised.count(), 1);
        // Disconnecting closes the link and forgets the identification, so the next connectLink
        // starts again from the attribute request.
        session.disconnectLink();
        QVERIFY(!link.isOpen());
        QVERIFY(!session.isIdentified());
    }

    // Reads as the reception thread hands them over, holding one, two or three
    // frames, noise between them, or a frame cut by the end of a read: every
    // frame comes out once, in order, with its values, in each serial layout.
    void serialFramesOfEveryRead_data()
    {
        // Each layout supplies three frames and the text each one should produce. Every row cuts
        // those frames into reads differently and expects the texts of the frames that are
        // complete by the last read.
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("emitted");

        struct Layout
        {
            const char *name;
            QByteArray model;
            int radarId;
            QVector<QByteArray> frames; // three frames
            QStringList texts; // what each of them gives
        };
        // A sector value of 0xFFFF is expected to read as 0, and 0xF830 as -2000. The mixed layout
        // interleaves distance and sector frames on one radar model, and their order must be kept.
        const QVector<Layout> layouts = {
            {"S1",
             "UAV_V0404T999",
             3,
             {s1Frame(500), s1Frame(1234), s1Frame(65535)},
             {sampleText(5), sampleText(12.34), sampleText(655.35)}},
            {"S2 divisor 100",
             "UAV_V0403T000",
             3,
             {s2Frame(500, 1000, 1550), s2Frame(510, 1010, 1560), s2Frame(0, 1, 2)},
             {sampleText(5, 10, 15.5), sampleText(5.1, 10.1, 15.6), sampleText(0, 0.01, 0.02)}},
            {"S3",
             "UAV_V0406T999",
             3,
             {s3Frame(3, 1234), s3Frame(3, 1300), s3Frame(3, 21845)},
             {sampleText(12.34), sampleText(13), sampleText(218.45)}},
            {"S4",
             "UAV_V0405T999",
             3,
             {s4Frame(500), s4Frame(601), s4Frame(702)},
             {sampleText(5), sampleText(6.01), sampleText(7.02)}},
            {"S5 H and FE frames",
             "UAV_V0409T999",
             3,
             {s5HeightFrame(200), s5RangeFrame(756), s5HeightFrame(16383)},
             {sampleText(5), sampleText(7.56), sampleText(409.575)}},
            {"S6",
             "UAV_V0202T999",
             3,
             {s6Frame(1000, 2000, 3000), s6Frame(1001, 2002, 3003), s6Frame(4000000, 5, 6)},
             {sampleText(1, 2, 3), sampleText(1.001, 2.002, 3.003),
              sampleText(4000, 0.005, 0.006)}},
            {"S7 distance",
             "UAV_T0408T999",
             1,
             {s3Frame(1, 500), s3Frame(1, 620), s3Frame(1, 740)},
             {sampleText(5), sampleText(6.2), sampleText(7.4)}},
            {"S8 sectors",
             "UAV_T0408T999",
             1,
             {sectorFrame(1500, 0xFFFF, 0xF830), sectorFrame(1400, 900, 800),
              sectorFrame(0xFFFF, 0xFFFF, 100)},
             {sectorText(1500, 0, -2000), sectorText(1400, 900, 800), sectorText(0, 0, 100)}},
            {"S7 and S8 mixed",
             "UAV_T0408T999",
             1,
             {s3Frame(1, 500), sectorFrame(1400, 900, 800), s3Frame(1, 740)},
             {sampleText(5), sectorText(1400, 900, 800), sampleText(7.4)}},
        };
        // These bytes are placed before, between and after the frames; the session has to skip
        // them without losing the frame that follows.
        const QByteArray noise = QByteArray::fromHex("010203");
        for (const Layout &l : layouts) {
            const QByteArray &a = l.frames.at(0), &b = l.frames.at(1), &c = l.frames.at(2);
            // Names each row "layout: case", and keeps only the first frames texts of the layout
            // as the expected output.
            auto row = [&l](const char *what, const QByteArrayList &reads, int frames) {
                QTest::addRow("%s: %s", l.name, what)
                    << l.model << l.radarId << reads << QStringList(l.texts.mid(0, frames));
            };
            row("one frame", {a}, 1);
            row("two frames in one read", {a + b}, 2);
            row("three frames in one read", {a + b + c}, 3);
            row("noise between the frames", {noise + a + noise + b + noise + c + noise}, 3);
            // A frame is cut after one byte, cut before its last byte, or spread over three reads
            // of 2, 2 and the rest. In each case all three frames must still come out once.
            row("frame cut after its first byte", {a + b.left(1), b.mid(1) + c}, 3);
            row("frame cut before its last byte", {a + b.left(b.size() - 1), b.right(1) + c}, 3);
            row("frame in three reads", {a + b.left(2), b.mid(2, 2), b.mid(4) + c}, 3);
        }
    }

    void serialFramesOfEveryRead()
    {
        QFETCH(QByteArray, model);
        QFETCH(int, radarId);
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, emitted);
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        SerialLink link(serialSettings(pty.slavePath()));
        RadarSession session;
        QVERIFY(session.connectLink(&link).ok());
        session.pollTick(); // the first request now, not at the poll timer's first tick
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        pty.write(
            Fixture::radarFrame(0x0882, Fixture::attributeRecord(model, quint8(radarId), "SN")));
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);

        QStringList seen;
        quint32 lastNumber = 0;
        // The sample number must grow by exactly one each time, starting from 1, so a frame that
        // is lost or counted twice fails here as well as in the text comparison.
        connect(&session, &RadarSession::sample, this,
                [&](quint32 number, const TargetDecoder::Sample &s) {
                    QCOMPARE(number, lastNumber + 1);
                    lastNumber = number;
                    seen << sampleText(double(s.distances[0]), double(s.distances[1]),
                                       double(s.distances[2]));
                });
        connect(&session, &RadarSession::sectorDistances, this,
                [&](qint16 front, qint16 right, qint16 left) {
                    seen << sectorText(front, right, left);
                });
        // Straight into the session, as the link's reception thread hands them over.
        for (const QByteArray &read : reads)
            session.receiveSerialBytes(read);
        // This compares right after the loop with no wait, so it needs every signal to be emitted
        // during the receiveSerialBytes calls, in frame order.
        QCOMPARE(seen, emitted);
        session.disconnectLink();
    }

    // The shipment test over serial: the radar's lines come faster than the
    // reads, the first ones with its acknowledgement. Every line is graded.
    void serialTestLinesOfEveryRead_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QVector<float>>("ranges");
        // The r values are the ranges the run should grade, in order; Done with CR LF is the
        // acknowledgement that comes before them.
        const QByteArray a = "x:0.00 r:6.00\r\n", b = "x:0.10 r:6.10\r\n", c = "x:-0.10 r:5.90\r\n";
        QTest::newRow("one line a read")
            << QByteArrayList {"Done\r\n", a, b, c} << QVector<float> {6.0f, 6.1f, 5.9f};
        QTest::newRow("three lines in one read")
            << QByteArrayList {"Done\r\n", a + b + c} << QVector<float> {6.0f, 6.1f, 5.9f};
        QTest::newRow("two lines with the acknowledgement")
            << QByteArrayList {"Done\r\n" + a + b, c} << QVector<float> {6.0f, 6.1f, 5.9f};
        // Line b is split after its fifth byte, so its r value only becomes complete with the
        // second read.
        QTest::newRow("line cut between reads")
            << QByteArrayList {"Done\r\n" + a + b.left(5), b.mid(5) + c}
            << QVector<float> {6.0f, 6.1f, 5.9f};
    }

    void serialTestLinesOfEveryRead()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QVector<float>, ranges);
        // The shipment run writes its results here, and the directory is removed when the test
        // ends.
        QTemporaryDir results;
        PseudoTerminal pty;
        SerialLink link(serialSettings(pty.slavePath()));
        RadarSession session;
        // The run a view would drive from the session's test frames.
        ShipmentRun run;
        run.setResultFolder(results.path());
        // The run begins only when the session reports testRunStarted, using serial "SN", three
        // empty fields and the session's current time.
        connect(&session, &RadarSession::testRunStarted, &run, [&]() {
            run.begin({QStringLiteral("SN"), {}, {}, {}}, session.now());
        });
        connect(&session, &RadarSession::testFrame, &run, &ShipmentRun::frame);
        identifySerial(session, link, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN"));
        // These spies are created after identifySerial, so they only count what follows the switch
        // into test mode.
        QSignalSpy started(&session, &RadarSession::testRunStarted);
        QSignalSpy samples(&run, &ShipmentRun::graded);
        // The reads then go straight into the session; the first one always starts with the
        // acknowledgement, sometimes followed by range lines in the same read.
        session.enterTestModePhase();
        for (const QByteArray &read : reads)
            session.receiveSerialBytes(read);
        QCOMPARE(started.count(), 1);
        QVector<float> graded;
        // The third argument of graded is the range the run read from a line.
        for (const QList<QVariant> &s : samples)
            graded << s.at(2).toFloat();
        QCOMPARE(graded, ranges);
        // The frame count has to equal the number of lines, so no line, not even one cut between
        // reads, is lost or counted twice.
        QCOMPARE(run.antennaRun().testFrames, quint32(ranges.size()));
        session.disconnectLink();
    }

    // A reply whose last two bytes arrive 40 ms after the rest still completes.
    void serialReplyWithLateTail()
    {
        PseudoTerminal pty;
        SerialLink link(serialSettings(pty.slavePath()));
        RadarSession session;
        QSignalSpy replies(&session, &RadarSession::reply);
        identifySerial(session, link, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN"));

        // A 0x0887 frame with a one-byte payload, which must be reported as SensitivityGet.
        const QByteArray reply = Fixture::radarFrame(0x0887, QByteArray(1, char(42)));
        pty.write(reply.left(reply.size() - 2));
        // qWait keeps the event loop running, so the first part is delivered as a read of its own
        // before the last two bytes are written.
        QTest::qWait(40);
        pty.write(reply.right(2));
        QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 2000);
        QCOMPARE(replies.at(0).at(0).value<ReceiveDispatch::Reply>(),
                 ReceiveDispatch::Reply::SensitivityGet);
        session.disconnectLink();
    }

    // The other end of the pseudo-terminal closes mid-stream: the link closes
    // itself and the session says which device went and why, within a second.
    void vanishingSerialDevice()
    {
        // Held in a unique_ptr so the pseudo-terminal can be destroyed in the middle of the test.
        auto pty = std::make_unique<PseudoTerminal>();
        const QString path = pty->slavePath();
        SerialLink link(serialSettings(path));
        RadarSession session;
        QSignalSpy failed(&session, &RadarSession::linkFailed);
        identifySerial(session, link, *pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN"));
        // A frame is in flight when the pseudo-terminal goes away.
        pty->write(s2Frame(100, 200, 300));

        QElapsedTimer timer;
        timer.start();
        // Destroying the pseudo-terminal closes the other end under the open link.
        pty.reset();
        QVERIFY(failed.wait(3000));
        // The signal may take up to 3 s to be caught, but it has to arrive within 1 s; on failure
        // the elapsed milliseconds are printed.
        QVERIFY2(timer.elapsed() < 1000, QByteArray::number(timer.elapsed()).constData());
        // The message must name the device path the link was opened on.
        QVERIFY(failed.at(0).at(0).toString().contains(path));
        QVERIFY(!link.isOpen());
        QVERIFY(!session.isLinkOpen());
    }

    void canIdentificationAndSilence()
    {
        TestCanPeer radar(port);
        QVERIFY(radar.isConnected());
        LinkSettings settings;
        CanLink link(settings);
        RadarSession session;
        QSignalSpy silent(&session, &RadarSession::dataSilent);
        QSignalSpy flowing(&session, &RadarSession::dataFlowing);
        QSignalSpy samples(&session, &RadarSession::sample);
        QSignalSpy traffic(&session, &RadarSession::canTraffic);
        identifyCan(session, link, radar, Fixture::attributeRecord("UAV_V032AT000", 7, "SN-92"));
        // This model is expected to give protocol mode 92, and canTraffic has been emitted once,
        // with 0.
        QCOMPARE(session.protocolModeNumber(), 92);
        QCOMPARE(traffic.count(), 1);
        QCOMPARE(traffic.at(0).at(0).toInt(), 0);

        // Five zones make one sample.
        for (int zone = 1; zone <= 5; ++zone) {
            QByteArray data(8, '\0');
            data[4] = char(5 * zone);
            radar.send(0x510 + zone, data);
        }
        QTRY_COMPARE(samples.count(), 1);

        // The radar goes quiet: reported within four seconds, the link stays open.
        QElapsedTimer timer;
        timer.start();
        // The wait allows 6 s, but the report must come within 4 s, and the reported silence must
        // be at least kSilenceMs.
        QVERIFY(silent.wait(6000));
        QVERIFY2(timer.elapsed() < 4000, QByteArray::number(timer.elapsed()).constData());
        QVERIFY(silent.last().at(0).toLongLong() >= RadarSession::kSilenceMs);
        QVERIFY(session.isLinkOpen());
        // dataFlowing must not fire before a silence has been reported.
        QCOMPARE(flowing.count(), 0);

        // One frame after the silence is enough for dataFlowing to fire.
        radar.send(0x511, QByteArray(8, '\0'));
        QVERIFY(flowing.wait(3000));
        session.disconnectLink();
    }

    // The bus goes away under an open CAN link (the hub's process ends).
    void vanishingCanBus()
    {
        const quint16 ownPort = testCanPort(6);
        useVirtualCan(ownPort);
        // A hub in a process of its own, so that it can go away.
        QProcess hub;
        // The program is the simulator whose path the build supplies, running as the radar on the
        // CAN interface of this port.
        hub.setProgram(QStringLiteral(ORVANE_SIM_PATH));
        hub.setArguments({QStringLiteral("--can"), virtualCanInterface(ownPort, 0),
                          QStringLiteral("--model"), QStringLiteral("UAV_V0302T200")});
        hub.start();
        QVERIFY(hub.waitForStarted());
        // The extra parentheses make this an object definition rather than the declaration of a
        // function.
        CanLink link((LinkSettings()));
        RadarSession session;
        QSignalSpy failed(&session, &RadarSession::linkFailed);
        // connectLink is retried until the hub's process has brought the bus up.
        QTRY_VERIFY_WITH_TIMEOUT(session.connectLink(&link).ok(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);
        // Waiting for the process to finish makes sure the bus is really gone before the failure
        // is awaited.
        hub.kill();
        hub.waitForFinished();
        QVERIFY(failed.wait(3000));
        // The failure message must name CAN channel 1, and it is printed if the check fails.
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("CAN channel 1")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(!session.isLinkOpen());
        useVirtualCan(port);
    }
};

QTEST_GUILESS_MAIN(tst_RadarSession)
#include "tst_radarsession.moc"
