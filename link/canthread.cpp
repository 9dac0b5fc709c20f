/*
 * Runs one adapter channel through the VCI_* calls. openCAN opens, configures and starts the
 * channel, then asks for push delivery through canSubscribe. run either idles in an event loop
 * while pushed frames arrive or, when push was refused or polling is forced, polls the channel
 * every kPollPeriodMs. Polled batches, health readings and losses travel as queued signals tagged
 * with m_session, and the deliver methods re-emit them on this object's thread only while the tag
 * still matches, so a close drops anything polled before it. openCAN must come before start(),
 * because run reads m_pushDelivery once to choose its path.
 */
#include "canthread.h"
#include "cantiming.h"

#include <QEventLoop>
#include <QTimer>

#include <cstring>

CANThread::CANThread(QObject *parent) : QThread(parent)
{
    // Registered by name so these types can be queued through the connections below and through
    // any queued receivers of the public signals.
    qRegisterMetaType<VCI_CAN_OBJ *>("VCI_CAN_OBJ*");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<QVector<VCI_CAN_OBJ>>("QVector<VCI_CAN_OBJ>");
    qRegisterMetaType<CanBusHealth>("CanBusHealth");
    qRegisterMetaType<VCI_CAN_OBJ>("VCI_CAN_OBJ");
    // The batch is copied on the reception thread and handed over by value; the
    // public signal is emitted on this object's thread from that copy, which
    // stays alive until every receiver has returned.
    connect(this, &CANThread::batchReceived, this, &CANThread::deliverBatch, Qt::QueuedConnection);
    connect(this, &CANThread::healthPolled, this, &CANThread::deliverHealth, Qt::QueuedConnection);
    connect(this, &CANThread::lostPolled, this, &CANThread::deliverLost, Qt::QueuedConnection);
}

CANThread::~CANThread()
{
    // The stop flag and quit end either path in run. Closing also unsubscribes the push path, and
    // then the thread gets up to 3 s to finish.
    if (isRunning()) {
        requestStop();
        closeCAN();
        quit();
        wait(3000);
    }
}

int CANThread::openCAN()
{
    m_lastError.clear();
    // Reset first so a failed open leaves run on the polling path, and health readings are
    // compared against a fresh default.
    m_pushDelivery = false;
    m_health = CanBusHealth();
    if (VCI_OpenDevice(deviceType, debicIndex, 0) != 1) {
        m_lastError = canLastError();
        return -1;
    }
    VCI_ClearBuffer(deviceType, debicIndex, debicCom);

    VCI_INIT_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.AccCode = kAccCode;
    config.AccMask = kAccMask;
    config.Filter = 1;
    // A rate without a row leaves both timing bytes at 0 from the memset; 500 kbit/s takes the row
    // 0x00, 0x1C.
    if (const CanBitTiming *timing = canBitTimingForRate(baundRate)) {
        config.Timing0 = timing->timing0;
        config.Timing1 = timing->timing1;
    }
    config.Mode = 0;
    if (VCI_InitCAN(deviceType, debicIndex, debicCom, &config) != 1) {
        m_lastError = canLastError();
        return -2;
    }
    if (VCI_StartCAN(deviceType, debicIndex, debicCom) != 1) {
        m_lastError = canLastError();
        return -3;
    }
    // A new session, so deliveries queued during an earlier open are ignored.
    ++m_session;
    CanChannelListener listener;
    listener.context = this;
    listener.frames = [this](const QVector<VCI_CAN_OBJ> &frames) {
        // Receivers may clear the records they have read, so they get a copy.
        QVector<VCI_CAN_OBJ> batch = frames;
        emit revCANDataStatus_signal(batch.data(), DWORD(batch.size()));
    };
    listener.health = [this](const CanBusHealth &health) {
        // Only changes are passed on: the same reading twice is emitted once.
        if (health == m_health)
            return;
        m_health = health;
        emit busHealthChanged(health);
    };
    listener.lost = [this](const QString &reason) {
        emit channelLost(reason);
    };
    // ORVANE_CAN_POLL=1 keeps the 20 ms polling path, for comparison and diagnosis.
    static const bool polling = qEnvironmentVariableIntValue("ORVANE_CAN_POLL") == 1;
    // When the subscribe fails, the flag stays false and run polls instead.
    m_pushDelivery = !polling && canSubscribe(deviceType, debicIndex, debicCom, listener);
    return 0;
}

