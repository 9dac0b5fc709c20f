#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTextStream>

// Result files of the antenna test: one per run, named by date, time and the
// radar's serial number, written line by line in the program's folder while
// the run lasts and moved into a pass or fail folder at the verdict.
namespace ResultFiles {

constexpr char kPassFolder[] = "pass";
constexpr char kFailFolder[] = "fail";
// Longer serial numbers are cut, so the name stays within file-system limits.
constexpr int kMaxSerialChars = 64;

// The serial number comes from the radar: anything that could leave the
// folder or upset a file system ("/", "\", "..", control characters, the
// characters Windows refuses) becomes "_", and it is cut to kMaxSerialChars.
QString safeSerialNumber(const QString &serialNumber);

// "yyyy年MM月dd日HH时mm分ss秒_<serial number>.txt"
QString fileName(const QDateTime &when, const QString &serialNumber);

// Two runs given the same name (one radar tested twice in a second, or two
// stations sharing a result folder) each keep a file of their own: the
// second is "<name>-2.txt", then "-3" and so on up to kMaxNameNumber.
constexpr int kMaxNameNumber = 99;
// Added to the file of a run that ended without a verdict and was set aside.
constexpr char kUnfinishedSuffix[] = ".unfinished";
// `fileName` itself for number 1, else with "-<number>" before its extension.
QString numberedName(const QString &fileName, int number);

// "angle:<angle> r:<range>\r\n", both with 6 significant digits.
QString line(float angleDeg, float rangeM);

// Opens (appending to) `path` and attaches `stream` to it.
bool open(QFile &file, QTextStream &stream, const QString &path);

// Writes one line and hands it to the operating system at once, so a crash
// of the program loses nothing already graded.
void append(QTextStream &stream, float angleDeg, float rangeM);

struct MoveOutcome
{
    bool moved = false;
    QString path; // where the file is now
    QString error; // why it stayed, when it did
};

// Closes `file` and renames it into `folder` (made when missing). A rename
// within one file system is atomic; if it fails the file stays where it was,
// whole, and the outcome says where and why.
MoveOutcome moveInto(QFile &file, const QString &folder);

} // namespace ResultFiles
