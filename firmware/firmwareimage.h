#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reading a firmware file into memory before an update.
namespace FirmwareImage {

// Far above any radar image (a few hundred KiB), far below what a byte array,
// the int offsets and the 32-bit serial packet count can hold. Larger files are
// refused before anything is read or sent.
constexpr qint64 kMaxFirmwareBytes = 64 * 1024 * 1024;

enum class LoadResult {
    Ok,
    OpenFailed, // missing, unreadable
    NotRegular, // a FIFO, a device, a directory: reading one may block or never end
    Empty,
    TooLarge,
    ReadFailed
};

// What can be told without reading: the file is a regular file (links
// followed), not empty and within the limit. Never blocks.
LoadResult check(const QString &path);

// check(), then reads the whole file and closes it again. `data` is left
// empty unless the result is Ok.
LoadResult load(const QString &path, QByteArray *data);

} // namespace FirmwareImage
