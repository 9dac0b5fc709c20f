#pragma once

#include "clicommand.h"
#include "profilerun.h"

#include <QTimer>

// bundle: a service bundle (servicebundle.h) of the radar on the link. A
// command line has no past to keep: it records the next N seconds of the
// link, identifying the radar and reading its configuration meanwhile (as
// config dump does), then writes the bundle. Interrupted, it writes what it
// recorded until then.
class BundleCommand : public CliCommand
{
    Q_OBJECT

public:
    BundleCommand(const CliRequest &request, CliOut &out, QObject *parent = nullptr);
    ~BundleCommand() override;

    void start() override;

protected:
    void identified(const RadarIdentity &identity, const QJsonObject &event) override;

private:
    // The request with the recording to make: a file of its own in the
    // system's temporary folder, removed once the bundle is written.
    static CliRequest withRecording(const CliRequest &request);
    void timeUp();
    void dumpFinished(ProfileRun::Outcome outcome);
    void sessionFinished(int code);
    // False (with the error event) when the bundle could not be written.
    bool writeBundle();
    void removeRecording();

    ProfileRun m_dump;
    QTimer m_dumpTimer;
    bool m_dumping = false;
    bool m_dumpDone = false;
    bool m_timeUp = false;
    ProfileRun::Outcome m_dumpOutcome = ProfileRun::Outcome::NoAnswer;
    RadarIdentity m_identity;
};
