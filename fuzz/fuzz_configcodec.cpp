// Arbitrary radar replies through every reader of the configuration window,
// and arbitrary field texts through every request builder: nothing crashes,
// the texts that must never be null are not, and a refused field leaves the
// request untouched (nothing may be sent for it).
//
// Input: first byte -> flags (bit 0: serial link, bit 1: serial reply form),
// the rest is a reply and, read as text, a field's contents.
#include "fuzzinput.h"
#include "radarconfigcodec.h"

#include <cstddef>
#include <cstdint>

using namespace RadarConfigCodec;

namespace {

using Fuzz::check;

quint8 byteAt(const QByteArray &bytes, int i)
{
    return quint8(bytes.at(i));
}

void readReplies(const QByteArray &reply, int commType, bool serialForm)
{
    for (Command command :
         {kHwVersionGet, kSwVersionGet, kRadarIdGet, kSerialNumberGet, kSensitivityGet}) {
        const QueryReply split = queryReply(reply, command, commType);
        check(split.payload.size() <= reply.size());
    }
    (void)hwVersionText(reply);
    check(!swVersionText(reply, commType).isNull());
    (void)radarIdText(reply);
    check(!serialNumberText(reply, commType).isNull());
    (void)sensitivityText(reply);
    const ChangeResult result = changeResult(reply, serialForm);
    check(result.kind == ChangeResult::Success || result.kind == ChangeResult::FailedWithCode
          || result.kind == ChangeResult::Failed);
}

void buildRequests(const QString &text, int commType)
{
    const QByteArray untouched("untouched");
    QByteArray request = untouched;
    const CanIdError error = canIdRequest(text, &request);
    if (error == CanIdError::None) {
        check(request.size() == 5 && byteAt(request, 0) == kCanIdSet);
        const quint32 id = quint32(byteAt(request, 1)) << 24 | quint32(byteAt(request, 2)) << 16
            | quint32(byteAt(request, 3)) << 8 | byteAt(request, 4);
        check(id <= kCanIdMax);
    } else {
        check(request == untouched);
    }

    quint8 sensitivity = 0xFF;
    if (parseSensitivity(text, &sensitivity))
        check(sensitivity <= kSensitivityMax);

    (void)canBaudCode(text);
    (void)baudRequest(text, commType);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int commType = (data[0] & 1) ? kSerialLink : kCanLink;
    const bool serialForm = data[0] & 2;
    const QByteArray reply(reinterpret_cast<const char *>(data + 1), int(size - 1));
    readReplies(reply, commType, serialForm);
    buildRequests(QString::fromUtf8(reply), commType);
    buildRequests(QString::fromLatin1(reply), commType);
    return 0;
}
