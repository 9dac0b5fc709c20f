#pragma once

#include "recordingformat.h"
#include "recordingreader.h"

#include <QString>
#include <QVector>

// Every event of a recording, read back as the tool reads it; empty when the
// file cannot be opened.
inline QVector<RecordingFormat::Event> readRecording(const QString &path)
{
    QVector<RecordingFormat::Event> events;
    RecordingReader reader;
    QString error;
    if (!reader.open(path, &error))
        return events;
    RecordingFormat::Event e;
    while (reader.next(&e))
        events << e;
    return events;
}
