/*
 * Defines every command-line option once, in a grouped table. The same table registers the options
 * with QCommandLineParser and prints the help text, so the two cannot drift apart. parse fills a
 * copy of the caller's SimOptions and writes it back only after every value is valid, so on Error,
 * Help or ListModels the caller's options are untouched. Help and ListModels are returned before
 * any value is checked. Range-checked helpers put a message for the first bad option into *error.
 */
#include "simoptions.h"

#include "simbundle.h"
#include "simidentity.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace SimCommandLine {
namespace {

struct OptionRow
{
    // The option's name without the leading dashes, used both for registration and for lookup by
    // parse.
    const char *name;
    // With a valueName the option is registered as taking a value and the help shows the name
    // after the option; without one it is a flag.
    const char *valueName; // null: a flag
    const char *help;
};

struct Group
{
    // Printed as a section heading in the help; rows keep their order under it.
    const char *title;
    QVector<OptionRow> rows;
};

const QVector<Group> &groups()
{
    // Built once on first use and shared by helpText and parse, so an option added here is both
    // accepted and documented.
    static const QVector<Group> table = {
        {"Radar identity",
         {{"model", "TEXT",
           "Identification text at the head of the version text; it chooses the device family "
           "and protocol mode (default UAV_V0302T200: altimeter, mode 25)."},
          {"family", "N", "With --mode: use the model text that gives this family and mode."},
          {"mode", "N", "Protocol mode; with --family, or alone for the first family that has it."},
          {"list-models", nullptr, "Print a model text for every family and mode, and exit."},
          {"radar-id", "N",
           "Radar ID (default: the one the mode requires; 1 obstacle, 3 altimeter)."},
          {"sn", "TEXT",
           "Serial number text (default SIM20240001; \"Null\" for a radar without one)."},
          {"sw-version", "TEXT",
           "Software version text, after the model in the version text (default V1.0.3)."},
          {"hw-version", "A.B.C.D",
           "Four hardware version numbers, 0..255 or -128..127 (default 1.0.0.3)."},
          {"sensitivity", "N", "Sensitivity 0..100 (default 50)."},
          {"can-id", "ID",
           "CAN identifier of the live output (default: the one the mode expects)."}}},
        {"Link",
         {{"pty", nullptr,
           "Serial on a new pseudo-terminal; its path is printed (default for serial families)."},
          {"pty-link", "PATH", "Also make a symbolic link PATH to the pseudo-terminal."},
          {"serial", "DEVICE", "Serial on an existing device, for example /dev/ttyUSB0."},
          {"baud", "N", "Serial baud rate; output is paced at this rate (default 115200)."},
          {"can", "INTERFACE", "CAN on INTERFACE (default can0 for CAN families)."},
          {"can-plugin", "NAME", "Qt CAN bus plugin: virtualcan (default) or socketcan."},
          {"bitrate", "KBPS", "CAN bit rate in kbit/s (default: the mode's, else 500)."},
          {"frame", "std|ext", "CAN frame type (default: the mode's, else std)."}}},
        {"Live output",
         {{"bundle", "BUNDLE",
           "Be the radar of a service bundle: its attribute record and answers from the "
           "bundle, its recorded output played in a loop at the recorded pace, on the bundle's "
           "kind of link (CAN or a pseudo-terminal) unless a link is given."},
          {"rate", "HZ", "Output frames per second (default 10; 0 for none)."},
          {"scenario", "NAME",
           "approach (targets approach and recede), sine (sine-wave altitude) "
           "or constant (default: sine for altimeters, approach otherwise)."},
          {"distance", "M", "Distance of the constant scenario in metres (default 5)."},
          {"node-id", "N", "DroneCAN node ID (default 10)."},
          {"sensor-id", "N", "DroneCAN sensor ID (default 5)."}}},
        {"Test mode",
         {{"test-offset", "M", "Lateral offset of the test target in metres (default 0)."},
          {"test-range", "M", "Range of the test target in metres (default 6)."},
          {"test-interval", "MS", "Milliseconds between test frames (default 100)."},
          {"test-frames", "N",
           "Go quiet after N test frames, the link still up (default 0: never)."}}},
        {"Firmware update",
         {{"firmware-out", "PATH",
           "Where the received image is written (default: orvane-sim-firmware.bin in the temporary "
           "folder)."},
          {"firmware-result", "CODE",
           "CAN result code (default 0x66 when the byte sum matches, else 0x88)."},
          {"firmware-write-error", "CODE",
           "Serial: answer every packet with this write error (default 0, none)."},
          {"stop-reply", "2|3",
           "CAN: bytes in the stop reply; 3 has the whole file sent, 2 all but the first 8 bytes "
           "(default 3)."},
          {"erase-fails", nullptr, "CAN: refuse the flash erase."}}},
        {"Configuration",
         {{"config-result", "CODE",
           "Answer every setting with this result code (default: 0, or an error code for a bad "
           "value)."},
          {"settings-at-once", nullptr,
           "Take a new radar ID, CAN ID, frame type, bit rate or baud rate right after the reply "
           "(default: at the next restart)."},
          {"check-line-rate", nullptr,
           "Serial on a pseudo-terminal: drop what the host sends at another baud rate than the "
           "radar's, as a real line garbles it."},
          {"bus-rate-file", "FILE",
           "CAN: FILE holds the bit rate the host's adapter runs at (the fake adapter library "
           "writes it); frames are not heard while it differs from the radar's."}}},
        {"Faults",
         {{"drop-requests", "N", "Ignore the first N requests."},
          {"reply-delay", "MS", "Answer requests after MS milliseconds."},
          {"split-replies", nullptr, "Serial: write each reply in two parts, 60 ms apart."},
          {"noise", "N", "Serial: write N random bytes before each reply."},
          {"corrupt-every", "K", "Break the checksum of every K-th checksummed item."}}},
        {"Log",
         {{"log", "PATH",
           "Write one JSON line per byte block or frame received and sent, and per "
           "event, to PATH (\"-\" for standard output)."},
          {"verbose", nullptr, "Also write the log to standard error."},
          {"help", nullptr, "Show this help."}}},
    };
    return table;
}

bool toInt(const QString &text, int *value, int lo, int hi)
{
    bool ok = false;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" reads as 8;
    // surrounding spaces are trimmed. On failure or out of range *value is left unchanged.
    const int v = text.trimmed().toInt(&ok, 0);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

bool toDouble(const QString &text, double *value)
{
    bool ok = false;
    // No range check here; callers apply one where needed, as for --rate.
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

} // namespace

QString helpText()
{
    // The usage lines, then each group with its options, then the examples.
    QString text = QStringLiteral(
        "Usage: orvane-sim [options]\n"
        "A virtual UAV radar: it answers the attribute, configuration, test-mode and firmware\n"
        "requests of the Orvane tool and streams the live output of its protocol mode.\n");
    for (const Group &group : groups()) {
        text += QStringLiteral("\n%1:\n").arg(QLatin1String(group.title));
        for (const OptionRow &row : group.rows) {
            QString left = QStringLiteral("  --") + QLatin1String(row.name);
            if (row.valueName)
                left += QLatin1Char(' ') + QLatin1String(row.valueName);
            // Descriptions wrapped to fit an 100-column terminal.
            const QStringList words = QString::fromUtf8(row.help).split(QLatin1Char(' '));
            // The name column is 28 wide; a name of 28 or more characters gets one space so the
            // description does not touch it.
            QString line = left.leftJustified(28);
            if (left.size() >= 28)
                line += QLatin1Char(' ');
            // used counts description characters on the current line. A word that would take it
            // past 70 starts a new line indented by 28, so lines stay within 98 columns. A single
            // word longer than 70 still goes on a line of its own, uncut.
            int used = 0;
            for (const QString &word : words) {
                // The used > 0 test never wraps before the first word, so no empty line is
                // written.
                if (used > 0 && used + 1 + word.size() > 70) {
                    text += line + QLatin1Char('\n');
                    line = QString(28, QLatin1Char(' '));
                    used = 0;
                }
                if (used > 0) {
                    line += QLatin1Char(' ');
                    ++used;
                }
                line += word;
                used += word.size();
            }
            text += line + QLatin1Char('\n');
        }
    }
    text += QStringLiteral(
        "\nExamples:\n"
        "  orvane-sim --can can0                      altimeter on the virtual CAN bus\n"
        "  orvane-sim --model UAV_T0409T100 --pty-link /tmp/radar   obstacle radar on a "
        "pseudo-terminal\n"
        "  orvane-sim --family 0 --mode 93 --can can0  point cloud\n"
        "  orvane-sim --can-plugin socketcan --can can0 --frame ext   on a real CAN interface\n"
        "SIGHUP restarts the radar (changed settings take effect); so does the restart command.\n");
    return text;
}

Result parse(const QStringList &arguments, SimOptions *options, QString *error)
{
    QCommandLineParser parser;
    // A single-dash word such as -model is read as --model rather than as separate letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Group &group : groups()) {
        for (const OptionRow &row : group.rows) {
            if (row.valueName)
                parser.addOption(QCommandLineOption(QLatin1String(row.name),
                                                    QLatin1String(row.help),
                                                    QLatin1String(row.valueName)));
            else
                parser.addOption(
                    QCommandLineOption(QLatin1String(row.name), QLatin1String(row.help)));
        }
    }
    // Fails on an unknown option or on a value option given without a value.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return Result::Error;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return Result::Error;
    }
    // Help is checked before list-models, so when both are given, help wins.
    if (parser.isSet(QStringLiteral("help")))
        return Result::Help;
    if (parser.isSet(QStringLiteral("list-models")))
        return Result::ListModels;

