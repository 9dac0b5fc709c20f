// Arbitrary CAN frames and serial chunks through the shipment test's frame
// readers: nothing crashes, only whole test frames give a sample, every sample
// is finite, and the serial line buffer stays bounded however the bytes come.
//
// Input: first byte -> bit 0: T07 lines in whole centimetres, bits 1-7: serial
// chunk size - 1; the rest is read as CAN frame data and as the serial stream.
#include "fuzzinput.h"
#include "testframes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::check;

void checkSample(const std::optional<TestSample> &sample)
{
    if (sample)
        check(std::isfinite(sample->x) && std::isfinite(sample->r));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool centimetres = data[0] & 1;
    const int chunkBytes = 1 + (data[0] >> 1);
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));

    // CAN: each run of up to eight bytes is one frame's data.
    for (int at = 0; at < stream.size(); at += 8) {
        const QByteArray frame = stream.mid(at, 8);
        (void)isCanTestAcknowledgement(frame.leftJustified(8, '\0'));
        const std::optional<TestSample> sample = decodeCanTestFrame(frame);
        check(!sample || frame.size() == 4);
        checkSample(sample);
    }

    // Serial: the stream in chunks, as the link delivers it.
    QByteArray buffer;
    for (int at = 0; at < stream.size(); at += chunkBytes) {
        const QByteArray chunk = stream.mid(at, chunkBytes);
        (void)isSerialTestAcknowledgement(chunk);
        buffer.append(chunk);
        for (const TestSample &sample : takeSerialTestLines(buffer, centimetres))
            checkSample(sample);
        check(buffer.size() <= kMaxTestLineBytes);
    }
    return 0;
}
