/*
 * Implements the simulated radar's two kinds of link. `SimCanPort` owns one Qt CAN bus device as a
 * child and turns each received batch into one signal per valid data, remote or error frame.
 * `SimSerialLine` is either a pseudo-terminal it creates or a `QSerialPort`; incoming bytes leave
 * through `bytesReceived`. Outgoing items wait in a queue that `pump` drains with a single-shot
 * timer, spacing writes by the time each would take at the pace rate and reporting what actually
 * left through `written`.
 */
#include "simtransport.h"

#include <QCanBus>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QLatin1String kSocketCan("socketcan");
// Wait before writing the rest of an item that the line only partly accepted.
constexpr int kLineFullRetryMs = 5;

} // namespace

// --- CAN -------------------------------------------------------------------

SimCanPort::SimCanPort(QObject *parent) : QObject(parent) { }

SimCanPort::~SimCanPort()
{
    close();
}

bool SimCanPort::open(const QString &plugin, const QString &interfaceName, int kbps, QString *error)
{
    // Reopening replaces any device already held.
    close();
    QString why;
    m_device = QCanBus::instance()->createDevice(plugin, interfaceName, &why);
    if (!m_device) {
        if (error)
            *error = QStringLiteral("cannot open CAN interface %1 (%2): %3")
                         .arg(interfaceName, plugin, why);
        return false;
    }
    m_plugin = plugin;
    // Parented, so the device goes with the port even when `close` is never reached.
    m_device->setParent(this);
    setBitRate(kbps);
    connect(m_device, &QCanBusDevice::framesReceived, this, &SimCanPort::readFrames);
    connect(m_device, &QCanBusDevice::errorOccurred, this,
            [this](QCanBusDevice::CanBusError) { emit busError(m_device->errorString()); });
    connect(m_device, &QCanBusDevice::stateChanged, this, &SimCanPort::stateChanged);
    if (!m_device->connectDevice()) {
        if (error)
            *error = QStringLiteral("cannot connect CAN interface %1: %2")
                         .arg(interfaceName, m_device->errorString());
        // A device that fails to connect is deleted at once, leaving the port closed.
        delete m_device;
        m_device = nullptr;
        return false;
    }
    return true;
}

void SimCanPort::close()
{
    if (!m_device)
        return;
    // The member is cleared and the signals are cut before the device disconnects, so nothing it
    // emits while shutting down reaches this port.
    QCanBusDevice *device = m_device;
    m_device = nullptr;
    device->disconnect(this);
    device->disconnectDevice();
    delete device;
}

bool SimCanPort::isConnected() const
{
    return m_device && m_device->state() == QCanBusDevice::ConnectedState;
}

void SimCanPort::setBitRate(int kbps)
{
    // Skipped for SocketCAN, whose rate is set by the system, and for 0 or less, which keeps the
    // device's current rate.
    if (m_device && m_plugin != kSocketCan && kbps > 0)
        m_device->setConfigurationParameter(QCanBusDevice::BitRateKey, kbps * 1000);
}

bool SimCanPort::send(const QCanBusFrame &frame)
{
    return isConnected() && m_device->writeFrame(frame);
}

QString SimCanPort::errorString() const
{
    return m_device ? m_device->errorString() : QString();
}

void SimCanPort::readFrames()
{
    if (!m_device)
        return;
    const QVector<QCanBusFrame> frames = m_device->readAllFrames();
    for (const QCanBusFrame &frame : frames) {
        // Invalid frames are dropped. Frame types other than data, remote and error are ignored.
        if (!frame.isValid())
            continue;
        switch (frame.frameType()) {
        case QCanBusFrame::DataFrame:
        case QCanBusFrame::RemoteRequestFrame:
            emit frameReceived(frame);
            break;
        case QCanBusFrame::ErrorFrame:
            emit errorFrameReceived(frame);
            break;
        default:
            break;
        }
    }
}

// --- Serial ----------------------------------------------------------------

SimSerialLine::SimSerialLine(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_timer = new QTimer(this);
    // Single shot: `pump` restarts it with the exact wait it needs each time.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SimSerialLine::pump);
}

