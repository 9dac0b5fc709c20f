#include "firmwareimage.h"

#include <QFile>

FirmwareImage::LoadResult FirmwareImage::load(QFile &file, QByteArray *data)
{
    data->clear();
    const qint64 size = file.size();
    if (size > kMaxFirmwareBytes)
        return LoadResult::TooLarge;
    QByteArray content = file.readAll();
    if (content.size() != size)
        return LoadResult::ReadFailed;
    *data = content;
    return LoadResult::Ok;
}
