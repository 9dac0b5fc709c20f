/*
 * Builds RunRows and the text their hash chain is computed over, all keyed to the single column
 * order of columnNames(). fromInput fills a new row from a RunInput, canonicalForm writes the
 * name=value lines that computeHash digests, and values() supplies the column values for an
 * INSERT. seq, prevHash and rowHash are left to the caller, which must set seq and prevHash before
 * calling computeHash, since both enter the canonical form.
 */
#include "runrow.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QUuid>
#include <QVariant>

namespace Records {

// This one order drives the SELECT lists, the INSERT, the positional decoding and the canonical
// form. Reordering it changes every row's hash.
const QStringList &columnNames()
{
    static const QStringList names {
        QStringLiteral("id"),
        QStringLiteral("station"),
        QStringLiteral("seq"),
        QStringLiteral("finished_at"),
        QStringLiteral("serial_number"),
        QStringLiteral("hardware_version"),
        QStringLiteral("software_version"),
        QStringLiteral("link"),
        QStringLiteral("test_angle_deg"),
        QStringLiteral("test_distance_m"),
        QStringLiteral("frames"),
        QStringLiteral("good_frames"),
        QStringLiteral("verdict"),
        QStringLiteral("reason"),
        QStringLiteral("result_file"),
        QStringLiteral("result_sha256"),
        QStringLiteral("prev_hash"),
        QStringLiteral("row_hash"),
    };
    return names;
}

QString isoUtc(const QDateTime &time)
{
    // Fixed width with milliseconds, e.g. a local time converted to UTC becomes
    // "2026-12-13T08:15:02.250Z", so the stored text sorts like time.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

RunRow RunRow::fromInput(const RunInput &input, const QString &station)
{
    RunRow row;
    // A fresh random UUID per call. commit() keeps the row for a retry, so the id stays the same
    // across both attempts.
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.station = station;
    row.finishedAt = isoUtc(input.finishedAt);
    row.serialNumber = input.serialNumber;
    row.hardwareVersion = input.hardwareVersion;
    row.softwareVersion = input.softwareVersion;
    row.link = input.link;
    row.testAngleDeg = input.testAngleDeg;
    row.testDistanceM = input.testDistanceM;
    row.frames = input.frames;
    row.goodFrames = input.goodFrames;
    row.verdict = input.verdict;
    row.reason = input.reason;
    row.resultFile = input.resultFile;
    row.resultSha256 = input.resultSha256;
    return row;
}

namespace {

QString escaped(QString text)
{
    // The backslash goes first. If it went after, the backslash inserted for a line feed would be
    // doubled again. This way a real line feed becomes the two characters backslash and n, while a
    // typed backslash-n becomes backslash, backslash, n, and the two stay distinct.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

QString number(double value)
{
    // The shortest text that reads back to the same double: 30.0 gives "30", 2.5 gives "2.5".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QVariantList RunRow::values() const
{
    // A null QString would go in as SQL NULL; the columns hold text.
    const auto text = [](const QString &value) {
        // Every column is declared NOT NULL, so a null string is bound as an empty one instead.
        return value.isNull() ? QString(QLatin1String("")) : value;
    };
    return {text(id),
            text(station),
            seq,
            text(finishedAt),
            text(serialNumber),
            text(hardwareVersion),
            text(softwareVersion),
            text(link),
            testAngleDeg,
            testDistanceM,
            frames,
            goodFrames,
            text(verdict),
            text(reason),
            text(resultFile),
            text(resultSha256),
            text(prevHash),
            text(rowHash)};
}

QByteArray RunRow::canonicalForm() const
{
    // 17 texts against 18 names. The loop runs over texts, so row_hash, the last name, is left
    // out, and each text pairs with the name at the same index.
    const QStringList texts {id,
                             station,
                             QString::number(seq),
                             finishedAt,
                             serialNumber,
                             hardwareVersion,
                             softwareVersion,
                             link,
                             number(testAngleDeg),
                             number(testDistanceM),
                             QString::number(frames),
                             QString::number(goodFrames),
                             verdict,
                             reason,
                             resultFile,
                             resultSha256,
                             prevHash};
    const QStringList &names = columnNames();
    QString form;
    for (int i = 0; i < texts.size(); ++i)
        form += names.at(i) + QLatin1Char('=') + escaped(texts.at(i)) + QLatin1Char('\n');
    return form.toUtf8();
}

QString RunRow::computeHash() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalForm(), QCryptographicHash::Sha256).toHex());
}

} // namespace Records
