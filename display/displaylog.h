#pragma once

#include <QLoggingCategory>

// Diagnostics of the plots and readouts. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.display.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcDisplay()
{
    static const QLoggingCategory category("orvane.display", QtInfoMsg);
    return category;
}
