#pragma once

#include <QLoggingCategory>

// Diagnostics of the CAN and serial links. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.link.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcLink()
{
    static const QLoggingCategory category("orvane.link", QtInfoMsg);
    return category;
}
