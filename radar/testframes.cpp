#include "testframes.h"

#include <cmath>

namespace {

// Before a line start is found, this much is kept in case "x:" is split
// across chunks; a line is parsed once it is longer than the second figure.
struct LineLimits
{
    int keepBeforeStart;
    int parseAbove;
};
constexpr LineLimits kMetreLines {12, 10};
constexpr LineLimits kCentimetreLines {8, 8};

const char kLineStart[] = "x:";
const char kRangeTag[] = "r:";

quint16 bigEndian16(const QByteArray &data, int at)
{
    return quint16(quint8(data.at(at)) << 8 | quint8(data.at(at + 1)));
}

std::optional<float> readNumber(const QByteArray &text, bool integerCentimetres)
{
    bool ok = false;
    const QByteArray trimmed = text.trimmed();
    if (integerCentimetres) {
        const int centimetres = trimmed.toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        return float(centimetres) / 100.0f;
    }
    const float metres = trimmed.toFloat(&ok);
    // The parser takes "nan" and "inf"; such a frame could never be within
    // tolerance, so it is malformed rather than a miss.
    if (!ok || !std::isfinite(metres))
        return std::nullopt;
    return metres;
}

std::optional<TestSample> parseLine(const QByteArray &line, bool integerCentimetres)
{
    const int blank = line.indexOf(' ');
    const int rangeTag = line.indexOf(kRangeTag);
    if (blank < 0 || rangeTag < 0)
        return std::nullopt;
    QByteArray rangeText = line.mid(rangeTag + 2);
    if (rangeText.endsWith('\r'))
        rangeText.chop(1);
    const std::optional<float> x = readNumber(line.mid(2, blank - 2), integerCentimetres);
    const std::optional<float> r = readNumber(rangeText, integerCentimetres);
    if (!x || !r)
        return std::nullopt;
    return TestSample {*x, *r};
}

} // namespace

bool isCanTestAcknowledgement(const QByteArray &data)
{
    static const QByteArray acknowledgement("test\0", 5);
    return data.startsWith(acknowledgement);
}

bool isSerialTestAcknowledgement(const QByteArray &chunk)
{
    return serialTestDataAfterAcknowledgement(chunk) >= 0;
}

int serialTestDataAfterAcknowledgement(const QByteArray &chunk)
{
    static const QByteArray acknowledgement("Done");
    const int at = chunk.indexOf(acknowledgement);
    return at < 0 ? -1 : at + acknowledgement.size();
}

std::optional<TestSample> decodeCanTestFrame(const QByteArray &data)
{
    if (data.size() != 4)
        return std::nullopt;
    const quint16 rawOffset = bigEndian16(data, 0);
    // 0x0000 would be -327.68 m in offset binary; the radar sends it for "none".
    const int offsetCm = rawOffset == 0 ? 0 : int(rawOffset) - 32768;
    const quint16 rangeCm = bigEndian16(data, 2);
    return TestSample {float(offsetCm) / 100.0f, float(rangeCm) / 100.0f};
}

std::optional<TestSample> takeSerialTestLine(QByteArray &buffer, bool integerCentimetres)
{
    const LineLimits limits = integerCentimetres ? kCentimetreLines : kMetreLines;

    if (!buffer.startsWith(kLineStart)) {
        // Drop bytes up to the next line start, but keep a tail that may hold
        // the beginning of one.
        const int found = buffer.indexOf(kLineStart);
        const int excess = buffer.size() - limits.keepBeforeStart;
        const int drop = found < 0 ? excess : qMin(found, excess);
        if (drop > 0)
            buffer.remove(0, drop);
        if (!buffer.startsWith(kLineStart))
            return std::nullopt;
    }
    if (buffer.size() <= limits.parseAbove)
        return std::nullopt;

    const int lineFeed = buffer.indexOf('\n');
    if (lineFeed < 0) {
        if (buffer.size() > kMaxTestLineBytes)
            buffer.clear();
        return std::nullopt;
    }
    const std::optional<TestSample> sample = parseLine(buffer.left(lineFeed), integerCentimetres);
    buffer.remove(0, lineFeed + 1);
    return sample;
}

QVector<TestSample> takeSerialTestLines(QByteArray &buffer, bool integerCentimetres)
{
    QVector<TestSample> samples;
    for (;;) {
        const int before = buffer.size();
        if (const std::optional<TestSample> sample = takeSerialTestLine(buffer, integerCentimetres))
            samples.append(*sample);
        else if (buffer.size() == before)
            return samples; // no whole line left
    }
}
