// FirmwareRun on its own, over a real link to the simulated radar of
// tools/simulator: what the firmware window and `orvane-cli flash` both stand on.
#include "canupdate.h"
#include "firmwarerun.h"
#include "firmwaresimhelpers.h"
#include "radarlink.h"
#include "serialupdate.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A real CAN link whose adapter the test can pull out at a moment of its
// choosing, as the adapter layer reports a lost channel.
class BreakableCanLink : public CanLink
{
public:
    using CanLink::CanLink;
    void pullOut(const QString &reason) { reportFailure(reason); }
};

// A simulated radar on a pseudo-terminal or the virtual CAN bus, and an open
// link of the same kind to it.
struct RadarOnLink
{
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<RadarLink> link;
    SimOptions options;

    RadarOnLink(bool serial, const QString &firmwareOut)
    {
        options.rateHz = 0;
        options.firmwareOut = firmwareOut;
        LinkSettings settings;
        if (serial) {
            options.model = QStringLiteral("UAV_V0403T100");
            options.link = SimOptions::Link::Pty;
            options.baud = 921600;
        } else {
            const quint16 port = testCanPort(16);
            useVirtualCan(port);
            options.model = QStringLiteral("UAV_V0302T200");
            options.link = SimOptions::Link::Can;
            options.canInterface = virtualCanInterface(port, 0);
            options.stopReplyLength = 3; // the whole file
        }
        sim = std::make_unique<Simulator>(options);
        if (!sim->start())
            return;
        if (serial) {
            settings.kind = LinkSettings::Kind::Serial;
            settings.portName = sim->serialPath();
            settings.baud = 921600;
            settings.serialPollMs = 1;
        } else if (!QTest::qWaitFor([this]() { return sim->canConnected(); }, 5000)) {
            return;
        }
        if (serial)
            link.reset(RadarLink::create(settings));
        else
            link.reset(new BreakableCanLink(settings));
        link->open();
    }
    bool ready() const { return link && link->isOpen(); }
};

} // namespace

