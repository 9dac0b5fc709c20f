#pragma once

// A simulated radar in the test's own process, on a fresh pseudo-terminal or
// on a CAN interface (the virtual bus's, tests/common/virtualcan.h), and the
// link options that reach it from orvane-cli.

#include "simulator.h"

#include <QDebug>
#include <QJsonObject>
#include <QStringList>

#include <memory>

// The models a test takes when it names none: a serial and a CAN altimeter.
constexpr char kSimSerialModel[] = "UAV_V0403T100";
constexpr char kSimCanModel[] = "UAV_V0302T200";

// `o` on the virtual bus's interface `canInterface` (`can`), else on a fresh
// pseudo-terminal; a model the options leave unset is the link's altimeter.
inline SimOptions simOnLink(bool can, const QString &canInterface, SimOptions o)
{
    if (o.model == SimOptions().model)
        o.model = QLatin1String(can ? kSimCanModel : kSimSerialModel);
    if (can) {
        o.link = SimOptions::Link::Can;
        o.canInterface = canInterface;
    } else {
        o.link = SimOptions::Link::Pty;
    }
    return o;
}

// The radar running; null, with the reason in the log, when it cannot start.
inline std::unique_ptr<Simulator> startSimulator(const SimOptions &o)
{
    auto sim = std::make_unique<Simulator>(o);
    QString error;
    if (!sim->start(&error)) {
        qWarning() << error;
        return nullptr;
    }
    return sim;
}

// orvane-cli's options for the link `sim` is on (`canInterface` of the
// virtual bus when on CAN).
inline QStringList cliLinkArgs(const Simulator &sim, const QString &canInterface)
{
    if (sim.onCan())
        return {QStringLiteral("--can"), canInterface, QStringLiteral("--can-plugin"),
                QStringLiteral("virtualcan")};
    return {QStringLiteral("--serial"), sim.serialPath()};
}

// How many messages the radar logged as received.
inline int rxEntries(const Simulator &sim)
{
    int n = 0;
    for (const QJsonObject &e : sim.logEntries())
        n += e.value(QStringLiteral("dir")).toString() == QLatin1String("rx");
    return n;
}
