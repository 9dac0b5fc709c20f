/*
 * Runs a serial link on its own thread. openPort configures and opens a port on the caller's
 * thread, then moves the port to this thread, where run polls it every pollPeriodMs and emits what
 * it read. Writes and closes coming from other threads are queued to the port, and the event loop
 * inside waitMs runs them between reads. requestStop sets the flag that ends run and closes the
 * port. run then hands the port back to the thread that opened it, so it can be deleted there.
 */
#include "uartthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

uartThread::uartThread(QObject *parent) : QThread(parent) { }

uartThread::~uartThread()
{
    if (isRunning()) {
        requestStop();
        quit();
        wait(3000);
    }
    releasePort();
}

void uartThread::releasePort()
{
    if (!serialPort)
        return;
    // A port still owned by another thread may only be destroyed there, so deleteLater leaves that
    // to its own event loop.
    if (serialPort->thread() == QThread::currentThread()) {
        serialPort->close();
        delete serialPort.data();
    } else {
        serialPort->deleteLater();
    }
    serialPort.clear();
}

bool uartThread::openPort()
{
    // The port a previous open made is no longer used.
    if (!isRunning())
        releasePort();

    // The port has no parent because moveToThread below refuses objects that have one.
    auto *port = new QSerialPort;
    serialPort = port;
    port->setPortName(portNum);
    port->setBaudRate(portBaud, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->isOpen())
        port->close();
    if (!port->open(QIODevice::ReadWrite))
        return false;
    // Cleared on each open so the new port can report its own failure once.
    m_failed = false;
    // Runs on the reception thread once the port has moved there.
    connect(
        port, &QSerialPort::errorOccurred, port, [this, port](QSerialPort::SerialPortError error) {
            // A read that fails or ends is how a vanished device shows itself
            // (USB unplugged, the other end of a pseudo-terminal closed).
            if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
                && error != QSerialPort::WriteError)
                return;
            // exchange lets only the first failure be reported, and nothing is reported once
            // requestStop has run.
            if (stopRequested || m_failed.exchange(true))
                return;
            const QString cause = error == QSerialPort::WriteError ? QStringLiteral("write failed")
                                                                   : QStringLiteral("read failed");
            const QString system = port->errorString();
            emit portFailed(QStringLiteral("%1: %2%3; the device was removed or stopped answering")
                                .arg(portNum, cause,
                                     system == QLatin1String("Unknown error")
                                         ? QString()
                                         : QStringLiteral(" (%1)").arg(system)));
        });
    // Recorded because only the port's current thread may move it, so run must move it back here
    // when it stops.
    m_ownerThread = QThread::currentThread();
    port->moveToThread(this);
    return true;
}

void uartThread::closePort()
{
    QSerialPort *port = serialPort;
    if (!port)
        return;
    if (port->thread() == QThread::currentThread())
        port->close();
    else if (isRunning())
        QMetaObject::invokeMethod(
            port, [port]() { port->close(); }, Qt::QueuedConnection);
    else
        port->close(); // the reception thread never ran: nobody else touches the port
}

void uartThread::requestStop()
{
    stopRequested = true;
    closePort();
}

void uartThread::writeData(const QByteArray &data)
{
    QSerialPort *port = serialPort;
    if (!port || data.isEmpty())
        return;
    // Emitted before the write is carried out, including writes that are only queued.
    emit bytesWritten(data);
    if (port->thread() == QThread::currentThread()) {
        port->write(data);
        return;
    }
    QMetaObject::invokeMethod(
        port,
        [port, data]() {
            // A queued close or stop may have closed the port before this runs.
            if (port->isOpen())
                port->write(data);
        },
        Qt::QueuedConnection);
}

void uartThread::waitMs(int ms)
{
    if (ms <= 0)
        return;
    // A local event loop rather than a sleep: on the reception thread it is what runs the writes
    // and closes queued to the port.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void uartThread::run()
{
    // Bytes of a read too short to hand over; they lead the next chunk.
    QByteArray pending;
    while (!stopRequested) {
        QSerialPort *port = serialPort;
        if (port && port->isOpen()) {
            const QByteArray fresh = port->readAll();
            pending.append(fresh);
            // With kMinChunk 3, a 2-byte read is held. If the next poll adds 1 byte, the 3 bytes
            // go out together; if it adds none, the 2 go out alone.
            if (pending.size() >= kMinChunk || (fresh.isEmpty() && !pending.isEmpty())) {
                emit revUARTDataStatus_signal(pending);
                pending.clear();
            }
        }
        waitMs(pollPeriodMs);
    }
    if (QSerialPort *port = serialPort) {
        // Only the port's own thread may close and move it; moving it back lets the opening thread
        // delete it.
        if (port->thread() == QThread::currentThread()) {
            port->close();
            port->moveToThread(m_ownerThread ? m_ownerThread
                                             : QCoreApplication::instance()->thread());
        }
    }
    // Reset so the thread can run again after a later openPort.
    stopRequested = false;
}
