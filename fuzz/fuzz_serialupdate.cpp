// The serial firmware update driven by arbitrary radar bytes and time-outs:
// nothing crashes, every frame the tool sends is well formed, the image is
// never written before the flash was erased, the packet index stays within the
// image, and an ended update sends nothing more.
//
// Input: first byte -> image size (1 + 3 * byte), then a stream of items,
// kind = byte % 3:
//   0 time-out of the step timer
//   1 raw chunk: length byte, then that many bytes
//   2 a well-formed reply frame: status byte, code byte (0: the code of the
//     step in progress), payload length byte (% 8) and payload, split byte
//     (where the frame is cut into two chunks)
#include "fuzzinput.h"
#include "serialframe.h"
#include "serialupdate.h"

#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::check;
using Fuzz::Input;

QByteArray replyFrame(quint8 status, quint16 code, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x55)).append(char(0x55));
    frame.append(char(SerialFrame::kDirRadarReply)).append(char(status));
    frame.append(char(code & 0xFF)).append(char(code >> 8));
    frame.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    frame.append(payload);
    frame.append(char(SerialFrame::checksum(frame.constData() + 2, frame.size() - 2)));
    frame.append(char(0xAA)).append(char(0xAA));
    return frame;
}

struct Watcher
{
    const QByteArray *image = nullptr;
    bool erased = false;
    int framesOut = 0;

    void frameOut(const QByteArray &frame)
    {
        ++framesOut;
        check(frame.size() >= SerialFrame::kOverhead);
        check(quint8(frame.at(0)) == 0x55 && quint8(frame.at(1)) == 0x55);
        check(quint8(frame.at(2)) == SerialFrame::kDirHostToRadar);
        const int length = quint8(frame.at(6)) | quint8(frame.at(7)) << 8;
        check(frame.size() == length + SerialFrame::kOverhead);
        check(quint8(frame.at(8 + length))
              == SerialFrame::checksum(frame.constData() + 2, 6 + length));
        check(quint8(frame.at(frame.size() - 2)) == 0xAA
              && quint8(frame.at(frame.size() - 1)) == 0xAA);

        const quint8 code = quint8(frame.at(4));
        if (code == SerialUpdate::commandCode(SerialUpdate::EraseFlash))
            erased = true;
        if (code == SerialUpdate::commandCode(SerialUpdate::WritePacket)) {
            check(erased);
            check(length == SerialUpdate::kIndexSize + SerialUpdate::kPacketSize);
            const quint32 index = quint8(frame.at(8)) | quint8(frame.at(9)) << 8
                | quint8(frame.at(10)) << 16 | quint32(quint8(frame.at(11))) << 24;
            check(index < SerialUpdate::packetCountFor(image->size()));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in {data, size};
    uint8_t sizeByte = 0;
    if (!in.take(sizeByte))
        return 0;
    QByteArray image(1 + 3 * sizeByte, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);

    SerialUpdate update;
    Watcher watcher;
    watcher.image = &image;
    QObject::connect(&update, &SerialUpdate::frameOut,
                     [&watcher](const QByteArray &frame) { watcher.frameOut(frame); });
    update.start(image);

    uint8_t kind = 0;
    while (in.take(kind)) {
        const bool ended = update.step() == SerialUpdate::Done;
        const int sentBefore = watcher.framesOut;
        switch (kind % 3) {
        case 0:
            update.tick();
            break;
        case 1: {
            uint8_t n = 0;
            in.take(n);
            update.receive(in.takeBytes(n));
            break;
        }
        default: {
            uint8_t status = 0, code = 0, length = 0, split = 0;
            in.take(status);
            in.take(code);
            in.take(length);
            const QByteArray payload = in.takeBytes(length % 8);
            in.take(split);
            const quint16 replyCode = code == 0
                ? quint16(SerialUpdate::commandCode(SerialUpdate::Step(update.step())))
                : code;
            const QByteArray frame = replyFrame(status, replyCode, payload);
            const int cut = split % (frame.size() + 1);
            update.receive(frame.left(cut));
            update.receive(frame.mid(cut));
            break;
        }
        }
        check(update.step() >= SerialUpdate::StopRadar && update.step() <= SerialUpdate::Done);
        check(quint32(update.packetIndex()) < SerialUpdate::packetCountFor(image.size()));
        if (update.succeeded())
            check(update.step() == SerialUpdate::Done);
        if (ended)
            check(watcher.framesOut == sentBefore);
    }
    return 0;
}
