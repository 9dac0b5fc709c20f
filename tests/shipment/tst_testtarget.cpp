/*
 * Checks readTestTarget, which turns the typed test angle and test distance into numbers or into a
 * single refusal message. A data table drives typedValues. Accepted rows must come back with the
 * exact values and an empty error. Refused rows must name the faulty field by its Chinese source
 * text, must never name the other field, and must quote a non-blank angle. Further slots check
 * that a very long entry is cut short in the message, and that the messages come out in English
 * once the shipment translation is loaded.
 */
#include "testtarget.h"

#include <QTranslator>
#include <QtTest>

class tst_TestTarget : public QObject
{
    Q_OBJECT

private slots:
    void typedValues_data()
    {
        QTest::addColumn<QString>("angle");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("angleDeg");
        QTest::addColumn<double>("distanceM");
        // Which field the refusal names (its Chinese source text), if any.
        QTest::addColumn<QString>("names");

        // These are the source texts of the two field names. No translator is installed while
        // typedValues runs, so the refusals carry these texts unchanged and the rows can search
        // for them.
        const QString angleField = QStringLiteral("测试角度");
        const QString distanceField = QStringLiteral("测试距离");
        QTest::newRow("30 and 6") << "30"
                                  << "6" << true << 30.0 << 6.0 << QString();
        // Leading and trailing blanks, tabs included, must be trimmed before the number is read.
        QTest::newRow("blanks around -12.5 and 2.75")
            << " -12.5 "
            << "\t2.75 " << true << -12.5 << 2.75 << QString();
        QTest::newRow("edge angles -90 and 90 kept")
            << "-90"
            << "0.01" << true << -90.0 << 0.01 << QString();
        QTest::newRow("angle empty") << ""
                                     << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("angle blanks only") << "  "
                                           << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("angle letters") << "abc"
                                       << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("angle digits then letters") << "12deg"
                                                   << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("angle nan") << "nan"
                                   << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("angle inf") << "inf"
                                   << "6" << false << 0.0 << 0.0 << angleField;
        // An angle past ±90 degrees is refused, even when it is over by only half a degree.
        QTest::newRow("angle 90.5 beyond arcsine") << "90.5"
                                                   << "6" << false << 0.0 << 0.0 << angleField;
        // A comma is neither read as a decimal point nor dropped, so 1,5 does not become 15.
        QTest::newRow("angle 1,5 is not 15") << "1,5"
                                             << "6" << false << 0.0 << 0.0 << angleField;
        QTest::newRow("distance empty") << "0"
                                        << "" << false << 0.0 << 0.0 << distanceField;
        QTest::newRow("distance letters") << "0"
                                          << "six" << false << 0.0 << 0.0 << distanceField;
        // The distance must be above zero, so both 0 and -2 are refused, while an angle of 0 is
        // valid.
        QTest::newRow("distance 0") << "0"
                                    << "0" << false << 0.0 << 0.0 << distanceField;
        QTest::newRow("distance negative") << "0"
                                           << "-2" << false << 0.0 << 0.0 << distanceField;
        QTest::newRow("distance inf") << "0"
                                      << "inf" << false << 0.0 << 0.0 << distanceField;
        QTest::newRow("distance NaN") << "0"
                                      << "NaN" << false << 0.0 << 0.0 << distanceField;
        // When both fields are wrong, only one is blamed, and the angle is checked first.
        QTest::newRow("both empty: the angle is named first")
            << ""
            << "" << false << 0.0 << 0.0 << angleField;
    }

    void typedValues()
    {
        QFETCH(QString, angle);
        QFETCH(QString, distance);
        QFETCH(bool, valid);
        QFETCH(double, angleDeg);
        QFETCH(double, distanceM);
        QFETCH(QString, names);

        const TestTargetInput input = readTestTarget(angle, distance);
        QCOMPARE(input.valid, valid);
        if (valid) {
            QCOMPARE(input.angleDeg, angleDeg);
            QCOMPARE(input.distanceM, distanceM);
            QVERIFY(input.error.isEmpty());
            return;
        }
        // QVERIFY2 prints the actual message on failure, so a wrong wording shows up directly in
        // the test log.
        QVERIFY2(input.error.contains(names), qPrintable(input.error));
        // The other field is not blamed.
        const QString other = names == QStringLiteral("测试角度") ? QStringLiteral("测试距离")
                                                                  : QStringLiteral("测试角度");
        QVERIFY2(!input.error.contains(other), qPrintable(input.error));
        // A refused non-blank angle must be quoted back; for example, the row abc expects abc
        // inside the message. A blank input has nothing to quote, so it is not checked here.
        if (!angle.trimmed().isEmpty() && names == QStringLiteral("测试角度"))
            QVERIFY2(input.error.contains(angle), qPrintable(input.error));
    }

    void longTextIsCutInTheMessage()
    {
        const QString pasted(5000, QLatin1Char('x'));
        const TestTargetInput input = readTestTarget(pasted, QStringLiteral("6"));
        QVERIFY(!input.valid);
        // A 5000-character entry must not reach the message whole: the complete message stays
        // under 100 characters.
        QVERIFY2(input.error.size() < 100, qPrintable(input.error));
    }

    void englishMessages()
    {
        QTranslator translator;
        // If the load failed, the comparisons below would see the Chinese source texts, so a
        // failed load is reported here first.
        QVERIFY(translator.load(QStringLiteral(ORVANE_SHIPMENT_QM)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QCOMPARE(readTestTarget(QStringLiteral("abc"), QStringLiteral("6")).error,
                 QStringLiteral(
                     "The test angle “abc” is not valid: enter a number from -90 to 90 (degrees)"));
        QCOMPARE(readTestTarget(QStringLiteral("3"), QString()).error,
                 QStringLiteral("Enter the test distance (metres)"));
        // The translator lives on the stack, so it is taken off the application before it is
        // destroyed.
        QCoreApplication::removeTranslator(&translator);
    }
};

QTEST_GUILESS_MAIN(tst_TestTarget)
#include "tst_testtarget.moc"
