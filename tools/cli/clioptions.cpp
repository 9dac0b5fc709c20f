/*
 * Turns the program's arguments into a CliRequest and checks every value before any link, file or
 * database is opened. parse reads the arguments twice: first with every option of every command,
 * to find the command words, then again with only the link options and that command's options, so
 * an option of another command is refused. It then fills the request in a fixed order: the log
 * channel, the link (readLink), the command's own options, the line (readLine), then the records
 * file and station. The Outcome says whether to run, print help or the version, or stop with a
 * usage error, and text holds what to print. Parsing has two side effects: readLink makes a CAN
 * backend current, and --verbose changes the logging filter rules.
 */
#include "clioptions.h"

#include "clidecode.h"
#include "controlcan.h"
#include "firmwareimage.h"
#include "profilerun.h"
#include "radarconfigcodec.h"
#include "recordingfiles.h"
#include "recordingheader.h"
#include "testtarget.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace CliOptions {
namespace {

using Command = CliRequest::Command;
using ReceiveDispatch::Reply;

// Serial poll interval in milliseconds that monitor and timing put on the link; it is short so
// that each read holds frames of their own (see the Monitor and Timing cases).
constexpr int kMonitorSerialPollMs = 4;
// Upper bound of --line-wait: 24 * 3600 = 86400 seconds, one day; readLine accepts 0 up to this
// value, both included.
constexpr int kMaxLineWaitS = 24 * 3600;

// One option of a help table; addRows turns it into a QCommandLineOption, and the same rows serve
// both passes of parse.
struct OptionRow
{
    // The long option name, given as --name or, by setUp's mode, as -name.
    const char *name;
    const char *valueName; // null: a flag
    const char *help;
};

// Options every parser gets through setUp: the link, the station records, the line and the general
// flags. help and version are plain entries here, not Qt's built-in options, so parse checks them
// itself.
const std::vector<OptionRow> kLinkRows = {
    {"can", "IFACE", "CAN on interface IFACE of the CAN plugin (default plugin socketcan)."},
    {"can-plugin", "NAME", "Qt CAN bus plugin: socketcan or virtualcan."},
    {"bitrate", "KBPS", "CAN bit rate in kbit/s: 500 (default) or 1000."},
    {"channel", "1|2",
     "CAN channel, where the backend has two (default 1); test takes --channel 1 --channel 2, "
     "a radar on each."},
    {"serial", "DEVICE",
     "Serial link on DEVICE, for example /dev/ttyUSB0; test takes it again for each further "
     "radar."},
    {"baud", "N",
     "Serial baud rate (default 115200): a rate the port can be set to, 50 to 4000000 (the "
     "radars use 115200 or 921600)."},
    {"records", "FILE",
     "Station database (default: records.sqlite in the folder holding stationrecord.csv)."},
    {"station", "ID",
     "Station id the runs are committed under (default: the host name); with records: only "
     "that station's runs."},
    {"line", "URL",
     "Line database postgresql://user@host:port/dbname: test forwards its run there, records, "
     "yield and records verify read it, records sync sends what waits. The password comes from "
     "PGPASSFILE or ~/.pgpass."},
    {"quiet", nullptr, "Print nothing on standard error."},
    {"verbose", nullptr, "Print the diagnostics of every orvane.* logging category."},
    {"help", nullptr, "Show the help (of the command, after one)."},
    {"version", nullptr, "Print the version and exit."},
};

// monitor's options; --force only counts together with --record, which parse checks.
const std::vector<OptionRow> kMonitorRows = {
    {"count", "N", "Stop after N samples (or target frames)."},
    {"seconds", "S", "Stop after S seconds."},
    {"csv", nullptr, "One CSV row per sample instead of JSON, with a header."},
    {"record", "FILE", "Also record the link's traffic into FILE (header in FILE.json)."},
    {"force", nullptr, "With --record: replace FILE and FILE.json if they exist."},
};

const std::vector<OptionRow> kRecordRows = {
    {"seconds", "S", "Stop after S seconds (default: until interrupted)."},
    {"force", nullptr, "Replace FILE and FILE.json if they exist."},
};

const std::vector<OptionRow> kTimingRows = {
    {"seconds", "S", "Live: watch the link for S seconds (default 10)."},
};

// bundle's options; --out here names the folder of the station record, not the bundle, which is
// the positional file.
const std::vector<OptionRow> kBundleRows = {
    {"seconds", "S", "Record the next S seconds of the link (default 30)."},
    {"force", nullptr, "Replace the bundle if it exists."},
    {"out", "DIR",
     "Folder holding the station record stationrecord.csv (default: as test, beside the "
     "program)."},
};

const std::vector<OptionRow> kDecodeRows = {
    {"model", "TEXT",
     "Identification text of the radar (UAV_V0302T200), when the recording holds no "
     "attribute record."},
    {"family", "F", "With --mode: the device family, instead of --model."},
    {"mode", "M", "With --family: the protocol mode."},
    {"radar-id", "N", "Radar ID with --model or --family (default: the one the mode requires)."},
    {"csv", nullptr, "One CSV row per sample instead of JSON, with a header."},
};

const std::vector<OptionRow> kDbcRows = {
    {"family", "F", "With --mode: the device family, as decode takes it."},
    {"mode", "M", "With --family: the protocol mode."},
    {"model", "TEXT", "Instead of --family and --mode: an identification text (UAV_V0302T200)."},
    {"radar-id", "N",
     "Radar ID the identifiers are made for (default: the one the mode requires; 3 for "
     "altimeters, 1 for obstacle radars)."},
    {"out", "FILE", "Write the DBC into FILE (replaced atomically) instead of standard output."},
};

// test's own options. --line-wait is here and in kSyncRows only, so the parsers of all other
// commands do not accept it.
const std::vector<OptionRow> kTestRows = {
    {"angle", "DEG", "Test angle in degrees, -90 to 90."},
    {"distance", "M", "Test distance in metres, above 0."},
    {"antenna", nullptr, "Also check the antenna direction (board mounted the right way)."},
    {"out", "DIR", "Folder of the result files (default: beside the program)."},
    {"line-wait", "SECONDS",
     "With --line: forward the waiting runs for at most SECONDS before exiting (default 10)."},
};

const std::vector<OptionRow> kSyncRows = {
    {"line-wait", "SECONDS",
     "Give up when the line's server takes no row for SECONDS (default 10)."},
};

const std::vector<OptionRow> kRecordsRows = {
    {"sn", "SN", "Only the runs of this serial number."},
    {"since", "ISO-DATE", "Only the runs finished at or after this date or time (UTC by default)."},
    {"verdict", "PASS|NG", "Only the runs with this verdict (PASS, NG or PCB板装反)."},
    {"csv", nullptr, "One CSV row per run instead of JSON, with a header."},
};

const std::vector<OptionRow> kYieldRows = {
    {"by", "hour|day|station",
     "Group the runs by the hour or day (UTC) or by station (default day)."},
    {"since", "ISO-DATE", "Only the runs finished at or after this date or time (UTC by default)."},
    {"png", "FILE", "Also draw the first-pass yield per bucket into FILE, a PNG image."},
    {"pdf", "FILE", "Also draw the first-pass yield per bucket into FILE, a PDF page."},
};

// The six options of config set. readSetting walks this table to find which one was given, and its
// last else branch treats every name not matched before it as serial-baud.
const std::vector<OptionRow> kConfigSetRows = {
    {"radar-id", "N", "Radar ID, 1 to 8 (CAN)."},
    {"sensitivity", "N", "Sensitivity, 0 to 100."},
    {"can-id", "HEX", "CAN identifier of the output, hexadecimal, up to 1FFFFFFF (CAN)."},
    {"can-bitrate", "K", "The radar's CAN bit rate in kbit/s: 500 or 1000 (CAN)."},
    {"frame", "std|ext", "The radar's CAN frame type (CAN)."},
    {"serial-baud", "N", "The radar's serial baud rate: 115200 or 921600 (serial)."},
};

const std::vector<OptionRow> kConfigDumpRows = {
    {"out", "FILE", "Write the profile to FILE (whole or not at all) instead of standard output."},
};

const std::vector<OptionRow> kConfigApplyRows = {
    {"force", nullptr, "Apply a profile made for another model too."},
};

// A command of the table: its word is matched against the first positional arguments, rows are its
// options, and file is the help text of its one file argument.
struct CommandRow
{
    // One word, or two separated by a space such as "config set"; parse splits it on the space.
    const char *word;
    Command command;
    const char *synopsis;
    const char *description;
    // One of the option tables above, or the shared empty one; the table does not own it.
    const std::vector<OptionRow> *rows;
    const char *file = nullptr; // the file argument it wants, if any
};

// The command table, built on the first call. Order matters to parse, which keeps the last row
// whose words begin the arguments: "records sync" must stay after "records" to win over it.
const std::vector<CommandRow> &commands()
{
    // The option list of the commands that have no options of their own.
    static const std::vector<OptionRow> none;
    static const std::vector<CommandRow> table = {
        {"identify", Command::Identify, "identify",
         "Poll the radar's attributes and print who it is.", &none},
        {"monitor", Command::Monitor, "monitor [--count N] [--seconds S] [--csv]",
         "Identify the radar, then print every decoded sample.", &kMonitorRows},
        {"test", Command::Test,
         "test --angle DEG --distance M [--antenna] [--out DIR] [--line URL [--line-wait S]]",
         "Run the shipment test and file the result; exit 0 PASS, 1 NG. With --serial or "
         "--channel repeated, a radar on each link at once; the highest exit code.",
         &kTestRows},
        {"config get", Command::ConfigGet, "config get",
         "Print hardware and software version, radar ID, SN and sensitivity.", &none},
        {"config set", Command::ConfigSet,
         "config set --radar-id N | --sensitivity N | --can-id HEX | --can-bitrate K | "
         "--frame std|ext | --serial-baud N",
         "Change one setting and print the radar's result code.", &kConfigSetRows},
        {"config dump", Command::ConfigDump, "config dump [--out FILE]",
         "Print the radar's identity and every setting it reports as one profile (JSON).",
         &kConfigDumpRows},
        {"config diff", Command::ConfigDiff, "config diff FILE",
         "Compare the radar with the profile FILE, one line per field; only queries are sent. "
         "Exit 0 the same, 1 a difference.",
         &none, "The profile (JSON)."},
        {"config apply", Command::ConfigApply, "config apply FILE [--force]",
         "Set every setting of the profile FILE that differs, read back or identify again to "
         "prove it, one line per setting. Exit 0 when all hold, 1 otherwise, 2 another model's "
         "profile without --force.",
         &kConfigApplyRows, "The profile (JSON)."},
        {"flash", Command::Flash, "flash FILE",
         "Update the radar's firmware with FILE (serial or CAN protocol by the link).", &none,
         "The firmware image."},
        {"record", Command::Record, "record FILE [--seconds S] [--force]",
         "Identify the radar and record the link's traffic into FILE until the time is up or "
         "the program is interrupted.",
         &kRecordRows, "The recording to write (its header goes into FILE.json)."},
        {"bundle", Command::Bundle, "bundle OUT.tar.gz [--seconds N] [--force] [--out DIR]",
         "Identify the radar, read its configuration and record the next N seconds of the link "
         "into a service bundle (tar.gz).",
         &kBundleRows, "The service bundle to write."},
        {"decode", Command::Decode,
         "decode FILE [--model TEXT | --family F --mode M] [--radar-id N] [--csv]",
         "Play a recording through the radar session and print its samples as monitor does.",
         &kDecodeRows,
         "The recording (ours, a candump -l log, or a Vector ASC or BLF log: --channel N picks "
         "its channel)."},
        {"timing", Command::Timing, "timing [--seconds S] [FILE]",
         "Print how regularly frames arrive per CAN identifier (per frame header on serial): "
         "live for S seconds, or from a recording.",
         &kTimingRows,
         "The recording (ours, a candump -l log, or a Vector ASC or BLF log: --channel N picks "
         "its channel); none: the live link."},
        {"dbc", Command::Dbc, "dbc --family F --mode M [--radar-id N] [--out FILE]",
         "Write a DBC file of the radar's CAN output in that mode, from the decoders' own "
         "tables; no radar is needed. Exit 2 when no DBC can describe the mode.",
         &kDbcRows},
        {"records", Command::Records,
         "records [--sn SN] [--since ISO-DATE] [--station ID] [--verdict PASS|NG] [--line URL] "
         "[--csv]",
         "Print the shipment runs of the station database (or the line's), oldest first; no "
         "radar is needed.",
         &kRecordsRows},
        {"records sync", Command::RecordsSync, "records sync --line URL [--line-wait SECONDS]",
         "Forward the station database's waiting runs to the line database; exit 0 when "
         "nothing waits, 3 when runs could not be forwarded (server unreachable or login "
         "refused).",
         &kSyncRows},
        {"records verify", Command::RecordsVerify, "records verify [--line URL]",
         "Check every station's hash chain and the result files' SHA-256 in the station "
         "database (or the line's); exit 0 intact, 1 broken.",
         &none},
        {"yield", Command::Yield,
         "yield [--by hour|day|station] [--since ISO-DATE] [--line URL] [--png FILE | --pdf FILE]",
         "Print the first-pass yield of the station database (or the line's) per bucket, then "
         "the NG reasons "
         "ranked; no radar is needed.",
         &kYieldRows},
    };
    return table;
}

// A row with a valueName becomes an option that takes a value, one without becomes a flag. With
// added, a name already in the set is skipped, so the first pass can add every command's table
// while adding each shared name only once.
void addRows(QCommandLineParser &parser, const std::vector<OptionRow> &rows,
             std::set<std::string> *added = nullptr)
{
    for (const OptionRow &row : rows) {
        // Commands share some option names (--seconds, --csv, --radar-id).
        if (added && !added->insert(row.name).second)
            continue;
        QCommandLineOption option(QLatin1String(row.name), QLatin1String(row.help));
        if (row.valueName)
            option.setValueName(QLatin1String(row.valueName));
        parser.addOption(option);
    }
}

// The settings every parser here shares: the parse modes and the link rows.
void setUp(QCommandLineParser &parser)
{
    // "-seconds" is read as the long option --seconds, not as a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options after the command words still count as options, so "test --angle 0" and "--angle 0
    // test" parse alike.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    addRows(parser, kLinkRows);
}

// The text of orvane-cli --help: the general description, the link options, then each command's
// synopsis and description in table order.
QString generalHelp()
{
    // A parser of its own, used only for its help text and never to parse.
    QCommandLineParser parser;
    setUp(parser);
    parser.setApplicationDescription(QStringLiteral(
        "Test and service a UAV radar without a window: one JSON object per line on standard "
        "output, messages on standard error.\n"
        "Exit codes: 0 ok or PASS, 1 NG, 2 usage error (nothing sent), 3 link or radar error "
        "(or a recording that cannot be written or read)."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("One of the commands below."));
    QString text = parser.helpText();
    // Qt's usage line calls the options "[options]"; here they are the link options, and the
    // command takes more arguments after it.
    text.replace(QLatin1String("[options] command"), QLatin1String("[link options] command ..."));
    text += QStringLiteral("\nCommands (each has its own --help):\n");
    for (const CommandRow &row : commands())
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QLatin1String(row.synopsis), QLatin1String(row.description));
    text += QStringLiteral(
        "\nWithout --can and --serial the CAN plugin and interfaces come from ORVANE_CAN_PLUGIN "
        "and ORVANE_CAN_INTERFACES, as for the window.\n");
    return text;
}

// Stores --seconds in request->seconds when it is given; when it is absent the request is left
// unchanged and the call succeeds.
bool readSeconds(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    if (!parser.isSet(QStringLiteral("seconds")))
        return true;
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble(&ok);
    // Written as !(seconds > 0) so that a NaN fails as well; the cap of 1e7 seconds is about 115
    // days (1e7 / 86400).
    if (!ok || !(seconds > 0) || seconds > 1e7) {
        *problem = QStringLiteral("--seconds wants a number of seconds above 0");
        return false;
    }
    request->seconds = seconds;
    return true;
}

// Reads the trimmed text as a decimal int within lo to hi, both included; on failure it returns
// false and leaves *value unchanged. With 1 to 2, " 2 " gives 2, while "0x2" and "3" fail.
bool readInt(const QString &text, int lo, int hi, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// The message flash reports for a failed firmware load; Ok gives an empty string, which parse does
// not reach because it calls this only on failure.
QString firmwareProblem(FirmwareImage::LoadResult result, const QString &path)
{
    using FirmwareImage::LoadResult;
    switch (result) {
    case LoadResult::Ok:
        return QString();
    case LoadResult::OpenFailed:
        return QStringLiteral("the firmware file cannot be opened: %1").arg(path);
    case LoadResult::NotRegular:
        return QStringLiteral("the firmware file is not a regular file: %1").arg(path);
    case LoadResult::Empty:
        return QStringLiteral("the firmware file is empty: %1").arg(path);
    case LoadResult::TooLarge:
        return QStringLiteral("the firmware file is larger than %1 bytes: %2")
            .arg(FirmwareImage::kMaxFirmwareBytes)
            .arg(path);
    case LoadResult::ReadFailed:
        return QStringLiteral("the firmware file cannot be read: %1").arg(path);
    }
    // Reached only by a value outside the listed cases.
    return QString();
}

// The setting of `config set`, checked as the configuration window checks it.
bool readSetting(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    using namespace RadarConfigCodec;
    // Collects which of the six setting options were given, since exactly one is allowed;
    // --radar-id 2 --sensitivity 50 is refused with "radar-id, sensitivity" in the message.
    QStringList given;
    for (const OptionRow &row : kConfigSetRows) {
        if (parser.isSet(QLatin1String(row.name)))
            given << QLatin1String(row.name);
    }
    if (given.size() != 1) {
        *problem = given.isEmpty()
            ? QStringLiteral("config set wants one setting")
            : QStringLiteral("config set takes one setting at a time, not %1")
                  .arg(given.join(QStringLiteral(", ")));
        return false;
    }
    const QString name = given.first();
    const QString value = parser.value(name);
    // request->link was filled by readLink before the command's own checks run, so the link kind
    // is known here.
    const bool serial = request->link.kind == LinkSettings::Kind::Serial;
    // The setting's name with underscores for dashes: can-id becomes can_id.
    request->setting = QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    request->value = value;

    // Only sensitivity and serial-baud pass on a serial link; radar-id, can-id, can-bitrate and
    // frame are CAN only.
    const bool canOnly
        = name != QLatin1String("sensitivity") && name != QLatin1String("serial-baud");
    if (canOnly && serial) {
        *problem = QStringLiteral("--%1 is a CAN setting; the link is serial").arg(name);
        return false;
    }
    if (name == QLatin1String("serial-baud") && !serial) {
        *problem = QStringLiteral("--serial-baud is a serial setting; the link is CAN");
        return false;
    }

    // Each branch checks the value, builds the request bytes with the codec, and sets the config
    // command and the reply the radar is expected to answer with.
    if (name == QLatin1String("radar-id")) {
        int id = 0;
        if (!readInt(value, 1, 8, &id)) {
            *problem = QStringLiteral("--radar-id wants 1 to 8, not '%1'").arg(value);
            return false;
        }
        request->request = radarIdRequest(quint8(id));
        request->configCommand = kRadarIdSet;
        request->reply = Reply::IDSet;
    } else if (name == QLatin1String("sensitivity")) {
        quint8 level = 0;
        if (!parseSensitivity(value.trimmed(), &level)) {
            *problem = QStringLiteral("--sensitivity wants a whole number from %1 to %2, not '%3'")
                           .arg(kSensitivityMin)
                           .arg(kSensitivityMax)
                           .arg(value);
            return false;
        }
        // The sensitivity request is built in the form of the link in use, serial or CAN.
        request->request = sensitivityRequest(level, serial ? kSerialLink : kCanLink);
        request->configCommand = kSensitivitySet;
        request->reply = Reply::SensitivitySet;
        // serialForm is set for sensitivity, can-bitrate and serial-baud only.
        request->serialForm = true;
    } else if (name == QLatin1String("can-id")) {
        request->configCommand = kCanIdSet;
        // Here the codec both parses the text and builds the request, and reports why it could
        // not: empty, above 1FFFFFFF or not hexadecimal.
        switch (canIdRequest(value, &request->request)) {
        case CanIdError::None:
            break;
        case CanIdError::Empty:
            *problem = QStringLiteral("--can-id is empty");
            return false;
        case CanIdError::OutOfRange:
            *problem = QStringLiteral("--can-id '%1' is above 1FFFFFFF").arg(value);
            return false;
        case CanIdError::NotHex:
            *problem = QStringLiteral("--can-id '%1' is not hexadecimal").arg(value);
            return false;
        }
        request->reply = Reply::CanIdSet;
    } else if (name == QLatin1String("can-bitrate")) {
        const QString kbps = value.trimmed();
        if (kbps != QLatin1String("500") && kbps != QLatin1String("1000")) {
            *problem = QStringLiteral("--can-bitrate wants 500 or 1000, not '%1'").arg(value);
            return false;
        }
        // The codec takes the rate as text with a K after it, so --can-bitrate 500 sends "500K".
        request->request = baudRequest(kbps + QLatin1Char('K'), kCanLink);
        request->configCommand = kCanBaudSet;
        request->reply = Reply::CanBaudSet;
        request->serialForm = true;
    } else if (name == QLatin1String("frame")) {
        const QString frame = value.trimmed();
        if (frame != QLatin1String("std") && frame != QLatin1String("ext")) {
            *problem = QStringLiteral("--frame wants std or ext, not '%1'").arg(value);
            return false;
        }
        request->request
            = canTypeRequest(frame == QLatin1String("std") ? kFrameStandard : kFrameExtended);
        request->configCommand = kCanTypeSet;
        request->reply = Reply::CanTypeSet;
    } else {
        const QString baud = value.trimmed();
        if (baud != QLatin1String("115200") && baud != QLatin1String("921600")) {
            *problem = QStringLiteral("--serial-baud wants 115200 or 921600, not '%1'").arg(value);
            return false;
        }
        request->request = baudRequest(baud, kSerialLink);
        // serial-baud uses the same command and reply as can-bitrate; only the rate text and the
        // link form differ.
        request->configCommand = kCanBaudSet;
        request->reply = Reply::CanBaudSet;
        request->serialForm = true;
    }
    return true;
}

// The profile of config diff and apply, every field checked, and none that
// the link cannot carry: nothing is sent when the file is not right.
bool readProfile(const QString &path, CliRequest *request, QString *problem)
{
    // The path is stored before loading, so it is set even when the load fails.
    request->profilePath = path;
    if (!RadarProfileDocument::load(path, &request->profile, problem))
        return false;
    // linkProblem is told whether the link is CAN; a non-empty answer names what the link cannot
    // carry, and the command stops with the path in front of it.
    const QString wrongLink = ProfileRun::linkProblem(
        request->profile, request->link.kind == LinkSettings::Kind::Can);
    if (!wrongLink.isEmpty()) {
        *problem = QStringLiteral("%1: %2").arg(path, wrongLink);
        return false;
    }
    return true;
}

// Who the radar was, for a recording without its attribute record.
bool readDecodeIdentity(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    // Three cases: --model, --family with --mode, or neither, which leaves request->model as it
    // was for the recording's own attribute record to name the radar.
    const bool model = parser.isSet(QStringLiteral("model"));
    const bool family = parser.isSet(QStringLiteral("family"));
    const bool mode = parser.isSet(QStringLiteral("mode"));
    if (model && (family || mode)) {
        *problem = QStringLiteral("--model and --family/--mode exclude each other");
        return false;
    }
    // Catches either one of the pair given without the other.
    if (family != mode) {
        *problem = QStringLiteral("--family and --mode go together");
        return false;
    }
    if (model) {
        request->model = parser.value(QStringLiteral("model")).trimmed();
        if (!CliDecode::identifies(request->model)) {
            *problem = QStringLiteral("--model '%1' is no identification text the tool knows "
                                      "(for example UAV_V0302T200)")
                           .arg(request->model);
            return false;
        }
    } else if (family) {
        int f = 0;
        int m = 0;
        // The ranges 0 to 10 and 0 to 255 are only a first check; modelFor decides whether the
        // pair exists and returns an empty text when it does not.
        if (!readInt(parser.value(QStringLiteral("family")), 0, 10, &f)
            || !readInt(parser.value(QStringLiteral("mode")), 0, 255, &m)) {
            *problem = QStringLiteral("--family wants 0 to 10 and --mode a mode number");
            return false;
        }
        request->model = CliDecode::modelFor(f, m);
        if (request->model.isEmpty()) {
            *problem = QStringLiteral("no radar of family %1 has mode %2").arg(f).arg(m);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("radar-id"))) {
        // A radar ID only makes sense with an identity given on the command line.
        if (!model && !family) {
            *problem = QStringLiteral("--radar-id goes with --model or --family/--mode");
            return false;
        }
        // Decode and dbc take 0 to 255 here, unlike config set's 1 to 8.
        if (!readInt(parser.value(QStringLiteral("radar-id")), 0, 255, &request->radarId)) {
            *problem = QStringLiteral("--radar-id wants 0 to 255, not '%1'")
                           .arg(parser.value(QStringLiteral("radar-id")));
            return false;
        }
    }
    return true;
}

// A recording is never written over one already there without --force. A
// symbolic link is left to the recorder, which refuses it with or without.
bool checkRecordTarget(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    // The force flag is stored for the recorder; with it, both existence checks are skipped.
    request->recordForce = parser.isSet(QStringLiteral("force"));
    if (request->recordForce)
        return true;
    // Both the recording and its header file (sidecarPath) are checked, and either one existing
    // stops the command.
    for (const QString &file :
         {request->recordPath, RecordingHeader::sidecarPath(request->recordPath)}) {
        // A name that exists but has a symlink problem passes here; the recorder refuses it later.
        if (RecordingFiles::taken(file) && RecordingFiles::symlinkProblem(file).isEmpty()) {
            *problem = QStringLiteral("%1 exists; give --force to replace it").arg(file);
            return false;
        }
    }
    return true;
}

// Declared ahead because readRecordsFilter calls it; the Yield case calls it directly.
bool readSince(const QCommandLineParser &parser, CliRequest *request, QString *problem);

// The filters of `records`. A date alone is the start of that day, UTC; a
// time without an offset is UTC too, as the database keeps its times.
bool readRecordsFilter(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    // Both are empty when the option is not given, and an empty filter is left to the reader of
    // the request.
    request->serialFilter = parser.value(QStringLiteral("sn"));
    request->verdictFilter = parser.value(QStringLiteral("verdict"));
    // The verdict must match one of the three texts exactly: it is not trimmed and case counts, so
    // "pass" is refused.
    if (parser.isSet(QStringLiteral("verdict"))
        && !QStringList {QStringLiteral("PASS"), QStringLiteral("NG"), QStringLiteral("PCB板装反")}
                .contains(request->verdictFilter)) {
        *problem = QStringLiteral("--verdict wants PASS, NG or PCB板装反, not '%1'")
                       .arg(request->verdictFilter);
        return false;
    }
    return readSince(parser, request, problem);
}

// Stores --since in request->since; when it is absent the request is left unchanged and the call
// succeeds.
bool readSince(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    if (!parser.isSet(QStringLiteral("since")))
        return true;
    const QString value = parser.value(QStringLiteral("since")).trimmed();
    // First read as a date and time; a text that holds only a date fails here and falls through to
    // the date-only parse.
    QDateTime since = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!since.isValid()) {
        // A bare date becomes midnight UTC at the start of that day.
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (day.isValid())
            since = QDateTime(day, QTime(0, 0), Qt::UTC);
    } else if (since.timeSpec() == Qt::LocalTime) {
        // A time without Z or an offset comes back as local time; its clock reading is kept and
        // labelled UTC, so T08:00:00 means 08:00 UTC wherever the tool runs.
        since.setTimeSpec(Qt::UTC);
    }
    // Neither form could be read.
    if (!since.isValid()) {
        *problem = QStringLiteral("--since wants an ISO date or time (2026-12-13 or "
                                  "2026-12-13T08:00:00Z), not '%1'")
                       .arg(value);
        return false;
    }
    request->since = since;
    return true;
}

// --line and --line-wait. A URL that cannot be taken stops the command before
// anything is opened or sent.
bool readLine(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    // A --line that cannot be parsed stops the command, with the parser's reason after "--line:".
    if (parser.isSet(QStringLiteral("line"))) {
        const Records::LineUrlParse parsed
            = Records::parseLineUrl(parser.value(QStringLiteral("line")));
        if (!parsed.ok()) {
            *problem = QStringLiteral("--line: %1").arg(parsed.error);
            return false;
        }
        request->hasLine = true;
        request->line = parsed.url;
    }
    // records sync has nothing to do without a line database to send to.
    if (request->command == Command::RecordsSync && !request->hasLine) {
        *problem = QStringLiteral("records sync wants --line URL, the line database to send to");
        return false;
    }
    // Only test and records sync take --line-wait; the other commands' parsers lack the option, so
    // it cannot be set for them.
    const bool waits
        = request->command == Command::Test || request->command == Command::RecordsSync;
    if (waits && parser.isSet(QStringLiteral("line-wait"))) {
        // Whole seconds from 0 to 86400, and 0 is accepted; the range is checked before the need
        // for --line.
        if (!readInt(parser.value(QStringLiteral("line-wait")), 0, kMaxLineWaitS,
                     &request->lineWaitS)) {
            *problem = QStringLiteral("--line-wait wants whole seconds, 0 to %1, not '%2'")
                           .arg(kMaxLineWaitS)
                           .arg(parser.value(QStringLiteral("line-wait")));
            return false;
        }
        if (!request->hasLine) {
            *problem = QStringLiteral("--line-wait goes with --line URL");
            return false;
        }
    }
    return true;
}

// The link options. test takes --serial or --channel several times, a radar
// on each; the other commands talk to one radar and refuse a second.
bool readLink(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    // --can and --serial pick the link kind, and giving both is refused.
    const bool can = parser.isSet(QStringLiteral("can"));
    const bool serial = parser.isSet(QStringLiteral("serial"));
    if (can && serial) {
        *problem = QStringLiteral("--can and --serial exclude each other");
        return false;
    }
    const QStringList serials = parser.values(QStringLiteral("serial"));
    // Reading a Vector log, --channel is the log's channel (logChannel).
    const QStringList channels
        = request->logChannel > 0 ? QStringList() : parser.values(QStringLiteral("channel"));
    // request->command is set before readLink runs, so only test may repeat --serial or --channel;
    // monitor --serial A --serial B is refused here.
    if (request->command != Command::Test && (serials.size() > 1 || channels.size() > 1)) {
        *problem
            = QStringLiteral("--%1 is given more than once; only test runs several radars "
                             "at once")
                  .arg(serials.size() > 1 ? QStringLiteral("serial") : QStringLiteral("channel"));
        return false;
    }
    LinkSettings &link = request->link;
    QVector<LinkSettings> &links = request->links;
    // links is rebuilt on every call, one entry for each radar.
    links.clear();
    // The serial branch: since --serial is set, serials holds at least one device.
    if (serial) {
        link.kind = LinkSettings::Kind::Serial;
        if (channels.size() > 1) {
            *problem = QStringLiteral("--channel is repeated, but the links are serial");
            return false;
        }
        // readInt turns away text that is not a number, then the rate must be in serialBaudRates;
        // the error lists every allowed rate.
        if (parser.isSet(QStringLiteral("baud"))) {
            const QList<qint32> rates = LinkSettings::serialBaudRates();
            const QString value = parser.value(QStringLiteral("baud"));
            int baud = 0;
            if (!readInt(value, 1, std::numeric_limits<int>::max(), &baud)
                || !rates.contains(baud)) {
                QStringList names;
                for (const qint32 rate : rates)
                    names << QString::number(rate);
                *problem = QStringLiteral("--baud wants a rate the serial port can be set to (%1), "
                                          "not '%2'")
                               .arg(names.join(QStringLiteral(", ")), value);
                return false;
            }
            link.baud = baud;
        }
        // Each port gets a copy of link, so every serial link shares the kind and baud; an empty
        // name or a port given twice is refused.
        for (const QString &port : serials) {
            if (port.isEmpty()) {
                *problem = QStringLiteral("--serial wants a device");
                return false;
            }
            for (const LinkSettings &taken : qAsConst(links)) {
                if (taken.portName == port) {
                    *problem = QStringLiteral("--serial %1 is given twice").arg(port);
                    return false;
                }
            }
            LinkSettings one = link;
            one.portName = port;
            links.append(one);
        }
        // link mirrors the first entry of links, which the single-radar commands use.
        link = links.first();
        return true;
    }
    // Without --serial the link is CAN, whether or not --can was given.
    link.kind = LinkSettings::Kind::Can;
    if (parser.isSet(QStringLiteral("bitrate"))) {
        const QString kbps = parser.value(QStringLiteral("bitrate")).trimmed();
        if (kbps != QLatin1String("500") && kbps != QLatin1String("1000")) {
            *problem = QStringLiteral("--bitrate wants 500 or 1000, not '%1'").arg(kbps);
            return false;
        }
        // Only 500 or 1000 can reach this point, so toInt always succeeds.
        link.canKbps = kbps.toInt();
    }
    // Channels 1 and 2 become canChannel 0 and 1; a lone --channel 2 gives one link on index 1,
    // and a repeated channel is refused.
    for (const QString &value : channels) {
        int channel = 0;
        if (!readInt(value, 1, 2, &channel)) {
            *problem = QStringLiteral("--channel wants 1 or 2, not '%1'").arg(value);
            return false;
        }
        for (const LinkSettings &taken : qAsConst(links)) {
            if (taken.canChannel == DWORD(channel - 1)) {
                *problem = QStringLiteral("--channel %1 is given twice").arg(channel);
                return false;
            }
        }
        LinkSettings one = link;
        one.canChannel = DWORD(channel - 1);
        links.append(one);
    }
    // With no --channel, one link with the default channel.
    if (links.isEmpty())
        links.append(link);
    if (links.size() > 1 && can) {
        // Both channels would be the one interface: each radar heard twice.
        *problem = QStringLiteral("--can names one interface; two channels need two "
                                  "(ORVANE_CAN_INTERFACES, or the vendor adapter)");
        return false;
    }
    link = links.first();
    // The backend starts from the environment's plugin and interfaces, and the options below
    // override them.
    CanBackend backend = CanBackend::fromEnvironment();
    // A backend named on the command line is the one used: the vendor
    // library is tried first only when nothing was named anywhere.
    if (can || parser.isSet(QStringLiteral("can-plugin")))
        backend.automatic = false;
    if (can) {
        const QString iface = parser.value(QStringLiteral("can"));
        if (iface.isEmpty()) {
            *problem = QStringLiteral("--can wants an interface");
            return false;
        }
        // --can means socketcan unless --can-plugin below replaces the plugin; --can IFACE
        // --can-plugin virtualcan keeps IFACE for both channels with virtualcan.
        backend.plugin = QStringLiteral("socketcan");
        // Either channel names the one interface given.
        backend.interfaces = QStringList {iface, iface};
    }
    if (parser.isSet(QStringLiteral("can-plugin"))) {
        backend.plugin = parser.value(QStringLiteral("can-plugin"));
        if (backend.plugin.isEmpty()) {
            *problem = QStringLiteral("--can-plugin wants a plugin name");
            return false;
        }
    }
    // The chosen backend becomes current here, during parsing, even though checks later in parse
    // can still end with a usage error.
    CanBackend::setCurrent(backend);
    return true;
}

} // namespace

