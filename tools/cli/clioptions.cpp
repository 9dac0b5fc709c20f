#include "clioptions.h"

#include "clidecode.h"
#include "controlcan.h"
#include "firmwareimage.h"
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

constexpr int kMonitorSerialPollMs = 4;

struct OptionRow
{
    const char *name;
    const char *valueName; // null: a flag
    const char *help;
};

const std::vector<OptionRow> kLinkRows = {
    {"can", "IFACE", "CAN on interface IFACE of the CAN plugin (default plugin socketcan)."},
    {"can-plugin", "NAME", "Qt CAN bus plugin: socketcan or virtualcan."},
    {"bitrate", "KBPS", "CAN bit rate in kbit/s: 500 (default) or 1000."},
    {"channel", "1|2", "CAN channel, where the backend has two (default 1)."},
    {"serial", "DEVICE", "Serial link on DEVICE, for example /dev/ttyUSB0."},
    {"baud", "N",
     "Serial baud rate (default 115200): a rate the port can be set to, 50 to 4000000 (the "
     "radars use 115200 or 921600)."},
    {"records", "FILE",
     "Station database (default: records.sqlite in the folder holding stationrecord.csv)."},
    {"station", "ID",
     "Station id the runs are committed under (default: the host name); with records: only "
     "that station's runs."},
    {"quiet", nullptr, "Print nothing on standard error."},
    {"verbose", nullptr, "Print the diagnostics of every orvane.* logging category."},
    {"help", nullptr, "Show the help (of the command, after one)."},
    {"version", nullptr, "Print the version and exit."},
};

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

const std::vector<OptionRow> kDecodeRows = {
    {"model", "TEXT",
     "Identification text of the radar (UAV_V0302T200), when the recording holds no "
     "attribute record."},
    {"family", "F", "With --mode: the device family, instead of --model."},
    {"mode", "M", "With --family: the protocol mode."},
    {"radar-id", "N", "Radar ID with --model or --family (default: the one the mode requires)."},
    {"csv", nullptr, "One CSV row per sample instead of JSON, with a header."},
};

const std::vector<OptionRow> kTestRows = {
    {"angle", "DEG", "Test angle in degrees, -90 to 90."},
    {"distance", "M", "Test distance in metres, above 0."},
    {"antenna", nullptr, "Also check the antenna direction (board mounted the right way)."},
    {"out", "DIR", "Folder of the result files (default: beside the program)."},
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
};

const std::vector<OptionRow> kConfigSetRows = {
    {"radar-id", "N", "Radar ID, 1 to 8 (CAN)."},
    {"sensitivity", "N", "Sensitivity, 0 to 100."},
    {"can-id", "HEX", "CAN identifier of the output, hexadecimal, up to 1FFFFFFF (CAN)."},
    {"can-bitrate", "K", "The radar's CAN bit rate in kbit/s: 500 or 1000 (CAN)."},
    {"frame", "std|ext", "The radar's CAN frame type (CAN)."},
    {"serial-baud", "N", "The radar's serial baud rate: 115200 or 921600 (serial)."},
};

struct CommandRow
{
    const char *word;
    Command command;
    const char *synopsis;
    const char *description;
    const std::vector<OptionRow> *rows;
    const char *file = nullptr; // the file argument it wants, if any
};

