/*
 * Converts a recording header to and from the JSON kept beside the recording, and stores or loads
 * that file. toJson writes the format name and version, the link, the radar identity only once
 * identified, the stop time only once set, and the counts. fromJson accepts any object carrying
 * the format name and falls back to defaults for every missing field, so the format name is the
 * only thing that makes it fail. write hands the indented text to RecordingFiles::replace. read
 * opens the sidecar as a regular file, caps its size and parses it.
 */
#include "recordingheader.h"

#include "recordingfiles.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <unistd.h>

namespace {

constexpr char kFormatName[] = "orvane-recording";
constexpr qint64 kMicrosPerMs = 1000;

// Microseconds are cut to milliseconds. The text uses the local UTC offset at the moment of
// writing, not the offset that held at time `us`.
QString isoTime(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / kMicrosPerMs)
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODateWithMs);
}

} // namespace

QJsonObject RecordingHeader::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("format"), QLatin1String(kFormatName));
    object.insert(QStringLiteral("format_version"), kFormatVersion);
    object.insert(QStringLiteral("tool"), tool);
    object.insert(QStringLiteral("tool_version"), toolVersion);
    object.insert(QStringLiteral("started"), isoTime(startUs));
    // The number is written beside the readable text because fromJson reads only start_us and
    // stop_us; "started" and "stopped" are for people.
    object.insert(QStringLiteral("start_us"), startUs);

    QJsonObject linkObject;
    if (link.kind == LinkSettings::Kind::Can) {
        linkObject.insert(QStringLiteral("kind"), QStringLiteral("can"));
        linkObject.insert(QStringLiteral("interface"), interfaceName);
        // The channel is stored from 1. fromJson clamps it to 1..2 and subtracts 1 again.
        linkObject.insert(QStringLiteral("channel"), int(link.canChannel) + 1);
        linkObject.insert(QStringLiteral("bitrate_kbps"), link.canKbps);
    } else {
        linkObject.insert(QStringLiteral("kind"), QStringLiteral("serial"));
        linkObject.insert(QStringLiteral("port"), link.portName);
        linkObject.insert(QStringLiteral("baud"), link.baud);
    }
    linkObject.insert(QStringLiteral("device"), device);
    object.insert(QStringLiteral("link"), linkObject);

    if (identified) {
        QJsonObject radar;
        radar.insert(QStringLiteral("model"), identity.identification);
        radar.insert(QStringLiteral("sw"), identity.versionText);
        radar.insert(QStringLiteral("hw"), identity.hardwareText);
        radar.insert(QStringLiteral("sn"), identity.serialNumber);
        radar.insert(QStringLiteral("radar_id"),
                     identity.radarId >= 0 ? QJsonValue(identity.radarId) : QJsonValue());
        radar.insert(QStringLiteral("family"), identity.family);
        radar.insert(QStringLiteral("mode"), identity.mode);
        radar.insert(QStringLiteral("protocol"), identity.protocol);
        object.insert(QStringLiteral("radar"), radar);
    }
    // "stopped" and "stop_us" are written only once a stop time is set; when they are absent,
    // fromJson yields 0.
    if (stopUs > 0) {
        object.insert(QStringLiteral("stopped"), isoTime(stopUs));
        object.insert(QStringLiteral("stop_us"), stopUs);
    }
    // JSON numbers are doubles, so counts stay exact only up to 2^53.
    object.insert(QStringLiteral("received"), qint64(received));
    object.insert(QStringLiteral("sent"), qint64(sent));
    object.insert(QStringLiteral("dropped"), qint64(dropped));
    if (!error.isEmpty())
        object.insert(QStringLiteral("error"), error);
    return object;
}

