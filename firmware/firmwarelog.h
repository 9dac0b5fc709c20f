#pragma once

#include <QLoggingCategory>

// Firmware-update diagnostics; switch on with QT_LOGGING_RULES="orvane.firmware.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFirmware)
