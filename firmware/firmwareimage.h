#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

// Reading a firmware file into memory before an update.
namespace FirmwareImage {

// Far above any radar image (a few hundred KiB), far below what a byte array,
// the int offsets and the 32-bit serial packet count can hold. Larger files are
// refused before anything is read or sent.
constexpr qint64 kMaxFirmwareBytes = 64 * 1024 * 1024;

enum class LoadResult { Ok, TooLarge, ReadFailed };

// Reads the whole of an open file. On TooLarge nothing is read.
LoadResult load(QFile &file, QByteArray *data);

} // namespace FirmwareImage
