// Arbitrary objects through the BLF reader: it never crashes, never reads
// past what it was given, and every frame it returns is a frame (identifier
// in range for its format, at most 8 bytes); damage ends the reading with a
// byte offset inside the file.
//
// Input: first byte -> bit 0: a python-can file header is put before the
// rest (so the fuzzer starts at the objects), bit 1: the rest is wrapped in
// one zlib-compressed log container; the rest is the file (or its objects).
#include "fuzzinput.h"
#include "recordingreader.h"
#include "vectorlog.h"

#include <QBuffer>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

#include <zlib.h>

using RecordingFormat::Event;

namespace {

using Fuzz::check;

QByteArray fileHeader()
{
    QByteArray header(144, '\0');
    header.replace(0, 4, "LOGG");
    qToLittleEndian<quint32>(144, header.data() + 4);
    const quint16 start[8] = {2026, 12, 0, 13, 19, 33, 58, 123};
    for (int i = 0; i < 8; ++i)
        qToLittleEndian<quint16>(start[i], header.data() + 40 + 2 * i);
    return header;
}

QByteArray container(const QByteArray &objects)
{
    uLongf size = compressBound(uLong(objects.size()));
    QByteArray packed(int(size), Qt::Uninitialized);
    if (compress(reinterpret_cast<Bytef *>(packed.data()), &size,
                 reinterpret_cast<const Bytef *>(objects.constData()), uLong(objects.size()))
        != Z_OK)
        return QByteArray();
    packed.resize(int(size));
    QByteArray object(32, '\0');
    object.replace(0, 4, "LOBJ");
    qToLittleEndian<quint16>(16, object.data() + 4);
    qToLittleEndian<quint16>(1, object.data() + 6);
    qToLittleEndian<quint32>(quint32(32 + packed.size()), object.data() + 8);
    qToLittleEndian<quint32>(10, object.data() + 12);
    qToLittleEndian<quint16>(2, object.data() + 16);
    qToLittleEndian<quint32>(quint32(objects.size()), object.data() + 24);
    return object + packed + QByteArray(int((32 + packed.size()) % 4), '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (mode & 2)
        rest = container(rest);
    QByteArray file = (mode & 1) ? fileHeader() + rest : rest;
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    reader.setBlockBytes(4096); // input that is no BLF is read as text, in small blocks
    reader.open(&buffer);
    Event e;
    quint64 events = 0;
    while (reader.next(&e)) {
        ++events;
        if (reader.format() != VectorLog::Format::Blf)
            continue; // no BLF header: read as text (fuzz_recordingreader's part)
        check(e.kind == RecordingFormat::Kind::Can && e.length <= 8);
        check(e.extended ? e.id <= 0x1FFFFFFF : e.id <= 0x7FF);
        check(e.channel == reader.channel());
    }
    check(reader.stats().events == events);
    if (reader.format() == VectorLog::Format::Blf) {
        check(reader.stats().bytesRead <= file.size());
        if (reader.hasError())
            check(reader.errorString().contains(QLatin1String("byte offset")));
    }
    return 0;
}
