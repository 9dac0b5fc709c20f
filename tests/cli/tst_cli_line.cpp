// orvane-cli and a line database: the built program in processes of its own,
// simulated radars on pseudo-terminals in this one, and a PostgreSQL 15
// server of the test's own (tests/common/pgserver.h) on 127.0.0.1. What is
// checked is what a station script and the line's server see: the JSON
// lines, the exit codes, the rows on the server and in the station files.
#include "clirun.h"
#include "lineurl.h"
#include "pgserver.h"
#include "scopedenvironment.h"
#include "simradar.h"
#include "simulator.h"
#include "stationdatabase.h"
#include "stationrows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <signal.h>

namespace {

constexpr int kRunTimeoutMs = 120000;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class tst_CliLine : public QObject
{
    Q_OBJECT

private:
    PgServer pg;
    QTemporaryDir dir;
    int lines = 0;
    bool serverDown = false;

    bool stopServer()
    {
        QString error;
        serverDown = pg.stop(&error);
        if (!serverDown)
            qWarning() << error;
        return serverDown;
    }
    bool startServer()
    {
        QString error;
        serverDown = !pg.start(&error);
        if (serverDown)
            qWarning() << error;
        return !serverDown;
    }

    // A simulated serial radar with this serial number, quick test frames.
    std::unique_ptr<Simulator> startRadar(const QString &serialNumber)
    {
        SimOptions o;
        o.serialNumber = serialNumber;
        o.testIntervalMs = 20;
        return startSimulator(simOnLink(false, QString(), o));
    }

    static QStringList testArgs(const Simulator &sim, const QString &database,
                                const QString &station, const QString &out)
    {
        return {QStringLiteral("--serial"),
                sim.serialPath(),
                QStringLiteral("test"),
                QStringLiteral("--angle"),
                QStringLiteral("0"),
                QStringLiteral("--distance"),
                QStringLiteral("6"),
                QStringLiteral("--out"),
                out,
                QStringLiteral("--records"),
                database,
                QStringLiteral("--station"),
                station};
    }

    // A new database on the server; its URL. `owner` empty: the superuser.
    QString newLine(const QString &owner = QString())
    {
        const QString name = QStringLiteral("cliline%1").arg(++lines);
        QString error;
        QString sql = QStringLiteral("CREATE DATABASE %1").arg(name);
        if (!owner.isEmpty())
            sql += QStringLiteral(" OWNER %1").arg(owner);
        if (!pg.psql(QStringLiteral("postgres"), sql, &error))
            qWarning() << error;
        return pg.url(name);
    }

    // The server's rows as "station seq id", in the order they arrived.
    QStringList serverRows(const QString &url)
    {
        return pg.rows(
            Records::parseLineUrl(url).url.database,
            QStringLiteral("SELECT station, seq, id FROM shipment_runs ORDER BY arrival"));
    }

    static qint64 waitingFor(const QString &path, const QString &url)
    {
        Records::StationDatabase db(path, {QStringLiteral("reader")});
        QString error;
        return db.waitingCount(Records::parseLineUrl(url).url.text(), &error);
    }

    // A station database with three runs, each with a result file of its
    // own in `folder`; the runs' ids in order.
    static QStringList commitRunsWithFiles(const QString &path, const QString &folder)
    {
        QStringList ids;
        Records::StationDatabase db(path, {QStringLiteral("st-v")});
        for (int i = 1; i <= 3; ++i) {
            const QString file = QDir(folder).filePath(QStringLiteral("SN%1.txt").arg(i));
            const QByteArray content
                = QByteArray("frame 1 ok\nframe 2 ok\nrun ") + QByteArray::number(i);
            if (!writeBytes(file, content))
                return {};
            Records::RunInput input;
            input.serialNumber = QStringLiteral("SN%1").arg(i);
            input.verdict = QStringLiteral("PASS");
            input.frames = 2;
            input.goodFrames = 2;
            input.resultFile = file;
            input.resultSha256 = sha256Of(content);
            input.finishedAt = QDateTime(QDate(2026, 12, 13), QTime(8, i), Qt::UTC);
            const Records::CommitOutcome outcome = db.commit(input);
            if (!outcome.saved)
                return {};
            ids << outcome.id;
        }
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(PgServer::installed(), "PostgreSQL 15 is not installed (scripts/install-deps.sh)");
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's QPSQL driver is not installed (libqt5sql5-psql)");
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(pg.init(&error), qPrintable(error));
        // As a station finds its password: libpq's password file, inherited
        // by every orvane-cli this test starts.
        qputenv("PGPASSFILE", QFile::encodeName(pg.passFile()));
    }

    // A test that failed with the server stopped leaves it running again.
    void cleanup()
    {
        if (serverDown)
            startServer();
    }

    // A test with --line and the server up: the run is on the server once,
    // and records --line reads it back as the station keeps it.
    void testRunReachesTheLineOnce()
    {
        const QString url = newLine();
        const QString folder = dir.filePath(QStringLiteral("once"));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        const auto sim = startRadar(QStringLiteral("SN-LINE-1"));
        QVERIFY(sim);
        const CliResult test = runCli(testArgs(*sim, database, QStringLiteral("st1"), folder)
                                      << QStringLiteral("--line") << url);
        QVERIFY(test.finished);
        QCOMPARE(test.exitCode, 0);
        const QString id = test.first(QStringLiteral("verdict")).value("record_id").toString();
        QVERIFY2(!id.isEmpty(), qPrintable(test.err));
        const QJsonObject forwarded = test.first(QStringLiteral("forwarded"));
        QCOMPARE(forwarded.value(QStringLiteral("line")).toString(), url);
        QCOMPARE(forwarded.value(QStringLiteral("sent")).toInt(), 1);
        QCOMPARE(forwarded.value(QStringLiteral("waiting")).toInt(), 0);
        QCOMPARE(serverRows(url), QStringList {QStringLiteral("st1 1 ") + id});

        // --line before the command this time, like the link options.
        const CliResult fromLine
            = runCli({QStringLiteral("--line"), url, QStringLiteral("records")});
        QCOMPARE(fromLine.exitCode, 0);
        QVERIFY2(!fromLine.err.contains(QStringLiteral("QCommandLineParser")),
                 qPrintable(fromLine.err));
        const CliResult local
            = runCli({QStringLiteral("records"), QStringLiteral("--records"), database});
        QCOMPARE(local.exitCode, 0);
        QCOMPARE(fromLine.ofEvent(QStringLiteral("run")).size(), 1);
        // Every column as the station committed it, the chain's hash too.
        QCOMPARE(fromLine.ofEvent(QStringLiteral("run")), local.ofEvent(QStringLiteral("run")));

        // Nothing is left to send; sending again adds nothing.
        const CliResult sync
            = runCli({QStringLiteral("records"), QStringLiteral("sync"),
                      QStringLiteral("--records"), database, QStringLiteral("--line"), url});
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(), 0);
        QCOMPARE(serverRows(url).size(), 1);
    }