SimSerialLine::~SimSerialLine()
{
    close();
}

bool SimSerialLine::openPty(const QString &linkPath, QString *error)
{
    // The master is non-blocking so `readPty` can drain it in a loop until `read` returns nothing.
    m_ptyMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_ptyMaster < 0 || grantpt(m_ptyMaster) != 0 || unlockpt(m_ptyMaster) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal");
        return false;
    }
    const char *name = ptsname(m_ptyMaster);
    if (!name) {
        *error = QStringLiteral("cannot name the pseudo-terminal");
        return false;
    }
    m_path = QString::fromLocal8Bit(name);
    // The slave is opened and held here, so `hostBaud` can read the settings the host gives it.
    m_ptySlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_ptySlave < 0) {
        *error = QStringLiteral("cannot open %1").arg(m_path);
        return false;
    }
    // Raw line: bytes pass unchanged, nothing is echoed.
    termios tio;
    if (tcgetattr(m_ptySlave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_ptySlave, TCSANOW, &tio);
    }
    if (!linkPath.isEmpty()) {
        // Only an old symbolic link is replaced. A regular file at `linkPath` stays, `QFile::link`
        // then fails, and that gives a warning note, not an error.
        const QFileInfo existing(linkPath);
        if (existing.isSymLink())
            QFile::remove(linkPath);
        if (QFile::link(m_path, linkPath))
            m_symlink = linkPath;
        else
            emit note(QStringLiteral("warning"),
                      {{QStringLiteral("text"),
                        QStringLiteral("cannot make the link %1").arg(linkPath)}});
    }
    // Bytes the host writes to the slave become readable on the master, which this notifier
    // watches.
    m_ptyNotifier = new QSocketNotifier(m_ptyMaster, QSocketNotifier::Read, this);
    connect(m_ptyNotifier, &QSocketNotifier::activated, this, &SimSerialLine::readPty);
    return true;
}

bool SimSerialLine::openDevice(const QString &device, int baud, QString *error)
{
    m_serialPort = new QSerialPort(this);
    m_serialPort->setPortName(device);
    m_serialPort->setBaudRate(baud);
    m_serialPort->setDataBits(QSerialPort::Data8);
    m_serialPort->setParity(QSerialPort::NoParity);
    m_serialPort->setStopBits(QSerialPort::OneStop);
    m_serialPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_serialPort->open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(device, m_serialPort->errorString());
        delete m_serialPort;
        m_serialPort = nullptr;
        return false;
    }
    m_path = device;
    connect(m_serialPort, &QSerialPort::readyRead, this, &SimSerialLine::readDevice);
    return true;
}

void SimSerialLine::close()
{
    m_timer->stop();
    m_queue.clear();
    // The notifier is removed before the descriptor it watches is closed.
    delete m_ptyNotifier;
    m_ptyNotifier = nullptr;
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    m_ptySlave = m_ptyMaster = -1;
    // The link made by `openPty` is removed so that it does not point at a terminal that no longer
    // exists.
    if (!m_symlink.isEmpty()) {
        QFile::remove(m_symlink);
        m_symlink.clear();
    }
    if (m_serialPort) {
        m_serialPort->close();
        delete m_serialPort;
        m_serialPort = nullptr;
    }
}

bool SimSerialLine::isOpen() const
{
    return m_ptyMaster >= 0 || m_serialPort;
}

void SimSerialLine::queue(const QByteArray &bytes, const QString &what, int gapBeforeMs)
{
    m_queue.push_back({bytes, what, gapBeforeMs});
    pump();
}

void SimSerialLine::clearQueue()
{
    m_timer->stop();
    m_queue.clear();
}

