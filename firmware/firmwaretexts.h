#pragma once

#include <QCoreApplication>
#include <QString>

// Every firmware-update text lives in the window's translation context, so the
// step machines and the window share one catalogue section.
namespace FirmwareTexts {

constexpr const char *kContext = "radar_firmwareUpdate";

// The main window's words for a lost link, with the device and the cause.
constexpr const char *kLinkLostText
    = QT_TRANSLATE_NOOP("radar_firmwareUpdate", "雷达连接已断开：%1");

inline QString tr(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

} // namespace FirmwareTexts
