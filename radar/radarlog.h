#pragma once

#include <QLoggingCategory>

// Diagnostics of the radar data layer (frames, identification, decoders). Debug lines are off
// unless asked for with QT_LOGGING_RULES="orvane.radar.debug=true" or the tool's --verbose;
// warnings always show.
inline const QLoggingCategory &lcRadar()
{
    static const QLoggingCategory category("orvane.radar", QtInfoMsg);
    return category;
}
