#pragma once

// A production station's window as the program starts it, the simulated
// radar on the virtual CAN bus, and one shipment test run between them as
// the operator does it.

#include "appstart.h"
#include "daycounts.h"
#include "mainwindow.h"
#include "simulator.h"
#include "stationdatabase.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

namespace Production {

constexpr int kWaitMs = 20000;
// More than 70 ms apart: a run of 100 frames.
constexpr int kFrameGapMs = 80;

template<typename T> T *child(QWidget &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("missing widget %s", name);
    return widget;
}

inline QString text(QWidget &w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

// Starts the program's configuration as `orvane <options>` does.
inline bool startAs(const QStringList &options)
{
    AppStart::setProductNames();
    return AppStart::configure(QStringList {QStringLiteral("orvane")} + options) == -1;
}

// The window meets the radar on the virtual bus at `port` (its channels 0
// and 1), named by the environment as the installed program finds its bus.
inline void busFromEnvironment(quint16 port)
{
    qputenv("ORVANE_CAN_PLUGIN", "virtualcan");
    qputenv("ORVANE_CAN_INTERFACES",
            QStringLiteral("%1,%2")
                .arg(virtualCanInterface(port, 0), virtualCanInterface(port, 1))
                .toUtf8());
}

// The simulated radar on channel 0 of the virtual bus at `port`, with its
// test target `range` m ahead and `offset` m aside.
inline SimOptions canRadar(quint16 port, double range, double offset = 0)
{
    SimOptions o;
    o.model = QStringLiteral("UAV_T0300T100");
    o.link = SimOptions::Link::Can;
    o.canInterface = virtualCanInterface(port, 0);
    o.testOffset = offset;
    o.testRange = range;
    o.testIntervalMs = kFrameGapMs;
    return o;
}

// Connects the window to `radar` as the operator does (Channel1 at the
// radar's bit rate), presses "Start the test" and waits for the verdict and
// the link to close. False when a step did not come; `shown` is then what
// the result label said.
inline bool runShipmentTest(MainWindow &w, const Simulator &radar, QString *shown)
{
    child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(radar.canKbps() == 1000 ? 1 : 0);
    child<QPushButton>(w, "pushButton_portOPen")->click();
    auto *start = child<QPushButton>(w, "pushButton_shipmentTest");
    if (!QTest::qWaitFor([&]() { return start->isEnabled(); }, kWaitMs))
        return false;
    start->click();
    static const QRegularExpression verdict(QStringLiteral("^(PASS|NG|PCB板装反)\n"));
    const bool done = QTest::qWaitFor(
        [&]() { return verdict.match(text(w, "label_result")).hasMatch(); }, 3 * kWaitMs);
    *shown = text(w, "label_result");
    return done && QTest::qWaitFor([&]() { return !w.isLinkOpen(); }, kWaitMs);
}

// Commits made-up runs, "station,serial number,days ago,verdict" each, at
// the start of their day and a second apart, in the order given.
inline bool commitRuns(const QString &path, const QStringList &runs)
{
    int second = 0;
    for (const QString &run : runs) {
        const QStringList f = run.split(QLatin1Char(','));
        if (f.size() != 4)
            return false;
        Records::StationDatabase database(path, {f.at(0)});
        Records::RunInput input;
        input.serialNumber = f.at(1);
        input.finishedAt = startOfToday().addDays(-f.at(2).toInt()).addSecs(++second);
        input.verdict = f.at(3);
        if (input.verdict != QLatin1String("PASS"))
            input.reason = QStringLiteral("Good frames 0/100 (at least 96 needed)");
        if (!database.commit(input).saved)
            return false;
    }
    return true;
}

} // namespace Production
