// The built program's command line, as a user or a script meets it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

// No display of any kind: a program that built its GUI here would abort.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_CAN_PLUGIN"), QStringLiteral("virtualcan"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersAndExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--version with no display")
            << QStringList {QStringLiteral("--version")} << false << 0
            << QStringLiteral("orvane 1.0.0.24\n") << QString();
        QTest::newRow("-v with no display") << QStringList {QStringLiteral("-v")} << false << 0
                                            << QStringLiteral("orvane 1.0.0.24\n") << QString();
        QTest::newRow("--help with no display")
            << QStringList {QStringLiteral("--help")} << false << 0
            << QStringLiteral("Usage: orvane [options]") << QString();
        QTest::newRow("--lang fr refused with no display")
            << QStringList {QStringLiteral("--lang"), QStringLiteral("fr")} << false << 2
            << QString() << QStringLiteral("--lang wants en or zh, not 'fr'");
        QTest::newRow("--version beside a Qt option")
            << QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                            QStringLiteral("--version")}
            << false << 0 << QStringLiteral("orvane 1.0.0.24\n") << QString();
        QTest::newRow("unknown option refused before any window")
            << QStringList {QStringLiteral("--bogus")} << true << 2 << QString()
            << QStringLiteral("Unknown option 'bogus'");
    }

    void answersAndExits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcess program;
        program.setProcessEnvironment(display ? offscreen() : withoutDisplay());
        program.start(QStringLiteral(ORVANE_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        const QString standardOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString standardErr = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(standardErr));
        if (out.endsWith(QLatin1Char('\n')))
            QCOMPARE(standardOut, out);
        else
            QVERIFY2(standardOut.startsWith(out), qPrintable(standardOut));
        if (!err.isEmpty())
            QVERIFY2(standardErr.contains(err), qPrintable(standardErr));
    }

    // The window starts and, asked to, says what it does.
    void verboseTurnsDiagnosticsOn()
    {
        QProcess program;
        program.setProcessEnvironment(offscreen());
        program.start(QStringLiteral(ORVANE_PROGRAM),
                      {QStringLiteral("--verbose"), QStringLiteral("--production")});
        QVERIFY(program.waitForStarted());
        QString standardErr;
        // The window's own line comes after the options were applied.
        QTRY_VERIFY_WITH_TIMEOUT(
            (standardErr += QString::fromLocal8Bit(program.readAllStandardError()))
                .contains(QStringLiteral("orvane.app: port check: 0")),
            30000);
        QVERIFY2(standardErr.contains(QStringLiteral("orvane.app: production: true language: en")),
                 qPrintable(standardErr));
        program.kill();
        program.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)

#include "tst_commandline.moc"