class tst_FirmwareRun : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        qRegisterMetaType<FirmwareRun::Outcome>();
    }

    void updateReachesTheRadar_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("size");
        QTest::newRow("serial, 5 packets and 10 bytes") << true << 192 * 5 + 10;
        QTest::newRow("CAN, 100 frames and 5 bytes") << false << 8 * 100 + 5;
    }

    // The whole image reaches the radar, the bar ends full, and the run says
    // so once, after the step machine let go of the link.
    void updateReachesTheRadar()
    {
        QFETCH(bool, serial);
        QFETCH(int, size);
        const QString out = dir.filePath(QStringLiteral("out-%1.bin").arg(serial));
        RadarOnLink radar(serial, out);
        QVERIFY(radar.ready());
        QSignalSpy firmwareDone(radar.sim.get(), &Simulator::firmwareFinished);

        FirmwareRun run;
        QSignalSpy finished(&run, &FirmwareRun::finished);
        QSignalSpy progress(&run, &FirmwareRun::progress);
        const QByteArray firmware = firmwareImage(size);
        QVERIFY(run.start(radar.link.get(), firmware));
        QVERIFY(run.isRunning());
        QVERIFY(finished.wait(60000));

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<FirmwareRun::Outcome>(), FirmwareRun::Outcome::Success);
        QVERIFY(!run.isRunning());
        QCOMPARE(firmwareDone.size(), 1);
        // The radar's own verdict: a serial reply's status, the CAN result code.
        QCOMPARE(radar.sim->firmwareResult(), serial ? 0 : int(CanUpdate::kResultSuccess));
        const int unit = serial ? SerialUpdate::kPacketSize : CanUpdate::kFrameBytes;
        QCOMPARE(readWholeFile(out), firmware.leftJustified((size + unit - 1) / unit * unit, '\0'));
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(size));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(size));
        if (!serial)
            QCOMPARE(run.dataFramesSent(), quint64((size + 7) / 8));
        // Nothing more goes out once the run has ended.
        QCOMPARE(requestsReceived(*radar.sim).count(serial ? "firmware 0x03" : "firmware stop"), 1);
    }

    // The port goes away while packets are written: the run ends on the link's
    // own words, not five step periods later on the step machine's give-up.
    void linkFailureEndsTheRunAtOnce()
    {
        RadarOnLink radar(true, dir.filePath(QStringLiteral("cut.bin")));
        QVERIFY(radar.ready());
        const QString port = radar.sim->serialPath();
        QSignalSpy linkFailed(radar.link.get(), &RadarLink::failed);

        FirmwareRun run;
        QSignalSpy finished(&run, &FirmwareRun::finished);
        QStringList lines;
        connect(&run, &FirmwareRun::logLine, this,
                [&lines](const QString &text) { lines.append(text); });
        qint64 shown = 0;
        connect(&run, &FirmwareRun::progress, this, [&](qint64 done, qint64) {
            shown = done;
            // Some packets are in: the radar goes away in the middle of writing.
            if (done >= 2 * SerialUpdate::kPacketSize && radar.sim->isRunning())
                radar.sim->stop();
        });
        QVERIFY(run.start(radar.link.get(), firmwareImage(192 * 40)));
        QVERIFY(finished.wait(60000));

        QCOMPARE(linkFailed.size(), 1);
        const QString reason = linkFailed.at(0).at(0).toString();
        QVERIFY2(reason.contains(port), qPrintable(reason));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<FirmwareRun::Outcome>(),
                 FirmwareRun::Outcome::LinkFailed);
        QCOMPARE(finished.at(0).at(1).toString(), reason);
        QVERIFY(!run.isRunning());
        QCOMPARE(run.serialUpdate()->step(), int(SerialUpdate::Done));
        QVERIFY(!run.serialUpdate()->succeeded());
        // Still in the writing step: no packet was sent a second time.
        QVERIFY2(run.serialUpdate()->sendCount() <= 1,
                 qPrintable(QString::number(run.serialUpdate()->sendCount())));
        QCOMPARE(shown, 0);
        QVERIFY2(lines.last().contains(reason), qPrintable(lines.join('\n')));
    }

    void canAdapterPulledOut_data()
    {
        QTest::addColumn<bool>("duringData");
        QTest::newRow("during the data: the link's words") << true;
        QTest::newRow("after the verdict, before the adapter is given back: success") << false;
    }

    // A CAN adapter lost while frames stream ends the run at once with the
    // link's reason; lost once the radar has accepted the image, the verdict
    // stands.
    void canAdapterPulledOut()
    {
        QFETCH(bool, duringData);
        RadarOnLink radar(false, dir.filePath(QStringLiteral("pulled-%1.bin").arg(duringData)));
        QVERIFY(radar.ready());
        auto *link = static_cast<BreakableCanLink *>(radar.link.get());
        const QString reason = QStringLiteral("adapter pulled out");

        FirmwareRun run;
        QSignalSpy finished(&run, &FirmwareRun::finished);
        QStringList lines;
        connect(&run, &FirmwareRun::logLine, this,
                [&lines](const QString &text) { lines.append(text); });
        const int size = 8 * 2000; // 2 s of data frames
        if (duringData) {
            connect(&run, &FirmwareRun::progress, this, [&](qint64 done, qint64) {
                if (done >= 8 * 200 && link->isOpen())
                    link->pullOut(reason);
            });
        }
        QVERIFY(run.start(link, firmwareImage(size)));
        if (!duringData) {
            QTRY_VERIFY_WITH_TIMEOUT(run.canUpdate()->succeeded(), 30000);
            // The adapter is given back half a second after the verdict.
            QVERIFY(finished.isEmpty());
            link->pullOut(reason);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);

        QVERIFY(!run.isRunning());
        QVERIFY(!run.canUpdate()->paceRunning());
        if (duringData) {
            QCOMPARE(finished.at(0).at(0).value<FirmwareRun::Outcome>(),
                     FirmwareRun::Outcome::LinkFailed);
            QCOMPARE(finished.at(0).at(1).toString(), reason);
            QVERIFY2(lines.last().contains(reason), qPrintable(lines.join('\n')));
            QVERIFY(run.dataFramesSent() < quint64(size / 8));
        } else {
            QCOMPARE(finished.at(0).at(0).value<FirmwareRun::Outcome>(),
                     FirmwareRun::Outcome::Success);
            QCOMPARE(run.dataFramesSent(), quint64(size / 8));
        }
    }

    void emptyImageIsRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("serial") << true;
        QTest::newRow("CAN") << false;
    }

    // Refused before the radar is told anything (an erase would leave it with
    // no firmware at all); an image after it starts from the first step.
    void emptyImageIsRefusedBeforeAnythingIsSent()
    {
        QFETCH(bool, serial);
        RadarOnLink radar(serial, dir.filePath(QStringLiteral("empty-%1.bin").arg(serial)));
        QVERIFY(radar.ready());

        FirmwareRun run;
        QSignalSpy finished(&run, &FirmwareRun::finished);
        QString error;
        QVERIFY(!run.start(radar.link.get(), QByteArray(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!run.isRunning());

        QVERIFY(run.start(radar.link.get(), firmwareImage(100)));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).value<FirmwareRun::Outcome>(), FirmwareRun::Outcome::Success);
        const QStringList rx = requestsReceived(*radar.sim);
        const QString stop = serial ? "firmware 0x03" : "firmware stop";
        QVERIFY2(!rx.isEmpty() && rx.first() == stop, qPrintable(rx.join(", ")));
        QCOMPARE(rx.count(stop), 1);
        QCOMPARE(finished.size(), 1);
    }
};

QTEST_MAIN(tst_FirmwareRun)
#include "tst_firmwarerun.moc"
