#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A CAN database (DBC file) of what a radar sends in one output mode, written
// from the mode catalogue and the frame layouts the decoders read
// (canlayouts.h): one message per frame kind, one signal per field, with
// start bit, length, byte order, sign, factor, offset, range and unit.
// Checks the decoders make (checksum, CRC, required values, "no target")
// are said in comments; everything is plain ASCII.
//
//   BO_ 2148466449 Obstacle: 4 Radar
//    SG_ Angle : 7|16@0+ (0.01,-327.68) [-327.68|327.67] "deg" Vector__XXX
//    SG_ Distance1 : 23|16@0+ (0.01,0) [0|655.35] "m" Vector__XXX
//
// A mode whose values a DBC cannot hold (a multi-frame transfer, two frame
// forms on one identifier, a serial radar) is refused with the reason.
namespace DbcWriter {

struct Result
{
    QByteArray text; // the DBC; empty when refused
    QString refusal; // why no DBC can describe the mode, empty when written
    int messages = 0;
    int signalCount = 0;
};

// The DBC of `family` (device family) in `mode` from the radar with ID
// `radarId`. The mode's name goes into the file's comment as the translation
// catalogue installed shows it, when that is plain ASCII.
Result write(int family, int mode, quint8 radarId);

} // namespace DbcWriter