    // Work on a copy so that an error partway through leaves *options as given; the caller's
    // values act as defaults.
    SimOptions o = *options;
    auto value = [&parser](const char *name) {
        return parser.value(QLatin1String(name));
    };
    auto isSet = [&parser](const char *name) {
        return parser.isSet(QLatin1String(name));
    };
    // An absent option leaves the target, and so its default, untouched and counts as success; a
    // present but bad value writes the allowed range into *error.
    auto intOption = [&](const char *name, int *target, int lo, int hi) {
        if (!isSet(name))
            return true;
        if (toInt(value(name), target, lo, hi))
            return true;
        *error = QStringLiteral("--%1 wants a whole number from %2 to %3")
                     .arg(QLatin1String(name))
                     .arg(lo)
                     .arg(hi);
        return false;
    };
    auto doubleOption = [&](const char *name, double *target) {
        if (!isSet(name))
            return true;
        if (toDouble(value(name), target))
            return true;
        *error = QStringLiteral("--%1 wants a number").arg(QLatin1String(name));
        return false;
    };

    if (isSet("model"))
        o.model = value("model");
    // --mode picks the first text allModels lists with that mode, limited to --family when given
    // (-1 means any family). Because it is applied after --model, it replaces any --model text.
    if (isSet("mode")) {
        int mode = 0;
        int family = -1;
        if (!intOption("mode", &mode, 0, 255) || !intOption("family", &family, 0, 10))
            return Result::Error;
        QString model;
        for (const SimIdentity::ModelRow &row : SimIdentity::allModels()) {
            if (row.mode == mode && (family < 0 || row.family == family)) {
                model = row.model;
                break;
            }
        }
        if (model.isEmpty()) {
            *error
                = QStringLiteral("no model text gives mode %1%2 (see --list-models)")
                      .arg(mode)
                      .arg(family >= 0 ? QStringLiteral(" in family %1").arg(family) : QString());
            return Result::Error;
        }
        o.model = model;
    } else if (isSet("family")) {
        *error = QStringLiteral("--family needs --mode");
        return Result::Error;
    }
    if (!intOption("radar-id", &o.radarId, 0, 255))
        return Result::Error;
    if (isSet("sn"))
        o.serialNumber = value("sn");
    if (isSet("sw-version"))
        o.softwareVersion = value("sw-version");
    if (isSet("hw-version")) {
        // Each part accepts -128 to 255 and is stored as one byte, so -1 and 255 both become 0xFF.
        // A bad part clears the bytes, so the size check below fails even when there are four
        // parts.
        const QStringList parts = value("hw-version").split(QLatin1Char('.'));
        QByteArray bytes;
        for (const QString &part : parts) {
            int n = 0;
            if (!toInt(part, &n, -128, 255)) {
                bytes.clear();
                break;
            }
            bytes.append(char(n));
        }
        if (parts.size() != 4 || bytes.size() != 4) {
            *error = QStringLiteral("--hw-version wants four numbers such as 1.2.0.7");
            return Result::Error;
        }
        o.hwVersion = bytes;
    }
    if (!intOption("sensitivity", &o.sensitivity, 0, 100))
        return Result::Error;
    if (isSet("can-id")) {
        bool ok = false;
        // Always read as hexadecimal: a missing 0x is added, so "100" means 0x100 (256).
        // 0x1FFFFFFF is the largest 29-bit extended CAN identifier.
        QString text = value("can-id").trimmed();
        if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text.prepend(QLatin1String("0x"));
        const qint64 id = text.toLongLong(&ok, 0);
        if (!ok || id < 0 || id > 0x1FFFFFFF) {
            *error = QStringLiteral("--can-id wants a hexadecimal identifier up to 1FFFFFFF");
            return Result::Error;
        }
        o.canId = id;
    }

