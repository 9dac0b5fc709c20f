// A production station as the program starts it (`orvane --production`, or
// production mode kept with --remember): the shipment controls are there,
// and a test run against the simulated radar on the virtual CAN bus shows its
// progress, the verdict with its reason and where the result went, and leaves
// the result file and the station record row in the station's result folder.
#include "appoptions.h"
#include "productionfixtures.h"
#include "radarfixtures.h"
#include "simulator.h"
#include "stationdatabase.h"
#include "stationrecord.h"
#include "virtualcan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Production;

namespace {

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.trimmed());
    }
    return out;
}

// The fields of one CSV row; quoted fields may hold commas and doubled quotes.
QStringList csvFields(const QString &row)
{
    QStringList fields {QString()};
    bool quoted = false;
    for (int i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (quoted && c == QLatin1Char('"') && i + 1 < row.size() && row.at(i + 1) == c) {
            fields.last() += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

} // namespace

class tst_Production : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;

private slots:
    void initTestCase()
    {
        // The window meets the radar on the bus named by the environment, as
        // the installed program does.
        port = testCanPort(5);
        busFromEnvironment(port);
    }

    void init()
    {
        AppStart::setProductNames();
        QSettings().clear();
    }

    void cleanup() { AppOptions::setCurrent(AppOptions()); }

    // The shipment controls belong to production stations only.
    void shipmentControls_data()
    {
        QTest::addColumn<QString>("kept"); // kept with --remember before the start
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain start") << QString() << QStringList() << false;
        QTest::newRow("--production") << QString() << QStringList {"--production"} << true;
        QTest::newRow("kept production mode") << "--production" << QStringList() << true;
        QTest::newRow("kept production mode, --no-production")
            << "--production" << QStringList {"--no-production"} << false;
    }

    void shipmentControls()
    {
        QFETCH(QString, kept);
        QFETCH(QStringList, options);
        QFETCH(bool, shown);
        if (!kept.isEmpty()) {
            AppOptions keep;
            QString problem;
            QCOMPARE(AppCommandLine::parse(
                         {QStringLiteral("orvane"), kept, QStringLiteral("--remember")}, &keep,
                         &problem),
                     AppCommandLine::Result::Remember);
            QVERIFY2(StationDefaults::remember(keep, &problem), qPrintable(problem));
        }
        QVERIFY(startAs(options));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(child<QGroupBox>(w, "groupBox_5")->isVisible(), shown);
        QCOMPARE(child<QPushButton>(w, "pushButton_resultFolder")->isVisible(), shown);
    }

    // The station database and station id the window's runs are committed
    // under: from the command line, else the settings' [records] keys, else
    // the run's defaults (beside the station record, the host name).
    void recordsOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("settingsDatabase");
        QTest::addColumn<QString>("settingsStation");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("station");
        QTest::newRow("neither: the defaults")
            << QStringList() << QString() << QString() << QString() << QString();
        QTest::newRow("settings") << QStringList() << "/srv/line1.sqlite"
                                  << "line1-pc3"
                                  << "/srv/line1.sqlite"
                                  << "line1-pc3";
        QTest::newRow("command line over settings")
            << QStringList {"--records", "/tmp/mine.sqlite", "--station", "bench"}
            << "/srv/line1.sqlite"
            << "line1-pc3"
            << "/tmp/mine.sqlite"
            << "bench";
        QTest::newRow("command line station, settings database")
            << QStringList {"--station", "bench"} << "/srv/line1.sqlite" << QString()
            << "/srv/line1.sqlite"
            << "bench";
    }
    void recordsOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, settingsDatabase);
        QFETCH(QString, settingsStation);
        QFETCH(QString, database);
        QFETCH(QString, station);
        if (!settingsDatabase.isEmpty())
            QSettings().setValue(QStringLiteral("records/database"), settingsDatabase);
        if (!settingsStation.isEmpty())
            QSettings().setValue(QStringLiteral("records/station"), settingsStation);
        QVERIFY(startAs(QStringList {QStringLiteral("--production")} + options));
        MainWindow w;
        QCOMPARE(w.shipmentTest()->recordsPath(), database);
        QCOMPARE(w.shipmentTest()->stationId(), station);
    }

    void shipmentRun_data()
    {
        QTest::addColumn<double>("offset"); // the radar's lateral offset of the target, m
        QTest::addColumn<double>("range"); // its range, m
        QTest::addColumn<bool>("antenna");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason"); // a pattern
        QTest::newRow("target where expected: PASS")
            << 0.0 << 6.0 << false << "PASS"
            << "Good frames (\\d+)/\\1 \\(at least \\d+ needed\\)";
        QTest::newRow("target 1 m short: NG") << 0.0 << 5.0 << false << "NG"
                                              << "Good frames 0/\\d+ \\(at least \\d+ needed\\)";
        QTest::newRow("target on the wrong side with the antenna check: PCB板装反")
            << 0.1 << 6.0 << true << QStringLiteral("PCB板装反")
            << "Antenna check failed: the target is on the other side of the radar";
    }

    void shipmentRun()
    {
        QFETCH(double, offset);
        QFETCH(double, range);
        QFETCH(bool, antenna);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);

        // The station's result folder, chosen once in the window and kept.
        QTemporaryDir results;
        QVERIFY(results.isValid());
        QSettings().setValue(QStringLiteral("shipment/resultFolder"), results.path());

        const SimOptions o = canRadar(port, range, offset);
        Simulator radar(o);
        QString problem;
        QVERIFY2(radar.start(&problem), qPrintable(problem));
        QTRY_VERIFY_WITH_TIMEOUT(radar.canConnected(), kWaitMs);

        QVERIFY(startAs({QStringLiteral("--production")}));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int width = w.width();
        auto *plot = child<QWidget>(w, "widget_plot");
        const int plotWidth = plot->width();
        ModalCloser boxes;
        QVERIFY(child<QGroupBox>(w, "groupBox_5")->isVisible());

        // Connect as the operator does: Channel1 at the radar's bit rate.
        QVERIFY(child<QRadioButton>(w, "radioButton_canPort")->isChecked());
        child<QComboBox>(w, "comboBox_portBaud")->setCurrentIndex(radar.canKbps() == 1000 ? 1 : 0);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        auto *start = child<QPushButton>(w, "pushButton_shipmentTest");
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kWaitMs);
        const QString serialNumber = o.serialNumber;
        QCOMPARE(text(w, "label_radarSN"), serialNumber);
        QCOMPARE(child<QLineEdit>(w, "lineEdit_testAngle")->text(), QStringLiteral("0.0"));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_testRange")->text(), QStringLiteral("6.0"));
        if (antenna) {
            child<QCheckBox>(w, "checkBox_AntennaPattern")->click();
            QTRY_COMPARE(boxes.titles.size(), 1); // the instructions
        }

        start->click();
        QTRY_VERIFY_WITH_TIMEOUT(radar.inTestMode(), kWaitMs);
        // The run counts its frames on screen.
        static const QRegularExpression progress(QStringLiteral("^Testing ([1-9]\\d*)/100$"));
        QTRY_VERIFY_WITH_TIMEOUT(progress.match(text(w, "label_result")).hasMatch(), kWaitMs);

        // The verdict, why, where the result went and which radar it was.
        QTRY_VERIFY_WITH_TIMEOUT(text(w, "label_result").startsWith(verdict + QLatin1Char('\n')),
                                 3 * kWaitMs);
        const QString shown = text(w, "label_result");
        QVERIFY2(QRegularExpression(reason).match(shown).hasMatch(), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("SN: ") + serialNumber), qPrintable(shown));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), kWaitMs);
        // All of it on screen, above the test angle rather than under it, and
        // the plot still beside it: a long result path does not push the
        // window wider.
        auto *label = child<QLabel>(w, "label_result");
        auto *below = child<QLineEdit>(w, "lineEdit_testAngle");
        QTRY_VERIFY(label->wordWrap() && label->height() >= label->heightForWidth(label->width())
                    && label->geometry().bottom() < below->geometry().top());
        QCOMPARE(w.width(), width);
        QCOMPARE(plot->width(), plotWidth);

        // The result file, sorted by verdict, named after the radar.
        const QString sorted
            = results.path() + (verdict == QLatin1String("PASS") ? "/pass" : "/fail");
        const QStringList files = QDir(sorted).entryList({QStringLiteral("*.txt")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1Char('_') + serialNumber + QStringLiteral(".txt")));
        const QString file = sorted + QLatin1Char('/') + files.first();
        QVERIFY2(shown.contains(QStringLiteral("Result saved: ") + QDir::toNativeSeparators(file)),
                 qPrintable(shown));
        const int frames = lines(file).size();
        QVERIFY2(frames >= 100 && frames <= 200, QByteArray::number(frames).constData());

        // One row in the station record, for this file as it lies on disk.
        const QStringList record
            = lines(results.path() + QLatin1Char('/') + QLatin1String(StationRecord::kFileName));
        QCOMPARE(record.size(), 2);
        QCOMPARE(record.first(), StationRecord::header());
        const QStringList row = csvFields(record.last());
        QVERIFY2(row.size() == 12, qPrintable(record.last()));
        QCOMPARE(row.at(1), serialNumber);
        QVERIFY2(row.at(4).startsWith(QStringLiteral("CAN channel 1")), qPrintable(row.at(4)));
        QCOMPARE(row.at(7).toInt(), frames);
        QCOMPARE(row.at(9), verdict);
        QCOMPARE(row.at(10), file);
        QString error;
        QCOMPARE(row.at(11), StationRecord::fileSha256(file, &error));
        QCOMPARE(row.at(8).toInt(), verdict == QLatin1String("NG") ? 0 : frames);
        QCOMPARE(boxes.texts.size(), antenna ? 1 : 0);

        // The same run committed to the station database beside the record,
        // with the reason the window showed for a failed run.
        Records::StationDatabase database(Records::defaultDatabasePath(results.path()),
                                          {QStringLiteral("station-under-test")});
        const QVector<Records::RunRow> runs = database.rows(Records::RowFilter(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().serialNumber, serialNumber);
        QCOMPARE(runs.first().verdict, verdict);
        QCOMPARE(runs.first().frames, frames);
        QCOMPARE(runs.first().resultFile, file);
        QCOMPARE(runs.first().resultSha256, row.at(11));
        if (verdict == QLatin1String("PASS")) {
            QCOMPARE(runs.first().reason, QString());
        } else {
            QVERIFY2(QRegularExpression(reason).match(runs.first().reason).hasMatch(),
                     qPrintable(runs.first().reason));
            QVERIFY2(shown.contains(runs.first().reason), qPrintable(shown));
        }
    }

    // Under the verdict, this station's runs of today from the station
    // database: at start what it already holds, and after each run. A unit's
    // first run of the day decides its first pass; yesterday's runs and
    // another station's do not count.
    void todayCounters_data()
    {
        QTest::addColumn<QStringList>("earlier"); // station,SN,days ago,verdict
        QTest::addColumn<double>("range"); // 6 m: the run passes; 5 m: NG
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString radar = SimOptions().serialNumber;
        QTest::newRow("no runs yet, then a PASS")
            << QStringList() << 6.0
            << "Today: 0 tested, 0 PASS, 0 NG\nFirst-pass yield 0.0% (0 of 0 units)"
            << "Today: 1 tested, 1 PASS, 0 NG\nFirst-pass yield 100.0% (1 of 1 units)";
        QTest::newRow("no runs yet, then an NG")
            << QStringList() << 5.0
            << "Today: 0 tested, 0 PASS, 0 NG\nFirst-pass yield 0.0% (0 of 0 units)"
            << "Today: 1 tested, 0 PASS, 1 NG\nFirst-pass yield 0.0% (0 of 1 units)";
        const QStringList earlier {"bench,SN-A,0,PASS",         "bench,SN-B,0,NG",
                                   "bench,SN-B,0,PASS",         "other-pc,SN-C,0,PASS",
                                   "other-pc,SN-D,0,NG",        "bench,SN-E,1,PASS",
                                   "bench," + radar + ",1,PASS"};
        QTest::newRow("runs already today, the radar's first is this NG")
            << earlier << 5.0
            << "Today: 3 tested, 2 PASS, 1 NG\nFirst-pass yield 50.0% (1 of 2 units)"
            << "Today: 4 tested, 2 PASS, 2 NG\nFirst-pass yield 33.3% (1 of 3 units)";
        QTest::newRow("runs already today, the radar failed its first, then a PASS")
            << earlier + QStringList {"bench," + radar + ",0,NG"} << 6.0
            << "Today: 4 tested, 2 PASS, 2 NG\nFirst-pass yield 33.3% (1 of 3 units)"
            << "Today: 5 tested, 3 PASS, 2 NG\nFirst-pass yield 33.3% (1 of 3 units)";
    }

    void todayCounters()
    {
        QFETCH(QStringList, earlier);
        QFETCH(double, range);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings().setValue(QStringLiteral("shipment/resultFolder"), dir.path());
        const QString database = dir.filePath(QStringLiteral("line1.sqlite"));
        QVERIFY(commitRuns(database, earlier));

        Simulator radar(canRadar(port, range));
        QString problem;
        QVERIFY2(radar.start(&problem), qPrintable(problem));
        QTRY_VERIFY_WITH_TIMEOUT(radar.canConnected(), kWaitMs);
        QVERIFY(startAs({QStringLiteral("--production"), QStringLiteral("--records"), database,
                         QStringLiteral("--station"), QStringLiteral("bench")}));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalCloser boxes;
        auto *today = child<QLabel>(w, "label_today");
        QVERIFY(today->isVisible());
        QCOMPARE(today->text(), before);
        // Reading them makes no database.
        QCOMPARE(QFileInfo::exists(database), !earlier.isEmpty());

        QString shown;
        QVERIFY2(runShipmentTest(w, radar, &shown), qPrintable(shown));
        QCOMPARE(shown.section(QLatin1Char('\n'), 0, 0),
                 range == 6.0 ? QStringLiteral("PASS") : QStringLiteral("NG"));
        QCOMPARE(today->text(), after);
        // Under the verdict, above the test's controls.
        auto *verdict = child<QLabel>(w, "label_result");
        QTRY_VERIFY(today->geometry().top() >= verdict->geometry().bottom()
                    && today->geometry().bottom()
                        < child<QLineEdit>(w, "lineEdit_testAngle")->geometry().top());
        QVERIFY(!child<QLabel>(w, "label_line")->isVisible());
    }
};

int main(int argc, char *argv[])
{
    // The station's settings and data folders, this test's own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    tst_Production test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production.moc"
