#pragma once

#include <QLoggingCategory>

// Diagnostics of the simulated radar. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.sim.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcSim()
{
    static const QLoggingCategory category("orvane.sim", QtInfoMsg);
    return category;
}
