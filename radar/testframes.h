#pragma once

#include <QByteArray>
#include <QVector>

#include <optional>

// What the radar reports per frame while it is in test mode: the lateral
// offset of the corner reflector and its range, both in metres.
struct TestSample
{
    float x = 0;
    float r = 0;
};

// The radar confirms test mode over CAN with "test" and a zero byte in data
// bytes 0-4 (on identifier 0x400); the data length is not looked at. `data`
// holds the frame's eight data bytes.
bool isCanTestAcknowledgement(const QByteArray &data);

// Over serial the confirmation is the text "Done" anywhere in a chunk.
bool isSerialTestAcknowledgement(const QByteArray &chunk);
// Where the bytes after the first confirmation in `chunk` begin (the first
// test lines may come in the same read), or -1 without one.
int serialTestDataAfterAcknowledgement(const QByteArray &chunk);

// A test frame on 0x7FF: exactly four data bytes, the offset as big-endian
// offset binary in centimetres, the range big-endian unsigned in centimetres.
// `data` holds the frame's first DataLen bytes; other lengths give nothing.
std::optional<TestSample> decodeCanTestFrame(const QByteArray &data);

// A line that starts with "x:" and runs this long without a line feed is noise,
// not a line still arriving.
constexpr int kMaxTestLineBytes = 64;

// Serial test lines, "x:0.50 r:2.00\r\n" in metres or, from the T07,
// "x:50 r:200\r\n" in whole centimetres. The caller appends each chunk to
// `buffer`; this takes one whole line from its front if there is one and
// leaves what follows it for the next call. Malformed lines, and lines whose
// numbers are not finite ("nan", "inf"), are dropped.
std::optional<TestSample> takeSerialTestLine(QByteArray &buffer, bool integerCentimetres);

// Every whole line of `buffer`, in order (a read holds several when lines come
// faster than the reads); a line still arriving stays in `buffer`.
QVector<TestSample> takeSerialTestLines(QByteArray &buffer, bool integerCentimetres);