void CANThread::closeCAN()
{
    // Bumped before the unsubscribe and close, so a batch the polling loop queues meanwhile
    // carries an old session and is dropped.
    ++m_session;
    // The exchange makes the unsubscribe happen once even when closeCAN runs twice.
    if (m_pushDelivery.exchange(false))
        canUnsubscribe(deviceType, debicIndex, debicCom);
    VCI_CloseDevice(deviceType, debicIndex);
}

void CANThread::requestStop()
{
    stopRequested = true;
    quit();
}

DWORD CANThread::sendFrame(unsigned id, const QByteArray &data)
{
    if (data.size() > 8)
        return 0;
    VCI_CAN_OBJ frame;
    std::memset(&frame, 0, sizeof frame);
    frame.ID = id;
    frame.RemoteFlag = 0;
    frame.ExternFlag = canType;
    frame.DataLen = BYTE(data.size());
    std::memcpy(frame.Data, data.constData(), size_t(data.size()));
    const DWORD sent = VCI_Transmit(deviceType, debicIndex, debicCom, &frame, 1);
    if (sent == 1)
        emit frameSent(frame);
    return sent;
}

void CANThread::waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    // PreciseTimer keeps the wait close to the requested milliseconds, which the polling period
    // depends on.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void CANThread::run()
{
    if (m_pushDelivery) {
        // Frames come to the owner's thread straight from the adapter; this
        // thread only idles until the link stops.
        if (!stopRequested)
            exec();
        // Cleared so that a later start of the thread runs again.
        stopRequested = false;
        return;
    }
    QVector<VCI_CAN_OBJ> area(kReceiveCapacity);
    // Captured once, so every signal from this run carries the session it started under.
    const quint64 session = m_session;
    int failedPolls = 0;
    int pollsSinceHealth = 0;
    while (!stopRequested) {
        const ULONG n
            = VCI_Receive(deviceType, debicIndex, debicCom, area.data(), kReceiveCapacity, 0);
        if (n == kVciError) {
            // Not a count: the channel is closed or the adapter has gone.
            if (!stopRequested && ++failedPolls == kLostAfterErrors)
                emit lostPolled(canLastError(), session);
        } else {
            failedPolls = 0;
            // Stopping is checked again so a batch read during a stop is not queued.
            if (n >= 1 && n <= ULONG(kReceiveCapacity) && !stopRequested)
                emit batchReceived(QVector<VCI_CAN_OBJ>(area.cbegin(), area.cbegin() + int(n)),
                                   session);
        }
        // With kPollPeriodMs 20 and kHealthPollEvery 10, health is read about every 200 ms plus
        // the time the reads take.
        if (++pollsSinceHealth >= kHealthPollEvery) {
            pollsSinceHealth = 0;
            CanBusHealth health;
            if (canReadHealth(deviceType, debicIndex, debicCom, &health))
                emit healthPolled(health, session);
        }
        waitMs(kPollPeriodMs);
    }
    stopRequested = false;
}

void CANThread::deliverBatch(QVector<VCI_CAN_OBJ> batch, quint64 session)
{
    // Batches polled before the latest open or close, and empty ones, are dropped here.
    if (session != m_session || batch.isEmpty())
        return;
    emit revCANDataStatus_signal(batch.data(), DWORD(batch.size()));
}

void CANThread::deliverHealth(CanBusHealth health, quint64 session)
{
    if (session != m_session)
        return;
    if (health == m_health)
        return;
    m_health = health;
    emit busHealthChanged(health);
}

void CANThread::deliverLost(QString reason, quint64 session)
{
    if (session != m_session)
        return;
    emit channelLost(reason);
}
