#include "radarconfigcodec.h"

#include <QtTest>

using namespace RadarConfigCodec;

class tst_RadarConfigCodec : public QObject
{
    Q_OBJECT

private slots:
    void sensitivityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << "0" << true << 0;
        QTest::newRow("100") << "100" << true << 100;
        QTest::newRow("leading zeros 007") << "007" << true << 7;
        QTest::newRow("surrounding spaces") << " 42 " << true << 42;
        QTest::newRow("101") << "101" << false << 0;
        QTest::newRow("-1") << "-1" << false << 0;
        QTest::newRow("fraction 50.5") << "50.5" << false << 0;
        QTest::newRow("fraction 50.0") << "50.0" << false << 0;
        QTest::newRow("letters") << "ten" << false << 0;
        QTest::newRow("digits then letters") << "12a" << false << 0;
        QTest::newRow("hex 0x10") << "0x10" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("past int range") << "99999999999" << false << 0;
    }

    void sensitivityText()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        quint8 parsed = 0xEE;
        QCOMPARE(parseSensitivity(text, &parsed), accepted);
        if (accepted)
            QCOMPARE(int(parsed), value);
        else
            QCOMPARE(int(parsed), 0xEE); // untouched, nothing to send
    }

    void canId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("request");
        const int ok = int(CanIdError::None);
        QTest::newRow("0x123") << "0x123" << ok << QByteArray::fromHex("8200000123");
        QTest::newRow("eight digits") << "0x1FFFFFFF" << ok << QByteArray::fromHex("821FFFFFFF");
        QTest::newRow("all F") << "0xffffffff" << ok << QByteArray::fromHex("82FFFFFFFF");
        QTest::newRow("one digit") << "0x5" << ok << QByteArray::fromHex("8200000005");
        QTest::newRow("empty text") << "" << int(CanIdError::Empty) << QByteArray();
        QTest::newRow("one character") << "0" << int(CanIdError::Empty) << QByteArray();
        QTest::newRow("prefix only") << "0x" << int(CanIdError::Empty) << QByteArray();
        QTest::newRow("nine digits") << "0x123456789" << int(CanIdError::TooLong) << QByteArray();
        QTest::newRow("letter G") << "0x1G" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("space inside") << "0x1 2" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("full-width digit")
            << QStringLiteral("0x１２") << int(CanIdError::NotHex) << QByteArray();
    }

    void canId()
    {
        QFETCH(QString, text);
        QFETCH(int, error);
        QFETCH(QByteArray, request);
        QByteArray out;
        QCOMPARE(int(canIdRequest(text, &out)), error);
        QCOMPARE(out, request);
    }

    void logLines_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("line");
        QTest::newRow("range message dots")
            << QByteArray(kRangeTimeFormat) << QStringLiteral("[09.05.07]->text");
        QTest::newRow("result colons")
            << QByteArray(kResultTimeFormat) << QStringLiteral("[09:05:07]->text");
    }

    void logLines()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, line);
        QCOMPARE(logLine(QTime(9, 5, 7), format.constData(), QStringLiteral("text")), line);
    }
};

QTEST_GUILESS_MAIN(tst_RadarConfigCodec)
#include "tst_radarconfigcodec.moc"
