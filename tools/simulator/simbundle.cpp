/*
 * Turns a service bundle into simulator options. load reads the bundle and checks its identity,
 * config and recording-header JSON. It copies identity and profile fields into a copy of the
 * caller's options, and that copy replaces them only once every step has succeeded. radarOutput
 * walks the recording's received events and keeps what the radar sent on its own: CAN frames with
 * reply identifiers are skipped, and serial replies are found in the joined serial stream before
 * being cut out of each read. Kept items are timed from the first one and given a loop period, and
 * load then rescans the recording for the CAN frame type.
 */
#include "simbundle.h"

#include "radarprofile.h"
#include "recordingreader.h"
#include "serialframe.h"
#include "servicebundle.h"
#include "simidentity.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace SimBundle {
namespace {

using RecordingFormat::Direction;
using RecordingFormat::Event;

constexpr quint32 kAttributeId = 0x400; // attribute and test-mode replies
constexpr quint32 kConfigReplyBase = 0x40; // (radar ID + 0x40) * 16
constexpr quint32 kFirmwareReplies[] = {0x7E1, 0x7E3, 0x7E6};
// Serial reply codes: attribute, configuration, firmware.
constexpr quint16 kSerialReplyCodes[]
    = {0x0882, 0x0001, 0x0002, 0x0880, 0x0885, 0x0887, 0x0888, 0x0007, 0x0889, 0x0003,
       0x0008, 0x0005, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F8, 0x00F9};
const QByteArray kSerialTestReply("Done\r\n");
// A loop of a single item repeats it once a second.
constexpr qint64 kSingleItemPeriodUs = 1000000;

// True for the attribute identifier, this radar's configuration reply identifier and the firmware
// identifiers; for example radarId 2 gives (2 + 0x40) * 16 = 0x420. A negative radarId turns off
// only the configuration check.
bool isCanReply(quint32 id, int radarId)
{
    if (id == kAttributeId)
        return true;
    if (radarId >= 0 && id == (quint32(radarId) + kConfigReplyBase) * 16u)
        return true;
    return std::find(std::begin(kFirmwareReplies), std::end(kFirmwareReplies), id)
        != std::end(kFirmwareReplies);
}

// Marks in `dropped` the bytes of `stream` that are replies to the tool.
void markSerialReplies(const QByteArray &stream, QVector<bool> *dropped)
{
    // `dropped` must hold at least stream.size() entries, since every index written is below n.
    const int n = stream.size();
    int i = 0;
    // At each position the test reply text is tried first, then a framed reply. A match is marked
    // and skipped as a whole, so no reply is rescanned from its middle. Anything else advances one
    // byte, so 0x55 0x55 inside ordinary data that fails the checks is kept.
    while (i < n) {
        if (stream.mid(i, kSerialTestReply.size()) == kSerialTestReply) {
            for (int k = 0; k < kSerialTestReply.size(); ++k)
                (*dropped)[i + k] = true;
            i += kSerialTestReply.size();
            continue;
        }
        // The frame holds the code at offsets 4-5 and the payload length at 6-7, both
        // little-endian. The checksum byte follows the payload at 8 + length and covers the length
        // + 6 bytes from the direction byte through the payload, the same range serialFrame sums.
        if (i + SerialFrame::kHeaderSize <= n && quint8(stream.at(i)) == 0x55
            && quint8(stream.at(i + 1)) == 0x55) {
            const int length = quint8(stream.at(i + 6)) | (quint8(stream.at(i + 7)) << 8);
            const int size = length + SerialFrame::kOverhead;
            const quint16 code
                = quint16(quint8(stream.at(i + 4)) | (quint8(stream.at(i + 5)) << 8));
            const bool reply
                = std::find(std::begin(kSerialReplyCodes), std::end(kSerialReplyCodes), code)
                != std::end(kSerialReplyCodes);
            // All three conditions must hold: a known reply code, a length within kMaxPayload and
            // a whole frame inside the stream. Otherwise the bytes stay, even with a valid
            // checksum.
            if (reply && length <= SerialFrame::kMaxPayload && i + size <= n
                && SerialFrame::checksum(stream.constData() + i + 2, length + 6)
                    == quint8(stream.at(i + 8 + length))) {
                for (int k = 0; k < size; ++k)
                    (*dropped)[i + k] = true;
                i += size;
                continue;
            }
        }
        ++i;
    }
}

QByteArray hwBytes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    QByteArray bytes;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < -128 || n > 255)
            return QByteArray();
        bytes.append(char(n));
    }
    return bytes.size() == 4 ? bytes : QByteArray();
}

} // namespace

