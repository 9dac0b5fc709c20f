// Arbitrary bundles through the service bundle reader: it never crashes, a
// bundle it takes holds every required member within its size limit, and
// one it refuses is named with where reading stopped.
//
// Input: the first byte chooses how the rest is read: even, as the bundle
// file itself; odd, as the archive inside, compressed here first, so that
// the fuzzer reaches the archive reader without having to find a gzip
// stream whose checksum holds.
#include "fuzzinput.h"
#include "servicebundle.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::check;

QByteArray gzip(const QByteArray &raw)
{
    z_stream z {};
    constexpr int kGzipWindowBits = 16 + MAX_WBITS;
    constexpr int kMemoryLevel = 8;
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(raw.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 1)
        bytes = gzip(bytes);
    const QString name = QStringLiteral("fuzz.tar.gz");
    ServiceBundle::Contents contents;
    contents.recording = "unchanged";
    QString error;
    if (ServiceBundle::readBytes(bytes, name, &contents, &error)) {
        for (const ServiceBundle::Member &m : ServiceBundle::members())
            check((contents.*(m.field)).size() <= m.maxBytes);
        check(error.isEmpty());
    } else {
        // Nothing half-read is handed out, and the file is named.
        check(contents.recording == "unchanged");
        check(error.startsWith(name + QLatin1Char(':')));
    }
    return 0;
}
