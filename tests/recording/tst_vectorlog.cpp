// Vector ASC and BLF logs: our reader gives the very frames python-can's
// ASCReader and BLFReader give (identifier, frame format, data, time,
// channel, direction) for logs python-can wrote from frames chosen here, for
// hand-written ASC text in the shapes CANalyzer writes, and for logs converted
// from a recording of ours; a cut-short or corrupt log stops the reading with
// the file and the line or byte offset named.
#include "frametiming.h"
#include "pythoncan.h"
#include "recordingformat.h"
#include "recordingreader.h"
#include "vectorlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using RecordingFormat::Direction;
using RecordingFormat::Event;

namespace {

// One frame as readLogScript() prints it.
QString frameLine(const Event &e)
{
    // Remote frames print as "r" and their length, e.g. length 4 gives "r4"; other frames print
    // their bytes as lowercase hex with no separators, e.g. 0xAA 0xBB gives "aabb", and a
    // zero-length frame prints an empty field.
    const QString data = e.remote
        ? QStringLiteral("r%1").arg(e.length)
        : QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(e.data), e.length).toHex());
    // Fields are channel, time in microseconds, identifier in unpadded lowercase hex, format,
    // direction and data, e.g. "1 12345 123 std rx 0102"; the text must match the script's lines
    // character for character because the test compares the lists with QCOMPARE.
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(e.channel)
        .arg(e.timeUs)
        .arg(e.id, 0, 16)
        .arg(e.extended ? QStringLiteral("ext") : QStringLiteral("std"),
             e.direction == Direction::Received ? QStringLiteral("rx") : QStringLiteral("tx"),
             data);
}

// The outcome of one reading by our reader: the printed frames, the reader's statistics, its error
// text and the channel it settled on.
struct Read
{
    QStringList lines;
    RecordingReader::Stats stats;
    QString error;
    // Stays 0 when the open fails, because readOurs then returns before asking the reader.
    int channel = 0;
};

// The channel is set before open, and 0 asks the reader to pick one itself; that is why the chosen
// channel is fetched only after the loop.
Read readOurs(const QString &path, int channel)
{
    Read read;
    RecordingReader reader;
    reader.setChannel(channel);
    // A failed open fills the error and gives no lines.
    if (!reader.open(path, &read.error))
        return read;
    Event e;
    while (reader.next(&e))
        read.lines << frameLine(e);
    read.stats = reader.stats();
    // The error is read after next() returns false, which tells a clean end (empty text) from
    // damage that stopped the reading.
    read.error = reader.errorString();
    read.channel = reader.channel();
    return read;
}

// The script prints the frames of every channel, so this keeps only the lines that begin with the
// channel number and a space; the space keeps channel 1 from taking lines of channel 10 or higher.
QStringList readPython(const QString &path, int channel)
{
    QString error;
    const QByteArray out
        = PythonCan::run(QLatin1String(PythonCan::readLogScript()), {path}, &error);
    // A failed run gives a null output, so no line is kept and the comparison with our reading
    // reports the difference.
    if (out.isNull())
        qWarning() << error;
    QStringList lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith(QByteArray::number(channel) + ' '))
            lines << QString::fromLatin1(line);
    }
    return lines;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly on a QFile truncates, so writing damaged bytes over a longer log leaves nothing of
    // the old tail; the result is true only when all the bytes went out and the flush succeeded.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, which the size check in damagedLogsAreNamed
    // then rejects.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Frames of every kind on two channels at irregular times: both frame
