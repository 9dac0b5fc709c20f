// The firmware window against the simulated radar of tools/simulator, written
// separately from the window: both update protocols must agree end to end.
#include "canupdate.h"
#include "firmwaresimhelpers.h"
#include "firmwarewindowhelpers.h"
#include "serialupdate.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Each test starts its own simulated radar and firmware window, drives the window through the
// shared helpers, and then checks the window's log and state against what the simulator reports it
// received.
class tst_FirmwareSimulator : public QObject
{
    Q_OBJECT

private:
    // Holds the firmware images and the simulator's output files; if the directory could not be
    // created, the image and output paths are not usable.
    QTemporaryDir dir;

    // Returns the path even when the file cannot be opened, so a failure only shows when the
    // window reads the file. It truncates an existing file, which the empty-file test relies on to
    // empty a file already chosen.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void serialUpdate()
    {
        SimOptions o;
        o.model = QStringLiteral("UAV_V0403T100");
        o.link = SimOptions::Link::Pty;
        o.rateHz = 0;
        o.baud = 921600;
        o.firmwareOut = dir.filePath(QStringLiteral("serial-out.bin"));
        Simulator sim(o);
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));

        // 970 bytes is five full 192-byte packets and a 10-byte tail, so the radar stores six
        // packets: 1152 bytes, with the tail padded with zeros.
        const QByteArray firmware = firmwareImage(192 * 5 + 10);
        const QString path = writeFile(QStringLiteral("serial.bin"), firmware);
        radar_firmwareUpdate window(1);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, sim.serialPath(), 921600);
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        // Done alone does not mean success; the next line checks the outcome and prints the
        // window's log if it failed.
        QTRY_VERIFY_WITH_TIMEOUT(window.serialUpdate()->step() == SerialUpdate::Done, 60000);
        QVERIFY2(window.serialUpdate()->succeeded(), qPrintable(windowLog(window)));
        QCOMPARE(sim.firmwareResult(), 0);
        QCOMPARE(readWholeFile(o.firmwareOut), firmware.leftJustified(192 * 6, '\0'));
        QVERIFY(requestsReceived(sim).contains(QStringLiteral("firmware 0xf1"))); // the erase
    }

    // The port goes away while packets are written: the update ends at once
    // with the main window's words for a lost link and the port's own cause,
    // not ten seconds later on the give-up line, and the window is ready again.
    void serialPortLossEndsTheUpdate()
    {
        SimOptions o;
        o.model = QStringLiteral("UAV_V0403T100");
        o.link = SimOptions::Link::Pty;
        o.rateHz = 0;
        o.baud = 921600;
        Simulator sim(o);
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        const QString port = sim.serialPath();

        const QString path = writeFile(QStringLiteral("cut.bin"), firmwareImage(192 * 40));
        radar_firmwareUpdate window(1);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, port, 921600);
        window.show();
        chooseFirmwareFile(window, path);
        auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // Cuts the port once the bar shows two packets (384 bytes) written, so the loss falls
        // inside the writing step; the isRunning check makes the stop happen once, however often
        // the bar moves afterwards.
        connect(bar, &QProgressBar::valueChanged, this, [&sim](int value) {
            if (value >= 2 * SerialUpdate::kPacketSize && sim.isRunning())
                sim.stop();
        });
        pressStart(window);
        QTRY_VERIFY_WITH_TIMEOUT(startButton(window)->isEnabled(), 60000);

        const QString log = windowLog(window);
        QVERIFY2(log.contains(QStringLiteral(">>>>>>>雷达连接已断开：") + port), qPrintable(log));
        // The absence of this line shows that the update ended on the lost link and did not run on
        // until it gave up on the write.
        QVERIFY2(!log.contains(QStringLiteral("串口数据发送失败")), qPrintable(log));
        QVERIFY(!window.isLinkRunning());
        QVERIFY(fileButton(window)->isEnabled());
        // After the failure the bar is reset and the step machine sits in Done, as it does after a
        // success.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(window.serialUpdate()->step(), int(SerialUpdate::Done));
    }

    void canUpdate_data()
    {
        // stopReplyLength sets how the simulator answers the stop request, and from is the offset
        // at which the sent data must begin: a 3-byte reply takes the whole file, and a 2-byte one
        // makes the window resume at byte 8.
        QTest::addColumn<int>("stopReplyLength");
        QTest::addColumn<int>("from");
        QTest::newRow("whole file") << 3 << 0;
        QTest::newRow("from offset 8") << 2 << 8;
    }

    void canUpdate()
    {
        QFETCH(int, stopReplyLength);
        QFETCH(int, from);
        const quint16 port = testCanPort(14);
        useVirtualCan(port);
        SimOptions o;
        o.model = QStringLiteral("UAV_V0302T200");
        o.link = SimOptions::Link::Can;
        o.canInterface = virtualCanInterface(port, 0);
        o.rateHz = 0;
        o.stopReplyLength = stopReplyLength;
        // The output name carries the row's reply length, so the two rows write to different
        // files.
        o.firmwareOut = dir.filePath(QStringLiteral("can-out-%1.bin").arg(stopReplyLength));
        Simulator sim(o);
        QSignalSpy finished(&sim, &Simulator::firmwareFinished);
        QVERIFY(sim.start());
        QTRY_VERIFY(sim.canConnected());

        // 805 bytes is 100 frames of 8 and a 5-byte tail. The whole-file row expects 808 bytes
        // back, and the offset-8 row expects the remaining 797 bytes padded to 800.
        const QByteArray firmware = firmwareImage(8 * 100 + 5);
        const QString path = writeFile(QStringLiteral("can.bin"), firmware);
        radar_firmwareUpdate window(0);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, QString(), 0);
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QTRY_VERIFY_WITH_TIMEOUT(window.canUpdate()->succeeded(), 30000);
        // Exactly one finished signal: the radar judged the image once.
        QCOMPARE(finished.size(), 1);
        const QByteArray sent = firmware.mid(from);
        QCOMPARE(readWholeFile(o.firmwareOut), sent.leftJustified((sent.size() + 7) / 8 * 8, '\0'));
        QVERIFY(requestsReceived(sim).contains(QStringLiteral("firmware erase")));
        // The window releases the CAN link on its own within a few seconds of the verdict.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isLinkRunning(), 5000);
    }

    void emptyFileSendsNothing_data()
    {
        // The column is the window's communication type: 1 for serial, 0 for CAN.
        QTest::addColumn<int>("commType");
        QTest::newRow("serial") << 1;
        QTest::newRow("CAN") << 0;
    }

    // A file emptied after it was chosen: refused when the update starts,
    // before the radar is told anything (an erase would leave it with no
    // firmware at all).
    void emptyFileSendsNothing()
    {
        QFETCH(int, commType);
        // The process's virtual bus lives on one port.
        const quint16 port = testCanPort(14);
        useVirtualCan(port);
        SimOptions o;
        o.rateHz = 0;
        if (commType == 1) {
            o.model = QStringLiteral("UAV_V0403T100");
            o.link = SimOptions::Link::Pty;
            o.baud = 921600;
        } else {
            o.model = QStringLiteral("UAV_V0302T200");
            o.link = SimOptions::Link::Can;
            o.canInterface = virtualCanInterface(port, 0);
        }
        Simulator sim(o);
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        // Only the CAN simulator needs time to join the bus; the pseudo-terminal can be used once
        // start() returns.
        if (commType == 0)
            QTRY_VERIFY(sim.canConnected());

        const QString path = writeFile(QStringLiteral("emptied.bin"), firmwareImage(100));
        radar_firmwareUpdate window(commType);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, sim.serialPath(), 921600);
        window.show();
        chooseFirmwareFile(window, path);
        // The window accepts the file while it still has content. The empty check at start is the
        // only guard that catches it.
        QCOMPARE(window.currentFirmwarePath(), path);
        writeFile(QStringLiteral("emptied.bin"), QByteArray());
        pressStart(window);

        // The refusal must be the last log line, so nothing was attempted after it.
        QVERIFY2(
            windowLog(window).endsWith(QStringLiteral(">>>>>>>固件文件为空，无法使用：") + path),
            qPrintable(windowLog(window)));
        QVERIFY(!window.isLinkRunning());
        QVERIFY(startButton(window)->isEnabled());

        // The same file with content: whatever the refused start might have
        // sent would reach the radar before this update's requests.
        const QByteArray firmware = firmwareImage(100);
        // Restores content under the same path that the window still holds, with no new file
        // choice.
        writeFile(QStringLiteral("emptied.bin"), firmware);
        pressStart(window);
        if (commType == 1)
            QTRY_VERIFY_WITH_TIMEOUT(window.serialUpdate()->succeeded(), 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(window.canUpdate()->succeeded(), 30000);
        const QStringList rx = requestsReceived(sim);
        const QString stop = commType == 1 ? "firmware 0x03" : "firmware stop";
        const QString erase = commType == 1 ? "firmware 0xf1" : "firmware erase";
        // If the refused start had sent a stop or an erase, the first request or the counts would
        // show it; exactly one of each means only this update spoke to the radar.
        QVERIFY2(!rx.isEmpty() && rx.first() == stop, qPrintable(rx.join(", ")));
        QCOMPARE(rx.count(stop), 1);
        QCOMPARE(rx.count(erase), 1);
        // The link is let go after success here too, before the window and simulator are
        // destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isLinkRunning(), 5000);
    }
};

QTEST_MAIN(tst_FirmwareSimulator)
#include "tst_firmware_simulator.moc"