    // The server stops while runs complete: each test still gives its
    // verdict and exits after --line-wait with its row waiting; records sync
    // says so (exit 3) until the server is back, then sends every row once,
    // in the order of the station's commits.
    void serverStoppedWhileRunsComplete()
    {
        const QString url = newLine();
        const QString folder = dir.filePath(QStringLiteral("stopped"));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        const auto run = [&](int n) {
            const auto sim = startRadar(QStringLiteral("SN-STOP-%1").arg(n));
            return sim ? runCli(testArgs(*sim, database, QStringLiteral("st1"), folder)
                                << QStringLiteral("--line") << url << QStringLiteral("--line-wait")
                                << QStringLiteral("2"))
                       : CliResult();
        };
        const CliResult first = run(1);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(),
                 0);

        QVERIFY(stopServer());
        for (int n = 2; n <= 3; ++n) {
            const CliResult down = run(n);
            QVERIFY(down.finished);
            QCOMPARE(down.exitCode, 0); // the verdict's; the row is safe on the station
            QVERIFY2(!down.first(QStringLiteral("verdict")).value("record_id").toString().isEmpty(),
                     qPrintable(down.err));
            const QJsonObject forwarded = down.first(QStringLiteral("forwarded"));
            QCOMPARE(forwarded.value(QStringLiteral("sent")).toInt(), 0);
            QCOMPARE(forwarded.value(QStringLiteral("waiting")).toInt(), n - 1);
            QVERIFY2(forwarded.value(QStringLiteral("problem")).toString().contains(url),
                     qPrintable(forwarded.value(QStringLiteral("problem")).toString()));
        }
        const QStringList syncArgs {QStringLiteral("records"),     QStringLiteral("sync"),
                                    QStringLiteral("--records"),   database,
                                    QStringLiteral("--line"),      url,
                                    QStringLiteral("--line-wait"), QStringLiteral("2")};
        const CliResult refused = runCli(syncArgs);
        QCOMPARE(refused.exitCode, 3);
        QCOMPARE(
            refused.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(), 2);
        QCOMPARE(refused.first(QStringLiteral("error")).value(QStringLiteral("kind")).toString(),
                 QStringLiteral("line"));
        // Reading the line's runs needs the server.
        const CliResult unread = runCli({QStringLiteral("records"), QStringLiteral("--line"), url});
        QCOMPARE(unread.exitCode, 3);
        QVERIFY2(unread.first(QStringLiteral("error")).value("message").toString().contains(url),
                 qPrintable(unread.err));

