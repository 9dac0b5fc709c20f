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
    // command still runs; with "device" once a device is set. False when
    // standard output can no longer be written.
    bool event(const QJsonObject &object);
    // A raw line (CSV rows); put() takes one that ends with its line feed.
    bool line(const QString &text);
    bool put(const QByteArray &bytes);
    bool writeFailed() const { return m_writeFailed; }

    // The link the events are about ("/dev/ttyUSB0 (115200 baud)"); empty: none.
    void setDevice(const QString &device) { m_device = device; }
    QString device() const { return m_device; }
    // Several links print side by side: each message and progress line
    // starts with the device, and progress is never drawn as a bar.
    void setLabelled(bool labelled);

    void message(const QString &text);
    // A failure: `text` as a message and {"event":"error","kind":KIND,
    // "message":TEXT} for scripts.
    void error(const QString &kind, const QString &text);
    // A bar on a terminal, a line per tenth otherwise; finishProgress() ends it.
    void progress(qint64 done, qint64 total, const char *unit);
    void finishProgress();

private:
    QString label() const;

    bool m_quiet;
    bool m_terminal;
    bool m_writeFailed = false;
    bool m_labelled = false;
    bool m_barShown = false;
    int m_lastShown = -1;
    QString m_device;
};
