#pragma once

#include <QLoggingCategory>

// Diagnostics of the shipment test and its result files. Debug lines are off unless asked for with
// QT_LOGGING_RULES="orvane.shipment.debug=true" or the tool's --verbose; warnings always show.
inline const QLoggingCategory &lcShipment()
{
    static const QLoggingCategory category("orvane.shipment", QtInfoMsg);
    return category;
}
