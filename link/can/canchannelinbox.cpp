/*
 * Buffers one CAN channel's received frames and bus health, in one of two ways. Without a
 * listener, frames go to a bounded queue that take() drains. After subscribe(), they gather in a
 * pending batch that a queued call hands to the listener on its context object's thread. All state
 * sits in one shared State behind one mutex. Each queued call holds only a weak pointer and the
 * subscription number, so it does nothing once the inbox is gone or the subscription has changed.
 * When put() or putHealth() returns true, the batch keeps gathering until handOver() posts it.
 */
#include "canchannelinbox.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <deque>
#include <utility>

struct CanChannelInbox::State
{
    mutable QMutex mutex; // guards everything below
    std::deque<VCI_CAN_OBJ> queue;
    // Bumped at every (un)subscribe; hand-overs of an older one are dropped.
    quint64 subscription = 0;
    std::shared_ptr<const CanChannelListener> listener;
    QVector<VCI_CAN_OBJ> pending;
    bool handOverDue = false; // a hand-over is gathering or on its way
    bool posted = false; // on its way
    bool lostReported = false;
    QElapsedTimer sincePosted; // since the last hand-over was posted
    CanBusHealth health;
    bool healthChanged = false;
};

CanChannelInbox::CanChannelInbox() : m_state(std::make_shared<State>()) { }

CanChannelInbox::~CanChannelInbox() = default;

bool CanChannelInbox::put(const VCI_CAN_OBJ *frames, int count)
{
    QMutexLocker lock(&m_state->mutex);
    State &s = *m_state;
    for (int i = 0; i < count; ++i) {
        if (s.listener) {
            // Each buffer is capped at kQueueLimit; when it is full, the oldest frame is dropped
            // so the newest are kept.
            if (s.pending.size() >= kQueueLimit)
                s.pending.removeFirst();
            s.pending.append(frames[i]);
        } else {
            if (s.queue.size() >= size_t(kQueueLimit))
                s.queue.pop_front();
            s.queue.push_back(frames[i]);
        }
    }
    return scheduleLocked();
}

bool CanChannelInbox::putHealth(const CanBusHealth &health)
{
    QMutexLocker lock(&m_state->mutex);
    if (health == m_state->health)
        return false;
    m_state->health = health;
    m_state->healthChanged = true;
    return scheduleLocked();
}

CanBusHealth CanChannelInbox::health() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->health;
}

void CanChannelInbox::restart()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->health = CanBusHealth();
    m_state->healthChanged = false;
    m_state->lostReported = false;
}

// Returns false when there is no listener, a hand-over is already due, or there is nothing to hand
// over. It also returns false after posting at once on a quiet bus. Otherwise it marks the
// hand-over due and returns true, leaving the batch to gather.
bool CanChannelInbox::scheduleLocked()
{
    State &s = *m_state;
    if (!s.listener || s.handOverDue || (s.pending.isEmpty() && !s.healthChanged))
        return false;
    s.handOverDue = true;
    if (!quietLocked())
        return true;
    postLocked();
    return false;
}

bool CanChannelInbox::quietLocked() const
{
    const State &s = *m_state;
    // An invalid timer means nothing has been posted yet, which counts as quiet.
    return !s.sincePosted.isValid() || s.sincePosted.elapsed() >= kQuietBusMs;
}

bool CanChannelInbox::quiet() const
{
    QMutexLocker lock(&m_state->mutex);
    return quietLocked();
}

void CanChannelInbox::handOver()
{
    QMutexLocker lock(&m_state->mutex);
    // A hand-over that is already posted takes whatever arrives before it runs, so no second call
    // is queued.
    if (m_state->listener && m_state->handOverDue && !m_state->posted)
        postLocked();
}