const std::vector<CommandRow> &commands()
{
    static const std::vector<OptionRow> none;
    static const std::vector<CommandRow> table = {
        {"identify", Command::Identify, "identify",
         "Poll the radar's attributes and print who it is.", &none},
        {"monitor", Command::Monitor, "monitor [--count N] [--seconds S] [--csv]",
         "Identify the radar, then print every decoded sample.", &kMonitorRows},
        {"test", Command::Test, "test --angle DEG --distance M [--antenna] [--out DIR]",
         "Run the shipment test and file the result; exit 0 PASS, 1 NG.", &kTestRows},
        {"config get", Command::ConfigGet, "config get",
         "Print hardware and software version, radar ID, SN and sensitivity.", &none},
        {"config set", Command::ConfigSet,
         "config set --radar-id N | --sensitivity N | --can-id HEX | --can-bitrate K | "
         "--frame std|ext | --serial-baud N",
         "Change one setting and print the radar's result code.", &kConfigSetRows},
        {"flash", Command::Flash, "flash FILE",
         "Update the radar's firmware with FILE (serial or CAN protocol by the link).", &none,
         "The firmware image."},
        {"record", Command::Record, "record FILE [--seconds S] [--force]",
         "Identify the radar and record the link's traffic into FILE until the time is up or "
         "the program is interrupted.",
         &kRecordRows, "The recording to write (its header goes into FILE.json)."},
        {"decode", Command::Decode,
         "decode FILE [--model TEXT | --family F --mode M] [--radar-id N] [--csv]",
         "Play a recording through the radar session and print its samples as monitor does.",
         &kDecodeRows, "The recording (ours or a candump -l log)."},
        {"records", Command::Records,
         "records [--sn SN] [--since ISO-DATE] [--station ID] [--verdict PASS|NG] [--csv]",
         "Print the shipment runs of the station database, oldest first; no radar is needed.",
         &kRecordsRows},
        {"yield", Command::Yield, "yield [--by hour|day|station] [--since ISO-DATE]",
         "Print the first-pass yield of the station database per bucket, then the NG reasons "
         "ranked; no radar is needed.",
         &kYieldRows},
    };
    return table;
}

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

void setUp(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    addRows(parser, kLinkRows);
}

QString generalHelp()
{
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

bool readSeconds(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    if (!parser.isSet(QStringLiteral("seconds")))
        return true;
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 1e7) {
        *problem = QStringLiteral("--seconds wants a number of seconds above 0");
        return false;
    }
    request->seconds = seconds;
    return true;
}

bool readInt(const QString &text, int lo, int hi, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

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
    return QString();
}

// The setting of `config set`, checked as the configuration window checks it.
bool readSetting(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    using namespace RadarConfigCodec;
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
    const bool serial = request->link.kind == LinkSettings::Kind::Serial;
    request->setting = QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    request->value = value;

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
        request->request = sensitivityRequest(level, serial ? kSerialLink : kCanLink);
        request->configCommand = kSensitivitySet;
        request->reply = Reply::SensitivitySet;
        request->serialForm = true;
    } else if (name == QLatin1String("can-id")) {
        request->configCommand = kCanIdSet;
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
        request->configCommand = kCanBaudSet;
        request->reply = Reply::CanBaudSet;
        request->serialForm = true;
    }
    return true;
}

// Who the radar was, for a recording without its attribute record.
bool readDecodeIdentity(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    const bool model = parser.isSet(QStringLiteral("model"));
    const bool family = parser.isSet(QStringLiteral("family"));
    const bool mode = parser.isSet(QStringLiteral("mode"));
    if (model && (family || mode)) {
        *problem = QStringLiteral("--model and --family/--mode exclude each other");
        return false;
    }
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
        if (!model && !family) {
            *problem = QStringLiteral("--radar-id goes with --model or --family/--mode");
            return false;
        }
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
    request->recordForce = parser.isSet(QStringLiteral("force"));
    if (request->recordForce)
        return true;
    for (const QString &file :
         {request->recordPath, RecordingHeader::sidecarPath(request->recordPath)}) {
        if (RecordingFiles::taken(file) && RecordingFiles::symlinkProblem(file).isEmpty()) {
            *problem = QStringLiteral("%1 exists; give --force to replace it").arg(file);
            return false;
        }
    }
    return true;
}

bool readSince(const QCommandLineParser &parser, CliRequest *request, QString *problem);

// The filters of `records`. A date alone is the start of that day, UTC; a
// time without an offset is UTC too, as the database keeps its times.
bool readRecordsFilter(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    request->serialFilter = parser.value(QStringLiteral("sn"));
    request->verdictFilter = parser.value(QStringLiteral("verdict"));
    if (parser.isSet(QStringLiteral("verdict"))
        && !QStringList {QStringLiteral("PASS"), QStringLiteral("NG"), QStringLiteral("PCB板装反")}
                .contains(request->verdictFilter)) {
        *problem = QStringLiteral("--verdict wants PASS, NG or PCB板装反, not '%1'")
                       .arg(request->verdictFilter);
        return false;
    }
    return readSince(parser, request, problem);
}

