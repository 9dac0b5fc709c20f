// The live display through the real main window: a radar identified from its
// attribute record, then target frames through the CAN receive slot.
#include "mainwindow.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cstring>

namespace {

// Builds one driver frame with the given id and at most the first 8 bytes, flagging an extended
// identifier when asked.
VCI_CAN_OBJ frame(quint32 id, const QByteArray &bytes, bool extended)
{
    VCI_CAN_OBJ obj;
    // Zeroed first so the data bytes past DataLen, and any fields not set below, read as 0.
    std::memset(&obj, 0, sizeof obj);
    obj.ID = id;
    obj.ExternFlag = extended ? 1 : 0;
    obj.DataLen = BYTE(qMin(bytes.size(), 8));
    std::memcpy(obj.Data, bytes.constData(), obj.DataLen);
    return obj;
}

// Lays out a radar attribute record and cuts it into standard frames on id 0x400, 8 bytes each,
// the last one possibly shorter.
QVector<VCI_CAN_OBJ> attributeRecord(const QByteArray &identification, int radarId)
{
    QByteArray record(1, '\0');
    QByteArray text = identification;
    // The identification always takes 30 bytes here, so the fields after it sit at fixed offsets
    // whatever text is given.
    text.resize(30);
    record += text + QByteArray::fromHex("01020007") + QByteArray(1, '\0')
        + QByteArray(1, char(radarId)) + QByteArray("SN1");
    // The leading byte holds the record's whole length, itself included: 1 + 30 + 4 + 1 + 1 + 3 =
    // 40, which the loop below sends as 5 frames.
    record[0] = char(record.size());
    QVector<VCI_CAN_OBJ> frames;
    for (int i = 0; i < record.size(); i += 8)
        frames << frame(0x400, record.mid(i, 8), false);
    return frames;
}

} // namespace

class tst_Targets : public QObject
{
    Q_OBJECT

    quint16 port = 0;
    // Made in initTestCase on the same port, which checks it connected before any test runs.
    std::unique_ptr<TestCanPeer> hub;

    static void deliver(MainWindow &w, QVector<VCI_CAN_OBJ> frames)
    {
        // Hands the frames straight to the window's CAN receive slot as one batch of the given
        // size, with no bus in between.
        w.canDataReV(frames.data(), DWORD(frames.size()));
    }

    // Opens the link at the given bit rate and feeds the attribute record; after that the session
    // is expected at phase 2.
    static void connectAs(MainWindow &w, const QByteArray &identification, int radarId,
                          const char *baud)
    {
        w.findChild<QComboBox *>(QStringLiteral("comboBox_portBaud"))
            ->setCurrentText(QLatin1String(baud));
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        QVERIFY(w.isLinkOpen());
        deliver(w, attributeRecord(identification, radarId));
        QCOMPARE(w.radarSession()->phase(), 2);
    }

    static QString vendor(MainWindow &w)
    {
        return w.findChild<QLabel *>(QStringLiteral("label_radarVendor"))->text();
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(4);
        // useVirtualCan and the hub below both take the port that testCanPort(4) gives.
        useVirtualCan(port);
        hub = std::make_unique<TestCanPeer>(port);
        QVERIFY(hub->isConnected());
    }

    // Mode 21 (UAV_V03, code 00, tail 000) at 500 kbit/s: three graphs.
    void altimeterSamplesAreDrawn()
    {
        MainWindow w;
        w.show();
        connectAs(w, "UAV_V0300T000", 3, "500K");
        const quint32 start = w.count();
        auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("widget_plot"));
        QCOMPARE(plot->graphCount(), 3);
        QVector<VCI_CAN_OBJ> frames;
        for (int i = 0; i < 10; ++i)
            frames << frame(0xEFF0B, QByteArray::fromHex("006400C8012C"), true);
        deliver(w, frames);
        QCOMPARE(w.count(), start + 10);
        QCOMPARE(vendor(w), QStringLiteral("Weike V7 height determination"));
        // The count restarts at 0 when the attribute record arrives, so every
        // sample follows the last one and is drawn.
        QCOMPARE(start, 0u);
        QCOMPARE(plot->graph(0)->data()->size(), 10);
        QTRY_COMPARE(plot->graph(1)->name(), QStringLiteral("x:0.00m  y:2.00m"));
        // The x axis ends at the newest sample's count: 0 + 10 = 10.
        QCOMPARE(plot->xAxis->range().upper, double(start + 10));
    }

    void recognitionFailuresLeaveTheLabel_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("radarId");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("accepted");
        // Each row after this one changes a single thing from it (identifier, frame format, radar
        // ID or bit rate); only this row is counted and names the vendor, the rest leave "N/A".
        QTest::newRow("matching frame") << 0xEFF0Bu << true << 3 << "500K" << true;
        QTest::newRow("wrong identifier") << 0xEFF0Cu << true << 3 << "500K" << false;
        QTest::newRow("standard frame") << 0xEFF0Bu << false << 3 << "500K" << false;
        QTest::newRow("radar ID 2") << 0xEFF0Bu << true << 2 << "500K" << false;
        QTest::newRow("1000 kbit/s") << 0xEFF0Bu << true << 3 << "1000K" << false;
    }

    void recognitionFailuresLeaveTheLabel()
    {
        QFETCH(quint32, id);
        QFETCH(bool, extended);
        QFETCH(int, radarId);
        QFETCH(QString, baud);
        QFETCH(bool, accepted);
        MainWindow w;
        w.show();
        connectAs(w, "UAV_V0300T000", radarId, qPrintable(baud));
        const quint32 start = w.count();
        deliver(w, {frame(id, QByteArray::fromHex("006400C8012C"), extended)});
        QCOMPARE(w.count(), start + (accepted ? 1 : 0));
        QCOMPARE(vendor(w),
                 accepted ? QStringLiteral("Weike V7 height determination")
                          : QStringLiteral("N/A"));
    }
};

// Builds the application object and runs every private slot of tst_Targets in turn.
QTEST_MAIN(tst_Targets)
#include "tst_targets.moc"
