/*
 * Makes result-file names from a time and a radar serial number, opens a file for appending,
 * writes one flushed line per graded frame, and finally renames the file into a verdict folder.
 * open() must come before append(), and moveInto() closes the file itself.
 */
#include "resultfile.h"

#include <QDir>
#include <QFileInfo>

namespace ResultFiles {

QString safeSerialNumber(const QString &serialNumber)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(serialNumber.size());
    // File systems cap a name at 255 bytes; the date takes about 40 of them.
    for (const QChar c : serialNumber.left(kMaxSerialChars)) {
        // This covers code points below 0x20, DEL, and anything else Unicode classes as a control
        // character.
        const bool control
            = c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
        safe.append(control || refused.contains(c) ? QLatin1Char('_') : c);
    }
    // No "." runs, so no part of the name can read as a parent folder.
    safe.replace(QLatin1String(".."), QLatin1String("__"));
    return safe;
}

QString fileName(const QDateTime &when, const QString &serialNumber)
{
    return when.toString(QStringLiteral("yyyy年MM月dd日HH时mm分ss秒")) + QLatin1Char('_')
        + safeSerialNumber(serialNumber) + QStringLiteral(".txt");
}

QString numberedName(const QString &fileName, int number)
{
    if (number <= 1)
        return fileName;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('-') + QString::number(number);
    // "a.txt" with 2 gives "a-2.txt"; a name without a dot, or with only a leading one, takes the
    // suffix at its end.
    return dot <= 0 ? fileName + suffix : fileName.left(dot) + suffix + fileName.mid(dot);
}

QString line(float angleDeg, float rangeM)
{
    // The 'g' format with 6 digits turns 12.3456789 into "12.3457".
    return QStringLiteral("angle:") + QString::number(double(angleDeg), 'g', 6)
        + QStringLiteral(" r:") + QString::number(double(rangeM), 'g', 6) + QStringLiteral("\r\n");
}

bool open(QFile &file, QTextStream &stream, const QString &path)
{
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    // The stream is detached first, so a failed open leaves it without a device and append()
    // writes nothing.
    stream.setDevice(nullptr);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    stream.setDevice(&file);
    return true;
}

void append(QTextStream &stream, float angleDeg, float rangeM)
{
    if (!stream.device() || !stream.device()->isOpen())
        return; // no file for this run: grading goes on without one
    stream << line(angleDeg, rangeM);
    stream.flush();
}

MoveOutcome moveInto(QFile &file, const QString &folder)
{
    MoveOutcome outcome;
    file.close();
    // The path is taken before the move, so a failure reports where the file still is.
    outcome.path = QFileInfo(file).absoluteFilePath();
    const QDir destination(folder);
    // mkpath(".") makes the folder and any missing parents.
    if (!destination.mkpath(QStringLiteral("."))) {
        outcome.error = QStringLiteral("cannot make %1").arg(folder);
        return outcome;
    }
    const QString target = destination.absoluteFilePath(QFileInfo(file).fileName());
    if (QFileInfo::exists(target)) {
        // rename() would refuse; never overwrite an earlier result.
        outcome.error = QStringLiteral("%1 already exists").arg(target);
        return outcome;
    }
    if (!file.rename(target)) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.moved = true;
    outcome.path = target;
    return outcome;
}

} // namespace ResultFiles
