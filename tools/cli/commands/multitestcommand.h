#pragma once

#include "cliout.h"
#include "clirequest.h"
#include "testcommand.h"

#include <QObject>

#include <memory>
#include <vector>

// test on several links at once (--serial or --channel repeated): a
// TestCommand per link side by side in this process, each with its own
// session, shipment run and output, so its events carry its device and its
// messages start with it. A link that fails ends alone; the others go on.
// Ends once every link has ended, with the highest of their exit codes.
class MultiTestCommand : public QObject
{
    Q_OBJECT

public:
    explicit MultiTestCommand(const CliRequest &request, QObject *parent = nullptr);
    ~MultiTestCommand() override;

    // Opens every link and asks each radar who it is.
    void start();

signals:
    void finished(int code);

private:
    struct Link
    {
        CliRequest request;
        std::unique_ptr<CliOut> out;
        std::unique_ptr<TestCommand> command;
        bool done = false;
    };
    void linkFinished(Link *link, int code);

    std::vector<std::unique_ptr<Link>> m_links;
    int m_exit = kExitOk;
};
