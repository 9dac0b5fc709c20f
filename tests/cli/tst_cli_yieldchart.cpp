// orvane-cli yield --png FILE / --pdf FILE as a script runs it: the built
// program in a process of its own, without a display, over a station
// database of made-up runs. What is checked is what the user gets: the JSON
// lines as without a chart, a file that opens as the image or page it claims
// to be, drawn from the figures; and, when it cannot be written, a message,
// a failing exit code and no file at all.
#include "clirun.h"
#include "stationdatabase.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The chart's size and colours, as yieldchart.cpp draws them.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;
const QRgb kBarColor = qRgb(70, 130, 180);
const QRgb kFpyColor = qRgb(200, 60, 40);

// No display of any kind: the chart must not need one. `fileSizeLimit`
// (bytes) makes the program's writes past it fail as on a full disk.
CliRun withoutDisplay(qint64 fileSizeLimit = -1)
{
    CliRun how;
    how.withoutDisplay = true;
    how.fileSizeLimit = fileSizeLimit;
    return how;
}

// Two stations over two days; by day: 2026-12-12 one unit, none passed
// first; 2026-12-13 three units, one passed first.
bool fillDatabase(const QString &path)
{
    struct Run
    {
        const char *station;
        const char *sn;
        const char *at;
        const char *verdict;
    };
    const Run runs[] = {
        {"line2-pc1", "SN4", "2026-12-12T23:10:00Z", "NG"},
        {"line1-pc3", "SN1", "2026-12-13T08:00:00Z", "NG"},
        {"line1-pc3", "SN3", "2026-12-13T08:30:00Z", "NG"},
        {"line1-pc3", "SN1", "2026-12-13T09:00:00Z", "PASS"},
        {"line1-pc3", "SN2", "2026-12-13T09:05:00Z", "PASS"},
    };
    for (const Run &run : runs) {
        Records::StationDatabase database(path, {QString::fromLatin1(run.station)});
        Records::RunInput input;
        input.serialNumber = QString::fromLatin1(run.sn);
        input.finishedAt = QDateTime::fromString(QString::fromLatin1(run.at), Qt::ISODate);
        input.verdict = QString::fromLatin1(run.verdict);
        if (!database.commit(input).saved)
            return false;
    }
    return true;
}

// The most stretches of `color` any one row of the image crosses: just
// above the axis, one for each bar (the legend's sample is in a row of its
// own). A figure written over a bar breaks it by a few pixels only.
int mostRuns(const QImage &image, QRgb color)
{
    constexpr int kGapBetweenBars = 20;
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        int runs = 0;
        int lastX = -kGapBetweenBars - 1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != color)
                continue;
            runs += x - lastX > kGapBetweenBars;
            lastX = x;
        }
        most = std::max(most, runs);
    }
    return most;
}

bool hasColor(const QImage &image, QRgb color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == color)
                return true;
        }
    }
    return false;
}

} // namespace