QVector<SimReplayItem> radarOutput(const QByteArray &recording, int radarId, qint64 *periodUs)
{
    // QBuffer takes a pointer to a modifiable array, so the const recording is read through a
    // local copy.
    QByteArray copy = recording;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    reader.open(&buffer);
    QVector<SimReplayItem> items;
    QVector<qint64> times;
    QByteArray serialStream;
    // serialEnds lets the marks made on the joined stream be mapped back to the serial item each
    // byte came from.
    QVector<int> serialEnds; // end of each serial item in serialStream
    Event e;
    while (reader.next(&e)) {
        // Only what the radar sent counts; the tool's own requests are skipped.
        if (e.direction != Direction::Received)
            continue;
        SimReplayItem item;
        item.offsetUs = e.timeUs;
        if (e.kind == RecordingFormat::Kind::Can) {
            // Remote frames and reply identifiers are dropped here, before any item is made, so
            // they never reach the timing below.
            if (e.remote || isCanReply(e.id, radarId))
                continue;
            item.can = true;
            item.id = e.id;
            item.extended = e.extended;
            item.data = QByteArray(reinterpret_cast<const char *>(e.data), e.length);
        } else {
            item.data = e.bytes;
            serialStream += e.bytes;
            serialEnds.append(serialStream.size());
        }
        items.append(item);
    }
    // The second pass keeps item order. It rebuilds each serial item from its own range of the
    // stream minus marked bytes and removes any item that was wholly reply, along with its
    // timestamp.
    if (!serialStream.isEmpty()) {
        // A reply may span reads: marked in the whole stream, then cut out.
        QVector<bool> dropped(serialStream.size(), false);
        markSerialReplies(serialStream, &dropped);
        int at = 0;
        int serialIndex = 0;
        QVector<SimReplayItem> kept;
        for (SimReplayItem &item : items) {
            if (item.can) {
                kept.append(item);
                continue;
            }
            // serialIndex advances only on serial items, matching the order in which serialEnds
            // was filled.
            const int end = serialEnds.at(serialIndex++);
            QByteArray bytes;
            for (int i = at; i < end; ++i) {
                if (!dropped.at(i))
                    bytes.append(serialStream.at(i));
            }
            at = end;
            if (bytes.isEmpty())
                continue;
            item.data = bytes;
            kept.append(item);
        }
        items = kept;
    }
    // Nothing left gives period 0 and an empty list, which load turns into an error.
    if (items.isEmpty()) {
        if (periodUs)
            *periodUs = 0;
        return items;
    }
    const qint64 first = items.first().offsetUs;
    for (SimReplayItem &item : items)
        item.offsetUs = qMax<qint64>(0, item.offsetUs - first);
    const qint64 span = items.last().offsetUs;
    if (periodUs)
        *periodUs = items.size() > 1 ? span + span / (items.size() - 1) : kSingleItemPeriodUs;
    return items;
}

