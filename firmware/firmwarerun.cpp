/*
 * Runs one firmware update over a RadarLink, choosing SerialUpdate or CanUpdate by the link's
 * kind. Both machines share one step timer and feed the run's own logLine and progress signals.
 * start() connects the link's signals for this run and starts the machine; release() drops those
 * connections and stops both timers. A run ends through end(), which reports the machine's verdict
 * and otherwise the last log line, or through onLinkFailed(), which reports LinkFailed. m_running
 * gates the handlers, so most signals arriving after the run are ignored.
 */
#include "firmwarerun.h"

#include "canupdate.h"
#include "firmwarelog.h"
#include "radarlink.h"
#include "serialupdate.h"

FirmwareRun::FirmwareRun(QObject *parent)
    : QObject(parent), m_serial(new SerialUpdate(this)), m_can(new CanUpdate(this))
{
    // The periods are protocol time-outs and the CAN pause in milliseconds; a precise timer keeps
    // them close.
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    // Carries the CAN disconnect delay; end() runs when it fires.
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &FirmwareRun::end);

    connect(m_serial, &SerialUpdate::frameOut, this, [this](const QByteArray &frame) {
        if (m_running && !m_link->write(frame))
            qCWarning(lcFirmware) << "update frame not written";
    });
    // The serial machine ends the run at once, without a delay.
    connect(m_serial, &SerialUpdate::linkCloseRequested, this, [this]() {
        if (m_running)
            end();
    });
    connect(m_can, &CanUpdate::disconnectRequested, this, [this](int delayMs) {
        if (m_running)
            m_endTimer.start(delayMs);
    });
    connect(m_serial, &SerialUpdate::timerRestart, &m_stepTimer, qOverload<int>(&QTimer::start));
    connect(m_can, &CanUpdate::timerRestart, &m_stepTimer, qOverload<int>(&QTimer::start));
    connect(m_serial, &SerialUpdate::timerStop, &m_stepTimer, &QTimer::stop);
    connect(m_can, &CanUpdate::timerStop, &m_stepTimer, &QTimer::stop);
    // One timer serves both machines; the time-out goes to the one matching the link kind, and to
    // CAN when no link is set.
    connect(&m_stepTimer, &QTimer::timeout, this, [this]() {
        if (m_link && m_link->kind() == RadarLink::Kind::Serial)
            m_serial->tick();
        else
            m_can->tick();
    });
    const auto line = [this](const QString &text) {
        // Kept as the failure reason end() reports.
        m_lastLine = text;
        emit logLine(text);
    };
    connect(m_serial, &SerialUpdate::logLine, this, line);
    connect(m_can, &CanUpdate::logLine, this, line);
    const auto progressed = [this](int value) {
        emit progress(value, m_imageSize);
    };
    connect(m_serial, &SerialUpdate::progress, this, progressed);
    connect(m_can, &CanUpdate::progress, this, progressed);
}

FirmwareRun::~FirmwareRun()
{
    // The pacing thread sends through the link: it stops before the owner
    // closes or deletes the link.
    abort();
}

// abort() ends any earlier run first. A closed link or an empty image is refused before any state
// changes, filling *error when given.
bool FirmwareRun::start(RadarLink *link, const QByteArray &image, QString *error)
{
    abort();
    QString refused;
    if (!link || !link->isOpen())
        refused = QStringLiteral("the link is not open");
    else if (image.isEmpty())
        refused = QStringLiteral("the firmware image is empty");
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }

    m_link = link;
    m_running = true;
    m_imageSize = image.size();
    m_lastLine.clear();
    m_dataFrames = 0;
    // Kept so release() removes exactly the connections made for this run.
    m_linkConnections.append(connect(link, &RadarLink::failed, this, &FirmwareRun::onLinkFailed));
    if (link->kind() == RadarLink::Kind::Serial) {
        m_linkConnections.append(
            connect(link, &RadarLink::serialBytesReceived, this, &FirmwareRun::receiveSerialBytes));
        m_serial->start(image);
        return true;
    }
    // Called from the pacing thread too: the link takes frames from any thread.
    std::atomic<quint64> *dataFrames = &m_dataFrames;
    m_can->setSender([link, dataFrames](quint32 id, const QByteArray &data) {
        const bool sent = link->sendFrame(id, data);
        // Only data frames the link accepted are counted.
        if (sent && id == CanUpdate::kDataId)
            ++*dataFrames;
        return sent;
    });
    m_linkConnections.append(
        connect(link, &RadarLink::canFramesReceived, this, &FirmwareRun::receiveCanFrames));
    m_can->start(image);
    return true;
}

void FirmwareRun::receiveCanFrames(VCI_CAN_OBJ *frames, DWORD count)
{
    if (!m_running || !frames || m_link->kind() != RadarLink::Kind::Can)
        return;
    for (DWORD i = 0; i < count; ++i) {
        // The length is capped at 8, the most one of these frames' data can hold.
        const int length = qMin<int>(frames[i].DataLen, 8);
        m_can->receiveFrame(frames[i].ID,
                            QByteArray(reinterpret_cast<const char *>(frames[i].Data), length));
    }
}

void FirmwareRun::receiveSerialBytes(const QByteArray &bytes)
{
    if (m_running && m_link->kind() == RadarLink::Kind::Serial)
        m_serial->receive(bytes);
}

void FirmwareRun::abort()
{
    // The CAN machine is aborted only during a run, which joins its pacing thread; release() then
    // drops the link's connections and timers.
    if (m_running)
        m_can->abort();
    release();
}

void FirmwareRun::release()
{
    m_stepTimer.stop();
    m_endTimer.stop();
    for (const QMetaObject::Connection &connection : qAsConst(m_linkConnections))
        disconnect(connection);
    m_linkConnections.clear();
    m_running = false;
}

void FirmwareRun::end()
{
    if (!m_running)
        return;
    // Read before release(); a failed run reports the last logged line.
    const bool ok
        = m_link->kind() == RadarLink::Kind::Serial ? m_serial->succeeded() : m_can->succeeded();
    release();
    emit finished(ok ? Outcome::Success : Outcome::Failed, ok ? QString() : m_lastLine);
}

// The machine ends as a failed update does (its line, an empty bar), and the
// run ends now: the link has already closed itself. A CAN verdict already
// given stands: the link was only waiting to be given back.
void FirmwareRun::onLinkFailed(const QString &reason)
{
    if (!m_running)
        return;
    if (m_link->kind() == RadarLink::Kind::Can
        && (m_can->step() == CanUpdate::Success || m_can->step() == CanUpdate::Idle)) {
        end();
        return;
    }
    // Cleared first so the disconnect request linkLost() leads to does not start m_endTimer; end()
    // will not run for this run.
    m_running = false;
    if (m_link->kind() == RadarLink::Kind::Serial)
        m_serial->linkLost(reason);
    else
        m_can->linkLost(reason);
    release();
    emit finished(Outcome::LinkFailed, reason);
}