// formats at their limits, 0 to 8 data bytes, remote frames, sent frames, and
// an error frame and a CAN FD frame, which neither reader plays.
QByteArray chosenFrames()
{
    // Each line is "time identifier format kind direction channel data", the text the log-writing
    // script takes.
    QByteArray out;
    // Indices 0 to 2 are standard and 3 to 5 extended, so 0x000 and 0x7FF test the standard limits
    // and 0x0 and 0x1FFFFFFF the extended ones.
    const quint32 ids[] = {0x000, 0x7FF, 0x123, 0x1FFFFFFF, 0x0, 0x18FF0001};
    // Absolute epoch seconds with a microsecond fraction.
    double t = 1765650000.000001;
    for (int i = 0; i < 300; ++i) {
        // The step is 137 µs times 1 to 7, e.g. i=0 adds 137 µs and i=6 adds 959 µs, so the gaps
        // are never even.
        t += 0.000137 * (1 + i % 7);
        const bool extended = i % 6 >= 3;
        // Three frames on channel 1, then three on channel 2, and so on: i=0..2 on 1, i=3..5 on 2,
        // i=6..8 on 1.
        const int channel = 1 + (i / 3) % 2;
        QByteArray kind = "data";
        QByteArray data;
        // Every seventeenth frame from i=5 (5, 22, 39, ...) is remote, and its field is the
        // requested length, e.g. "5" for i=5.
        if (i % 17 == 5) {
            kind = "remote";
            data = QByteArray::number(i % 9);
        } else if (i == 100) {
            kind = "error";
            data = "-";
        } else if (i == 150) {
            kind = "fd";
            // Twelve bytes, more than a classic frame can carry.
            data = QByteArray(12, char(0x5A)).toHex();
        } else {
            // The length is i % 9, from 0 to 8, and each byte is i*7+b cut to 8 bits; e.g. i=10
            // gives one byte, 70, printed as "46".
            for (int b = 0; b < i % 9; ++b)
                data.append(char(quint8(i * 7 + b)));
            // A dash stands for no bytes, so the line keeps all seven fields.
            data = data.isEmpty() ? QByteArray("-") : data.toHex();
        }
        // One frame in five (i % 5 == 4) is sent; the rest are received.
        out += QByteArray::number(t, 'f', 6) + ' ' + QByteArray::number(ids[i % 6], 16) + ' '
            + (extended ? "ext" : "std") + ' ' + kind + ' ' + (i % 5 == 4 ? "tx" : "rx") + ' '
            + QByteArray::number(channel) + ' ' + data + '\n';
    }
    return out;
}

// Hand-written ASC text in the shapes CANalyzer writes them.
const char kCanalyzerHex[] = R"(date Fri Mar 6 02:15:36.123 pm 2026
base hex  timestamps absolute
internal events logged
// version 9.0.0
Begin Triggerblock Fri Mar 6 02:15:36.123 pm 2026
   0.000000 Start of measurement
   0.001100 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%
   0.012345 1  123             Rx   d 8 01 02 03 04 05 06 07 08  Length = 232000 BitCount = 120 ID = 291
   0.013000 2  18FF0001x       Tx   d 2 AA BB  Length = 0 BitCount = 0 ID = 419364865x
   0.013500 1  ErrorFrame
   0.014000 1  200             Rx   r 4
   0.015000 CANFD   1 Rx        123                                   1 0 8  8 01 02 03 04 05 06 07 08        0    0     1000        0        0        0        0        0
   0.016000 1  7FF             Rx   d 0
   1.500000 2  1FFFFFFFx       Rx   d 3 0A 0B 0C
End TriggerBlock
)";

// With "base dec", identifiers and bytes are decimal: 291 is 0x123, 2047 is 0x7FF and 419364865x
// is the extended 0x18FF0001. All three frames are on channel 1, so channel 2 must give nothing in
// both readers.
const char kCanalyzerDecimal[] = R"(date Tue Oct 13 21:05:00 2026
base dec  timestamps absolute
no internal events logged
Begin Triggerblock Tue Oct 13 21:05:00 2026
   0.250000 1  291             Rx   d 2 10 255
   0.260000 1  2047            Tx   d 1 0
   0.270000 1  419364865x      Rx   d 0
End TriggerBlock
)";

} // namespace

// Every log is written into a QTemporaryDir that is removed when each test function returns.
class tst_VectorLog : public QObject
{
    Q_OBJECT

private slots:
    // A QSKIP in initTestCase skips every test function of the class, including the ones that
    // never run Python.
    void initTestCase()
    {
        if (!PythonCan::installed())
            QSKIP("python3-can is not installed");
    }

