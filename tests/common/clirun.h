#pragma once

// orvane-cli as a script runs it: the built program (ORVANE_CLI_PATH) in a
// process of its own, its JSON lines on standard output read back as objects.
// While it runs, this thread's event loop keeps going, so that simulated
// radars in this process answer it.
//
//   runCli(args)                    to its end, within two minutes
//   runCli(args, 30000, poll)       within 30 s, calling poll() while waiting
//   runCli(args, 30000, {}, 4096)   its files cannot grow past 4096 bytes
//   runCli(args, how)               with the options of a CliRun
//   CliProcess cli(args)            started, left running: the test waits on
//                                   a line, signals it, runs others beside it

#include "fulldisk.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// What the program left: its exit code, its standard output line by line and
// as JSON objects, its standard error.
struct CliResult
{
    bool finished = false; // ended by itself in time
    int exitCode = -1; // -1: it crashed or was killed
    QVector<QJsonObject> events; // the lines that are JSON objects
    QStringList lines; // every line of standard output, as it came
    QByteArray out; // standard output untouched
    QString err;

    QVector<QJsonObject> ofEvent(const QString &name) const
    {
        QVector<QJsonObject> found;
        for (const QJsonObject &e : events) {
            if (e.value(QStringLiteral("event")).toString() == name)
                found << e;
        }
        return found;
    }
    // The first event of kind `name`; empty when there is none.
    QJsonObject first(const QString &name) const { return ofEvent(name).value(0); }
    // The "setting" event of the setting `name`; empty when there is none.
    QJsonObject setting(const QString &name) const
    {
        for (const QJsonObject &e : ofEvent(QStringLiteral("setting"))) {
            if (e.value(QStringLiteral("name")).toString() == name)
                return e;
        }
        return QJsonObject();
    }
    // The one event of kind `name` about `device`; empty when there is not exactly one.
    QJsonObject about(const QString &name, const QString &device) const
    {
        QVector<QJsonObject> found;
        for (const QJsonObject &e : ofEvent(name)) {
            if (e.value(QStringLiteral("device")).toString() == device)
                found << e;
        }
        return found.size() == 1 ? found.first() : QJsonObject();
    }
};

// How to run it.
struct CliRun
{
    int timeoutMs = 120000; // then it is killed and the result is not `finished`
    std::function<void()> poll; // called again and again while waiting
    qint64 fileSizeLimit = -1; // bytes: its writes past it fail as on a full disk
    // Wait in an event loop until it ends rather than in short sleeps, so that
    // a simulator in this process sends at its own pace (timing measures it).
    bool paced = false;
    bool withoutDisplay = false; // no DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM
};

// The program started and, while this lives, not waited for; killed when it
// is dropped still running.
class CliProcess
{
public:
    explicit CliProcess(const QStringList &args, const CliRun &how = CliRun()) : m_how(how)
    {
        if (how.withoutDisplay) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            process.setProcessEnvironment(environment);
        }
        {
            // Only around the start: this process's own files are bound too.
            std::unique_ptr<FileSizeLimit> limit;
            if (how.fileSizeLimit >= 0) {
                limit = std::make_unique<FileSizeLimit>(rlim_t(how.fileSizeLimit));
                if (!limit->isSet()) {
                    qWarning() << "cannot limit the size of orvane-cli's files";
                    return;
                }
            }
            process.start(QStringLiteral(ORVANE_CLI_PATH), args);
        }
        m_started = process.waitForStarted(10000);
        if (!m_started)
            qWarning() << "cannot start orvane-cli:" << process.errorString();
    }
    ~CliProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    bool started() const { return m_started; }
    bool running() const { return process.state() != QProcess::NotRunning; }

    // Whether standard output up to now holds a line of this event.
    bool hasLine(const QString &event)
    {
        m_out += process.readAllStandardOutput();
        for (const QByteArray &line : m_out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("event")).toString() == event)
                return true;
        }
        return false;
    }

    // Waits, as the CliRun it was started with says, until it ends; kills it
    // when it does not end in time.
    bool waitForEnd()
    {
        if (!m_started)
            return false;
        if (m_how.paced && running()) {
            QEventLoop loop;
            QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                             &loop, &QEventLoop::quit);
            QTimer::singleShot(m_how.timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            (void)QTest::qWaitFor(
                [&]() {
                    if (m_how.poll)
                        m_how.poll();
                    return !running();
                },
                m_how.timeoutMs);
        }
        if (running()) {
            qWarning() << "orvane-cli did not end in time:" << process.readAllStandardError();
            process.kill();
            process.waitForFinished();
            return false;
        }
        return true;
    }

    // What it left; not `finished` while it runs (or when it never started).
    CliResult result()
    {
        CliResult r;
        r.finished = m_started && !running();
        if (!r.finished)
            return r;
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.err = QString::fromUtf8(process.readAllStandardError());
        m_out += process.readAllStandardOutput();
        r.out = m_out;
        for (const QByteArray &line : m_out.split('\n')) {
            if (line.isEmpty())
                continue;
            r.lines << QString::fromUtf8(line);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                r.events << doc.object();
        }
        return r;
    }

    QProcess process;

private:
    CliRun m_how;
    bool m_started = false;
    QByteArray m_out; // standard output read so far
};

// Runs the program to its end.
inline CliResult runCli(const QStringList &args, const CliRun &how)
{
    CliProcess cli(args, how);
    if (!cli.waitForEnd())
        return CliResult();
    return cli.result();
}

inline CliResult runCli(const QStringList &args, int timeoutMs = CliRun().timeoutMs,
                        const std::function<void()> &poll = {}, qint64 fileSizeLimit = -1)
{
    CliRun how;
    how.timeoutMs = timeoutMs;
    how.poll = poll;
    how.fileSizeLimit = fileSizeLimit;
    return runCli(args, how);
}

// A size limit goes in a CliRun, never where the time limit is.
CliResult runCli(const QStringList &args, qint64 fileSizeLimit) = delete;