void CanChannelInbox::postLocked()
{
    State &s = *m_state;
    // Without a context object there is nowhere to queue the call, so the frames stay pending.
    if (!s.listener || !s.listener->context)
        return;
    s.handOverDue = true;
    s.posted = true;
    s.sincePosted.start();
    // Holding only a weak pointer means a queued call neither keeps the state alive nor touches it
    // after the inbox is destroyed.
    std::weak_ptr<State> weak = m_state;
    const quint64 subscription = s.subscription;
    QMetaObject::invokeMethod(
        s.listener->context,
        [weak, subscription]() {
            std::shared_ptr<State> held = weak.lock();
            if (!held)
                return;
            QVector<VCI_CAN_OBJ> frames;
            std::shared_ptr<const CanChannelListener> listener;
            CanBusHealth health;
            bool healthChanged = false;
            {
                QMutexLocker lock(&held->mutex);
                // A changed subscription number means unsubscribe() or a new subscribe() came in
                // between, so this call leaves the state alone.
                if (held->subscription != subscription || !held->listener)
                    return;
                held->handOverDue = false;
                held->posted = false;
                // The batch is taken under the lock, but the callbacks run after it is released,
                // so a listener can call back into the inbox.
                frames.swap(held->pending);
                listener = held->listener;
                health = held->health;
                healthChanged = std::exchange(held->healthChanged, false);
            }
            if (!frames.isEmpty() && listener->frames)
                listener->frames(frames);
            if (healthChanged && listener->health)
                listener->health(health);
        },
        Qt::QueuedConnection);
}

ULONG CanChannelInbox::take(VCI_CAN_OBJ *frames, ULONG capacity)
{
    QMutexLocker lock(&m_state->mutex);
    ULONG n = 0;
    // Frames come out oldest first, at most `capacity` of them, and none when the queue is empty.
    // Frames pending for a listener are not reached here.
    while (n < capacity && !m_state->queue.empty()) {
        frames[n++] = m_state->queue.front();
        m_state->queue.pop_front();
    }
    return n;
}

void CanChannelInbox::clear()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->queue.clear();
}

void CanChannelInbox::subscribe(const CanChannelListener &listener)
{
    QMutexLocker lock(&m_state->mutex);
    State &s = *m_state;
    ++s.subscription;
    s.listener = std::make_shared<const CanChannelListener>(listener);
    s.handOverDue = false;
    s.posted = false;
    s.healthChanged = false;
    s.lostReported = false;
    s.pending.clear();
    // Frames queued before subscribing move to the pending batch and are posted at once.
    for (const VCI_CAN_OBJ &obj : s.queue)
        s.pending.append(obj);
    s.queue.clear();
    if (!s.pending.isEmpty())
        postLocked();
}

void CanChannelInbox::unsubscribe()
{
    QMutexLocker lock(&m_state->mutex);
    State &s = *m_state;
    ++s.subscription;
    s.listener.reset();
    // Pending frames are discarded, not returned to the queue.
    s.pending.clear();
    s.handOverDue = false;
    s.posted = false;
}

bool CanChannelInbox::subscribed() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->listener != nullptr;
}

void CanChannelInbox::reportLost(const QString &reason)
{
    QMutexLocker lock(&m_state->mutex);
    State &s = *m_state;
    // The loss is reported once, until restart() or subscribe() clears lostReported.
    if (!s.listener || !s.listener->context || !s.listener->lost || s.lostReported)
        return;
    s.lostReported = true;
    std::weak_ptr<State> weak = m_state;
    const quint64 subscription = s.subscription;
    // The callback is copied so the queued call still has it after the listener is reset; the
    // subscription check below decides whether it runs.
    const std::function<void(const QString &)> lost = s.listener->lost;
    QMetaObject::invokeMethod(
        s.listener->context,
        [weak, subscription, lost, reason]() {
            std::shared_ptr<State> held = weak.lock();
            if (!held)
                return;
            {
                QMutexLocker lock(&held->mutex);
                if (held->subscription != subscription)
                    return;
            }
            lost(reason);
        },
        Qt::QueuedConnection);
}
