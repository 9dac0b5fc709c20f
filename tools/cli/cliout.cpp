/*
 * Sends output two ways. JSON events and raw rows go to standard output for scripts, and messages
 * and progress go to standard error for people. put() is the only path to standard output. Once a
 * write or flush fails, that failure sticks and every later put(), event() and line() returns
 * false without writing. Progress keeps its own state, so messages and bars can share one terminal
 * line: message() ends any drawn bar first, and the next progress() call draws the bar again.
 */
#include "cliout.h"

#include <QJsonDocument>

#include <unistd.h>

namespace {

// Characters between the brackets of a terminal bar; at 18 % the bar has 18 * 40 / 100 = 7 hashes
// and 33 spaces.
constexpr int kBarWidth = 40;

} // namespace

// The bar is drawn only when standard error is a terminal; otherwise progress becomes plain log
// lines.
CliOut::CliOut(bool quiet) : m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO) == 1) { }

bool CliOut::put(const QByteArray &bytes)
{
    // After one failed write nothing more is attempted, so a closed pipe is not written to again
    // and again.
    if (m_writeFailed)
        return false;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0) {
        // A closed pipe (the reader went away): nothing more can be told.
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool CliOut::event(const QJsonObject &object)
{
    // Callers that already set "device" keep their own value; with no device set the object goes
    // out unchanged.
    if (m_device.isEmpty() || object.contains(QLatin1String("device")))
        return put(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    // The caller's object is const, so the device is added to a copy.
    QJsonObject withDevice = object;
    withDevice.insert(QStringLiteral("device"), m_device);
    return put(QJsonDocument(withDevice).toJson(QJsonDocument::Compact) + '\n');
}

void CliOut::setLabelled(bool labelled)
{
    // Labelling only turns the bar off; turning it off again does not bring the bar back.
    m_labelled = labelled;
    if (labelled)
        m_terminal = false; // two bars on one line would overwrite each other
}

QString CliOut::label() const
{
    // Empty unless labelled and a device is set, so single-link output has no prefix.
    return m_labelled && !m_device.isEmpty() ? m_device + QStringLiteral(": ") : QString();
}

bool CliOut::line(const QString &text)
{
    return put(text.toUtf8() + '\n');
}

void CliOut::message(const QString &text)
{
    // Quiet mode drops the message but not the standard-output event that error() sends after it.
    if (m_quiet)
        return;
    // Ends a bar in progress so the message starts on its own line instead of overwriting the bar.
    finishProgress();
    std::fprintf(stderr, "%s\n", (label() + text).toLocal8Bit().constData());
    std::fflush(stderr);
}

void CliOut::error(const QString &kind, const QString &text)
{
    message(text);
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("error"));
    object.insert(QStringLiteral("kind"), kind);
    object.insert(QStringLiteral("message"), text);
    event(object);
}

void CliOut::progress(qint64 done, qint64 total, const char *unit)
{
    // A zero or negative total gives no percentage, so nothing is printed.
    if (m_quiet || total <= 0)
        return;
    // Clamped so a done count past the total still shows 100; for example 37 of 200 gives 3700 /
    // 200 = 18 %.
    const int percent = int(qBound<qint64>(0, done * 100 / total, 100));
    if (m_terminal) {
        // Redrawn only when the whole percentage changes, not on every call.
        if (percent == m_lastShown)
            return;
        m_lastShown = percent;
        const int filled = percent * kBarWidth / 100;
        const QByteArray bar = QByteArray(filled, '#') + QByteArray(kBarWidth - filled, ' ');
        std::fprintf(stderr, "\r[%s] %3d%% %lld/%lld", bar.constData(), percent,
                     static_cast<long long>(done), static_cast<long long>(total));
        m_barShown = true;
    } else {
        // A log file gets a line per tenth, not a line per packet.
        const int tenth = percent / 10;
        if (tenth == m_lastShown)
            return;
        m_lastShown = tenth;
        std::fprintf(stderr, "%sprogress %d%% (%lld of %lld %s)\n",
                     label().toLocal8Bit().constData(), percent, static_cast<long long>(done),
                     static_cast<long long>(total), unit);
    }
    std::fflush(stderr);
}

void CliOut::finishProgress()
{
    if (!m_barShown)
        return;
    std::fputc('\n', stderr);
    m_barShown = false;
    // Forgetting the last value makes the next progress() call redraw even at an unchanged
    // percentage.
    m_lastShown = -1; // the bar is drawn again after the message
}