// Steps run in order: bundle, identity, config profile, then header sidecar, and the first failure
// writes `error`, which must therefore be non-null. Edits go to the copy `o`, so `options` changes
// only on success.
bool load(const QString &path, SimOptions *options, QString *error)
{
    ServiceBundle::Contents contents;
    if (!ServiceBundle::read(path, &contents, error))
        return false;
    RecordingIdentity identity;
    if (!ServiceBundle::identityFromJson(contents.identity, &identity)) {
        *error = QStringLiteral("%1: identity.json names no identified radar; the simulator "
                                "cannot be a radar it does not know")
                     .arg(path);
        return false;
    }
    RadarProfile profile;
    RadarProfileDocument::Problem problem;
    if (!RadarProfileDocument::fromJson(contents.config, &profile, &problem)) {
        *error = QStringLiteral("%1: config.json: %2%3")
                     .arg(path,
                          problem.field.isEmpty()
                              ? QString()
                              : QStringLiteral("field \"%1\": ").arg(problem.field),
                          problem.text);
        return false;
    }
    RecordingHeader header;
    const QJsonDocument sidecar = QJsonDocument::fromJson(contents.sidecar);
    if (!sidecar.isObject() || !RecordingHeader::fromJson(sidecar.object(), &header)) {
        *error = QStringLiteral("%1: recording.log.json is no recording header").arg(path);
        return false;
    }

    SimOptions o = *options;
    o.bundlePath = path;
    o.model = identity.identification;
    o.versionText = identity.versionText.toLatin1();
    // The dash is searched for past the model name's length, so a dash inside the name is not
    // taken. For example "AB12" with "AB12-3.4" gives "3.4". A non-empty profile version then
    // overrides it.
    const int dash = identity.versionText.indexOf(QLatin1Char('-'), identity.identification.size());
    if (dash >= 0)
        o.softwareVersion = identity.versionText.mid(dash + 1);
    if (profile.softwareVersion && !profile.softwareVersion->isEmpty())
        o.softwareVersion = *profile.softwareVersion;
    const QByteArray hw = hwBytes(identity.hardwareText);
    if (!hw.isEmpty())
        o.hwVersion = hw;
    o.serialNumber = identity.serialNumber;
    o.radarId = identity.radarId;
    if (profile.sensitivity)
        o.sensitivity = *profile.sensitivity;
    if (profile.canId)
        o.canId = qint64(*profile.canId);

    // The link kind follows the recorded header, and only Auto is resolved, so an explicit choice
    // stays. The rate comes from the profile if it has one, else the header, and only the recorded
    // kind's rate is set.
    const bool can = header.link.kind == LinkSettings::Kind::Can;
    if (o.link == SimOptions::Link::Auto)
        o.link = can ? SimOptions::Link::Can : SimOptions::Link::Pty;
    if (can) {
        o.canKbps = profile.canKbps ? *profile.canKbps : header.link.canKbps;
    } else {
        o.baud = profile.serialBaud ? *profile.serialBaud : header.link.baud;
    }
    o.replay = radarOutput(contents.recording, identity.radarId, &o.replayPeriodUs);
    // The frame type the radar answered in: that of its recorded frames.
    QByteArray copy = contents.recording;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    reader.open(&buffer);
    Event e;
    bool frameSet = false;
    // The frame type comes from the first received CAN frame and is replaced by the attribute
    // frame's own, where the scan stops. The profile's canExtended overrides both. With no
    // received CAN frame, frameType keeps the caller's value.
    while (reader.next(&e)) {
        if (e.kind != RecordingFormat::Kind::Can || e.direction != Direction::Received)
            continue;
        if (!frameSet || e.id == kAttributeId) {
            o.frameType = e.extended ? 1 : 0;
            frameSet = true;
        }
        if (e.id == kAttributeId)
            break;
    }
    if (profile.canExtended)
        o.frameType = *profile.canExtended ? 1 : 0;
    // An empty loop fails the whole load even though every other field was derived.
    if (o.replay.isEmpty()) {
        *error
            = QStringLiteral("%1: its recording holds nothing the radar sent of its own").arg(path);
        return false;
    }
    *options = o;
    return true;
}

} // namespace SimBundle
