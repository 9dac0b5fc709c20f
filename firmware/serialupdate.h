#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The serial firmware update as a step machine. It owns no timer and no port:
// the owner connects its outputs to a serial link, a repeating step timer, a
// log and a progress bar, and feeds it the timer's time-outs (tick) and the
// bytes the link received (receive). Tests drive it the same way without
// waiting for real time.
class SerialUpdate : public QObject
{
    Q_OBJECT

public:
    enum Step {
        StopRadar = 0,
        EnterUpgradeMode = 1,
        Reboot = 2,
        TestRadar = 3,
        EraseFlash = 4,
        PacketCount = 5,
        WritePacket = 6,
        Verify = 7, // exists with its command and reply, but no step leads to it
        Apply = 8,
        Finish = 9,
        Done = 10 // finished or given up
    };

    static constexpr int kPacketSize = 192;
    static constexpr int kIndexSize = 4;
    // A step's command goes out at most this many times.
    static constexpr int kMaxSends = 5;
    // The radar answers "entering upgrade mode" without a resend; a lost reply
    // must not leave the update waiting for ever.
    static constexpr int kEnterUpgradeLimitMs = 30000;

    explicit SerialUpdate(QObject *parent = nullptr);

    // Starts a new update of `firmware` from the first step.
    void start(const QByteArray &firmware);
    // The port failed under a running update: the update ends at once, as a
    // given-up one does, with a line naming `reason`.
    void linkLost(const QString &reason);
    // The step timer's time-out: resends the current command or gives up.
    void tick();
    // Bytes received from the radar, in any chunking.
    void receive(const QByteArray &chunk);

    int step() const { return m_step; }
    int sendCount() const { return m_count; }
    int packetIndex() const { return m_packetIndex; }
    bool succeeded() const { return m_succeeded; }

    // ceil(size / 192).
    static quint32 packetCountFor(qint64 size);
    // Packet `index` of `firmware`: 192 bytes, zero padded past the end.
    static QByteArray packet(const QByteArray &firmware, int index);
    // The host's frame for `step` (packet `index` for WritePacket).
    static QByteArray commandFrame(Step step, const QByteArray &firmware, int index);
    // Period of the step timer after the first send of `step`.
    static int periodMs(Step step);
    static quint8 commandCode(Step step);

signals:
    void frameOut(const QByteArray &frame);
    void logLine(const QString &text);
    void timerRestart(int periodMs);
    void timerStop();
    // Bytes of the image sent so far; the image size on success, 0 on failure.
    void progress(int value);
    // Finished (successfully or not): the owner gives the serial link back.
    void linkCloseRequested();

private:
    void runSender();
    void advance(Step next, const char *text);
    void handleReply(const QByteArray &frame);
    void giveUp();

    QByteArray m_firmware;
    QByteArray m_rx;
    Step m_step = Done;
    int m_count = 0;
    int m_packetIndex = 0;
    bool m_parsing = false;
    bool m_succeeded = false;
};
