#pragma once

#include "clicommand.h"
#include "sampleprinter.h"

#include <memory>

class ReplayLink;

// decode: a recording played through the session and printed as monitor
// prints a live radar. A first pass looks for the radar's attribute record in
// the recording; the second plays it through a fresh session. When the header
// or the options name the radar, an attribute record goes first (the
// recording's own when it has one, else one made up from the header or the
// options), so that every frame from the first is decoded.
class DecodeCommand : public CliCommand
{
    Q_OBJECT

public:
    DecodeCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);
    ~DecodeCommand() override;

    void start() override;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;

private:
    void onScanDone(bool found);
    void startDecodePass();
    // `record` handed to the session as the radar would send it, before
    // anything of the recording.
    void injectIdentity(const QByteArray &record);

    SamplePrinter m_printer;
    std::unique_ptr<ReplayLink> m_scanLink;
    std::unique_ptr<RadarSession> m_scanSession;
    bool m_scanDone = false;
    bool m_scanFound = false;
    RadarIdentity m_scanned; // the recording's own record, when the scan found it
    ReplayLink *m_replay = nullptr; // the session's link in the second pass
};
