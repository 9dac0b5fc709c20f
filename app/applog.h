#pragma once

#include <QLoggingCategory>

// Diagnostics of the application shell (start-up, main window). Debug lines are off unless asked
// for with QT_LOGGING_RULES="orvane.app.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcApp()
{
    static const QLoggingCategory category("orvane.app", QtInfoMsg);
    return category;
}