    // The reference reading and ours, channel by channel.
    void readsWhatPythonCanReads_data()
    {
        // Any value other than "chosen" or "canalyzer-hex" writes the decimal text.
        QTest::addColumn<QString>("source"); // "chosen", "canalyzer-hex", "canalyzer-dec"
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("level"); // BLF zlib level (0: stored)
        // The hand-written ASC rows pass 0 and 0 here, because no script runs for them and the
        // values are never read.
        QTest::addColumn<int>("container"); // BLF container size
        QTest::newRow("ASC from chosen frames") << "chosen"
                                                << "asc" << -1 << 131072;
        QTest::newRow("BLF from chosen frames") << "chosen"
                                                << "blf" << -1 << 131072;
        QTest::newRow("BLF stored without compression") << "chosen"
                                                        << "blf" << 0 << 131072;
        // Containers of 100 bytes are smaller than the frames' data, so objects must be joined
        // across container boundaries.
        QTest::newRow("BLF with frames split across small containers") << "chosen"
                                                                       << "blf" << 6 << 100;
        QTest::newRow("ASC as CANalyzer writes it") << "canalyzer-hex"
                                                    << "asc" << 0 << 0;
        QTest::newRow("ASC in decimal, 24-hour date") << "canalyzer-dec"
                                                      << "asc" << 0 << 0;
    }
    void readsWhatPythonCanReads()
    {
        QFETCH(QString, source);
        QFETCH(QString, suffix);
        QFETCH(int, level);
        QFETCH(int, container);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("bus.") + suffix);
        if (source == QLatin1String("chosen")) {
            const QString frames = dir.filePath(QStringLiteral("frames.txt"));
            QVERIFY(writeFile(frames, chosenFrames()));
            QString error;
            // A null output marks a failed run, with the reason in error.
            QVERIFY2(!PythonCan::run(
                          QLatin1String(PythonCan::writeLogScript()),
                          {frames, log, QString::number(level), QString::number(container)}, &error)
                          .isNull(),
                     qPrintable(error));
        } else {
            QVERIFY(writeFile(log,
                              source == QLatin1String("canalyzer-hex")
                                  ? QByteArray(kCanalyzerHex)
                                  : QByteArray(kCanalyzerDecimal)));
        }