class tst_CliYieldChart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir data;
    QString database;

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        database = data.filePath(QStringLiteral("records.sqlite"));
        QVERIFY(fillDatabase(database));
    }

    void chartWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("buckets"); // yield lines, and bars drawn
        QTest::newRow("PNG by day") << "png" << QStringList {"--by", "day"} << 2;
        QTest::newRow("PNG by hour") << "png" << QStringList {"--by", "hour"} << 3;
        QTest::newRow("PNG since a day without runs")
            << "png" << QStringList {"--since", "2026-12-14"} << 0;
        QTest::newRow("PDF by station") << "pdf" << QStringList {"--by", "station"} << 2;
        QTest::newRow("PDF since a day without runs")
            << "pdf" << QStringList {"--since", "2026-12-14"} << 0;
    }

    void chartWritten()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, options);
        QFETCH(int, buckets);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString file = out.filePath(QStringLiteral("yield.") + format);
        const CliResult r
            = runCli(QStringList {QStringLiteral("yield"), QStringLiteral("--records"), database,
                                  QStringLiteral("--") + format, file}
                         + options,
                     withoutDisplay());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.ofEvent(QStringLiteral("yield")).size(), buckets);
        const QVector<QJsonObject> charts = r.ofEvent(QStringLiteral("chart"));
        QCOMPARE(charts.size(), 1);
        QCOMPARE(charts.first().value(QStringLiteral("file")).toString(), file);
        QCOMPARE(charts.first().value(QStringLiteral("format")).toString(), format);
        // The file alone: its temporary went into it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QFileInfo(file).fileName()});
        QFile chart(file);
        QVERIFY(chart.open(QIODevice::ReadOnly));
        const QByteArray bytes = chart.readAll();
        QVERIFY2(bytes.size() > 2000 && bytes.size() < 2000000,
                 QByteArray::number(bytes.size()).constData());
        if (format == QLatin1String("png")) {
            QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            QCOMPARE(image.size(), QSize(kWidth, kHeight));
            // A bar per bucket (without any, the legend's sample alone).
            QCOMPARE(mostRuns(image, kBarColor), std::max(buckets, 1));
            QVERIFY(hasColor(image, kFpyColor));
        } else {
            QVERIFY(bytes.startsWith("%PDF-"));
            QVERIFY(bytes.trimmed().endsWith("%%EOF"));
            // One page of the chart's size, in points.
            QCOMPARE(bytes.count("/Type /Page\n"), 1);
            QVERIFY2(bytes.contains("/MediaBox [0 0 1000.000000 600.000000]"),
                     bytes.left(2000).constData());
        }
    }

    // A chart that cannot be written: exit 3, the error names the file, and
    // nothing is left but what was there before, neither a part of the new
    // chart nor its temporary; the figures are still printed.
    void chartNotWritten_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("folder"); // under a scratch folder
        QTest::addColumn<qint64>("fileSizeLimit"); // -1: none
        QTest::addColumn<QString>("reason"); // the system's
        QTest::newRow("PNG into a missing folder")
            << "png"
            << "missing/charts" << qint64(-1) << "No such file or directory";
        QTest::newRow("PDF into a folder that is a file")
            << "pdf"
            << "plain-file" << qint64(-1) << "Not a directory";
        QTest::newRow("PNG into a read-only folder")
            << "png"
            << "read-only" << qint64(-1) << "Permission denied";
        QTest::newRow("PNG over an older one, the disk full after 4 KB")
            << "png"
            << "full-disk" << qint64(4096) << "File too large";
        QTest::newRow("PDF over an older one, the disk full after 4 KB")
            << "pdf"
            << "full-disk" << qint64(4096) << "File too large";
    }

    void chartNotWritten()
    {
        QFETCH(QString, format);
        QFETCH(QString, folder);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString path = scratch.filePath(folder);
        if (folder == QLatin1String("plain-file")) {
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else if (folder == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
            // Whoever may write anyway (root) cannot show this case.
            QFile probe(path + QStringLiteral("/probe"));
            const bool writable = probe.open(QIODevice::WriteOnly);
            probe.remove();
            if (writable)
                QSKIP("this user writes into read-only folders");
        }
        const QString file = path + QStringLiteral("/yield.") + format;
        const QByteArray older("yesterday's chart");
        // Open here, the database's shared-memory file is whole already:
        // the program reads without growing a file.
        Records::StationDatabase reader(database);
        if (folder == QLatin1String("full-disk")) {
            QVERIFY(reader.open());
            QVERIFY(QDir().mkpath(path));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(older) == older.size());
        }
        const CliResult r = runCli({QStringLiteral("yield"), QStringLiteral("--records"), database,
                                    QStringLiteral("--") + format, file},
                                   withoutDisplay(fileSizeLimit));
        QCOMPARE(r.exitCode, 3);
        const QVector<QJsonObject> errors = r.ofEvent(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().value(QStringLiteral("kind")).toString(), QStringLiteral("chart"));
        QVERIFY2(r.err.contains(QDir::toNativeSeparators(file) + QStringLiteral(" not written: ")
                                + reason),
                 qPrintable(r.err));
        QCOMPARE(r.ofEvent(QStringLiteral("yield")).size(), 2);
        if (folder == QLatin1String("full-disk")) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), older);
            QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden),
                     QStringList {QFileInfo(file).fileName()});
        } else {
            QVERIFY(!QFileInfo::exists(file));
            if (QFileInfo(path).isDir())
                QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // One chart a run, and a file for it.
    void refused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("--png and --pdf") << QStringList {"--png", "a.png", "--pdf", "a.pdf"}
                                         << "--png and --pdf exclude each other";
        QTest::newRow("--png without a file")
            << QStringList {"--png="} << "--png and --pdf want a file";
    }

    void refused()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess process;
        process.setWorkingDirectory(out.path());
        process.start(QStringLiteral(ORVANE_CLI_PATH),
                      QStringList {QStringLiteral("yield"), QStringLiteral("--records"), database}
                          + options);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_CliYieldChart)
#include "tst_cli_yieldchart.moc"