        QVERIFY(startServer());
        const CliResult sync = runCli(syncArgs);
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(), 2);
        QCOMPARE(sync.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(),
                 0);
        const QStringList local = stationRows(database);
        QCOMPARE(local.size(), 3);
        QCOMPARE(serverRows(url), local);
    }

    // orvane-cli is killed (SIGKILL) after its verdict, while its row waits
    // for the server: the row goes with the next start, once.
    void killedBetweenCommitAndForwarding_data()
    {
        QTest::addColumn<bool>("nextIsTest"); // else records sync
        QTest::newRow("sent by records sync") << false;
        QTest::newRow("sent by the next test") << true;
    }
    void killedBetweenCommitAndForwarding()
    {
        QFETCH(bool, nextIsTest);
        const QString url = newLine();
        const QString folder = dir.filePath(QStringLiteral("killed-%1").arg(lines));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        QVERIFY(stopServer());
        {
            const auto sim = startRadar(QStringLiteral("SN-KILL-1"));
            QVERIFY(sim);
            CliProcess cli(testArgs(*sim, database, QStringLiteral("st1"), folder)
                           << QStringLiteral("--line") << url << QStringLiteral("--line-wait")
                           << QStringLiteral("600"));
            QVERIFY(QTest::qWaitFor([&]() { return cli.hasLine(QStringLiteral("verdict")); },
                                    kRunTimeoutMs));
            QVERIFY(cli.running()); // still trying the server
            ::kill(pid_t(cli.process.processId()), SIGKILL);
            QVERIFY(cli.process.waitForFinished());
            QCOMPARE(cli.process.exitStatus(), QProcess::CrashExit);
        }
        const QStringList committed = stationRows(database);
        QCOMPARE(committed.size(), 1);
        QCOMPARE(waitingFor(database, url), 1);

        QVERIFY(startServer());
        CliResult next;
        if (nextIsTest) {
            const auto sim = startRadar(QStringLiteral("SN-KILL-2"));
            QVERIFY(sim);
            next = runCli(testArgs(*sim, database, QStringLiteral("st1"), folder)
                          << QStringLiteral("--line") << url);
        } else {
            next = runCli({QStringLiteral("records"), QStringLiteral("sync"),
                           QStringLiteral("--records"), database, QStringLiteral("--line"), url});
        }
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(),
                 nextIsTest ? 2 : 1);
        QCOMPARE(next.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(),
                 0);
        QCOMPARE(serverRows(url), stationRows(database));
        QCOMPARE(serverRows(url).first(), committed.first());
        const CliResult again
            = runCli({QStringLiteral("records"), QStringLiteral("sync"),
                      QStringLiteral("--records"), database, QStringLiteral("--line"), url});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(), 0);
        QCOMPARE(serverRows(url).size(), nextIsTest ? 2 : 1);
    }

    // Two stations (two orvane-cli processes, two station ids, two station
    // files) test and forward to one server at the same time: every row is
    // there once, in each station's order, and the line's chains verify.
    void twoStationsAtOnce()
    {
        constexpr int kRounds = 2;
        const QString url = newLine();
        const QString folders[]
            = {dir.filePath(QStringLiteral("two-a")), dir.filePath(QStringLiteral("two-b"))};
        const QString stations[] = {QStringLiteral("st-a"), QStringLiteral("st-b")};
        const QString databases[] = {QDir(folders[0]).filePath(QStringLiteral("records.sqlite")),
                                     QDir(folders[1]).filePath(QStringLiteral("records.sqlite"))};
        for (int round = 0; round < kRounds; ++round) {
            const auto simA = startRadar(QStringLiteral("SN-A"));
            const auto simB = startRadar(QStringLiteral("SN-B"));
            QVERIFY(simA && simB);
            CliProcess a(testArgs(*simA, databases[0], stations[0], folders[0])
                         << QStringLiteral("--line") << url);
            CliProcess b(testArgs(*simB, databases[1], stations[1], folders[1])
                         << QStringLiteral("--line") << url);
            QVERIFY(QTest::qWaitFor([&]() { return !a.running() && !b.running(); }, kRunTimeoutMs));
            for (CliProcess *cli : {&a, &b}) {
                const CliResult r = cli->result();
                QVERIFY2(r.exitCode == 0, qPrintable(r.err));
                QCOMPARE(
                    r.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(),
                    0);
            }
        }
        const QStringList rows = serverRows(url);
        QCOMPARE(rows.size(), 2 * kRounds);
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), 2 * kRounds);
        QStringList fromA;
        QStringList fromB;
        for (const QString &row : rows)
            (row.startsWith(QLatin1String("st-a ")) ? fromA : fromB) << row;
        QCOMPARE(fromA, stationRows(databases[0]));
        QCOMPARE(fromB, stationRows(databases[1]));

        const CliResult verify = runCli(
            {QStringLiteral("records"), QStringLiteral("verify"), QStringLiteral("--line"), url});
        QCOMPARE(verify.exitCode, 0);
        QVERIFY(verify.ofEvent(QStringLiteral("broken")).isEmpty());
        const QJsonObject summary = verify.first(QStringLiteral("verified"));
        QCOMPARE(summary.value(QStringLiteral("rows")).toInt(), 2 * kRounds);
        QCOMPARE(summary.value(QStringLiteral("stations")).toArray(),
                 QJsonArray({stations[0], stations[1]}));
        // The result files are on this machine: each was hashed again.
        QCOMPARE(summary.value(QStringLiteral("files_checked")).toInt(), 2 * kRounds);

        // The line's runs and yield, across both stations.
        const CliResult onlyA = runCli({QStringLiteral("records"), QStringLiteral("--line"), url,
                                        QStringLiteral("--station"), stations[0]});
        QCOMPARE(onlyA.exitCode, 0);
        QCOMPARE(onlyA.ofEvent(QStringLiteral("run")).size(), kRounds);
        const CliResult yield = runCli({QStringLiteral("yield"), QStringLiteral("--by"),
                                        QStringLiteral("station"), QStringLiteral("--line"), url});
        QCOMPARE(yield.exitCode, 0);
        const QVector<QJsonObject> buckets = yield.ofEvent(QStringLiteral("yield"));
        QCOMPARE(buckets.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(buckets.at(i).value(QStringLiteral("bucket")).toString(), stations[i]);
            QCOMPARE(buckets.at(i).value(QStringLiteral("units")).toInt(), 1);
            QCOMPARE(buckets.at(i).value(QStringLiteral("first_pass")).toInt(), 1);
        }
    }

    // One test of two radars: both verdicts first, then one forwarding of
    // both rows, once neither radar is testing any more.
    void severalRadarsForwardAfterTheirVerdicts()
    {
        const QString url = newLine();
        const QString folder = dir.filePath(QStringLiteral("several"));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        const auto simA = startRadar(QStringLiteral("SN-MULTI-A"));
        const auto simB = startRadar(QStringLiteral("SN-MULTI-B"));
        QVERIFY(simA && simB);
        const CliResult r = runCli(
            {QStringLiteral("--serial"), simA->serialPath(), QStringLiteral("--serial"),
             simB->serialPath(), QStringLiteral("test"), QStringLiteral("--angle"),
             QStringLiteral("0"), QStringLiteral("--distance"), QStringLiteral("6"),
             QStringLiteral("--out"), folder, QStringLiteral("--records"), database,
             QStringLiteral("--station"), QStringLiteral("st1"), QStringLiteral("--line"), url});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.ofEvent(QStringLiteral("verdict")).size(), 2);
        QCOMPARE(r.ofEvent(QStringLiteral("forwarded")).size(), 1);
        QCOMPARE(r.events.last().value(QStringLiteral("event")).toString(),
                 QStringLiteral("forwarded"));
        QCOMPARE(r.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(), 2);
        QCOMPARE(r.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(), 0);
        const QStringList local = stationRows(database);
        QCOMPARE(local.size(), 2);
        QCOMPARE(serverRows(url), local);
    }

    // An edited row or a changed result file, in the station file or on the
    // line's server: records verify exits 1 naming the row.
    void verifyNamesWhatWasChanged_data()
    {
        QTest::addColumn<bool>("onLine");
        QTest::addColumn<bool>("fileChanged"); // else the row's serial number edited
        QTest::addColumn<QString>("why");
        QTest::newRow("station database: row edited") << false << false << "was edited";
        QTest::newRow("station database: result file changed")
            << false << true << "file was changed";
        QTest::newRow("line database: row edited") << true << false << "was edited";
        QTest::newRow("line database: result file changed") << true << true << "file was changed";
    }
    void verifyNamesWhatWasChanged()
    {
        QFETCH(bool, onLine);
        QFETCH(bool, fileChanged);
        QFETCH(QString, why);
        const QString folder
            = dir.filePath(QStringLiteral("verify-%1").arg(QTest::currentDataTag()));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList ids = commitRunsWithFiles(database, folder);
        QCOMPARE(ids.size(), 3);
        QStringList verifyArgs {QStringLiteral("records"), QStringLiteral("verify")};
        QString url;
        if (onLine) {
            url = newLine();
            const CliResult sync
                = runCli({QStringLiteral("records"), QStringLiteral("sync"),
                          QStringLiteral("--records"), database, QStringLiteral("--line"), url});
            QCOMPARE(sync.exitCode, 0);
            verifyArgs << QStringLiteral("--line") << url;
        } else {
            verifyArgs << QStringLiteral("--records") << database;
        }
        const CliResult intact = runCli(verifyArgs);
        QCOMPARE(intact.exitCode, 0);
        QCOMPARE(
            intact.first(QStringLiteral("verified")).value(QStringLiteral("files_checked")).toInt(),
            3);

        if (fileChanged) {
            QVERIFY(writeBytes(QDir(folder).filePath(QStringLiteral("SN2.txt")), "frame 1 ok\n"));
        } else if (onLine) {
            QString error;
            QVERIFY2(pg.psql(Records::parseLineUrl(url).url.database,
                             QStringLiteral("UPDATE shipment_runs SET serial_number = 'SN9' "
                                            "WHERE id = '%1'")
                                 .arg(ids.at(1)),
                             &error),
                     qPrintable(error));
        } else {
            const QString name = QStringLiteral("tamper");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(database);
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY2(query.exec(QStringLiteral("UPDATE shipment_runs SET serial_number = 'SN9' "
                                                   "WHERE id = '%1'")
                                        .arg(ids.at(1))),
                         qPrintable(query.lastError().text()));
                QCOMPARE(query.numRowsAffected(), 1);
                query = QSqlQuery();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        const CliResult broken = runCli(verifyArgs);
        QCOMPARE(broken.exitCode, 1);
        const QVector<QJsonObject> breaks = broken.ofEvent(QStringLiteral("broken"));
        QCOMPARE(breaks.size(), 1);
        QCOMPARE(breaks.first().value(QStringLiteral("id")).toString(), ids.at(1));
        QCOMPARE(breaks.first().value(QStringLiteral("station")).toString(),
                 QStringLiteral("st-v"));
        QVERIFY2(breaks.first().value(QStringLiteral("why")).toString().contains(why),
                 qPrintable(breaks.first().value(QStringLiteral("why")).toString()));
        QCOMPARE(broken.first(QStringLiteral("verified")).value(QStringLiteral("intact")).toBool(),
                 false);
    }

    // records sync with nothing to send still logs in: a new station checks
    // with it that it reaches the line.
    void syncWithNothingWaitingChecksTheServer_data()
    {
        QTest::addColumn<bool>("lineThere"); // else a database the server does not have
        QTest::newRow("no station database yet, the line reached") << true;
        QTest::newRow("no station database yet, no such database on the server") << false;
    }
    void syncWithNothingWaitingChecksTheServer()
    {
        QFETCH(bool, lineThere);
        const QString url = lineThere ? newLine() : pg.url(QStringLiteral("nowhere"));
        const QString database = dir.filePath(QStringLiteral("fresh/records.sqlite"));
        const CliResult r = runCli({QStringLiteral("records"), QStringLiteral("sync"),
                                    QStringLiteral("--records"), database, QStringLiteral("--line"),
                                    url, QStringLiteral("--line-wait"), QStringLiteral("2")});
        // Nothing waits: exit 0 either way; whether the server took the
        // login is the forwarded line's problem.
        QCOMPARE(r.exitCode, 0);
        const QJsonObject forwarded = r.first(QStringLiteral("forwarded"));
        QCOMPARE(forwarded.value(QStringLiteral("sent")).toInt(), 0);
        QCOMPARE(forwarded.value(QStringLiteral("waiting")).toInt(), 0);
        const QString problem = forwarded.value(QStringLiteral("problem")).toString();
        if (lineThere) {
            QVERIFY2(!forwarded.contains(QStringLiteral("problem")), qPrintable(problem));
        } else {
            QVERIFY2(problem.contains(QStringLiteral("database \"nowhere\" does not exist"))
                         && problem.contains(url),
                     qPrintable(problem));
            QVERIFY2(r.err.contains(QStringLiteral("not reached")), qPrintable(r.err));
        }
        // Syncing makes no station database.
        QVERIFY(!QFileInfo::exists(database));
    }

    // A URL orvane-cli cannot take: exit 2 and a message naming it, before
    // any link, file or server is touched.
    void unparsableUrlSendsNothing_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("url");
        QTest::newRow("test, a password in the URL")
            << QStringList {"test", "--angle", "0", "--distance", "6"}
            << "postgresql://station:secret@127.0.0.1:5432/orvane";
        QTest::newRow("records sync, no database name")
            << QStringList {"records", "sync"} << "postgresql://station@127.0.0.1:5432";
        QTest::newRow("records, another scheme")
            << QStringList {"records"} << "mysql://station@127.0.0.1/orvane";
        QTest::newRow("yield, a port that is no number")
            << QStringList {"yield"} << "postgresql://station@127.0.0.1:fifty/orvane";
        QTest::newRow("records verify, options after ?")
            << QStringList {"records", "verify"} << "postgresql://station@127.0.0.1/orvane?ssl=1";
    }
    void unparsableUrlSendsNothing()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, url);
        const QString folder = dir.filePath(QStringLiteral("unparsable"));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        const auto sim = startRadar(QStringLiteral("SN-URL"));
        QVERIFY(sim);
        const CliResult r = runCli(
            QStringList {QStringLiteral("--serial"), sim->serialPath()} + command
            + QStringList {QStringLiteral("--line"), url, QStringLiteral("--records"), database});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        // The message names the URL, a password in it masked.
        QString shown = url;
        shown.replace(QStringLiteral(":secret@"), QStringLiteral(":***@"));
        QVERIFY2(r.err.contains(shown) && r.err.contains(QStringLiteral("refused")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("secret")), qPrintable(r.err));
        QVERIFY(r.events.isEmpty());
        QCOMPARE(rxEntries(*sim), 0);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The server refuses the login: records sync exits 3 with the server's
    // reason, the rows stay queued, and go once the login is put right.
    void refusedLoginKeepsRowsQueued_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("setUp"); // SQL before; empty: none
        QTest::addColumn<QString>("putRight"); // SQL that lets the login in
        QTest::addColumn<QString>("password"); // in the password file at first
        QTest::addColumn<QString>("rightPassword"); // in the password file after
        QTest::newRow("a role that does not exist") << "ghost"
                                                    << ""
                                                    << "CREATE ROLE ghost LOGIN PASSWORD 'boo'"
                                                    << "boo"
                                                    << "boo";
        QTest::newRow("a wrong password in PGPASSFILE")
            << "station"
            << "CREATE ROLE station LOGIN PASSWORD 'right'"
            << ""
            << "wrong"
            << "right";
    }
    void refusedLoginKeepsRowsQueued()
    {
        QFETCH(QString, user);
        QFETCH(QString, setUp);
        QFETCH(QString, putRight);
        QFETCH(QString, password);
        QFETCH(QString, rightPassword);
        QString error;
        if (!setUp.isEmpty())
            QVERIFY2(pg.psql(QStringLiteral("postgres"), setUp, &error), qPrintable(error));
        const Records::LineUrl line = Records::parseLineUrl(newLine()).url;
        Records::LineUrl asUser = line;
        asUser.user = user;
        const QString url = asUser.text();

        const QString folder = dir.filePath(QStringLiteral("refused-%1").arg(user));
        QVERIFY(QDir().mkpath(folder));
        const QString database = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        QCOMPARE(commitRunsWithFiles(database, folder).size(), 3);
        const QString passFile = QDir(folder).filePath(QStringLiteral("pgpass"));
        const auto writePassFile = [&](const QString &secret) {
            // The superuser's line too, for this test's own look at the server.
            QFile superUser(pg.passFile());
            const QByteArray ours
                = superUser.open(QIODevice::ReadOnly) ? superUser.readAll() : QByteArray();
            return !ours.isEmpty()
                && writeBytes(passFile,
                              ours
                                  + QStringLiteral("127.0.0.1:%1:*:%2:%3\n")
                                        .arg(pg.port())
                                        .arg(user, secret)
                                        .toUtf8())
                && QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        };
        QVERIFY(writePassFile(password));
        const ScopedEnvironment environment("PGPASSFILE", QFile::encodeName(passFile));
        const QStringList syncArgs {QStringLiteral("records"),     QStringLiteral("sync"),
                                    QStringLiteral("--records"),   database,
                                    QStringLiteral("--line"),      url,
                                    QStringLiteral("--line-wait"), QStringLiteral("2")};
        const CliResult refused = runCli(syncArgs);
        QCOMPARE(refused.exitCode, 3);
        const QString reason
            = QStringLiteral("password authentication failed for user \"%1\"").arg(user);
        const QString message = refused.first(QStringLiteral("error")).value("message").toString();
        QVERIFY2(message.contains(reason) && message.contains(url), qPrintable(message));
        QCOMPARE(
            refused.first(QStringLiteral("forwarded")).value(QStringLiteral("waiting")).toInt(), 3);
        QCOMPARE(waitingFor(database, url), 3);

        if (!putRight.isEmpty())
            QVERIFY2(pg.psql(QStringLiteral("postgres"), putRight, &error), qPrintable(error));
        QVERIFY2(pg.psql(QStringLiteral("postgres"),
                         QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(line.database, user),
                         &error),
                 qPrintable(error));
        QVERIFY(writePassFile(rightPassword));
        const CliResult sync = runCli(syncArgs);
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.err));
        QCOMPARE(sync.first(QStringLiteral("forwarded")).value(QStringLiteral("sent")).toInt(), 3);
        QCOMPARE(serverRows(url), stationRows(database));
    }
};

QTEST_GUILESS_MAIN(tst_CliLine)
#include "tst_cli_line.moc"
