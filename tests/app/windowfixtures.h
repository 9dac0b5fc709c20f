#pragma once

// The main window's widgets by object name, and its link opened to a
// simulated radar as the operator does it.

#include "mainwindow.h"
#include "simulator.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

template<typename T> T *child(QWidget &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Serial: the radar's pseudo-terminal picked in the port list; CAN: the
// window's channel as it stands. Then Open.
inline void connectTo(MainWindow &w, const Simulator &sim)
{
    if (!sim.onCan()) {
        child<QRadioButton>(w, "radioButton_serialPort")->click();
        auto *ports = child<QComboBox>(w, "comboBox_portNum");
        ports->addItem(sim.serialPath());
        ports->setCurrentIndex(ports->count() - 1);
    }
    child<QPushButton>(w, "pushButton_portOPen")->click();
    QVERIFY(w.isLinkOpen());
}
