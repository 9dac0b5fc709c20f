#pragma once

#include <QLoggingCategory>

// Diagnostics of the configuration window. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.config.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcConfig()
{
    static const QLoggingCategory category("orvane.config", QtInfoMsg);
    return category;
}
