#pragma once

#include "controlcan.h"

#include <QByteArray>
#include <QMetaType>
#include <QThread>
#include <QVector>

#include <atomic>

Q_DECLARE_METATYPE(VCI_CAN_OBJ *)
Q_DECLARE_METATYPE(CanBusHealth)
Q_DECLARE_METATYPE(VCI_CAN_OBJ)

// CAN transport: opens one adapter channel and sends single frames. Received
// frames reach the owner's thread in batches through revCANDataStatus_signal,
// pushed by the adapter as the bus delivers them (every backend does); they
// are polled every 20 ms on this thread only with ORVANE_CAN_POLL=1 (for
// comparison and diagnosis) or on a backend that cannot push.
class CANThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPollPeriodMs = 20;
    static constexpr int kReceiveCapacity = 2500;
    // Polled backends: polls between reads of the adapter's error state
    // (200 ms), and failed polls in a row that mean the adapter is gone.
    static constexpr int kHealthPollEvery = 10;
    static constexpr int kLostAfterErrors = 3;
    // Acceptance filter: accept everything.
    static constexpr DWORD kAccCode = 0x80000008;
    static constexpr DWORD kAccMask = 0xFFFFFFFF;

    explicit CANThread(QObject *parent = nullptr);
    ~CANThread() override;

    // 0 ok, -1 device not opened, -2 channel not initialised, -3 channel not started.
    int openCAN();
    void closeCAN();
    void requestStop();
    // One frame of at most 8 bytes; longer arrays are refused (result 0).
    DWORD sendFrame(unsigned id, const QByteArray &data);
    // Waits while handling the calling thread's events (sleeps, does not spin).
    static void waitMs(int ms);
    // True while the open channel pushes its frames (no polling).
    bool isPushDelivery() const { return m_pushDelivery; }
    // Why the last open or send failed, from the adapter.
    QString lastError() const { return m_lastError; }

    DWORD deviceType = 4;
    DWORD debicIndex = 0;
    DWORD debicCom = 0;
    int baundRate = 500;
    quint8 canType = 0;
    std::atomic<bool> stopRequested {false};

signals:
    // `dwRel` frames starting at `frames`; valid until the receiving slot returns.
    void revCANDataStatus_signal(VCI_CAN_OBJ *frames, DWORD dwRel);
    void batchReceived(QVector<VCI_CAN_OBJ> batch, quint64 session);
    void healthPolled(CanBusHealth health, quint64 session);
    void lostPolled(QString reason, quint64 session);
    // Error frames and bus-off as the adapter counts them.
    void busHealthChanged(CanBusHealth health);
    // The bus or the adapter went away under the open channel.
    void channelLost(QString reason);
    // A frame the adapter took for sending (owner's thread).
    void frameSent(VCI_CAN_OBJ frame);

protected:
    void run() override;

private:
    void deliverBatch(QVector<VCI_CAN_OBJ> batch, quint64 session);
    void deliverHealth(CanBusHealth health, quint64 session);
    void deliverLost(QString reason, quint64 session);

    // Bumped at every close, so batches polled before a close are dropped.
    std::atomic<quint64> m_session {0};
    std::atomic<bool> m_pushDelivery {false};
    QString m_lastError;
    CanBusHealth m_health;
};