bool readSince(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    if (!parser.isSet(QStringLiteral("since")))
        return true;
    const QString value = parser.value(QStringLiteral("since")).trimmed();
    QDateTime since = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!since.isValid()) {
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (day.isValid())
            since = QDateTime(day, QTime(0, 0), Qt::UTC);
    } else if (since.timeSpec() == Qt::LocalTime) {
        since.setTimeSpec(Qt::UTC);
    }
    if (!since.isValid()) {
        *problem = QStringLiteral("--since wants an ISO date or time (2026-12-13 or "
                                  "2026-12-13T08:00:00Z), not '%1'")
                       .arg(value);
        return false;
    }
    request->since = since;
    return true;
}

bool readLink(const QCommandLineParser &parser, CliRequest *request, QString *problem)
{
    const bool can = parser.isSet(QStringLiteral("can"));
    const bool serial = parser.isSet(QStringLiteral("serial"));
    if (can && serial) {
        *problem = QStringLiteral("--can and --serial exclude each other");
        return false;
    }
    LinkSettings &link = request->link;
    if (serial) {
        link.kind = LinkSettings::Kind::Serial;
        link.portName = parser.value(QStringLiteral("serial"));
        if (link.portName.isEmpty()) {
            *problem = QStringLiteral("--serial wants a device");
            return false;
        }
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
        return true;
    }
    link.kind = LinkSettings::Kind::Can;
    if (parser.isSet(QStringLiteral("bitrate"))) {
        const QString kbps = parser.value(QStringLiteral("bitrate")).trimmed();
        if (kbps != QLatin1String("500") && kbps != QLatin1String("1000")) {
            *problem = QStringLiteral("--bitrate wants 500 or 1000, not '%1'").arg(kbps);
            return false;
        }
        link.canKbps = kbps.toInt();
    }
    if (parser.isSet(QStringLiteral("channel"))) {
        int channel = 0;
        if (!readInt(parser.value(QStringLiteral("channel")), 1, 2, &channel)) {
            *problem = QStringLiteral("--channel wants 1 or 2, not '%1'")
                           .arg(parser.value(QStringLiteral("channel")));
            return false;
        }
        link.canChannel = DWORD(channel - 1);
    }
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
    CanBackend::setCurrent(backend);
    return true;
}

} // namespace

