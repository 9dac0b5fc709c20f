#include "stationrecord.h"

#include "resultfolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#include <unistd.h>

#include <cerrno>

namespace StationRecord {

namespace {

// Two programs (the window and the command line) may finish runs at once;
// a row takes milliseconds, so a longer wait means a lock left by a crash.
constexpr int kLockWaitMs = 5000;
constexpr int kStaleLockMs = 30000;

const char kLineEnd[] = "\r\n";

QString problem(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

QString numberField(double value)
{
    return QString::number(value, 'g', 10);
}

bool endsWithLineEnd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return true;
    return file.seek(file.size() - 1) && file.read(1) == "\n";
}

} // namespace

QString header()
{
    return QStringLiteral("date_time,serial_number,hardware_version,software_version,link,"
                          "test_angle_deg,test_distance_m,frames,good_frames,verdict,result_file,"
                          "sha256");
}

QString textField(const QString &text)
{
    QString field = text;
    if (!field.isEmpty()) {
        const QChar first = field.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t')
            || first == QLatin1Char('\r'))
            field.prepend(QLatin1Char('\''));
    }
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))
        || field.startsWith(QLatin1Char(' ')) || field.endsWith(QLatin1Char(' '));
    if (!quote)
        return field;
    field.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString row(const Run &run)
{
    // The offset makes the time mean the same at any station.
    const QDateTime at = run.finishedAt.toOffsetFromUtc(run.finishedAt.offsetFromUtc());
    const QStringList fields {
        at.toString(Qt::ISODate),
        textField(run.serialNumber),
        textField(run.hardwareVersion),
        textField(run.softwareVersion),
        textField(run.link),
        numberField(run.testAngleDeg),
        numberField(run.testDistanceM),
        QString::number(run.frames),
        QString::number(run.goodFrames),
        textField(verdictName(run.verdict)),
        textField(QDir::toNativeSeparators(run.resultPath)),
        run.resultSha256,
    };
    return fields.join(QLatin1Char(','));
}

QString fileSha256(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = problem(path, file.errorString());
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) {
        *error = problem(path, file.errorString());
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

Outcome append(const QString &root, const Run &run)
{
    Outcome out;
    out.path = QDir(root).filePath(QLatin1String(kFileName));
    QString reason;
    if (!ResultFolders::makeFolder(root, &reason)) {
        out.problems << problem(root, reason);
        return out;
    }

    QLockFile lock(out.path + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
        out.problems << problem(out.path, QStringLiteral("in use by another program"));
        return out;
    }
    // A lock that cannot be made at all (a folder that takes no new files)
    // is left to the open below, which gives the system's reason.

    QFile file(out.path);
    // A record this call starts and cannot fill is removed again: an empty
    // record would stand for one that lost its rows.
    const bool existed = QFileInfo::exists(out.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        out.problems << problem(out.path, file.errorString());
        return out;
    }
    const qint64 before = file.size();
    QByteArray bytes;
    if (before == 0)
        bytes += header().toUtf8() + kLineEnd;
    else if (!endsWithLineEnd(out.path))
        bytes += kLineEnd; // a row cut short by someone else stays on its own line
    bytes += row(run).toUtf8() + kLineEnd;

    // Unbuffered: the bytes go to the system in this call, at the end of the
    // file whatever another writer did meanwhile.
    const qint64 written = file.write(bytes);
    // Whatever fails from here, the record is left as it was.
    const auto undo = [&](const QString &reason) {
        out.problems << problem(out.path, reason);
        if (!existed) {
            file.close();
            if (!QFile::remove(out.path))
                out.problems << problem(out.path, QStringLiteral("could not be removed again"));
        } else if (file.size() != before && !file.resize(before)) {
            out.problems << problem(out.path, file.errorString());
        }
        return out;
    };
    if (written != bytes.size())
        return undo(file.errorString());
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return undo(qt_error_string(errno));
    file.close();
    if (file.error() != QFileDevice::NoError) {
        out.problems << problem(out.path, file.errorString());
        return out;
    }
    out.written = true;
    return out;
}

} // namespace StationRecord
