// A production station that forwards its runs to the line database
// (`orvane --line URL`, or [records] line= in the settings), against a
// PostgreSQL server of the test's own and the simulated radar on the virtual
// CAN bus: while the server is down the window says how many runs wait, and
// once it answers they reach it in the order they were committed.
#include "appoptions.h"
#include "pgserver.h"
#include "productionfixtures.h"
#include "radarfixtures.h"

#include <QApplication>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace Production;

class tst_ProductionLine : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;
    PgServer pg;

    // The serial numbers on the server's database `name`, as they arrived.
    QStringList serverSerials(const QString &name)
    {
        return pg.rows(name,
                       QStringLiteral("SELECT serial_number FROM shipment_runs ORDER BY arrival"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(PgServer::installed(), "PostgreSQL 15 is not installed (scripts/install-deps.sh)");
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's QPSQL driver is not installed (libqt5sql5-psql)");
        QString error;
        QVERIFY2(pg.init(&error), qPrintable(error));
        // As a station finds its password: libpq's password file.
        qputenv("PGPASSFILE", QFile::encodeName(pg.passFile()));
        port = testCanPort(12);
        busFromEnvironment(port);
    }

    void init()
    {
        AppStart::setProductNames();
        QSettings().clear();
    }

    void cleanup() { AppOptions::setCurrent(AppOptions()); }

    // Two runs left from earlier starts and one run now, with the server
    // down: "Line: 2 waiting", then 3; the server comes up: the count goes
    // and the server holds the three, in commit order.
    void waitingWhileServerDown_data()
    {
        QTest::addColumn<bool>("fromSettings"); // [records] line= rather than --line
        QTest::addColumn<QString>("database");
        QTest::newRow("--line URL") << false << "line_cli";
        QTest::newRow("[records] line= in the settings") << true << "line_settings";
    }

    void waitingWhileServerDown()
    {
        QFETCH(bool, fromSettings);
        QFETCH(QString, database);
        QString error;
        QVERIFY2(pg.psql(QStringLiteral("postgres"),
                         QStringLiteral("CREATE DATABASE %1").arg(database), &error),
                 qPrintable(error));
        QVERIFY2(pg.stop(&error), qPrintable(error));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings().setValue(QStringLiteral("shipment/resultFolder"), dir.path());
        const QString records = dir.filePath(QStringLiteral("records.sqlite"));
        QVERIFY(commitRuns(records, {"bench,SN-EARLY-1,1,PASS", "bench,SN-EARLY-2,0,NG"}));
        QStringList options {QStringLiteral("--production"), QStringLiteral("--records"), records,
                             QStringLiteral("--station"), QStringLiteral("bench")};
        if (fromSettings)
            QSettings().setValue(QStringLiteral("records/line"), pg.url(database));
        else
            options << QStringLiteral("--line") << pg.url(database);

        Simulator radar(canRadar(port, 6.0));
        QString problem;
        QVERIFY2(radar.start(&problem), qPrintable(problem));
        QTRY_VERIFY_WITH_TIMEOUT(radar.canConnected(), kWaitMs);
        QVERIFY(startAs(options));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalCloser boxes;
        auto *line = child<QLabel>(w, "label_line");
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), kWaitMs);
        QCOMPARE(line->text(), QStringLiteral("Line: 2 waiting"));
        // Why they wait, for the operator who points at it.
        QTRY_VERIFY2_WITH_TIMEOUT(line->toolTip().contains(pg.url(database)),
                                  qPrintable(line->toolTip()), kWaitMs);

        QString shown;
        QVERIFY2(runShipmentTest(w, radar, &shown), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("PASS\n")), qPrintable(shown));
        QCOMPARE(line->text(), QStringLiteral("Line: 3 waiting"));
        QVERIFY(line->isVisible());
        // Beside the verdict, above the test's controls.
        QVERIFY(line->geometry().top() >= child<QLabel>(w, "label_result")->geometry().bottom());
        QVERIFY(line->geometry().bottom()
                < child<QLineEdit>(w, "lineEdit_testAngle")->geometry().top());

        QVERIFY2(pg.start(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), 3 * kWaitMs);
        QCOMPARE(serverSerials(database),
                 QStringList({"SN-EARLY-1", "SN-EARLY-2", SimOptions().serialNumber}));
        QCOMPARE(boxes.texts, QStringList());
    }

    // A URL the window cannot take is named with the reason, nothing is
    // sent, and the run is still committed to the station database and
    // counted under the verdict.
    void refusedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a URL") << "line-db-on-10.0.0.5"
                                   << "it does not start with postgresql://";
        QTest::newRow("no database name") << "postgresql://station@127.0.0.1:5432"
                                          << "no database name after the host";
    }

    void refusedUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings().setValue(QStringLiteral("shipment/resultFolder"), dir.path());
        const QString records = dir.filePath(QStringLiteral("records.sqlite"));

        Simulator radar(canRadar(port, 5.0));
        QString problem;
        QVERIFY2(radar.start(&problem), qPrintable(problem));
        QTRY_VERIFY_WITH_TIMEOUT(radar.canConnected(), kWaitMs);
        QVERIFY(startAs({QStringLiteral("--production"), QStringLiteral("--records"), records,
                         QStringLiteral("--station"), QStringLiteral("bench"),
                         QStringLiteral("--line"), url}));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalCloser boxes;
        auto *line = child<QLabel>(w, "label_line");
        QVERIFY(line->isVisible());
        const QString said = line->text();
        QVERIFY2(said.contains(QLatin1Char('"') + url + QLatin1Char('"')), qPrintable(said));
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral("Runs are kept in the station database only.")),
                 qPrintable(said));

        QString shown;
        QVERIFY2(runShipmentTest(w, radar, &shown), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("NG\n")), qPrintable(shown));
        QCOMPARE(child<QLabel>(w, "label_today")->text(),
                 QStringLiteral("Today: 1 tested, 0 PASS, 1 NG\n"
                                "First-pass yield 0.0% (0 of 1 units)"));
        Records::StationDatabase database(records, {QStringLiteral("bench")});
        QString error;
        const QVector<Records::RunRow> rows = database.rows(Records::RowFilter(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().verdict, QStringLiteral("NG"));
        QCOMPARE(line->text(), said);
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
    tst_ProductionLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productionline.moc"
