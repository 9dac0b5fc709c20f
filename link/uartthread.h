#pragma once

#include <QByteArray>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include <atomic>

// Serial transport. The port is opened on the caller's thread and then handed
// to the reception thread, which does every read; writes and closes from other
// threads are posted to it, so no two port operations ever run at once.
class uartThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPollPeriodMs = 20;
    // Shorter reads wait for the next cycle; if that cycle brings nothing new
    // they are passed on by themselves, so a reply's tail is never held back.
    static constexpr int kMinChunk = 3;

    explicit uartThread(QObject *parent = nullptr);
    ~uartThread() override;

    bool openPort();
    void closePort();
    void requestStop();
    void writeData(const QByteArray &data);
    // Waits while handling the calling thread's events (sleeps, does not spin).
    static void waitMs(int ms);

    QString portNum;
    int portBaud = 115200;
    // How often the reception loop reads the port. The live display relies on
    // the 20 ms cycle (a frame usually arrives whole in one chunk); a
    // request/reply exchange such as a firmware transfer may poll faster.
    int pollPeriodMs = kPollPeriodMs;
    QPointer<QSerialPort> serialPort;
    std::atomic<bool> stopRequested {false};

signals:
    void revUARTDataStatus_signal(QByteArray data);
    // The device failed under the open port (unplugged, other end closed):
    // the port's name and the system's reason.
    void portFailed(QString reason);
    // Bytes handed to the port for writing.
    void bytesWritten(QByteArray data);

protected:
    void run() override;

private:
    void releasePort();

    QThread *m_ownerThread = nullptr;
    std::atomic<bool> m_failed {false};
};
