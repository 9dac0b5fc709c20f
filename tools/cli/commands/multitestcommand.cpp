/*
 * Runs one TestCommand per requested link. Each command gets a copy of the request narrowed to its
 * own link and its own labelled CliOut. The whole run finishes once every command has reported,
 * with the highest exit code among them.
 */
#include "multitestcommand.h"

#include <algorithm>

MultiTestCommand::MultiTestCommand(const CliRequest &request, QObject *parent) : QObject(parent)
{
    for (const LinkSettings &settings : request.links) {
        auto link = std::make_unique<Link>();
        link->request = request;
        link->request.link = settings;
        // The copy lists only its own link, so each TestCommand sees a single-link request.
        link->request.links = {settings};
        link->out = std::make_unique<CliOut>(request.quiet);
        link->out->setLabelled(true);
        link->command = std::make_unique<TestCommand>(link->request, *link->out);
        Link *one = link.get();
        // one points into a Link owned by a unique_ptr, so it keeps its address even when the
        // vector grows.
        connect(one->command.get(), &CliCommand::finished, this,
                [this, one](int code) { linkFinished(one, code); });
        m_links.push_back(std::move(link));
    }
}

// The commands close their links before their outputs go.
MultiTestCommand::~MultiTestCommand()
{
    for (const std::unique_ptr<Link> &link : m_links)
        link->command.reset();
}

void MultiTestCommand::start()
{
    for (const std::unique_ptr<Link> &link : m_links)
        link->command->start();
}

void MultiTestCommand::linkFinished(Link *link, int code)
{
    // A repeated finished signal from the same command is ignored, so it is never counted twice.
    if (link->done)
        return;
    link->done = true;
    // Exit codes rise with the trouble: NG over PASS, a link or radar error over NG.
    m_exit = std::max(m_exit, code);
    const bool allDone = std::all_of(m_links.cbegin(), m_links.cend(),
                                     [](const std::unique_ptr<Link> &l) { return l->done; });
    if (allDone)
        emit finished(m_exit);
}