bool RecordingHeader::fromJson(const QJsonObject &object, RecordingHeader *header)
{
    // A missing or different format name rejects the object, and `header` is left untouched.
    if (object.value(QStringLiteral("format")).toString() != QLatin1String(kFormatName))
        return false;
    // The header is built in a local copy, so `*header` changes only when the whole object has
    // been read.
    RecordingHeader h;
    h.tool = object.value(QStringLiteral("tool")).toString();
    h.toolVersion = object.value(QStringLiteral("tool_version")).toString();
    h.startUs = qint64(object.value(QStringLiteral("start_us")).toDouble());
    h.stopUs = qint64(object.value(QStringLiteral("stop_us")).toDouble());

    const QJsonObject linkObject = object.value(QStringLiteral("link")).toObject();
    // Any kind other than "serial", including a missing one, is read as CAN.
    if (linkObject.value(QStringLiteral("kind")).toString() == QLatin1String("serial")) {
        h.link.kind = LinkSettings::Kind::Serial;
        h.link.portName = linkObject.value(QStringLiteral("port")).toString();
        // A missing baud keeps the value a default-constructed LinkSettings holds; the same
        // applies to the bitrate below.
        h.link.baud = linkObject.value(QStringLiteral("baud")).toInt(h.link.baud);
    } else {
        h.link.kind = LinkSettings::Kind::Can;
        h.interfaceName = linkObject.value(QStringLiteral("interface")).toString();
        // For example, channel 3 is clamped to 2 and stored as 1, and a missing channel becomes 1
        // and is stored as 0.
        h.link.canChannel
            = quint32(qBound(1, linkObject.value(QStringLiteral("channel")).toInt(1), 2) - 1);
        h.link.canKbps = linkObject.value(QStringLiteral("bitrate_kbps")).toInt(h.link.canKbps);
    }
    h.device = linkObject.value(QStringLiteral("device")).toString();

    const QJsonValue radarValue = object.value(QStringLiteral("radar"));
    // The identity counts as known only when "radar" is an object; the fallbacks below match
    // RecordingIdentity's own defaults.
    if (radarValue.isObject()) {
        const QJsonObject radar = radarValue.toObject();
        h.identified = true;
        h.identity.identification = radar.value(QStringLiteral("model")).toString();
        h.identity.versionText = radar.value(QStringLiteral("sw")).toString();
        h.identity.hardwareText = radar.value(QStringLiteral("hw")).toString();
        h.identity.serialNumber = radar.value(QStringLiteral("sn")).toString();
        h.identity.radarId = radar.value(QStringLiteral("radar_id")).toInt(-1);
        h.identity.family = radar.value(QStringLiteral("family")).toInt(10);
        h.identity.mode = radar.value(QStringLiteral("mode")).toInt(96);
        h.identity.protocol = radar.value(QStringLiteral("protocol")).toString();
    }
    h.received = quint64(object.value(QStringLiteral("received")).toDouble());
    h.sent = quint64(object.value(QStringLiteral("sent")).toDouble());
    h.dropped = quint64(object.value(QStringLiteral("dropped")).toDouble());
    h.error = object.value(QStringLiteral("error")).toString();
    *header = h;
    return true;
}

QString RecordingHeader::sidecarPath(const QString &recordingPath)
{
    // For example, "run.log" gives "run.log.json".
    return recordingPath + QStringLiteral(".json");
}

bool RecordingHeader::write(const QString &recordingPath, QString *error) const
{
    const QByteArray text = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    return RecordingFiles::replace(sidecarPath(recordingPath), text, error);
}

bool RecordingHeader::read(const QString &recordingPath, RecordingHeader *header, QString *error)
{
    const QString path = sidecarPath(recordingPath);
    // With nothing at the path, read fails quietly and leaves `error` alone. A dangling link
    // counts as taken, so it reaches openRegular and gets a message.
    if (!RecordingFiles::taken(path))
        return false;
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0) {
        if (error)
            *error = opened.error;
        return false;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to the QFile. When the open fails, the descriptor is
    // still this function's to close.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Read one byte past the limit: a file that grew since fstat is seen too.
    const QByteArray text
        = opened.size > kMaxSidecarBytes ? QByteArray() : file.read(kMaxSidecarBytes + 1);
    // Both a size already too large at open and bytes beyond the limit while reading give the same
    // message.
    if (opened.size > kMaxSidecarBytes || text.size() > kMaxSidecarBytes) {
        if (error)
            *error = QStringLiteral("%1: too large for a recording header (over %2 KiB)")
                         .arg(path)
                         .arg(kMaxSidecarBytes / 1024);
        return false;
    }
    QJsonParseError parseError;
    // Any parse failure or non-object document gives the same "not a recording header" message;
    // the parse error details are not used.
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (!doc.isObject() || !fromJson(doc.object(), header)) {
        if (error)
            *error = QStringLiteral("%1: not a recording header").arg(path);
        return false;
    }
    return true;
}