        int total = 0;
        // Each channel is read on its own by both readers and compared line for line, order
        // included; the reader must also keep the channel it was asked for.
        for (int channel : {1, 2}) {
            const QStringList theirs = readPython(log, channel);
            const Read ours = readOurs(log, channel);
            QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
            QCOMPARE(ours.channel, channel);
            QCOMPARE(ours.lines, theirs);
            total += ours.lines.size();
        }
        // Without this check, two empty readings would pass the comparison above.
        QVERIFY(total > 0);
        if (source == QLatin1String("chosen"))
            QCOMPARE(total, 298); // 300 frames less the error and the CAN FD frame
    }

    // A multi-channel log: without --channel the first frame's channel is
    // read and the others counted; a channel with no frame gives none.
    void channelChoice_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("others");
        // The log has channel 1 frames at 1, 3, 4 and 6 ms and channel 2 frames at 2 and 5 ms,
        // which gives the 4/2 split; a missing channel keeps its number, reads nothing and counts
        // all 6 frames as others.
        QTest::newRow("default: the first frame's channel") << 0 << 1 << 4 << 2;
        QTest::newRow("channel 2") << 2 << 2 << 2 << 4;
        QTest::newRow("a channel the log does not have") << 3 << 3 << 0 << 6;
    }
    void channelChoice()
    {
        QFETCH(int, asked);
        QFETCH(int, read);
        QFETCH(int, frames);
        QFETCH(int, others);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("two.asc"));
        QVERIFY(writeFile(log,
                          "date Sun Dec 13 07:00:00.000 PM 2026\n"
                          "base hex  timestamps absolute\n"
                          "Begin Triggerblock Sun Dec 13 07:00:00.000 PM 2026\n"
                          "   0.001000 1  100 Rx d 1 01\n"
                          "   0.002000 2  200 Rx d 1 02\n"
                          "   0.003000 1  100 Rx d 1 03\n"
                          "   0.004000 1  100 Rx d 1 04\n"
                          "   0.005000 2  200 Rx d 1 05\n"
                          "   0.006000 1  100 Rx d 1 06\n"
                          "End TriggerBlock\n"));
        const Read ours = readOurs(log, asked);
        QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
        QCOMPARE(ours.channel, read);
        QCOMPARE(ours.lines.size(), frames);
        // The cast lets QCOMPARE compare this counter with an int.
        QCOMPARE(int(ours.stats.otherChannel), others);
    }

    // Damage found where it is: the reading stops with an error naming the
    // file and the line or byte offset, after the frames before it.
    void damagedLogsAreNamed_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("damage");
        // Compared as a prefix: the error must start with the log's path followed by this text.
        QTest::addColumn<QString>("where"); // in the error, after the file name
        QTest::addColumn<int>("framesBefore"); // -1: some, not counted here
        QTest::newRow("ASC cut short mid-line")
            << "asc"
            << "cut-asc"
            << ": ends after line 6 inside its trigger block" << 2;
        QTest::newRow("ASC without its End TriggerBlock")
            << "asc"
            << "no-end"
            << ": ends after line 6 inside its trigger block" << 3;
        QTest::newRow("ASC with a broken data byte") << "asc"
                                                     << "bad-byte"
                                                     << " line 5: 'ZZ' is no data byte" << 1;
        // 0x800 is one past the largest standard identifier, 0x7FF.
        QTest::newRow("ASC with a standard identifier too large")
            << "asc"
            << "bad-id"
            << " line 5: '800' is no standard identifier" << 1;
        // The first container is no longer whole, so no frame is read at all.
        QTest::newRow("BLF cut short inside its last container")
            << "blf"
            << "cut-blf"
            << ": byte offset 144: the log is cut short: an object of" << 0;
        QTest::newRow("BLF with a corrupt object header")
            << "blf"
            << "bad-signature"
            << ": byte offset 144: no object starts here" << 0;
        QTest::newRow("BLF with corrupt compressed data")
            << "blf"
            << "bad-zlib"
            << ": byte offset 144: the compressed contents of a log container cannot be read" << 0;
        QTest::newRow("BLF cut inside the file header")
            << "blf"
            << "cut-header"
            << ": byte offset 0: the BLF file header is cut short" << 0;
        // The offset of the second container depends on how the first one compressed, so only the
        // prefix is fixed, and the frame count is checked as a range.
        QTest::newRow("BLF cut after its first container") << "blf"
                                                           << "cut-second"
                                                           << ": byte offset " << -1;
    }
    void damagedLogsAreNamed()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, damage);
        QFETCH(QString, where);
        QFETCH(int, framesBefore);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("damaged.") + suffix);
        QByteArray bytes;
        // Empty for ASC, so the prefix comparison at the end runs only for BLF.
        QStringList whole; // python-can's reading of the undamaged BLF log
        if (suffix == QLatin1String("asc")) {
            bytes = "date Sun Dec 13 07:00:00.000 PM 2026\n"
                    "base hex  timestamps absolute\n"
                    "Begin Triggerblock Sun Dec 13 07:00:00.000 PM 2026\n"
                    "   0.001000 1  100 Rx d 2 01 02\n"
                    "   0.002000 1  100 Rx d 2 03 04\n"
                    "   0.003000 1  100 Rx d 2 05 06\n"
                    "End TriggerBlock\n";
            if (damage == QLatin1String("cut-asc"))
                bytes.truncate(bytes.indexOf("0.003000") + 5);
            else if (damage == QLatin1String("no-end"))
                bytes.truncate(bytes.indexOf("End"));
            else if (damage == QLatin1String("bad-byte"))
                bytes.replace("03 04", "ZZ 04");
            else
                bytes.replace("0.002000 1  100", "0.002000 1  800");
        } else {
            // Frames enough for two containers of 2 KiB.
            QByteArray frames;
            // 400 frames on channel 1 with identifier 0x123, 10 ms apart, each carrying one byte i
            // % 256 as two hex digits.
            for (int i = 0; i < 400; ++i)
                frames += QByteArray::number(1765650000.0 + i * 0.01, 'f', 6)
                    + " 123 std data rx 1 " + QByteArray::number(i % 256, 16).rightJustified(2, '0')
                    + "\n";
            const QString source = dir.filePath(QStringLiteral("frames.txt"));
            QVERIFY(writeFile(source, frames));
            QString error;
            // Level 6 and 2 KiB containers are the arguments that give the two containers the
            // damage below relies on.
            QVERIFY2(!PythonCan::run(QLatin1String(PythonCan::writeLogScript()),
                                     {source, log, QStringLiteral("6"), QStringLiteral("2048")},
                                     &error)
                          .isNull(),
                     qPrintable(error));
            bytes = fileBytes(log);
            // A sanity check that the script wrote a log before it is damaged.
            QVERIFY(bytes.size() > 400);
            whole = readPython(log, 1);
            QCOMPARE(whole.size(), 400);
            // The offset where the test expects the first object, and the offset the BLF errors
            // above name.
            constexpr int kFirstObject = 144;
            if (damage == QLatin1String("cut-blf")) {
                // Inside the first container.
                bytes.truncate(kFirstObject + 100);
            } else if (damage == QLatin1String("bad-signature")) {
                // This overwrites the second byte of the object's signature, the "LOBJ" mark that
                // the search for the second container also relies on.
                bytes[kFirstObject + 1] = 'X';
            } else if (damage == QLatin1String("bad-zlib")) {
                // Bytes 40 to 59 past the object's start are inverted, spoiling its compressed
                // contents.
                for (int i = kFirstObject + 40; i < kFirstObject + 60; ++i)
                    bytes[i] = char(~quint8(bytes.at(i)));
            } else if (damage == QLatin1String("cut-header")) {
                // 50 bytes is short of the first object at 144, so the file header itself is cut.
                bytes.truncate(50);
            } else {
                // Cut into the second container.
                const int second = bytes.indexOf("LOBJ", kFirstObject + 4);
                QVERIFY(second > 0);
                // Keeps 30 bytes of the second container, so only the first container's frames can
                // be read.
                bytes.truncate(second + 30);
            }
        }
        QVERIFY(writeFile(log, bytes));
        // Channel 0 lets the reader choose, which for these logs is channel 1.
        const Read ours = readOurs(log, 0);
        QVERIFY2(ours.error.startsWith(log + where),
                 qPrintable(ours.error + QStringLiteral(" | wanted ") + log + where));
        if (framesBefore >= 0)
            QCOMPARE(ours.lines.size(), framesBefore);
        else
            QVERIFY(ours.lines.size() > 0 && ours.lines.size() < 400);
        // What came before the damage is the log's beginning, frame for frame.
        if (!whole.isEmpty())
            QCOMPARE(ours.lines, whole.mid(0, ours.lines.size()));
    }

    // The date forms of ASC headers, as local time.
    void ascDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<int>("micros");
        // The day shared by the first two rows.
        const QDate day(2026, 12, 13);
        QTest::newRow("12-hour with milliseconds")
            << QByteArray("Sun Dec 13 07:33:58.123 PM 2026")
            << QDateTime(day, QTime(19, 33, 58), Qt::LocalTime) << 123000;
        // In the 12-hour form, 12 am is hour 0.
        QTest::newRow("12 AM is midnight") << QByteArray("Sun Dec 13 12:00:01 am 2026")
                                           << QDateTime(day, QTime(0, 0, 1), Qt::LocalTime) << 0;
        QTest::newRow("24-hour, German month")
            << QByteArray("Mi Okt 14 21:05:00.5 2026")
            << QDateTime(QDate(2026, 10, 14), QTime(21, 5, 0), Qt::LocalTime) << 500000;
        // An unknown month must be refused, and an invalid QDateTime marks that.
        QTest::newRow("not a date")
            << QByteArray("Sun Foo 13 07:33:58 PM 2026") << QDateTime() << 0;
    }
    void ascDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, expected);
        QFETCH(int, micros);
        // The result is compared only when the parse succeeds.
        qint64 us = 0;
        const bool ok = VectorLog::parseAscDate(text, &us);
        QCOMPARE(ok, expected.isValid());
        if (ok)
            QCOMPARE(us, expected.toMSecsSinceEpoch() * 1000 + micros);
    }
};

// A QCoreApplication main with no GUI; the moc include below is needed because the class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_VectorLog)
#include "tst_vectorlog.moc"
