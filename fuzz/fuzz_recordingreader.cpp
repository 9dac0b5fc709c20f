// Arbitrary files through the recording reader, in blocks of any size: it
// never crashes, and every event it returns survives writing it out and
// reading it back unchanged.
//
// Input: first byte -> block size (1 to 256 bytes), the rest is the file.
#include "fuzzinput.h"
#include "recordingformat.h"
#include "recordingreader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstring>

using RecordingFormat::Event;
using RecordingFormat::Kind;

namespace {

using Fuzz::check;

// Writes the event with the format's own line writer, parses that single line back, and requires
// every field the writer carried to come back equal; the channel is not compared.
void checkRoundTrip(const Event &e)
{
    QByteArray line;
    if (e.kind == Kind::Can)
        RecordingFormat::appendCanLine(line, e.timeUs, "can0", e.id, e.extended, e.remote, e.data,
                                       e.length, e.direction);
    else
        RecordingFormat::appendSerialLine(line, e.timeUs, e.direction, e.bytes);
    check(line.endsWith('\n'));
    Event back;
    // The end pointer stops before the newline checked just above, so parseLine gets the line
    // without its terminator.
    check(RecordingFormat::parseLine(line.constData(), line.constData() + line.size() - 1, &back)
          == RecordingFormat::LineResult::Event);
    check(back.kind == e.kind && back.direction == e.direction && back.timeUs == e.timeUs);
    if (e.kind == Kind::Can) {
        check(back.id == e.id && back.extended == e.extended && back.remote == e.remote);
        check(back.length == e.length);
        // A remote frame's data bytes are not compared, only its length.
        if (!e.remote)
            check(std::memcmp(back.data, e.data, e.length) == 0);
    } else {
        check(back.bytes == e.bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // data[0] runs from 0 to 255, so reads come in blocks of 1 to 256 bytes; for example, a first
    // byte of 0x0F gives 16-byte blocks.
    const int blockBytes = 1 + data[0];
    QByteArray file(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    RecordingReader reader;
    reader.setBlockBytes(blockBytes);
    reader.open(&buffer);
    Event e;
    quint64 events = 0;
    while (reader.next(&e)) {
        ++events;
        check(e.length <= 8);
        if (e.kind == Kind::Can)
            check(e.extended ? e.id <= 0x1FFFFFFF : e.id <= 0x7FF);
        else
            check(!e.bytes.isEmpty());
        checkRoundTrip(e);
    }
    const RecordingReader::Stats &stats = reader.stats();
    // The reader's count must match the events next() actually returned, so each event is counted
    // once.
    check(stats.events == events);
    // At most one count per line: a file with n newlines holds at most n + 1 lines, the last
    // unterminated; for example, "a\nb" has one newline and two lines.
    check(stats.events + stats.skipped + stats.malformed <= quint64(file.count('\n')) + 1);
    return 0;
}
