#pragma once

#include <QLoggingCategory>

// Diagnostics of the command line. Off unless asked for with --verbose or
// QT_LOGGING_RULES="orvane.cli.debug=true"; warnings always show (unless --quiet).
inline const QLoggingCategory &lcCli()
{
    static const QLoggingCategory category("orvane.cli", QtInfoMsg);
    return category;
}
