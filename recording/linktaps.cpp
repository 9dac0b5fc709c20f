/*
 * Names the CAN interface recorded on a link and stamps events with Unix microseconds from
 * CLOCK_REALTIME.
 */
#include "linktaps.h"

#include "recordingformat.h"

#include <ctime>

namespace LinkTaps {

QByteArray interfaceName(const LinkSettings &settings)
{
    if (settings.kind != LinkSettings::Kind::Can)
        return QByteArray();
    const CanBackend backend = CanBackend::current();
    // Other backends name channels from their own list; a channel beyond it gives an empty name.
    const QString channel = backend.plugin == QLatin1String(kVendorBackendName)
        ? QStringLiteral("can%1").arg(settings.canChannel)
        : backend.interfaces.value(int(settings.canChannel));
    return RecordingFormat::interfaceName(channel);
}

qint64 wallClockUs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace LinkTaps
