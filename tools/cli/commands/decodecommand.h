#pragma once

#include "clicommand.h"
#include "sampleprinter.h"

#include <memory>

class ReplayLink;

// decode: a recording played through the session and printed as monitor
// prints a live radar. A first pass looks for the radar's attribute record in
// the recording; the second plays it through a fresh session, with a made-up
// record first when the recording has none.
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
    // The record the options describe, handed to the session as the radar
    // would send it, before anything of the recording.
    void injectIdentity();

    SamplePrinter m_printer;
    std::unique_ptr<ReplayLink> m_scanLink;
    std::unique_ptr<RadarSession> m_scanSession;
    bool m_scanDone = false;
    bool m_scanFound = false;
    ReplayLink *m_replay = nullptr; // the session's link in the second pass
};
