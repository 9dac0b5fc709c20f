#pragma once

#include "antennagrader.h"
#include "lineurl.h"
#include "radarconfigcodec.h"
#include "radarlink.h"
#include "radarprofile.h"
#include "receivedispatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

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
        ConfigDump,
        ConfigDiff,
        ConfigApply,
        Flash,
        Record,
        Decode,
        Records,
        Timing,
        RecordsSync,
        RecordsVerify,
        Yield,
        Dbc,
        Bundle
    };
    Command command = Command::Identify;
    LinkSettings link;
    // test: every link given (--serial or --channel repeated), `link` first;
    // each gets a session and a run of its own. Other commands: `link` alone.
    QVector<LinkSettings> links;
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

    // --line: the line database rows are forwarded to (test, records sync)
    // or read from (records, yield, records verify); `hasLine` false: none.
    bool hasLine = false;
    Records::LineUrl line;
    // test and records sync: how long to keep trying the line's server
    int lineWaitS = 10;

    // records: only the runs of this serial number, since this time, with
    // this verdict (each empty: all)
    QString serialFilter;
    QDateTime since;
    QString verdictFilter;
    // yield: "hour", "day" or "station"
    QString yieldBy = QStringLiteral("day");
    // yield --png FILE or --pdf FILE: the chart to write (empty: none)
    QString chartPath;
    bool chartPdf = false;

    // config set: the request as the configuration window sends it
    QString setting; // JSON name of the setting
    QString value; // as given
    QByteArray request;
    RadarConfigCodec::Command configCommand
        = RadarConfigCodec::kHwVersionGet; // what `request` asks
    ReceiveDispatch::Reply reply = ReceiveDispatch::Reply::Swallowed;
    bool serialForm = false; // serial: the result is the 6-byte reply header

    // config dump, diff and apply: the profile file (dump: --out, empty for
    // standard output), the profile read from it, and whether apply takes a
    // profile of another model (--force)
    QString profilePath;
    RadarProfile profile;
    bool profileForce = false;

    // flash
    QString firmwarePath;
    QByteArray firmware;

    // bundle: the service bundle to write, and whether one already there may
    // be replaced (--force); `seconds` is how long it records, `outDir` the
    // folder of the station record (empty: as test)
    QString bundlePath;
    bool bundleForce = false;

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
    // decode and timing of a Vector log (ASC, BLF): the channel read, from 1
    // (0: the channel of its first frame)
    int logChannel = 0;

    // timing: the recording to read (empty: the live link for `seconds`)
    QString timingPath;

    // dbc: the radar as decode names it (`model`, `radarId` above), and the
    // file to write (empty: standard output)
    QString dbcPath;
};

// Exit codes scripts rely on.
enum CliExit { kExitOk = 0, kExitFailing = 1, kExitUsage = 2, kExitRadar = 3 };