    // --pty and --pty-link count as one link, so they may be given together. Giving no link option
    // leaves o.link at the caller's value.
    const int links
        = int(isSet("pty") || isSet("pty-link")) + int(isSet("serial")) + int(isSet("can"));
    if (links > 1) {
        *error = QStringLiteral("choose one link: --pty, --serial or --can");
        return Result::Error;
    }
    if (isSet("pty") || isSet("pty-link")) {
        o.link = SimOptions::Link::Pty;
        // Empty when only --pty is given.
        o.ptyLink = value("pty-link");
    } else if (isSet("serial")) {
        o.link = SimOptions::Link::SerialDevice;
        o.serialDevice = value("serial");
    } else if (isSet("can")) {
        o.link = SimOptions::Link::Can;
        o.canInterface = value("can");
    }
    // Checked whatever link is chosen, like --bitrate below (kbit/s, 1 to 1000).
    if (!intOption("baud", &o.baud, 1, 16000000))
        return Result::Error;
    if (isSet("can-plugin"))
        o.canPlugin = value("can-plugin");
    if (!intOption("bitrate", &o.canKbps, 1, 1000))
        return Result::Error;
    if (isSet("frame")) {
        // Lower-cased, so STD or Ext work too, as do the full words.
        const QString frame = value("frame").toLower();
        if (frame == QLatin1String("std") || frame == QLatin1String("standard"))
            o.frameType = 0;
        else if (frame == QLatin1String("ext") || frame == QLatin1String("extended"))
            o.frameType = 1;
        else {
            *error = QStringLiteral("--frame wants std or ext");
            return Result::Error;
        }
    }