Outcome parse(const QStringList &arguments, CliRequest *request, QString *text)
{
    // First pass: every option of every command, to find the command word.
    QCommandLineParser all;
    // The first parser knows the link rows from setUp; added starts with their names so that no
    // command row adds them again.
    setUp(all);
    std::set<std::string> added;
    for (const OptionRow &row : kLinkRows)
        added.insert(row.name);
    // Every command's table; a name shared by several commands is added once.
    for (const CommandRow &row : commands())
        addRows(all, *row.rows, &added);
    // An option that no command knows fails here.
    if (!all.parse(arguments)) {
        *text = all.errorText();
        return Outcome::Usage;
    }
    // --version is answered before any command is looked for.
    if (all.isSet(QStringLiteral("version"))) {
        *text = QStringLiteral("orvane-cli %1\n").arg(QCoreApplication::applicationVersion());
        return Outcome::Version;
    }
    const QStringList words = all.positionalArguments();
    // No command words: the general help, with the help outcome only when --help was asked for,
    // otherwise a usage error.
    if (words.isEmpty()) {
        *text = generalHelp();
        return all.isSet(QStringLiteral("help")) ? Outcome::Help : Outcome::Usage;
    }

    const CommandRow *found = nullptr;
    int wordsUsed = 1;
    // The last row whose words begin the arguments wins. For "records sync --line URL", "records"
    // matches first with one word, then "records sync" replaces it with two.
    for (const CommandRow &row : commands()) {
        const QStringList rowWords = QString::fromLatin1(row.word).split(QLatin1Char(' '));
        if (words.mid(0, rowWords.size()) == rowWords) {
            found = &row;
            wordsUsed = rowWords.size();
        }
    }
    // "config" alone matches no row; with --help it gets the short list of config commands.
    if (!found) {
        if (words.first() == QLatin1String("config") && all.isSet(QStringLiteral("help"))) {
            *text = QStringLiteral("Usage: orvane-cli [link options] config "
                                   "get|set|dump|diff|apply ...\n"
                                   "  config get --help, config set --help, ...: the details.\n");
            return Outcome::Help;
        }
        *text = QStringLiteral("unknown command '%1'; orvane-cli --help lists them")
                    .arg(words.join(QLatin1Char(' ')));
        return Outcome::Usage;
    }

    // Second pass: only what this command takes.
    QCommandLineParser parser;
    setUp(parser);
    // Only this command's rows plus the link rows, so an option of another command, such as
    // monitor --angle, is an error now.
    addRows(parser, *found->rows);
    parser.setApplicationDescription(QLatin1String(found->description));
    // The command words shown as a positional argument in the usage line of the command's help.
    parser.addPositionalArgument(QLatin1String(found->word), QString(),
                                 QLatin1String(found->synopsis));
    if (found->file)
        parser.addPositionalArgument(QStringLiteral("FILE"), QLatin1String(found->file));
    // The error names the command, pointing to that command's own --help.
    if (!parser.parse(arguments)) {
        *text = QStringLiteral("%1 (orvane-cli %2 --help)")
                    .arg(parser.errorText(), QLatin1String(found->word));
        return Outcome::Usage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *text = parser.helpText();
        return Outcome::Help;
    }

    // Set before readLink, which reads it.
    request->command = found->command;
    request->quiet = parser.isSet(QStringLiteral("quiet"));
    // The positional arguments after the command words; "config diff p.json" leaves just "p.json".
    const QStringList rest = parser.positionalArguments().mid(wordsUsed);
    const int wantedRest = found->file ? 1 : 0;
    // timing is the only command whose file may be left out: then it watches the live link.
    const bool timingLive = found->command == Command::Timing && rest.isEmpty();
    // A missing file gets a message naming what that command wants; an extra argument is named by
    // the first one beyond the expected count.
    if (rest.size() != wantedRest && !timingLive) {
        *text = found->file && rest.isEmpty()
            ? (found->command == Command::Flash
                   ? QStringLiteral("flash wants the firmware file")
                   : found->command == Command::Bundle
                   ? QStringLiteral("bundle wants the bundle file to write")
                   : found->command == Command::ConfigDiff || found->command == Command::ConfigApply
                   ? QStringLiteral("%1 wants the profile file").arg(QLatin1String(found->word))
                   : QStringLiteral("%1 wants the recording file").arg(QLatin1String(found->word)))
            : QStringLiteral("unexpected argument '%1'").arg(rest.value(wantedRest));
        return Outcome::Usage;
    }
    // decode, and timing given a file, read a log, where --channel is the log's channel, given
    // once, from 1 to 65535. It is read before readLink so that readLink skips --channel as a CAN
    // channel.
    const bool readsLog = found->command == Command::Decode
        || (found->command == Command::Timing && !timingLive);
    if (readsLog && parser.isSet(QStringLiteral("channel"))) {
        const QStringList values = parser.values(QStringLiteral("channel"));
        if (values.size() > 1 || !readInt(values.first(), 1, 0xFFFF, &request->logChannel)) {
            *text = QStringLiteral("--channel wants one channel of the log, 1 to 65535, not '%1'")
                        .arg(values.join(QStringLiteral(" ")));
            return Outcome::Usage;
        }
    }
    // The link is read before the command's checks, which use its kind.
    if (!readLink(parser, request, text))
        return Outcome::Usage;

    // Each case checks only its own options; options it does not read keep the request's values.
    switch (found->command) {
    case Command::Monitor:
        if (parser.isSet(QStringLiteral("count"))) {
            int count = 0;
            // A count of 0 is accepted.
            if (!readInt(parser.value(QStringLiteral("count")), 0, INT_MAX, &count)) {
                *text = QStringLiteral("--count wants a whole number, 0 or more");
                return Outcome::Usage;
            }
            request->count = count;
        }
        if (!readSeconds(parser, request, text))
            return Outcome::Usage;
        request->csv = parser.isSet(QStringLiteral("csv"));
        // --record needs a non-empty file, and checkRecordTarget then decides about --force;
        // --force without --record is refused.
        if (parser.isSet(QStringLiteral("record"))) {
            request->recordPath = parser.value(QStringLiteral("record"));
            if (request->recordPath.isEmpty()) {
                *text = QStringLiteral("--record wants a file");
                return Outcome::Usage;
            }
            if (!checkRecordTarget(parser, request, text))
                return Outcome::Usage;
        } else if (parser.isSet(QStringLiteral("force"))) {
            *text = QStringLiteral("--force goes with --record FILE");
            return Outcome::Usage;
        }
        // The serial decoders take one frame from each chunk read: reading
        // often keeps a fast radar's frames in chunks of their own.
        request->link.serialPollMs = kMonitorSerialPollMs;
        break;
    case Command::Test: {
        if (!parser.isSet(QStringLiteral("angle")) || !parser.isSet(QStringLiteral("distance"))) {
            *text = QStringLiteral("test wants --angle DEG and --distance M");
            return Outcome::Usage;
        }
        // readTestTarget checks both values, and its error text is shown as it is.
        const TestTargetInput input = readTestTarget(parser.value(QStringLiteral("angle")),
                                                     parser.value(QStringLiteral("distance")));
        if (!input.valid) {
            *text = input.error;
            return Outcome::Usage;
        }
        request->target.angleDeg = input.angleDeg;
        request->target.rangeM = input.distanceM;
        request->target.checkAntenna = parser.isSet(QStringLiteral("antenna"));
        // Empty when --out is not given, and then the result files go beside the program.
        request->outDir = parser.value(QStringLiteral("out"));
        break;
    }
    case Command::ConfigSet:
        if (!readSetting(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::ConfigDump:
        request->profilePath = parser.value(QStringLiteral("out"));
        if (parser.isSet(QStringLiteral("out")) && request->profilePath.isEmpty()) {
            *text = QStringLiteral("--out wants a file");
            return Outcome::Usage;
        }
        break;
    case Command::ConfigDiff:
    case Command::ConfigApply:
        // rest holds exactly one entry here, as the count check above requires for a command with
        // a file.
        if (!readProfile(rest.first(), request, text))
            return Outcome::Usage;
        // --force counts only for apply.
        request->profileForce = found->command == Command::ConfigApply
            && parser.isSet(QStringLiteral("force"));
        break;
    case Command::Flash: {
        // The firmware is loaded now, so a bad file is a usage error before any link is opened.
        request->firmwarePath = rest.first();
        const FirmwareImage::LoadResult loaded
            = FirmwareImage::load(request->firmwarePath, &request->firmware);
        if (loaded != FirmwareImage::LoadResult::Ok) {
            *text = firmwareProblem(loaded, request->firmwarePath);
            return Outcome::Usage;
        }
        break;
    }
    case Command::Bundle:
        if (!readSeconds(parser, request, text))
            return Outcome::Usage;
        request->bundlePath = rest.first();
        request->bundleForce = parser.isSet(QStringLiteral("force"));
        request->outDir = parser.value(QStringLiteral("out"));
        // Only the bundle file itself is checked; unlike record, there is no header file beside
        // it.
        if (!request->bundleForce && RecordingFiles::taken(request->bundlePath)
            && RecordingFiles::symlinkProblem(request->bundlePath).isEmpty()) {
            *text
                = QStringLiteral("%1 exists; give --force to replace it").arg(request->bundlePath);
            return Outcome::Usage;
        }
        break;
    case Command::Record:
        if (!readSeconds(parser, request, text))
            return Outcome::Usage;
        request->recordPath = rest.first();
        if (!checkRecordTarget(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Decode:
        request->decodePath = rest.first();
        request->csv = parser.isSet(QStringLiteral("csv"));
        // Records whether --bitrate was given, apart from the link's bit rate, which has a
        // default.
        request->bitrateGiven = parser.isSet(QStringLiteral("bitrate"));
        if (!readDecodeIdentity(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Timing:
        // readSeconds runs first, then --seconds is refused when a recording is read.
        if (!readSeconds(parser, request, text))
            return Outcome::Usage;
        // Empty when the live link is watched.
        request->timingPath = rest.value(0);
        if (!timingLive && parser.isSet(QStringLiteral("seconds"))) {
            *text = QStringLiteral("--seconds is for the live link; a recording is read whole");
            return Outcome::Usage;
        }
        // Serial reads often, so that each frame's read stamps it alone.
        request->link.serialPollMs = kMonitorSerialPollMs;
        break;
    case Command::Dbc:
        if (!readDecodeIdentity(parser, request, text))
            return Outcome::Usage;
        // Neither --model nor --family/--mode was given, and dbc has no recording to name the
        // radar.
        if (request->model.isEmpty()) {
            *text = QStringLiteral("dbc wants --family F --mode M (or --model TEXT)");
            return Outcome::Usage;
        }
        request->dbcPath = parser.value(QStringLiteral("out"));
        if (parser.isSet(QStringLiteral("out")) && request->dbcPath.isEmpty()) {
            *text = QStringLiteral("--out wants a file");
            return Outcome::Usage;
        }
        break;
    case Command::Records:
        request->csv = parser.isSet(QStringLiteral("csv"));
        if (!readRecordsFilter(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Yield:
        // The grouping is trimmed and must be hour, day or station.
        if (parser.isSet(QStringLiteral("by"))) {
            request->yieldBy = parser.value(QStringLiteral("by")).trimmed();
            if (!QStringList {QStringLiteral("hour"), QStringLiteral("day"),
                              QStringLiteral("station")}
                     .contains(request->yieldBy)) {
                *text = QStringLiteral("--by wants hour, day or station, not '%1'")
                            .arg(request->yieldBy);
                return Outcome::Usage;
            }
        }
        if (parser.isSet(QStringLiteral("png")) && parser.isSet(QStringLiteral("pdf"))) {
            *text = QStringLiteral("--png and --pdf exclude each other: one chart a run");
            return Outcome::Usage;
        }
        // chartPath comes from whichever of --png and --pdf was given; with neither, it is empty
        // and no chart is drawn.
        request->chartPdf = parser.isSet(QStringLiteral("pdf"));
        request->chartPath
            = parser.value(request->chartPdf ? QStringLiteral("pdf") : QStringLiteral("png"));
        // Either option given with an empty value is refused.
        if ((parser.isSet(QStringLiteral("png")) || request->chartPdf)
            && request->chartPath.isEmpty()) {
            *text = QStringLiteral("--png and --pdf want a file");
            return Outcome::Usage;
        }
        if (!readSince(parser, request, text))
            return Outcome::Usage;
        break;
    // These commands take no options of their own.
    case Command::RecordsSync:
    case Command::RecordsVerify:
    case Command::Identify:
    case Command::ConfigGet:
        break;
    }
    // --line is read last for every command, after its own checks.
    if (!readLine(parser, request, text))
        return Outcome::Usage;
    request->recordsPath = parser.value(QStringLiteral("records"));
    request->station = parser.value(QStringLiteral("station"));
    // --records or --station given with an empty value; a station of only blanks counts as empty.
    if ((parser.isSet(QStringLiteral("records")) && request->recordsPath.isEmpty())
        || (parser.isSet(QStringLiteral("station")) && request->station.trimmed().isEmpty())) {
        *text = QStringLiteral("--records wants a file and --station an id");
        return Outcome::Usage;
    }
    // The filter rules change only once the whole command line is accepted, and they turn on debug
    // output for every orvane.* category, lcCli included.
    if (parser.isSet(QStringLiteral("verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.*.debug=true"));
    return Outcome::Run;
}

} // namespace CliOptions
