/*
 * Plays the radar side of a firmware update so tests can check what the host sent.
 * SerialRadarFixture reads the pseudo-terminal master through a socket notifier, buffers the bytes
 * and cuts them into frames that start with 55 55, using the length field. It drops frames whose
 * checksum fails and records every command code. For 0xF2 it stores the announced packet count,
 * for 0xF3 the 192-byte packets by index, and every accepted frame gets a success reply.
 * CanRadarFixture opens a virtualcan device and answers the 0x7E0, 0x7E2 and 0x7E5 requests; it
 * gathers and sums the 0x7E4 data frames with their arrival times, and tests read the results
 * through the accessors.
 */
#pragma once

// Test radars for firmware updates: they answer every step at once and
// reassemble what the host wrote, so a test can compare it with the file.

#include "pty.h"
#include "serialframe.h"
#include "virtualcan.h"

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <memory>

// The radar's end of a pseudo-terminal, speaking the serial update protocol.
class SerialRadarFixture
{
public:
    // The pseudo-terminal is held by reference and must outlive the fixture; the notifier lives in
    // a member, so it is destroyed with the fixture its lambda captures.
    explicit SerialRadarFixture(PseudoTerminal &pty) : m_pty(pty)
    {
        m_notifier.reset(new QSocketNotifier(pty.masterFd(), QSocketNotifier::Read));
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this]() { onReadable(); });
    }

    // Reply frame: 55 55 01 result code 00 00 00 checksum AA AA.
    static QByteArray reply(quint8 code, quint8 result = 0)
    {
        // Bytes 2 to 7 (01, result, code, 00, 00, 00) feed the checksum; bytes 6 and 7 form a zero
        // length field, so the checksum lands at byte 8, as the parser below expects for an empty
        // payload.
        QByteArray frame = QByteArray::fromHex("5555");
        frame.append(char(0x01)).append(char(result)).append(char(code)).append(char(0));
        frame.append(char(0)).append(char(0));
        frame.append(char(SerialFrame::checksum(frame.constData() + 2, 6)));
        frame.append(QByteArray::fromHex("AAAA"));
        return frame;
    }

    // The packets written, in index order, joined.
    QByteArray image() const
    {
        QByteArray out;
        // QMap iterates in ascending key order, so packets come out in index order whatever order
        // they arrived in; a repeated index keeps only its last payload.
        for (auto it = m_packets.cbegin(); it != m_packets.cend(); ++it)
            out += it.value();
        return out;
    }
    quint32 announcedPackets() const { return m_announced; }
    // Counts every 0xF3 frame, repeats of one index included, so it can exceed the number of
    // entries in image().
    int packetsWritten() const { return m_packetFrames; }
    QList<int> commands() const { return m_commands; }
    // Time from the first to the last packet received.
    qint64 packetSpanMs() const { return m_lastPacket; }
    // True only when the stored indexes are exactly 0, 1, 2 and so on; a gap, or a first index
    // above 0, fails; an empty map counts as contiguous.
    bool indexesContiguous() const
    {
        int expected = 0;
        for (auto it = m_packets.cbegin(); it != m_packets.cend(); ++it, ++expected) {
            if (it.key() != expected)
                return false;
        }
        return true;
    }

private:
    void onReadable()
    {
        const QByteArray bytes = m_pty.readAvailable();
        // An empty read is taken as the other end having closed; the notifier is paused for 5 ms,
        // and the timer is parented to the notifier so it cannot fire after the notifier is gone.
        if (bytes.isEmpty()) {
            // The tool closed its end: wait a little instead of spinning on the hang-up.
            m_notifier->setEnabled(false);
            QSocketNotifier *notifier = m_notifier.get();
            QTimer::singleShot(5, notifier, [notifier]() { notifier->setEnabled(true); });
            return;
        }
        m_rx += bytes;
        for (;;) {
            // Bytes before the next 55 55 marker are discarded; when there is no marker at all the
            // buffer is emptied.
            const int start = m_rx.indexOf(QByteArray::fromHex("5555"));
            if (start < 0) {
                m_rx.clear();
                return;
            }
            m_rx.remove(0, start);
            if (m_rx.size() < SerialFrame::kHeaderSize)
                return;
            // Bytes 6 and 7 hold the payload length, little-endian; for example C4 00 gives 196,
            // the size of a packet frame's payload.
            const int length = quint8(m_rx.at(6)) | (quint8(m_rx.at(7)) << 8);
            const int size = length + SerialFrame::kOverhead;
            // An incomplete frame stays in m_rx and is finished on a later read.
            if (m_rx.size() < size)
                return;
            const QByteArray frame = m_rx.left(size);
            m_rx.remove(0, size);
            // The checksum covers bytes 2 to 7 plus the payload; a frame that fails it gets no
            // reply and is not recorded, and the loop moves on to the next marker.
            if (SerialFrame::checksum(frame.constData() + 2, 6 + length)
                != quint8(frame.at(8 + length)))
                continue;
            handle(frame, length);
        }
    }

    void handle(const QByteArray &frame, int length)
    {
        // Byte 4 holds the command code, the same place reply() puts it.
        const quint8 code = quint8(frame.at(4));
        m_commands.append(code);
        const char *payload = frame.constData() + SerialFrame::kHeaderSize;
        if (code == 0xF2 && length == 4)
            m_announced = qFromLittleEndian<quint32>(payload);
        // A packet frame carries a 4-byte little-endian index and then 192 data bytes. The clock
        // starts with the first packet, so m_lastPacket ends as the time from the first packet to
        // the last.
        if (code == 0xF3 && length == 196) {
            if (m_packetFrames == 0)
                m_clock.start();
            m_lastPacket = m_clock.elapsed();
            m_packets[int(qFromLittleEndian<quint32>(payload))] = QByteArray(payload + 4, 192);
            ++m_packetFrames;
        }
        // Every frame that passes the checksum gets a reply with result 0, whatever its code.
        m_pty.write(reply(code));
    }

    PseudoTerminal &m_pty;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_rx;
    QMap<int, QByteArray> m_packets;
    quint32 m_announced = 0;
    int m_packetFrames = 0;
    QList<int> m_commands;
    QElapsedTimer m_clock;
    qint64 m_lastPacket = 0;
};

