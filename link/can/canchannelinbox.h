#pragma once

// The received side of one channel, shared by the backends: frames wait here
// for VCI_Receive, or, while a listener is subscribed, go to the listener's
// thread a burst per queued call (bursts that come before that call runs are
// merged into it).
//
// When hand-overs go: a frame that finds a quiet bus (nothing handed over for
// kQuietBusMs, a radar reporting 100 times a second) is handed over at once;
// on a busy bus the frames wait up to kGatherMs for company, so a saturated
// bus wakes the listener's thread at most about 1000 times a second instead
// of once per frame. The backend owns the clock for that wait: put() says
// when it has to call handOver() kGatherMs later.
//
// Thread-safe; the inbox never calls back into the backend.

#include "controlcan.h"

#include <QString>
#include <QVector>

#include <memory>

class CanChannelInbox
{
public:
    static constexpr int kGatherMs = 1;
    static constexpr int kQuietBusMs = 5;
    // Frames kept before the oldest unread ones are dropped, like the
    // adapter's own receive FIFO (about 11 s of a saturated 1 Mbit/s bus).
    static constexpr int kQueueLimit = 100000;

    CanChannelInbox();
    ~CanChannelInbox();
    CanChannelInbox(const CanChannelInbox &) = delete;
    CanChannelInbox &operator=(const CanChannelInbox &) = delete;

    // Frames from the bus. True when they wait for company: call handOver()
    // in kGatherMs.
    bool put(const VCI_CAN_OBJ *frames, int count);
    // The channel's error state; a change goes to the listener like frames.
    bool putHealth(const CanBusHealth &health);
    CanBusHealth health() const;
    // A channel (re)started: no errors seen yet, nothing waiting.
    void restart();
    // Sends what has gathered to the listener's thread.
    void handOver();
    // Nothing handed over for kQuietBusMs.
    bool quiet() const;

    // Queued frames for VCI_Receive, oldest first.
    ULONG take(VCI_CAN_OBJ *frames, ULONG capacity);
    void clear();

    // Frames queued before the subscription are handed over first.
    void subscribe(const CanChannelListener &listener);
    void unsubscribe();
    bool subscribed() const;
    // The bus went away: tells the listener, once per subscription.
    void reportLost(const QString &reason);

private:
    struct State;
    // With the state's mutex held.
    bool scheduleLocked();
    bool quietLocked() const;
    void postLocked();

    // Queued calls hold it weakly: a hand-over that outlives the channel is dropped.
    std::shared_ptr<State> m_state;
};
