#pragma once

#include "simulator.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QStringList>

// A firmware image whose bytes differ from packet to packet and frame to frame.
inline QByteArray firmwareImage(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 13 + (i >> 7));
    return out;
}

inline QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests the simulated radar logged as received from the host (the raw
// serial chunks and CAN frames they came in left out).
inline QStringList requestsReceived(const Simulator &sim)
{
    QStringList out;
    const QVector<QJsonObject> entries = sim.logEntries();
    for (const QJsonObject &entry : entries) {
        const QString what = entry.value(QStringLiteral("what")).toString();
        if (entry.value(QStringLiteral("dir")).toString() == QLatin1String("rx")
            && what != QLatin1String("bytes") && what != QLatin1String("frame"))
            out.append(what);
    }
    return out;
}
