#pragma once

#include <QLoggingCategory>

// Diagnostics of the firmware update. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.firmware.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcFirmware()
{
    static const QLoggingCategory category("orvane.firmware", QtInfoMsg);
    return category;
}
