#pragma once

#include <QCoreApplication>
#include <QString>

// Every firmware-update text lives in the window's translation context, so the
// step machines and the window share one catalogue section.
namespace FirmwareTexts {

constexpr const char *kContext = "radar_firmwareUpdate";

inline QString tr(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

} // namespace FirmwareTexts
