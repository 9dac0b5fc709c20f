#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The radar's log: one JSON object per item received or sent, kept in memory
// (the newest kHistoryLimit) and written as one line each to a file, to
// standard output ("-") and optionally to standard error.
class SimRadarLog
{
public:
    static constexpr int kHistoryLimit = 20000;

    SimRadarLog();

    // `path`: a file (truncated), "-" for standard output, empty for none.
    bool open(const QString &path, bool echo, QString *error);
    void close();

    // Adds the time stamp "t" (milliseconds since the log began), keeps and
    // writes the entry; returns it as stored.
    QJsonObject append(QJsonObject entry);
    QVector<QJsonObject> entries() const { return m_entries; }
    // Microseconds since the log began: the radar's own clock.
    qint64 elapsedUs() const { return m_clock.nsecsElapsed() / 1000; }

private:
    QElapsedTimer m_clock;
    QFile m_file;
    bool m_toStdout = false;
    bool m_echo = false;
    QVector<QJsonObject> m_entries;
};
