#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QStringList>

// What the port box offers for a list of system ports: one entry per port
// ("name description"), or a placeholder while there is none, and the width
// of the drop-down list in pixels.
struct SerialPortListing
{
    QStringList entries;
    bool placeholder = false;
    int dropDownWidth = 0;
};

SerialPortListing listSerialPorts(const QList<QSerialPortInfo> &ports);