    if (!doubleOption("rate", &o.rateHz) || o.rateHz < 0 || o.rateHz > 1000) {
        // A parse error from doubleOption is kept; the range message is written only while *error
        // is still empty.
        if (error->isEmpty())
            *error = QStringLiteral("--rate wants 0 to 1000 frames per second");
        return Result::Error;
    }
    if (isSet("scenario")) {
        if (!SimScenario::fromName(value("scenario"), &o.scenario)) {
            *error = QStringLiteral("--scenario wants one of %1")
                         .arg(SimScenario::names().join(QStringLiteral(", ")));
            return Result::Error;
        }
        // Marks an explicit choice, separate from the default the help ties to the kind of radar.
        o.scenarioSet = true;
    }
    // The || chain stops at the first failing option, so *error names that one; --distance,
    // --test-offset and --test-range have no range limit.
    if (!doubleOption("distance", &o.constantDistance) || !intOption("node-id", &o.nodeId, 1, 127)
        || !intOption("sensor-id", &o.sensorId, 0, 255)
        || !doubleOption("test-offset", &o.testOffset) || !doubleOption("test-range", &o.testRange)
        || !intOption("test-interval", &o.testIntervalMs, 1, 60000)
        || !intOption("test-frames", &o.testFrames, 0, 100000000))
        return Result::Error;

    if (isSet("firmware-out"))
        o.firmwareOut = value("firmware-out");
    if (!intOption("firmware-result", &o.firmwareResult, 0, 255)
        || !intOption("firmware-write-error", &o.firmwareWriteError, 0, 255)
        || !intOption("stop-reply", &o.stopReplyLength, 2, 3)
        || !intOption("config-result", &o.configResult, 0, 255)
        || !intOption("drop-requests", &o.dropRequests, 0, 1000000)
        || !intOption("reply-delay", &o.replyDelayMs, 0, 600000)
        || !intOption("noise", &o.noiseBytes, 0, 4096)
        || !intOption("corrupt-every", &o.corruptEvery, 0, 1000000))
        return Result::Error;
    // The bundle is loaded after the other value options and receives the options gathered so far;
    // a load failure returns Error, with *error passed to SimBundle::load.
    if (isSet("bundle") && !SimBundle::load(value("bundle"), &o, error))
        return Result::Error;
    // Plain assignments after the bundle: these flags come from the command line alone, and an
    // absent flag clears whatever the caller had.
    o.eraseFails = isSet("erase-fails");
    o.splitReplies = isSet("split-replies");
    o.settingsAtOnce = isSet("settings-at-once");
    o.checkLineRate = isSet("check-line-rate");
    if (isSet("bus-rate-file"))
        o.busRateFile = value("bus-rate-file");
    if (isSet("log"))
        o.logPath = value("log");
    o.echoLog = isSet("verbose");

    *options = o;
    return Result::Run;
}

} // namespace SimCommandLine
