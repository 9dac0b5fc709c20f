#pragma once

#include "linksettings.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Who the radar was, as far as the session learned it.
struct RecordingIdentity
{
    QString identification; // the identification text ("UAV_V0302T200")
    QString versionText;
    QString hardwareText;
    QString serialNumber;
    int radarId = -1; // -1: the record held none
    int family = 10;
    int mode = 96;
    QString protocol; // the mode's label, in English
};

// The header of a recording, kept beside it in FILE.json: python-can's log
// reader stops at a comment line, so nothing but frames goes into FILE.
// Written at the start, again when the radar is identified, and at the end
// with the counts (a recording without "stopped" was cut off).
struct RecordingHeader
{
    static constexpr int kFormatVersion = 1;
    // A header is a few hundred bytes; a larger FILE.json is not read (not
    // ours, or a link to a device that never ends).
    static constexpr qint64 kMaxSidecarBytes = 1024 * 1024;

    QString tool; // program name
    QString toolVersion;
    qint64 startUs = 0; // Unix time in microseconds of the first possible line
    qint64 stopUs = 0; // 0: not (yet) stopped
    LinkSettings link;
    QString interfaceName; // the IFACE field of the CAN lines
    QString device; // the link as the tool names it
    bool identified = false;
    RecordingIdentity identity;
    quint64 received = 0; // frames or reads
    quint64 sent = 0; // frames or writes
    quint64 dropped = 0; // lines the writer could not take (never silently)
    QString error; // why the recording ended early, if it did

    QJsonObject toJson() const;
    // False when the object is not one of our headers.
    static bool fromJson(const QJsonObject &object, RecordingHeader *header);

    static QString sidecarPath(const QString &recordingPath);
    // Atomically replaces FILE.json (recordingfiles.h: never through a
    // symbolic link; a failed write leaves the old one); false with the file
    // and the reason.
    bool write(const QString &recordingPath, QString *error) const;
    // False (quietly) when there is no sidecar; false with the file and the
    // cause when it is no regular file, too large, or not ours.
    static bool read(const QString &recordingPath, RecordingHeader *header,
                     QString *error = nullptr);
};
