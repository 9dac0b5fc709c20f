/*
 * Exercises the pure conversion functions of RadarConfigCodec through Qt Test data-driven slots.
 * Each `_data` slot builds a table of named rows, and its partner slot fetches one row at a time,
 * calls the codec and compares the result. The tests cover sensitivity text parsing, CAN
 * identifier text turned into a request frame, query replies split into status and payload per
 * link type, version and serial number text extraction, and timestamped log lines. No state is
 * shared between slots, and the commType columns take kSerialLink or kCanLink.
 */
#include "radarconfigcodec.h"

#include <QtTest>

using namespace RadarConfigCodec;

class tst_RadarConfigCodec : public QObject
{
    Q_OBJECT

private slots:
    // Accepted rows are plain decimal integers from 0 to 100 after trimming, with leading zeros
    // allowed. The value column of rejected rows is never read, because those rows check the
    // sentinel instead.
    void sensitivityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << "0" << true << 0;
        QTest::newRow("100") << "100" << true << 100;
        QTest::newRow("leading zeros 007") << "007" << true << 7;
        QTest::newRow("surrounding spaces") << " 42 " << true << 42;
        // The rejected rows cover one past the top and bottom of the range, fractions even when
        // whole, trailing letters, a hex prefix, empty text, and a number beyond int.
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
        // 0xEE lies outside 0..100, so any write on a rejected input would show up in the
        // comparison below.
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
        const int range = int(CanIdError::OutOfRange);
        // The expected request is byte 0x82 followed by the identifier as four bytes, most
        // significant first. For example, 0x123 gives 82 00 00 01 23.
        QTest::newRow("0x123") << "0x123" << ok << QByteArray::fromHex("8200000123");
        // Text without a prefix is still read as hex, so "123" and "0x123" yield the same frame.
        QTest::newRow("bare 123 is taken whole, not as 0x3")
            << "123" << ok << QByteArray::fromHex("8200000123");
        QTest::newRow("upper-case prefix 0X7F")
            << "0X7F" << ok << QByteArray::fromHex("820000007F");
        QTest::newRow("bare single digit 0") << "0" << ok << QByteArray::fromHex("8200000000");
        QTest::newRow("bare hex letters ab") << "ab" << ok << QByteArray::fromHex("82000000AB");
        QTest::newRow("0x1FFFFFFF highest 29-bit identifier")
            << "0x1FFFFFFF" << ok << QByteArray::fromHex("821FFFFFFF");
        QTest::newRow("surrounding blanks ignored")
            << " 0x5\t" << ok << QByteArray::fromHex("8200000005");
        // The limit is 29 bits, 0x1FFFFFFF. The nine-digit rows show that digit count is checked
        // as well as value, since 0x000000001 is small yet rejected.
        QTest::newRow("0x20000000 above 29 bits") << "0x20000000" << range << QByteArray();
        QTest::newRow("0xFFFFFFFF above 29 bits") << "0xffffffff" << range << QByteArray();
        QTest::newRow("bare 20000000 above 29 bits") << "20000000" << range << QByteArray();
        QTest::newRow("nine digits") << "0x123456789" << range << QByteArray();
        QTest::newRow("nine digits of leading zeros") << "0x000000001" << range << QByteArray();
        // Empty covers text that is blank after trimming and a bare prefix with no digits.
        QTest::newRow("empty text") << "" << int(CanIdError::Empty) << QByteArray();
        QTest::newRow("blanks only") << "   " << int(CanIdError::Empty) << QByteArray();
        QTest::newRow("prefix only") << "0x" << int(CanIdError::Empty) << QByteArray();
        // NotHex covers a malformed prefix, a repeated prefix, non-hex letters, inner blanks, a
        // sign, and full-width digits that are not ASCII.
        QTest::newRow("other two-character prefix 1x23")
            << "1x23" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("prefix without the zero x12")
            << "x12" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("double prefix 0x0x12")
            << "0x0x12" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("letter G") << "0x1G" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("space inside") << "0x1 2" << int(CanIdError::NotHex) << QByteArray();
        QTest::newRow("minus sign") << "-1" << int(CanIdError::NotHex) << QByteArray();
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
        // Error rows expect an empty QByteArray, so a failed call must leave out empty.
        QCOMPARE(out, request);
    }

    void queryReplies_data()
    {
        QTest::addColumn<int>("commType");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray refused = QByteArray::fromHex("01058708010032");
        QTest::newRow("serial 01 05 87 08 01 00 32 refused with 5")
            << kSerialLink << refused << 5 << QByteArray::fromHex("32");
        QTest::newRow("serial payload alone")
            << kSerialLink << QByteArray::fromHex("32") << 0 << QByteArray::fromHex("32");
        // On CAN the same bytes pass through whole as payload with status 0, with no frame
        // parsing.
        QTest::newRow("CAN has no status byte") << kCanLink << refused << 0 << refused;
        // A serial reply that fails the frame check is not an error; the whole reply becomes the
        // payload with status 0.
        QTest::newRow("serial frame of another command is not this reply")
            << kSerialLink << QByteArray::fromHex("01058808010032") << 0
            << QByteArray::fromHex("01058808010032");
        QTest::newRow("serial length field not matching is not a frame")
            << kSerialLink << QByteArray::fromHex("01058708020032") << 0
            << QByteArray::fromHex("01058708020032");
    }

    void queryReplies()
    {
        QFETCH(int, commType);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, payload);
        // kSensitivityGet is the command the serial frame must match for its status to be read.
        const QueryReply read = queryReply(reply, kSensitivityGet, commType);
        QCOMPARE(read.status, status);
        QCOMPARE(read.payload, payload);
    }

    // The software version and the serial number always give a text to show,
    // an empty one when the reply has no usable form.
    void versionAndSerialTexts_data()
    {
        QTest::addColumn<int>("commType");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sw");
        QTest::addColumn<QString>("sn");
        // On CAN, a four-byte reply yields hex text for the version only. The next two rows yield
        // only a serial number, shown as hex or as text depending on the reply.
        QTest::newRow("CAN four bytes") << kCanLink << QByteArray::fromHex("01000203") << "01000203"
                                        << "";
        QTest::newRow("CAN binary serial number")
            << kCanLink << QByteArray::fromHex("05691220ab00") << ""
            << "691220ab";
        // The explicit length keeps the embedded zero and trailing bytes in the array, so the row
        // checks that the text stops at the zero.
        QTest::newRow("CAN text serial number") << kCanLink << QByteArray("\x0bSN-42\0xx", 9) << ""
                                                << "SN-42";
        QTest::newRow("CAN empty reply") << kCanLink << QByteArray() << ""
                                         << "";
        QTest::newRow("CAN one byte") << kCanLink << QByteArray("\x07") << ""
                                      << "";
        // On the serial link both texts are the reply read up to its first zero byte.
        QTest::newRow("serial text up to the zero")
            << kSerialLink << QByteArray("V1.0.3\0junk", 11) << "V1.0.3"
            << "V1.0.3";
        QTest::newRow("serial empty reply") << kSerialLink << QByteArray() << ""
                                            << "";
    }

    void versionAndSerialTexts()
    {
        QFETCH(int, commType);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sw);
        QFETCH(QString, sn);
        const QString swText = swVersionText(reply, commType);
        const QString snText = serialNumberText(reply, commType);
        QCOMPARE(swText, sw);
        QCOMPARE(snText, sn);
        // QCOMPARE treats a null QString and an empty one as equal, so these checks are what
        // enforce a non-null empty result.
        QVERIFY(!swText.isNull());
        QVERIFY(!snText.isNull());
    }

    void logLines_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("line");
        // Both formats wrap the time in brackets before "->". The range format separates fields
        // with dots, the result format with colons.
        QTest::newRow("range message dots")
            << QByteArray(kRangeTimeFormat) << QStringLiteral("[09.05.07]->text");
        QTest::newRow("result colons")
            << QByteArray(kResultTimeFormat) << QStringLiteral("[09:05:07]->text");
    }

    void logLines()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, line);
        // Single-digit hour, minute and second check that every field is zero-padded to two
        // digits.
        QCOMPARE(logLine(QTime(9, 5, 7), format.constData(), QStringLiteral("text")), line);
    }
};

// Supplies main with a QCoreApplication and no GUI. The moc include is needed because a Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_RadarConfigCodec)
#include "tst_radarconfigcodec.moc"
