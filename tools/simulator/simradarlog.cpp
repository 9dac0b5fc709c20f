/*
 * Keeps the radar's log. `append` stamps each entry with the time since construction, holds it in
 * a bounded in-memory list, and writes it as one compact JSON line to the outputs that `open`
 * chose.
 */
#include "simradarlog.h"

#include <QJsonDocument>

#include <cstdio>

SimRadarLog::SimRadarLog()
{
    // The clock starts here, not in `open`, so "t" counts from construction.
    m_clock.start();
}

bool SimRadarLog::open(const QString &path, bool echo, QString *error)
{
    m_echo = echo;
    m_toStdout = path == QLatin1String("-");
    if (path.isEmpty() || m_toStdout)
        return true;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write the log %1").arg(path);
        return false;
    }
    return true;
}

void SimRadarLog::close()
{
    m_file.close();
}

QJsonObject SimRadarLog::append(QJsonObject entry)
{
    // Milliseconds with the microseconds kept as a fraction: 1234567 µs is stored as 1234.567.
    entry.insert(QStringLiteral("t"), double(elapsedUs()) / 1000.0);
    // At the limit the oldest quarter goes at once. 20000 entries become 15000 before the new one
    // is added, so trimming does not happen on every append.
    if (m_entries.size() >= kHistoryLimit)
        m_entries.remove(0, kHistoryLimit / 4);
    m_entries.append(entry);

    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    // A log file takes the place of standard output; the echo to standard error is added to
    // either.
    if (m_file.isOpen()) {
        m_file.write(line);
        m_file.flush();
    } else if (m_toStdout) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    if (m_echo)
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return entry;
}
