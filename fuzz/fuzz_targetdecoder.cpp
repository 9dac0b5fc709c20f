// libFuzzer target: every decoder in every mode of the catalogue, fed with
// arbitrary frames and chunks. Built only with clang (-DORVANE_BUILD_FUZZ=ON).
#include "fuzzinput.h"
#include "modecatalogue.h"
#include "serialframe.h"
#include "targetdecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace TargetDecoder;

namespace {

template<typename Row>
void eachCanRow(const Row *rows, int count, const CanFrame &frame, quint8 radarId)
{
    float tilt[5] = {};
    quint8 sensor = 0;
    for (int i = 0; i < count; ++i) {
        for (int baud : {500, 1000}) {
            const CanResult r = decodeCanRow(rows[i], frame, {radarId, baud}, {tilt, &sensor});
            (void)r;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    // Header: identifier (4), flags (1: extended bit, length in bits 4-7), radar ID (1).
    CanFrame frame;
    std::memcpy(&frame.id, data, 4);
    frame.extended = data[4] & 1;
    frame.length = quint8(data[4] >> 4); // up to 15: the decoders must clamp
    const quint8 radarId = data[5];
    const size_t payload = size - 6;
    std::memcpy(frame.data, data + 6, payload < 8 ? payload : 8);

    const ModeCatalogue::Rows rows = ModeCatalogue::allRows();
    eachCanRow(rows.obstacleCan, rows.obstacleCanCount, frame, radarId);
    eachCanRow(rows.altimeterCan, rows.altimeterCanCount, frame, radarId);
    decodeScatter(ScatterKind::PointCloud, frame, radarId);
    decodeScatter(ScatterKind::Tracking, frame, radarId);

    const QByteArray chunk(reinterpret_cast<const char *>(data + 6), int(payload));
    // What is kept for the next chunk lies in this one and is at most one frame.
    constexpr int kMostKept = SerialFrame::kMaxPayload + SerialFrame::kOverhead - 1;
    for (int i = 0; i < rows.altimeterSerialCount; ++i) {
        const std::optional<Sample> first
            = decodeAltimeterSerial(rows.altimeterSerial[i], chunk, radarId);
        const AltimeterSerialFrames all
            = decodeAltimeterSerialFrames(rows.altimeterSerial[i], chunk, radarId);
        Fuzz::check(all.samples.isEmpty() == !first);
        Fuzz::check(all.kept >= 0 && all.kept <= qMin(chunk.size(), kMostKept));
    }
    const ObstacleSerialResult first = decodeObstacleSerial(chunk, radarId);
    const ObstacleSerialFrames all = decodeObstacleSerialFrames(chunk, radarId);
    Fuzz::check(all.frames.isEmpty() == (first.type == ObstacleSerialResult::None));
    Fuzz::check(all.kept >= 0 && all.kept <= qMin(chunk.size(), kMostKept));
    return 0;
}
