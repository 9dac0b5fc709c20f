// SocketCAN interfaces: the bit-rate advice given before a channel starts,
// and interfaces picked by name.
#include "controlcan.h"
#include "socketcanrate.h"

#include <QtTest>

class tst_SocketCanRate : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the state of can0 and the phrases that the advice must contain for a channel
    // asked to run at 500000 bit/s. Each phrase is checked as a substring, so the wording around
    // it can change.
    void advice_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("up");
        QTest::addColumn<uint>("runsAt");
        QTest::addColumn<QStringList>("mentions"); // empty: no advice
        QTest::newRow("no such interface") << false << false << 0u << QStringList();
        QTest::newRow("up at the rate asked for") << true << true << 500000u << QStringList();
        // An interface that is up but reports a bit rate of 0 gets no advice, just like one
        // already running at the rate asked for.
        QTest::newRow("up, rate not reported (virtual)") << true << true << 0u << QStringList();
        QTest::newRow("down")
            << true << false << 0u
            << QStringList {QStringLiteral("can0 is down"),
                            QStringLiteral("sudo ip link set can0 up type can bitrate 500000")};
        // Rates show in kbit/s: 250000 appears as 250 and the 500000 asked for as 500. The advice
        // takes the link down before bringing it up at the new rate.
        QTest::newRow("up at 250 kbit/s")
            << true << true << 250000u
            << QStringList {QStringLiteral("can0 runs at 250 kbit/s, not 500"),
                            QStringLiteral("sudo ip link set can0 down"),
                            QStringLiteral("sudo ip link set can0 up type can bitrate 500000")};
    }

    void advice()
    {
        QFETCH(bool, exists);
        QFETCH(bool, up);
        QFETCH(uint, runsAt);
        QFETCH(QStringList, mentions);
        SocketCanLinkState state;
        state.exists = exists;
        state.up = up;
        state.bitrate = runsAt;
        const QString advice = socketCanRateAdvice(QStringLiteral("can0"), state, 500000);
        // Comparing emptiness both ways fails on advice given where none is due and on advice
        // missing where it is due.
        QCOMPARE(advice.isEmpty(), mentions.isEmpty());
        for (const QString &mention : mentions)
            QVERIFY2(advice.contains(mention), qPrintable(advice));
    }

    // Read from the system: an interface that does not exist, and one that is
    // up but no CAN interface (no bit rate to report).
    void systemState()
    {
        // Loopback serves as an interface that exists and is up but has no CAN bit rate, so its
        // bitrate must read 0.
        const SocketCanLinkState absent = socketCanLinkState(QStringLiteral("orvanenone0"));
        QVERIFY(!absent.exists);
        const SocketCanLinkState loopback = socketCanLinkState(QStringLiteral("lo"));
        QVERIFY(loopback.exists);
        QVERIFY(loopback.up);
        QCOMPARE(loopback.bitrate, 0u);
    }

    void interfacePickedByName()
    {
        // setCurrent takes the plugin name and one interface per channel. setChannelInterface
        // replaces only the entry for channel 0, and an empty name brings back the one given to
        // setCurrent.
        CanBackend::setCurrent(
            {QStringLiteral("socketcan"), {QStringLiteral("can0"), QStringLiteral("can1")}});
        CanBackend::setChannelInterface(0, QStringLiteral("can7"));
        QCOMPARE(CanBackend::current().interfaces,
                 (QStringList {QStringLiteral("can7"), QStringLiteral("can1")}));
        CanBackend::setChannelInterface(0, QString());
        QCOMPARE(CanBackend::current().interfaces,
                 (QStringList {QStringLiteral("can0"), QStringLiteral("can1")}));
    }

    // SocketCAN without the interface: -1 names it; a missing interface is
    // not confused with one that is down.
    void absentInterfaceIsNamed()
    {
        CanBackend::setCurrent({QStringLiteral("socketcan"), {QStringLiteral("orvanenone0")}});
        // 0 is the failure result. canLastError must then name the missing interface rather than
        // report it as down.
        QCOMPARE(VCI_OpenDevice(4, 0, 0), DWORD(0));
        QVERIFY2(canLastError().contains(QStringLiteral("no socketcan interface orvanenone0")),
                 qPrintable(canLastError()));
    }
};

QTEST_GUILESS_MAIN(tst_SocketCanRate)
#include "tst_socketcanrate.moc"
