#pragma once

// How recordings and their headers meet the file system.
//
// Reading: only regular files. The file is opened without blocking
// (O_NONBLOCK, so a FIFO without a writer does not hold the caller) and
// looked at through the opened descriptor (fstat), so what is checked is
// what is read: a FIFO, a link to /dev/zero or a terminal is refused at once,
// with the file's name and what it is.
//
// Writing: never through a symbolic link the tool did not make (a link to
// /dev/full or to someone's file would have its target replaced), and a
// header is replaced whole or not at all: written to a new file in the same
// folder, flushed, synced (fsync) and renamed over the old one, so a full
// disk leaves the last good header in place.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace RecordingFiles {

// What open() and the checks found; the text of a problem names the file.
struct Opened
{
    int fd = -1; // -1: not opened; see error
    qint64 size = 0; // when opened
    QString error;
};

// Opens `path` for reading when it is a regular file (following links: a
// link to a recording is fine to read). The caller closes `fd`.
Opened openRegular(const QString &path);

// "PATH: is a FIFO, not a regular file" for a descriptor that is not a
// regular file, else empty. `mode` is st_mode.
QString notRegularProblem(const QString &path, unsigned mode);

// Empty when `path` may be written: it does not exist or is no symbolic
// link; else "PATH: is a symbolic link; …".
QString symlinkProblem(const QString &path);

// True when something (a file, a folder, a link even dangling) has `path`.
bool taken(const QString &path);

// The whole regular file at `path`, at most `limit` bytes, into `bytes`;
// true with nothing read when there is no such file. False with the file
// and the reason ("PATH: larger than N bytes", "PATH: grew while read", the
// system's reason).
bool readWhole(const QString &path, qint64 limit, QByteArray *bytes, QString *error);

// Replaces `path` with `content` atomically (see above). False with the
// file and the system's reason; the old file is then as it was.
bool replace(const QString &path, const QByteArray &content, QString *error);

// What writes a new file's content into its descriptor; false with the
// reason.
using Fill = std::function<bool(int fd, QString *reason)>;
// What reads the new file back by its name before it takes the place of the
// old one; false with the reason (the old file stays).
using Check = std::function<bool(const QString &written, QString *reason)>;
// replace() with the content `fill` writes and, when given, `check`:
// "PATH: write failed: REASON", "PATH: check failed: REASON".
bool replaceWith(const QString &path, const Fill &fill, const Check &check, QString *error);

} // namespace RecordingFiles
