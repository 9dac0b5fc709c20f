// The serial port box accepts a typed device path, so a technician can reach
// a simulated radar's pseudo-terminal, which the system's port scan does not list.
#include "mainwindow.h"
#include "serialportlist.h"
#include "simulator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QtTest>

class tst_PortPath : public QObject
{
    Q_OBJECT

private:
    // Looks the widget up by object name and stops the whole run with qFatal when it is absent, so
    // callers can use the pointer without a null check.
    template<typename T> static T *child(MainWindow &w, const char *name)
    {
        T *widget = w.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("missing widget %s", name);
        return widget;
    }

private slots:
    void serialBoxTakesATypedPathAndKeepsTheScan();
    void canBoxIsNotEditable();
};

void tst_PortPath::serialBoxTakesATypedPathAndKeepsTheScan()
{
    SimOptions options;
    options.model = QStringLiteral("UAV_V0403T100");
    options.link = SimOptions::Link::Pty;
    options.rateHz = 0;
    Simulator sim(options);
    QVERIFY(sim.start());

    MainWindow w;
    w.show();
    // Choosing the serial button is what makes the port box editable; canBoxIsNotEditable checks
    // that it is read-only otherwise.
    child<QRadioButton>(w, "radioButton_serialPort")->click();
    auto *ports = child<QComboBox>(w, "comboBox_portNum");
    QVERIFY(ports->isEditable());
    // The box must still hold exactly the scanned entries in listSerialPorts order, so the typed
    // path is added on top of the scan and does not replace it.
    const SerialPortListing listing = listSerialPorts(QSerialPortInfo::availablePorts());
    QCOMPARE(ports->count(), listing.entries.size());
    QCOMPARE(ports->itemText(0), listing.entries.first());

    // Clearing first makes keyClicks type into an empty edit instead of appending to the selected
    // scan entry.
    ports->lineEdit()->clear();
    QTest::keyClicks(ports->lineEdit(), sim.serialPath());
    QCOMPARE(ports->currentText(), sim.serialPath());
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(w.isLinkOpen());
    // The transport's portNum proves the typed text, not a scanned entry, was opened.
    QCOMPARE(w.serialTransport()->portNum, sim.serialPath());
    QCOMPARE(ports->count(), listing.entries.size()); // typing adds no entry

    // Bytes really travel: a request relayed by the window reaches the radar.
    w.radar_hwVerGet(QByteArray());
    // QTRY_VERIFY_WITH_TIMEOUT re-runs the lambda while spinning the event loop for up to 5000 ms,
    // so the pty bytes can be delivered between checks; it passes once the simulator has logged an
    // entry whose "what" is "config 0x0001".
    QTRY_VERIFY_WITH_TIMEOUT(
        [&sim]() {
            for (const QJsonObject &e : sim.logEntries()) {
                if (e.value(QStringLiteral("what")).toString() == QLatin1String("config 0x0001"))
                    return true;
            }
            return false;
        }(),
        5000);
    // The same button toggles the link, so a second click closes it.
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(!w.isLinkOpen());
}

void tst_PortPath::canBoxIsNotEditable()
{
    MainWindow w;
    auto *ports = child<QComboBox>(w, "comboBox_portNum");
    // The box starts read-only, becomes editable only while serial is chosen, and switching back
    // to CAN refills it with two entries, the second "Channel2".
    QVERIFY(!ports->isEditable());
    child<QRadioButton>(w, "radioButton_serialPort")->click();
    QVERIFY(ports->isEditable());
    child<QRadioButton>(w, "radioButton_canPort")->click();
    QVERIFY(!ports->isEditable());
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(1), QStringLiteral("Channel2"));
}

QTEST_MAIN(tst_PortPath)
#include "tst_portpath.moc"
