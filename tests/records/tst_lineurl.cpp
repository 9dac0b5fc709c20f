// Line database URLs: what is taken, and what is refused with a reason.

#include "lineurl.h"

#include <QtTest>

using namespace Records;

class TestLineUrl : public QObject
{
    Q_OBJECT

private slots:
    void taken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("user, host, port, database") << "postgresql://station@10.0.0.5:5433/orvane"
                                                    << "station"
                                                    << "10.0.0.5" << 5433 << "orvane"
                                                    << "postgresql://station@10.0.0.5:5433/orvane";
        QTest::newRow("postgres:// and no port") << "postgres://station@db.line1/orvane"
                                                 << "station"
                                                 << "db.line1" << 5432 << "orvane"
                                                 << "postgresql://station@db.line1:5432/orvane";
        QTest::newRow("no user") << "postgresql://db.line1:5432/orvane"
                                 << ""
                                 << "db.line1" << 5432 << "orvane"
                                 << "postgresql://db.line1:5432/orvane";
        QTest::newRow("socket folder, percent-encoded")
            << "postgresql://station@%2Fvar%2Frun%2Fpostgresql/orvane"
            << "station"
            << "/var/run/postgresql" << 5432 << "orvane"
            << "postgresql://station@%2Fvar%2Frun%2Fpostgresql:5432/orvane";
        QTest::newRow("IPv6 address") << "postgresql://station@[::1]:5433/orvane"
                                      << "station"
                                      << "::1" << 5433 << "orvane"
                                      << "postgresql://station@[::1]:5433/orvane";
    }
    void taken()
    {
        QFETCH(QString, text);
        const LineUrlParse parse = parseLineUrl(text);
        QVERIFY2(parse.ok(), qPrintable(parse.error));
        QTEST(parse.url.user, "user");
        QTEST(parse.url.host, "host");
        QTEST(parse.url.port, "port");
        QTEST(parse.url.database, "database");
        QTEST(parse.url.text(), "canonical");
        // The canonical text reads back as the same place.
        QCOMPARE(parseLineUrl(parse.url.text()).url.text(), parse.url.text());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("password in the URL") << "postgresql://station:secret@host/orvane"
                                             << ".pgpass";
        QTest::newRow("other scheme") << "mysql://station@host/orvane"
                                      << "postgresql://";
        QTest::newRow("no database") << "postgresql://station@host:5432"
                                     << "database name";
        QTest::newRow("empty database") << "postgresql://station@host/"
                                        << "database name";
        QTest::newRow("no host") << "postgresql://station@:5432/orvane"
                                 << "no host";
        QTest::newRow("port not a number") << "postgresql://station@host:54x2/orvane"
                                           << "port";
        QTest::newRow("port out of range") << "postgresql://station@host:70000/orvane"
                                           << "port";
        QTest::newRow("options") << "postgresql://station@host/orvane?sslmode=disable"
                                 << "options";
        QTest::newRow("blank inside") << "postgresql://station@host/ora vane"
                                      << "blanks";
        QTest::newRow("empty") << ""
                               << "postgresql://";
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        const LineUrlParse parse = parseLineUrl(text);
        QVERIFY(!parse.ok());
        QVERIFY2(parse.error.contains(why), qPrintable(parse.error));
        // The message names the text it refused, a password in it masked.
        QString shown = text;
        shown.replace(QStringLiteral(":secret@"), QStringLiteral(":***@"));
        QVERIFY2(parse.error.contains(QStringLiteral("\"%1\"").arg(shown)),
                 qPrintable(parse.error));
        QVERIFY2(!parse.error.contains(QStringLiteral("secret")), qPrintable(parse.error));
    }
};

QTEST_GUILESS_MAIN(TestLineUrl)
#include "tst_lineurl.moc"
