#pragma once

// A service bundle: what the field saw of one radar, in one gzip-compressed
// tar archive (any tar reads it: `tar -xzf bundle.tar.gz`). Its members have
// fixed names; a reader takes only these, never a name from the archive as a
// path, each up to its own size limit:
//   README.txt          what each file is, in words
//   bundle.json         the tool and its version, when, and the link settings
//   identity.json       who the radar said it was (its attribute record)
//   config.json         the radar's configuration as the tool read it
//   recording.log       the link's traffic (recordingformat.h)
//   recording.log.json  the recording's header (recordingheader.h)
//   stationrecord.csv   the station record's rows of this serial number,
//                       under the record's header row
// A bundle is written whole or not at all (a temporary file beside it,
// synced, read back and compared, then renamed over the name asked for). A
// bundle that is cut short or damaged is refused as a whole, with its name
// and the byte of the file where reading stopped.

#include "recordingheader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace ServiceBundle {

constexpr int kFormatVersion = 1;
constexpr int kDefaultSeconds = 30;

struct Contents
{
    QByteArray readme;
    QByteArray bundle;
    QByteArray identity;
    QByteArray config;
    QByteArray recording;
    QByteArray sidecar;
    QByteArray stationRows;
};

// One member of the archive: its name, the largest size a reader takes and
// whether a bundle without it is refused.
struct Member
{
    const char *name;
    qint64 maxBytes;
    bool required;
    QByteArray Contents::*field;
};
const std::vector<Member> &members();

// True when the file starts as a gzip stream does (a bundle, or something
// else compressed); recordings are text.
bool looksLikeBundle(const QString &path);

// The fixed text of README.txt.
QByteArray readmeText();

// bundle.json: tool, version, time of writing, the recorded seconds and the
// link as the recording header names it; `configSource` (when not empty)
// says where config.json came from ("dump": the radar's answers to the
// configuration queries, "identification": only what it identified itself as).
QByteArray bundleJson(const QString &tool, const QString &version, qint64 createdUs, double seconds,
                      const RecordingHeader &header, const QString &configSource = QString());
// identity.json: the radar's identity with the recording header's keys.
QByteArray identityJson(const RecordingIdentity &identity, bool overCan);
bool identityFromJson(const QByteArray &json, RecordingIdentity *identity);

// A station record is a few megabytes after years of runs; a larger file
// is not ours to read whole.
constexpr qint64 kMaxStationRecordBytes = 256LL * 1024 * 1024;

// The rows of `serialNumber` from the station record text `csv` (its first
// line is the header row, kept); empty when the record holds none of them.
QByteArray stationRowsFor(const QByteArray &csv, const QString &serialNumber);

// What a bundle is made of, as the window and the command line have it.
struct Sources
{
    QString tool;
    QString toolVersion;
    qint64 createdUs = 0; // Unix time in microseconds
    double seconds = 0; // of traffic asked for
    RecordingHeader header; // the recording's, with the radar when identified
    bool overCan = false;
    QByteArray recording;
    QByteArray config; // config.json as written
    QString configSource; // bundle.json's "config_source"; empty: left out
    QByteArray stationRecord; // the whole station record; empty when there is none
};
Contents assemble(const Sources &sources);

// Writes `contents` to `path` (see above). False with the file and the
// reason; a file already at `path` is then as it was.
bool write(const QString &path, const Contents &contents, QString *error);

// Reads the bundle at `path`: true only when every required member was read
// whole and the archive ended cleanly. False with "PATH: what, at byte N".
bool read(const QString &path, Contents *contents, QString *error);
// The same from bytes in memory (tests, fuzzing); `name` stands for the file.
bool readBytes(const QByteArray &bytes, const QString &name, Contents *contents, QString *error);

} // namespace ServiceBundle
