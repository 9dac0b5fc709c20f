// The radar session with no widgets at all, over a real pseudo-terminal and
// the virtual CAN bus: identification, samples, replies, a vanishing device,
// and the silence watchdog.
#include "pty.h"
#include "radarframes.h"
#include "radarsession.h"
#include "virtualcan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QByteArray be16(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// S2 altimeter frame: three distances in centimetres.
QByteArray s2Frame(quint16 a, quint16 b, quint16 c)
{
    return QByteArray::fromHex("FEFC") + be16(a) + be16(b) + be16(c) + QByteArray(3, '\0');
}

LinkSettings serialSettings(const QString &path)
{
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
    quint16 port = 0;

    static void identifySerial(RadarSession &session, SerialLink &link, PseudoTerminal &pty,
                               const QByteArray &record)
    {
        QVERIFY(session.connectLink(&link).ok());
        QCOMPARE(pty.read(15, 3000), Fixture::attributeRequest());
        pty.write(Fixture::radarFrame(0x0882, record));
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);
        pty.readAvailable();
    }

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
        identifySerial(session, link, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN-S2"));

        QCOMPARE(identified.count(), 1);
        const auto identity = identified.at(0).at(0).value<RadarIdentity>();
        QCOMPARE(identity.versionText, QStringLiteral("UAV_V0403T000"));
        QCOMPARE(identity.hardwareText, QStringLiteral("1.2.0.7"));
        QCOMPARE(identity.serialNumber, QStringLiteral("SN-S2"));
        QCOMPARE(int(identity.radarId), 3);
        QCOMPARE(identity.protocolMode, 26);
        QCOMPARE(session.phase(), 2);

        pty.write(s2Frame(500, 1000, 1550));
        QTRY_COMPARE(samples.count(), 1);
        QCOMPARE(samples.at(0).at(0).toUInt(), 1u);
        const auto sample = samples.at(0).at(1).value<TargetDecoder::Sample>();
        QCOMPARE(sample.distances[0], 5.0f);
        QCOMPARE(sample.distances[2], 15.5f);
        QCOMPARE(recognised.count(), 1);
        session.disconnectLink();
        QVERIFY(!link.isOpen());
        QVERIFY(!session.isIdentified());
    }

    // A reply whose last two bytes arrive 40 ms after the rest still completes.
    void serialReplyWithLateTail()
    {
        PseudoTerminal pty;
        SerialLink link(serialSettings(pty.slavePath()));
        RadarSession session;
        QSignalSpy replies(&session, &RadarSession::reply);
        identifySerial(session, link, pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN"));

        const QByteArray reply = Fixture::radarFrame(0x0887, QByteArray(1, char(42)));
        pty.write(reply.left(reply.size() - 2));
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
        auto pty = std::make_unique<PseudoTerminal>();
        const QString path = pty->slavePath();
        SerialLink link(serialSettings(path));
        RadarSession session;
        QSignalSpy failed(&session, &RadarSession::linkFailed);
        identifySerial(session, link, *pty, Fixture::attributeRecord("UAV_V0403T000", 3, "SN"));
        pty->write(s2Frame(100, 200, 300));

        QElapsedTimer timer;
        timer.start();
        pty.reset();
        QVERIFY(failed.wait(3000));
        QVERIFY2(timer.elapsed() < 1000, QByteArray::number(timer.elapsed()).constData());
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
        QVERIFY(silent.wait(6000));
        QVERIFY2(timer.elapsed() < 4000, QByteArray::number(timer.elapsed()).constData());
        QVERIFY(silent.last().at(0).toLongLong() >= RadarSession::kSilenceMs);
        QVERIFY(session.isLinkOpen());
        QCOMPARE(flowing.count(), 0);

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
        hub.setProgram(QStringLiteral(ORVANE_SIM_PATH));
        hub.setArguments({QStringLiteral("--can"), virtualCanInterface(ownPort, 0),
                          QStringLiteral("--model"), QStringLiteral("UAV_V0302T200")});
        hub.start();
        QVERIFY(hub.waitForStarted());
        CanLink link((LinkSettings()));
        RadarSession session;
        QSignalSpy failed(&session, &RadarSession::linkFailed);
        QTRY_VERIFY_WITH_TIMEOUT(session.connectLink(&link).ok(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(session.isIdentified(), 5000);
        hub.kill();
        hub.waitForFinished();
        QVERIFY(failed.wait(3000));
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("CAN channel 1")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(!session.isLinkOpen());
        useVirtualCan(port);
    }
};

QTEST_GUILESS_MAIN(tst_RadarSession)
#include "tst_radarsession.moc"
