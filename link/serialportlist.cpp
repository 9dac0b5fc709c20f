/*
 * Builds the port box's entries from the system ports, logging each port's details at debug level,
 * and sizes the drop-down from the longest entry.
 */
#include "serialportlist.h"
#include "linklog.h"

namespace {
constexpr int kMinEntryLength = 21;
constexpr double kPixelsPerCharacter = 0.75 * 9;
} // namespace

SerialPortListing listSerialPorts(const QList<QSerialPortInfo> &ports)
{
    SerialPortListing listing;
    int longest = kMinEntryLength;
    for (const QSerialPortInfo &info : ports) {
        const QString description = info.description();
        qCDebug(lcLink) << info.portName() << description << info.manufacturer()
                        << info.serialNumber();
        const QString entry = info.portName() + QLatin1Char(' ') + description;
        qCDebug(lcLink) << "comboBoxShow =" << entry;
        listing.entries.append(entry);
        longest = qMax(longest, entry.size());
    }
    if (listing.entries.isEmpty()) {
        listing.entries.append(QStringLiteral("请选择正确的雷达端口号"));
        listing.placeholder = true;
    }
    // At 6.75 pixels per character and a floor of 21 characters, short entries give 6.75 × 21 =
    // 141.75, truncated to 141 pixels.
    listing.dropDownWidth = int(kPixelsPerCharacter * longest);
    return listing;
}
