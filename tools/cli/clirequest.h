#pragma once

#include "antennagrader.h"
#include "radarconfigcodec.h"
#include "radarlink.h"
#include "receivedispatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One command line, checked: nothing reaches the radar unless every value in
// it could be right.
struct CliRequest
{
    enum class Command {
        Identify,
        Monitor,
        Test,
        ConfigGet,
        ConfigSet,
        Flash,
        Record,
        Decode,
        Records,
        Yield
    };
    Command command = Command::Identify;
    LinkSettings link;
    bool quiet = false;

    // monitor
    qint64 count = -1; // samples; -1: no limit
    double seconds = -1; // -1: no limit
    bool csv = false;

    // test
    AntennaRun::Target target;
    QString outDir;

    // test and records: the station database (empty: records.sqlite beside
    // the station record) and the station's id (test: the id its runs are
    // committed under, empty: the host name; records: only its runs)
    QString recordsPath;
    QString station;

    // records: only the runs of this serial number, since this time, with
    // this verdict (each empty: all)
    QString serialFilter;
    QDateTime since;
    QString verdictFilter;
    // yield: "hour", "day" or "station"
    QString yieldBy = QStringLiteral("day");

    // config set: the request as the configuration window sends it
    QString setting; // JSON name of the setting
    QString value; // as given
    QByteArray request;
    RadarConfigCodec::Command configCommand
        = RadarConfigCodec::kHwVersionGet; // what `request` asks
    ReceiveDispatch::Reply reply = ReceiveDispatch::Reply::Swallowed;
    bool serialForm = false; // serial: the result is the 6-byte reply header

    // flash
    QString firmwarePath;
    QByteArray firmware;

    // record, and monitor --record: the recording to write, and whether one
    // already there may be replaced (--force)
    QString recordPath;
    bool recordForce = false;

    // decode: the recording to read, and who the radar was when the
    // recording does not say (model empty: not given)
    QString decodePath;
    QString model;
    int radarId = -1; // -1: the one the mode requires
    bool bitrateGiven = false;
};

// Exit codes scripts rely on.
enum CliExit { kExitOk = 0, kExitFailing = 1, kExitUsage = 2, kExitRadar = 3 };