Outcome parse(const QStringList &arguments, CliRequest *request, QString *text)
{
    // First pass: every option of every command, to find the command word.
    QCommandLineParser all;
    setUp(all);
    std::set<std::string> added;
    for (const OptionRow &row : kLinkRows)
        added.insert(row.name);
    for (const CommandRow &row : commands())
        addRows(all, *row.rows, &added);
    if (!all.parse(arguments)) {
        *text = all.errorText();
        return Outcome::Usage;
    }
    if (all.isSet(QStringLiteral("version"))) {
        *text = QStringLiteral("orvane-cli %1\n").arg(QCoreApplication::applicationVersion());
        return Outcome::Version;
    }
    const QStringList words = all.positionalArguments();
    if (words.isEmpty()) {
        *text = generalHelp();
        return all.isSet(QStringLiteral("help")) ? Outcome::Help : Outcome::Usage;
    }

    const CommandRow *found = nullptr;
    int wordsUsed = 1;
    for (const CommandRow &row : commands()) {
        const QStringList rowWords = QString::fromLatin1(row.word).split(QLatin1Char(' '));
        if (words.mid(0, rowWords.size()) == rowWords) {
            found = &row;
            wordsUsed = rowWords.size();
        }
    }
    if (!found) {
        if (words.first() == QLatin1String("config") && all.isSet(QStringLiteral("help"))) {
            *text = QStringLiteral("Usage: orvane-cli [link options] config get|set ...\n"
                                   "  config get --help, config set --help: the details.\n");
            return Outcome::Help;
        }
        *text = QStringLiteral("unknown command '%1'; orvane-cli --help lists them")
                    .arg(words.join(QLatin1Char(' ')));
        return Outcome::Usage;
    }

    // Second pass: only what this command takes.
    QCommandLineParser parser;
    setUp(parser);
    addRows(parser, *found->rows);
    parser.setApplicationDescription(QLatin1String(found->description));
    parser.addPositionalArgument(QLatin1String(found->word), QString(),
                                 QLatin1String(found->synopsis));
    if (found->file)
        parser.addPositionalArgument(QStringLiteral("FILE"), QLatin1String(found->file));
    if (!parser.parse(arguments)) {
        *text = QStringLiteral("%1 (orvane-cli %2 --help)")
                    .arg(parser.errorText(), QLatin1String(found->word));
        return Outcome::Usage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *text = parser.helpText();
        return Outcome::Help;
    }

    request->command = found->command;
    request->quiet = parser.isSet(QStringLiteral("quiet"));
    const QStringList rest = parser.positionalArguments().mid(wordsUsed);
    const int wantedRest = found->file ? 1 : 0;
    if (rest.size() != wantedRest) {
        *text = found->file && rest.isEmpty()
            ? (found->command == Command::Flash
                   ? QStringLiteral("flash wants the firmware file")
                   : QStringLiteral("%1 wants the recording file").arg(QLatin1String(found->word)))
            : QStringLiteral("unexpected argument '%1'").arg(rest.value(wantedRest));
        return Outcome::Usage;
    }
    if (!readLink(parser, request, text))
        return Outcome::Usage;

    switch (found->command) {
    case Command::Monitor:
        if (parser.isSet(QStringLiteral("count"))) {
            int count = 0;
            if (!readInt(parser.value(QStringLiteral("count")), 0, INT_MAX, &count)) {
                *text = QStringLiteral("--count wants a whole number, 0 or more");
                return Outcome::Usage;
            }
            request->count = count;
        }
        if (!readSeconds(parser, request, text))
            return Outcome::Usage;
        request->csv = parser.isSet(QStringLiteral("csv"));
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
        const TestTargetInput input = readTestTarget(parser.value(QStringLiteral("angle")),
                                                     parser.value(QStringLiteral("distance")));
        if (!input.valid) {
            *text = input.error;
            return Outcome::Usage;
        }
        request->target.angleDeg = input.angleDeg;
        request->target.rangeM = input.distanceM;
        request->target.checkAntenna = parser.isSet(QStringLiteral("antenna"));
        request->outDir = parser.value(QStringLiteral("out"));
        break;
    }
    case Command::ConfigSet:
        if (!readSetting(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Flash: {
        request->firmwarePath = rest.first();
        const FirmwareImage::LoadResult loaded
            = FirmwareImage::load(request->firmwarePath, &request->firmware);
        if (loaded != FirmwareImage::LoadResult::Ok) {
            *text = firmwareProblem(loaded, request->firmwarePath);
            return Outcome::Usage;
        }
        break;
    }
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
        request->bitrateGiven = parser.isSet(QStringLiteral("bitrate"));
        if (!readDecodeIdentity(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Records:
        request->csv = parser.isSet(QStringLiteral("csv"));
        if (!readRecordsFilter(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Yield:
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
        if (!readSince(parser, request, text))
            return Outcome::Usage;
        break;
    case Command::Identify:
    case Command::ConfigGet:
        break;
    }
    request->recordsPath = parser.value(QStringLiteral("records"));
    request->station = parser.value(QStringLiteral("station"));
    if ((parser.isSet(QStringLiteral("records")) && request->recordsPath.isEmpty())
        || (parser.isSet(QStringLiteral("station")) && request->station.trimmed().isEmpty())) {
        *text = QStringLiteral("--records wants a file and --station an id");
        return Outcome::Usage;
    }
    if (parser.isSet(QStringLiteral("verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.*.debug=true"));
    return Outcome::Run;
}

} // namespace CliOptions
