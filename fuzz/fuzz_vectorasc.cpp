// Arbitrary text through the ASC reader, in blocks of any size: it never
// crashes; every frame it returns is a frame (identifier in range for its
// format, at most 8 bytes, a channel from 1), and survives being written as
// an ASC line and read back unchanged; an error names the file and a line.
//
// Input: first byte -> block size (1 to 256 bytes), the rest is the log
// (the ASC header is put before it, so the fuzzer starts inside the log).
#include "fuzzinput.h"
#include "recordingreader.h"
#include "vectorlog.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstring>

using RecordingFormat::Event;
using RecordingFormat::LineResult;

namespace {

using Fuzz::check;

void checkRoundTrip(const Event &e)
{
    QByteArray line = "0.000000 " + QByteArray::number(e.channel) + ' '
        + QByteArray::number(e.id, 16) + (e.extended ? "x " : " ")
        + (e.direction == RecordingFormat::Direction::Received ? "Rx " : "Tx ")
        + (e.remote ? "r " : "d ") + QByteArray::number(e.length, 16);
    if (!e.remote) {
        for (int i = 0; i < e.length; ++i)
            line += ' ' + QByteArray::number(e.data[i], 16);
    }
    VectorLog::AscParser parser;
    Event back;
    QString problem;
    check(parser.parseLine(line.constData(), line.constData() + line.size(), &back, &problem)
          == LineResult::Event);
    check(back.id == e.id && back.extended == e.extended && back.remote == e.remote);
    check(back.direction == e.direction && back.channel == e.channel);
    check(back.length == e.length);
    if (!e.remote)
        check(std::memcmp(back.data, e.data, e.length) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int blockBytes = 1 + data[0];
    QByteArray file("date Sun Dec 13 07:33:58.123 PM 2026\nbase hex  timestamps absolute\n");
    file.append(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    reader.setBlockBytes(blockBytes);
    reader.open(&buffer);
    check(reader.format() == VectorLog::Format::Asc);
    Event e;
    quint64 events = 0;
    while (reader.next(&e)) {
        ++events;
        check(e.kind == RecordingFormat::Kind::Can);
        check(e.length <= 8 && e.channel >= 1);
        check(e.extended ? e.id <= 0x1FFFFFFF : e.id <= 0x7FF);
        check(e.channel == reader.channel());
        checkRoundTrip(e);
    }
    check(reader.stats().events == events);
    if (reader.hasError())
        check(reader.errorString().startsWith(QLatin1String("recording")));
    return 0;
}