void SimSerialLine::readPty()
{
    char buffer[4096];
    QByteArray bytes;
    for (;;) {
        // Reads until the non-blocking master has nothing more (0 or -1), then emits once, so a
        // burst arrives as one chunk.
        const ssize_t n = ::read(m_ptyMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    if (!bytes.isEmpty())
        emit bytesReceived(bytes);
}

int SimSerialLine::hostBaud() const
{
    // The slave's settings are the host's: both sides of a pseudo-terminal
    // share one terminal, whoever set it.
    termios settings {};
    // Returns 0 when there is no pseudo-terminal, which covers a serial device.
    if (m_ptySlave < 0 || ::tcgetattr(m_ptySlave, &settings) != 0)
        return 0;
    static const struct
    {
        speed_t speed;
        int baud;
    } kRates[] = {{B9600, 9600},       {B19200, 19200},     {B38400, 38400},    {B57600, 57600},
                  {B115200, 115200},   {B230400, 230400},   {B460800, 460800},  {B921600, 921600},
                  {B1000000, 1000000}, {B1500000, 1500000}, {B2000000, 2000000}};
    // The input speed stands for the rate. A speed not in the table, such as 300, gives 0, meaning
    // unknown.
    const speed_t speed = ::cfgetispeed(&settings);
    for (const auto &rate : kRates) {
        if (rate.speed == speed)
            return rate.baud;
    }
    return 0;
}

void SimSerialLine::readDevice()
{
    emit bytesReceived(m_serialPort->readAll());
}

// Writes whole items, each after the previous one has left the line at the
// pace rate.
void SimSerialLine::pump()
{
    while (!m_queue.empty()) {
        const qint64 nowUs = m_clock.nsecsElapsed() / 1000;
        Outgoing &next = m_queue.front();
        // An item may go when the line is free and its own gap has passed. Example: line free at
        // 10000 µs, gap 5 ms, now 12000 µs gives readyAt 15000, so the timer waits ceil(3000/1000)
        // = 3 ms. A wait under 1 ms is rounded up to 1 ms.
        const qint64 readyAt = m_freeAtUs + qint64(next.gapBeforeMs) * 1000;
        if (nowUs < readyAt) {
            m_timer->start(int(qMax<qint64>(1, (readyAt - nowUs + 999) / 1000)));
            return;
        }
        // The gap is spent here, so if only part is written, the rest follows without waiting for
        // the gap again.
        next.gapBeforeMs = 0;
        const qint64 n = writeNow(next.bytes);
        // A negative count leaves the item queued and stops pumping until the next call.
        if (n < 0)
            return; // line closed
        if (n > 0)
            emit written(next.bytes.left(int(n)), next.what);
        const int baud = qMax(1, m_paceBaud);
        // Ten bit times per byte are counted from now or from the end of the last write, whichever
        // is later. 12 bytes at 115200 bit/s keep the line busy for 120000000/115200 = 1041 µs.
        // `qMax` keeps a zero rate from dividing by zero.
        m_freeAtUs = qMax(nowUs, m_freeAtUs) + n * 10 * 1000000 / baud;
        if (n < next.bytes.size()) {
            next.bytes.remove(0, int(n));
            m_timer->start(kLineFullRetryMs); // line buffer full: try the rest shortly
            return;
        }
        // Only a fully written item leaves the queue, so items go out in order and never
        // interleave.
        m_queue.pop_front();
    }
}

qint64 SimSerialLine::writeNow(const QByteArray &bytes)
{
    // A device returns the count `QSerialPort` accepted, or -1 on error.
    if (m_serialPort)
        return m_serialPort->write(bytes);
    if (m_ptyMaster < 0)
        return -1;
    // Output nobody reads is lost on a real line; drop it rather than let the
    // host find seconds-old data when it opens the port.
    int pending = 0;
    // Counts the bytes waiting unread on the slave. Above `kStaleBytes`, all of them are flushed
    // and a line-idle note reports how many.
    if (::ioctl(m_ptySlave, FIONREAD, &pending) == 0 && pending > kStaleBytes) {
        tcflush(m_ptySlave, TCIFLUSH);
        emit note(QStringLiteral("line-idle"), {{QStringLiteral("discarded"), pending}});
    }
    const ssize_t n = ::write(m_ptyMaster, bytes.constData(), size_t(bytes.size()));
    // A failed write, such as a full terminal buffer, counts as 0 bytes, so `pump` retries after
    // `kLineFullRetryMs` instead of treating the line as closed.
    return n < 0 ? 0 : qint64(n);
}
