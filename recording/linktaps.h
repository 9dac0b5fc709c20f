#pragma once

#include "radarlink.h"

#include <QByteArray>
#include <QObject>

// What the recorders of a link's traffic (LinkRecorder into a file, LinkRing
// in memory) take from the link alike: the four taps, the IFACE of its CAN
// lines and the clock that stamps them.
namespace LinkTaps {

// The IFACE field of the CAN lines recorded on `settings`' link
// (RecordingFormat::interfaceName): "canN" for the vendor adapter's channel
// N, else the SocketCAN interface of the channel; empty for a serial link.
QByteArray interfaceName(const LinkSettings &settings);

// Unix time in microseconds, from the real-time clock.
qint64 wallClockUs();

// Connects `link`'s taps to `recorder`'s recordCanFrames, recordCanSent,
// recordSerialReceived and recordSerialSent. What the link receives is taken
// directly, on the link's thread, before the session acts on it.
template<typename Recorder> void attach(RadarLink *link, Recorder *recorder)
{
    QObject::connect(link, &RadarLink::canFramesArriving, recorder, &Recorder::recordCanFrames,
                     Qt::DirectConnection);
    QObject::connect(link, &RadarLink::canFrameSent, recorder, &Recorder::recordCanSent);
    QObject::connect(link, &RadarLink::serialBytesArriving, recorder,
                     &Recorder::recordSerialReceived, Qt::DirectConnection);
    QObject::connect(link, &RadarLink::serialBytesSent, recorder, &Recorder::recordSerialSent);
}

} // namespace LinkTaps
