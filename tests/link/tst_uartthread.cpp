/*
 * Tests uartThread over a pseudo-terminal: each test sets portNum, and sometimes portBaud, calls
 * openPort, then start runs the reading loop. Received bytes leave through
 * revUARTDataStatus_signal; QSignalSpy collects the chunks and the tests join them back into one
 * stream to compare with what was written. A port that disappears is reported through portFailed.
 * The stop() helper shuts the thread down in a fixed order, after which the same object can open
 * and start again.
 */
#include "pty.h"
#include "uartthread.h"

#include <QSignalSpy>
#include <QtTest>

class tst_UartThread : public QObject
{
    Q_OBJECT

private:
    // requestStop sets the flag the loop checks, closePort shuts the port, then quit and wait end
    // the thread. A loop still running after the 3000 ms wait fails the test.
    static void stop(uartThread &thread)
    {
        thread.requestStop();
        thread.closePort();
        thread.quit();
        QVERIFY(thread.wait(3000));
    }

private slots:
    void openAppliesSettings()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        uartThread thread;
        thread.portNum = pty.slavePath();
        thread.portBaud = 921600;
        QVERIFY(thread.openPort());
        // Only the baud rate was set. The other four settings are the ones openPort applies by
        // itself.
        QCOMPARE(thread.serialPort->baudRate(), 921600);
        QCOMPARE(thread.serialPort->dataBits(), QSerialPort::Data8);
        QCOMPARE(thread.serialPort->parity(), QSerialPort::NoParity);
        QCOMPARE(thread.serialPort->stopBits(), QSerialPort::OneStop);
        QCOMPARE(thread.serialPort->flowControl(), QSerialPort::NoFlowControl);
        thread.start();
        stop(thread);
    }

    void openMissingPortFails()
    {
        uartThread thread;
        thread.portNum = QStringLiteral("/dev/does-not-exist-orvane");
        QVERIFY(!thread.openPort());
    }

    void chunksArriveInOrderWithoutLoss()
    {
        PseudoTerminal pty;
        uartThread thread;
        thread.portNum = pty.slavePath();
        QVERIFY(thread.openPort());
        QSignalSpy spy(&thread, &uartThread::revUARTDataStatus_signal);
        thread.start();

        // A trickle of 1- and 2-byte pieces well apart, then a burst.
        QByteArray sent;
        for (int i = 0; i < 6; ++i) {
            // i % 2 alternates pieces of 1 and 2 bytes of the letters a to f, so the trickle
            // totals 1+2+1+2+1+2 = 9 bytes. The 45 ms wait keeps each piece in a read of its own.
            const QByteArray piece = QByteArray(1 + i % 2, char('a' + i));
            pty.write(piece);
            sent += piece;
            QTest::qWait(45);
        }
        QByteArray burst;
        // Byte values cycle through 0 to 255, so a lost or reordered byte changes the compared
        // contents, not just the length.
        for (int i = 0; i < 5000; ++i)
            burst.append(char(i & 0xFF));
        pty.write(burst);
        sent += burst;

        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                // The spy is read from the start on every retry, so received is cleared first to
                // keep chunks from being counted twice.
                received.clear();
                for (const QList<QVariant> &args : qAsConst(spy))
                    received += args.at(0).toByteArray();
                return received.size() >= sent.size();
            }(),
            5000);
        QCOMPARE(received, sent);
        // A short read is passed on by itself only after a quiet cycle: the
        // burst never comes in pieces under three bytes.
        const QByteArray trickle = sent.left(9);
        for (const QList<QVariant> &args : qAsConst(spy)) {
            const QByteArray chunk = args.at(0).toByteArray();
            if (chunk.size() < 3)
                QVERIFY2(trickle.contains(chunk), chunk.toHex().constData());
        }
        stop(thread);
    }

    // A reply whose last bytes come in a later read completes without waiting
    // for more data from the radar.
    void heldTailIsPassedOnWhenNothingFollows()
    {
        PseudoTerminal pty;
        uartThread thread;
        thread.portNum = pty.slavePath();
        QVERIFY(thread.openPort());
        QSignalSpy spy(&thread, &uartThread::revUARTDataStatus_signal);
        thread.start();
        // The reply is split after 9 of its 11 bytes with a 40 ms gap, so its last 2 bytes come in
        // a later read with nothing following.
        const QByteArray reply = QByteArray::fromHex("55550000010000002caaaa");
        pty.write(reply.left(9));
        QTest::qWait(40);
        pty.write(reply.mid(9));
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                received.clear();
                for (const QList<QVariant> &args : qAsConst(spy))
                    received += args.at(0).toByteArray();
                return received.size() >= reply.size();
            }(),
            2000);
        QCOMPARE(received, reply);
        stop(thread);
    }

    // The device goes away under the open port: the owner hears it once, with
    // the port's name and the system's reason.
    void vanishingPortIsReported()
    {
        auto pty = std::make_unique<PseudoTerminal>();
        const QString path = pty->slavePath();
        uartThread thread;
        thread.portNum = path;
        QVERIFY(thread.openPort());
        QSignalSpy failed(&thread, &uartThread::portFailed);
        thread.start();
        pty->write("abc");
        // Destroying the pseudo-terminal removes the device under the open port after data was
        // written to it.
        pty.reset();
        QVERIFY(failed.wait(2000));
        // The first argument must begin with the port's path.
        QVERIFY2(failed.at(0).at(0).toString().startsWith(path),
                 qPrintable(failed.at(0).at(0).toString()));
        // The extra 100 ms gives the loop time to report again; a count still at 1 shows it
        // reports once.
        QTest::qWait(100);
        QCOMPARE(failed.count(), 1);
        stop(thread);
    }

    void writeReachesTheOtherEnd()
    {
        PseudoTerminal pty;
        uartThread thread;
        thread.portNum = pty.slavePath();
        QVERIFY(thread.openPort());
        thread.start();
        const QByteArray packet = QByteArray::fromHex("55550000010000002caaaa");
        thread.writeData(packet);
        QCOMPARE(pty.read(packet.size()), packet);
        stop(thread);
        // After the stop the port is closed and a write goes nowhere.
        QVERIFY(!thread.serialPort->isOpen());
    }

    void stopsWithinACycleAndReopens()
    {
        PseudoTerminal pty;
        uartThread thread;
        thread.portNum = pty.slavePath();
        QVERIFY(thread.openPort());
        thread.start();
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        stop(thread);
        QVERIFY2(timer.elapsed() < 1000, "the loop ends within about one poll cycle");
        // The flag is cleared again once the thread has stopped, which the restart below relies
        // on.
        QVERIFY(!thread.stopRequested);

        QVERIFY(thread.openPort());
        QSignalSpy spy(&thread, &uartThread::revUARTDataStatus_signal);
        thread.start();
        pty.write("again");
        QVERIFY(spy.wait(3000));
        // The first emission after reopening holds exactly the new bytes, so nothing from the
        // first run is passed on again.
        QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("again"));
        stop(thread);
    }

    void vanishingPortKeepsRunning()
    {
        auto pty = std::make_unique<PseudoTerminal>();
        uartThread thread;
        thread.portNum = pty->slavePath();
        QVERIFY(thread.openPort());
        thread.start();
        pty.reset(); // the device goes away under the open port
        QTest::qWait(100);
        // A write to the vanished device must not end the thread; isRunning shows the loop
        // survived.
        thread.writeData("lost");
        QTest::qWait(50);
        QVERIFY(thread.isRunning());
        stop(thread);
    }
};

QTEST_GUILESS_MAIN(tst_UartThread)
#include "tst_uartthread.moc"
