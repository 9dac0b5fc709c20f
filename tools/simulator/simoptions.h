#pragma once

#include "simscenario.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// One item of a recorded radar's output (simbundle.h): a CAN frame or a
// serial read, `offsetUs` after the first.
struct SimReplayItem
{
    qint64 offsetUs = 0;
    bool can = false;
    quint32 id = 0;
    bool extended = false;
    QByteArray data; // CAN payload or serial bytes
};

// Everything the simulated radar is told on its command line.
struct SimOptions
{
    enum class Link { Auto, Pty, SerialDevice, Can };

    // Identity.
    QString model = QStringLiteral("UAV_V0302T200");
    int radarId = -1; // -1: the radar ID the mode requires (1 obstacle, 3 altimeter otherwise)
    QString serialNumber = QStringLiteral("SIM20240001");
    QString softwareVersion = QStringLiteral("V1.0.3");
    QByteArray hwVersion = QByteArray::fromHex("01000003");
    int sensitivity = 50;
    qint64 canId = -1; // -1: the identifier the mode expects

    // Link.
    Link link = Link::Auto;
    QString serialDevice; // SerialDevice: the device to open
    QString ptyLink; // Pty: optional symlink to the slave side
    int baud = 115200;
    QString canPlugin = QStringLiteral("virtualcan");
    QString canInterface = QStringLiteral("can0");
    int canKbps = 0; // 0: the mode's bit rate, else 500
    int frameType = -1; // -1: the mode's, 0 standard, 1 extended

    // Live output.
    double rateHz = 10.0;
    bool scenarioSet = false;
    SimScenario::Kind scenario = SimScenario::Kind::Approach;
    double constantDistance = 5.0;
    int nodeId = 10; // DroneCAN
    int sensorId = 5; // DroneCAN

    // Test mode.
    double testOffset = 0.0;
    double testRange = 6.0;
    int testIntervalMs = 100;
    int testFrames = 0; // test frames sent before the radar goes quiet; 0: no end

    // Firmware update.
    QString firmwareOut;
    int firmwareResult = -1; // CAN result code; -1: 0x66 when the byte sum matches, else 0x88
    int firmwareWriteError = 0; // serial: write result of every packet (0 = good)
    int stopReplyLength = 3; // CAN stop reply: 3 bytes (whole file) or 2 (from offset 8)
    bool eraseFails = false;

    // Configuration.
    int configResult = -1; // -1: check the request and answer 0 or an error code
    // A new radar ID, CAN identifier, frame type or rate is taken at once,
    // after the reply, instead of at the next restart.
    bool settingsAtOnce = false;
    // Serial on a pseudo-terminal: bytes the host sends at another rate than
    // the radar's are garbled, as on a real line, and dropped.
    bool checkLineRate = false;
    // CAN: a file holding the bit rate the host's adapter runs at (the fake
    // adapter library writes it); frames are not heard while it differs
    // from the radar's, as on a real bus. Empty: every frame is heard.
    QString busRateFile;

    // Faults.
    int dropRequests = 0;
    int replyDelayMs = 0;
    bool splitReplies = false;
    int noiseBytes = 0;
    int corruptEvery = 0;

    // Service bundle (--bundle): the attribute record's version text as the
    // radar gave it (empty: made from model and softwareVersion), and the
    // recorded output played in a loop of replayPeriodUs instead of the
    // live output.
    QString bundlePath;
    QByteArray versionText;
    QVector<SimReplayItem> replay;
    qint64 replayPeriodUs = 0;

    // Log: a file, "-" for standard output, empty for none.
    QString logPath;
    bool echoLog = false; // also write every log line to standard error
};

// The simulator's command line.
namespace SimCommandLine {

enum class Result { Run, Help, ListModels, Error };

// `arguments` includes the program name first, as QCoreApplication gives it.
Result parse(const QStringList &arguments, SimOptions *options, QString *error);
QString helpText();

} // namespace SimCommandLine
