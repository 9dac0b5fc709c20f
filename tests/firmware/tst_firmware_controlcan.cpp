// The firmware window over the "controlcan" backend: the vendor adapter
// library loaded at run time, played by the fake libcontrolcan.so, which
// carries the frames over the virtual CAN bus to the simulated radar. The
// adapter can be made to fail in the middle of an update.
#include "canupdate.h"
#include "controlcan.h"
#include "firmwarewindowhelpers.h"
#include "scopedenvironment.h"
#include "simulator.h"
#include "vendorcan.h"
#include "virtualcan.h"

#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kImageFrames = 25000; // 200 kB: 25 s of data frames at one a millisecond
constexpr int kFailFromFrame = 2000;

QByteArray image(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 13 + (i >> 7));
    return out;
}

// Data frames the simulated radar received.
int dataFramesReceived(const Simulator &sim)
{
    int n = 0;
    for (const QJsonObject &entry : sim.logEntries()) {
        if (entry.value(QStringLiteral("dir")).toString() == QLatin1String("rx")
            && entry.value(QStringLiteral("what")).toString() == QLatin1String("frame")
            && entry.value(QStringLiteral("id")).toString().mid(2).toUInt(nullptr, 16)
                == CanUpdate::kDataId)
            ++n;
    }
    return n;
}

} // namespace

class tst_FirmwareControlCan : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    quint16 port = 0;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        port = testCanPort(15);
        qputenv(VendorCanLibrary::kPathVariable, ORVANE_FAKE_CONTROLCAN);
        qputenv("ORVANE_FAKECAN_INTERFACES",
                (virtualCanInterface(port, 0) + QLatin1Char(',') + virtualCanInterface(port, 1))
                    .toUtf8());
        CanBackend::setCurrent({QLatin1String(kVendorBackendName), {}});
    }

    // The adapter stops receiving 2,000 frames into the data: the update ends
    // at once with the main window's words for a lost link, the device and the
    // adapter's cause, gives the adapter back and lets the user start again.
    void receiveFailureEndsTheUpdate()
    {
        SimOptions o;
        o.model = QStringLiteral("UAV_V0302T200");
        o.link = SimOptions::Link::Can;
        o.canInterface = virtualCanInterface(port, 0);
        o.rateHz = 0;
        o.firmwareOut = dir.filePath(QStringLiteral("received.bin"));
        Simulator sim(o);
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        QTRY_VERIFY(sim.canConnected());

        const QString path = dir.filePath(QStringLiteral("large.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image(kImageFrames * CanUpdate::kFrameBytes)),
                 qint64(kImageFrames * CanUpdate::kFrameBytes));
        file.close();

        radar_firmwareUpdate window(0);
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, QString(), 0);
        window.show();
        chooseFirmwareFile(window, path);
        const ScopedEnvironment failing(
            {{"ORVANE_FAKECAN_FAIL", "receive"},
             {"ORVANE_FAKECAN_FAIL_AFTER", QByteArray::number(kFailFromFrame)}});
        pressStart(window);
        QVERIFY(!startButton(window)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window.canUpdate()->step() == CanUpdate::SendData, 15000);

        // Streaming on would take 20 s more and blame the radar a minute later.
        QTRY_VERIFY_WITH_TIMEOUT(startButton(window)->isEnabled(), 8000);
        const QString log = windowLog(window);
        QVERIFY2(log.contains(QStringLiteral(">>>>>>>雷达连接已断开：CAN channel 1 (")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("VCI_Receive failed")), qPrintable(log));
        QCOMPARE(window.canUpdate()->step(), int(CanUpdate::Idle));
        QVERIFY(!window.canUpdate()->paceRunning());
        QVERIFY(!window.isLinkRunning());
        QVERIFY(fileButton(window)->isEnabled());
        QCOMPARE(window.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 0);
        QTRY_VERIFY(dataFramesReceived(sim) >= kFailFromFrame - 10);
        const int sent = dataFramesReceived(sim);
        QVERIFY2(sent < kImageFrames / 4, QByteArray::number(sent).constData());
    }
};

QTEST_MAIN(tst_FirmwareControlCan)
#include "tst_firmware_controlcan.moc"
