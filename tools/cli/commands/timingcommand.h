#pragma once

#include "clicommand.h"
#include "controlcan.h"
#include "frametiming.h"
#include "recordingreader.h"

#include <QTimer>

// timing: how regularly frames arrive, per CAN identifier (per frame header
// on serial), from the live link for a time or from a recording; one JSON
// line per stream, or a table when standard output is a terminal.
class TimingCommand : public CliCommand
{
    Q_OBJECT

public:
    // Live: the link is watched this long unless --seconds says otherwise.
    static constexpr double kDefaultSeconds = 10.0;
    // A recording is read this long per turn of the event loop, so that an
    // interrupt and the progress get through.
    static constexpr int kReadSliceMs = 50;

    TimingCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);

    void start() override;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;
    void flushOutput() override;

private:
    void readSlice();
    void takeCanFrames(const VCI_CAN_OBJ *frames, DWORD count);
    void takeSerialBytes(const QByteArray &bytes);
    bool inWindow(qint64 arrivedUs) const
    {
        return arrivedUs >= m_windowStartUs && arrivedUs < m_windowEndUs;
    }
    // Prints the streams once; false when standard output failed.
    bool print();

    FrameTiming::Table m_table;
    FrameTiming::SerialSplitter m_splitter;
    RecordingReader m_reader;
    QTimer m_stop;
    bool m_printed = false;
    // The adapter's 0.1 ms stamps, unwrapped (they wrap after 119 hours).
    bool m_haveStamp = false;
    quint32 m_lastStamp = 0;
    qint64 m_stampUs = 0;
    // Live: the watched time on the adapter layer's clock.
    qint64 m_windowStartUs = 0;
    qint64 m_windowEndUs = 0;
};
