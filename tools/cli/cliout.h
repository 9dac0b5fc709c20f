#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <cstdio>

// Where the command line talks: one JSON object per line on standard output
// for scripts, messages and progress on standard error for people.
class CliOut
{
public:
    explicit CliOut(bool quiet);

    // One compact JSON line, flushed at once so a pipe sees it while the
    // command still runs. False when standard output can no longer be written.
    bool event(const QJsonObject &object);
    // A raw line (CSV rows); put() takes one that ends with its line feed.
    bool line(const QString &text);
    bool put(const QByteArray &bytes);
    bool writeFailed() const { return m_writeFailed; }

    void message(const QString &text);
    // A bar on a terminal, a line per tenth otherwise; finishProgress() ends it.
    void progress(qint64 done, qint64 total, const char *unit);
    void finishProgress();

private:
    bool m_quiet;
    bool m_terminal;
    bool m_writeFailed = false;
    bool m_barShown = false;
    int m_lastShown = -1;
};