// The radar's end of the virtual CAN bus, speaking the CAN update protocol.
class CanRadarFixture
{
public:
    // `stopReply`: the 0x7E1 payload (3 bytes: whole file, 2 bytes: from offset 8).
    CanRadarFixture(quint16 port, const QByteArray &stopReply) : m_stopReply(stopReply)
    {
        QString error;
        m_device.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"),
                                                         virtualCanInterface(port, 0), &error));
        // connectDevice may finish later, so the constructor waits up to 3 s for ConnectedState;
        // if that fails the fixture stays unconnected and isConnected() reports false.
        if (m_device && m_device->connectDevice()
            && m_device->state() != QCanBusDevice::ConnectedState)
            (void)QTest::qWaitFor(
                [this]() { return m_device->state() == QCanBusDevice::ConnectedState; }, 3000);
        if (m_device)
            QObject::connect(m_device.get(), &QCanBusDevice::framesReceived,
                             [this]() { onFrames(); });
        if (isConnected())
            settleBus();
    }

    bool isConnected() const
    {
        return m_device && m_device->state() == QCanBusDevice::ConnectedState;
    }
    QByteArray image() const { return m_image; }
    quint32 sum() const { return m_sum; }
    bool sumMatched() const { return m_sumMatched; }
    int dataFrames() const { return m_dataFrames; }
    bool eraseRequestValid() const { return m_eraseValid; }
    // When each data frame arrived, in nanoseconds from the first.
    QVector<qint64> dataArrivalsNs() const { return m_arrivals; }
    // The verdict on the next byte sums: kBySum answers 0x66 when the sum
    // matches and 0x88 when not.
    static constexpr int kBySum = -1;
    // Any value other than kBySum is sent on 0x7E6 unchanged, whatever the sum.
    void setResult(int code) { m_result = code; }

private:
    void send(quint32 id, const QByteArray &data, bool extended)
    {
        QCanBusFrame frame(id, data);
        // Each reply uses the same frame format as the request that caused it.
        frame.setExtendedFrameFormat(extended);
        m_device->writeFrame(frame);
    }

    void onFrames()
    {
        const QVector<QCanBusFrame> frames = m_device->readAllFrames();
        for (const QCanBusFrame &frame : frames) {
            const QByteArray data = frame.payload();
            const bool extended = frame.hasExtendedFrameFormat();
            switch (frame.frameId()) {
            // A stop request starts a new attempt, so a repeated one throws away the data and sum
            // gathered before it.
            case 0x7E0:
                m_image.clear();
                m_sum = 0;
                m_dataFrames = 0;
                send(0x7E1, m_stopReply, extended);
                break;
            case 0x7E2:
                // The erase payload is only recorded as valid or not; the reply is A6 either way.
                m_eraseValid = data == QByteArray::fromHex("0109090400090206");
                send(0x7E3, QByteArray(1, char(0xA6)), extended);
                break;
            case 0x7E4:
                // Arrival times restart with the first data frame of each attempt, so the first
                // entry is about 0.
                if (m_dataFrames == 0) {
                    m_clock.start();
                    m_arrivals.clear();
                }
                m_arrivals.append(m_clock.nsecsElapsed());
                ++m_dataFrames;
                m_image += data;
                // The sum is over unsigned bytes and wraps at 2^32; for example FF 03 gives 258,
                // and zero padding adds nothing.
                for (char byte : data)
                    m_sum += quint8(byte);
                break;
            case 0x7E5:
                // The host's sum must be exactly 4 bytes, most significant first; 00 00 01 02
                // matches a sum of 258.
                m_sumMatched
                    = data.size() == 4 && qFromBigEndian<quint32>(data.constData()) == m_sum;
                send(0x7E6,
                     QByteArray(1,
                                char(m_result != kBySum ? m_result
                                         : m_sumMatched ? 0x66
                                                        : 0x88)),
                     extended);
                break;
            default:
                break;
            }
        }
    }

    std::unique_ptr<QCanBusDevice> m_device;
    QByteArray m_stopReply;
    QByteArray m_image;
    quint32 m_sum = 0;
    bool m_sumMatched = false;
    bool m_eraseValid = false;
    int m_dataFrames = 0;
    QElapsedTimer m_clock;
    QVector<qint64> m_arrivals;
    int m_result = kBySum;
};
