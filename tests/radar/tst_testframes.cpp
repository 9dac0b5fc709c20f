/*
 * Table-driven checks of the test-mode decoders. A four-byte CAN frame must decode to an offset
 * and a range, and the two acknowledgement recognisers must accept only their own patterns.
 * takeSerialTestLines must pull whole x:/r: lines out of a buffer that grows chunk by chunk. Each
 * *_data slot builds rows that its matching slot fetches by column name, so the names and types
 * must agree pair by pair. The serial test feeds chunks into one shared buffer, collects samples
 * after each chunk, and at the end checks what the decoder left in the buffer.
 */
#include "testframes.h"

#include <QtTest>

using Samples = QVector<QPointF>;

class tst_TestFrames : public QObject
{
    Q_OBJECT

private slots:
    void canFrame_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("r");
        // As the rows show, bytes 0–1 are an offset from 0x8000 in centimetres and bytes 2–3 an
        // unsigned range in centimetres. 7F9C is 32668, 100 below 32768, giving -1.00; 0258 is
        // 600, giving 6.00. 0001 gives (1 - 32768) / 100 = -327.67. An all-zero offset is expected
        // to read 0 rather than the -327.68 the arithmetic would give.
        QTest::newRow("00 00 01 F4 no offset reads 0, not -327.68")
            << QByteArray::fromHex("000001F4") << true << 0.0f << 5.0f;
        QTest::newRow("80 00 00 C8 centre")
            << QByteArray::fromHex("800000C8") << true << 0.0f << 2.0f;
        QTest::newRow("7F 9C 02 58 one metre left")
            << QByteArray::fromHex("7F9C0258") << true << -1.0f << 6.0f;
        QTest::newRow("80 64 02 58 one metre right")
            << QByteArray::fromHex("80640258") << true << 1.0f << 6.0f;
        QTest::newRow("00 01 FF FF far left, longest range")
            << QByteArray::fromHex("0001FFFF") << true << -327.67f << 655.35f;
        // Only exactly four bytes are accepted here; three, five and empty frames yield no sample.
        QTest::newRow("three bytes") << QByteArray::fromHex("800001") << false << 0.0f << 0.0f;
        QTest::newRow("five bytes") << QByteArray::fromHex("80000258FF") << false << 0.0f << 0.0f;
        QTest::newRow("empty") << QByteArray() << false << 0.0f << 0.0f;
    }

    void canFrame()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        const std::optional<TestSample> sample = decodeCanTestFrame(data);
        QCOMPARE(sample.has_value(), accepted);
        // Rejected rows are not compared for x and r.
        if (!accepted)
            return;
        QFETCH(float, x);
        QFETCH(float, r);
        // QCOMPARE on floats is fuzzy, so values in 0.01 steps such as -327.67 still match the
        // decoder's arithmetic.
        QCOMPARE(sample->x, x);
        QCOMPARE(sample->r, r);
    }

    void acknowledgements_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("can");
        QTest::addColumn<bool>("serial");
        // The CAN acknowledgement is lower-case test followed by a zero byte, whatever the
        // remaining bytes. The explicit length 8 keeps the embedded zeros inside the QByteArray.
        QTest::newRow("test and zero, any tail")
            << QByteArray("test\0\x11\x22\x33", 8) << true << false;
        QTest::newRow("test without the zero") << QByteArray("test1234") << false << false;
        QTest::newRow("upper case") << QByteArray("TEST\0\0\0\0", 8) << false << false;
        QTest::newRow("too short") << QByteArray("test") << false << false;
        // The serial acknowledgement is found even after leading noise, but Don alone is not
        // enough. The literal is split so the greedy \x02 escape does not swallow the following D,
        // which is a hex digit.
        QTest::newRow("Done amid noise") << QByteArray("\x01\x02"
                                                       "Done\r\n")
                                         << false << true;
        QTest::newRow("Don only") << QByteArray("Don") << false << false;
    }

    void acknowledgements()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, can);
        QFETCH(bool, serial);
        QCOMPARE(isCanTestAcknowledgement(bytes), can);
        QCOMPARE(isSerialTestAcknowledgement(bytes), serial);
    }

    void serialLines_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<bool>("t07");
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<QByteArray>("left");

        // Without T07 the values are metres with decimals. With T07 they are whole centimetres, so
        // x:50 r:200 gives the same 0.5 and 2.0, and metres with a point are rejected in that
        // mode.
        QTest::newRow("x:0.50 r:2.00 CR LF") << QByteArrayList {"x:0.50 r:2.00\r\n"} << false
                                             << Samples {{0.5, 2.0}} << QByteArray();
        QTest::newRow("T07 x:50 r:200 CR LF")
            << QByteArrayList {"x:50 r:200\r\n"} << true << Samples {{0.5, 2.0}} << QByteArray();
        QTest::newRow("T07 negative centimetres")
            << QByteArrayList {"x:-30 r:600\r\n"} << true << Samples {{-0.3, 6.0}} << QByteArray();
        // An incomplete line stays in the buffer untouched until a later chunk completes it.
        QTest::newRow("10 bytes from x: wait for more")
            << QByteArrayList {"x:0.5 r:2."} << false << Samples {} << QByteArray("x:0.5 r:2.");
        QTest::newRow("short line completed by the next chunk")
            << QByteArrayList {"x:0.5 r:2.", "00\r\n"} << false << Samples {{0.5, 2.0}}
            << QByteArray();
        QTest::newRow("T07 8 bytes wait for more")
            << QByteArrayList {"x:5 r:20"} << true << Samples {} << QByteArray("x:5 r:20");
        QTest::newRow("long enough but no line feed yet waits")
            << QByteArrayList {"x:0.50 r:2.0", "0\r\n"} << false << Samples {{0.5, 2.0}}
            << QByteArray();
        // Bytes before the x: marker are discarded, including a line end left over from earlier.
        QTest::newRow("noise before the line is dropped")
            << QByteArrayList {"\r\nnoise x:-0.25 r:6.00\r\n"} << false << Samples {{-0.25, 6.0}}
            << QByteArray();
        QTest::newRow("line start split across chunks")
            << QByteArrayList {"garbage12345x", ":0.50 r:2.00\r\n"} << false << Samples {{0.5, 2.0}}
            << QByteArray();
        QTest::newRow("short noise is kept until more comes")
            << QByteArrayList {"\r\nabc"} << false << Samples {} << QByteArray("\r\nabc");
        // Marker-free noise is trimmed to its last 12 bytes: 18 bytes in leaves 6789abcdefgh. A
        // marker split across chunks, as in the row above, is still found.
        QTest::newRow("long noise keeps its last 12 bytes")
            << QByteArrayList {"0123456789abcdefgh"} << false << Samples {}
            << QByteArray("6789abcdefgh");
        QTest::newRow("two lines in one chunk: both are taken")
            << QByteArrayList {"x:0.50 r:2.00\r\nx:0.70 r:3.00\r\n"} << false
            << Samples {{0.5, 2.0}, {0.7, 3.0}} << QByteArray();
        QTest::newRow("three T07 lines and the start of a fourth: the start waits")
            << QByteArrayList {"x:1 r:100\r\nx:2 r:200\r\nx:3 r:300\r\nx:4 r:4"} << true
            << Samples {{0.01, 1.0}, {0.02, 2.0}, {0.03, 3.0}} << QByteArray("x:4 r:4");
        // A bad line is dropped on its own, and decoding resumes at the next marker.
        QTest::newRow("malformed line between two good ones is dropped alone")
            << QByteArrayList {"x:0.50 r:2.00\r\nx:abc r:2.00\r\nnoise x:0.70 r:3.00\r\n"} << false
            << Samples {{0.5, 2.0}, {0.7, 3.0}} << QByteArray();
        QTest::newRow("lines in following chunks are each taken")
            << QByteArrayList {"x:0.50 r:2.00\r\n", "x:0.70 r:3.00\r\n"} << false
            << Samples {{0.5, 2.0}, {0.7, 3.0}} << QByteArray();
        QTest::newRow("malformed number is dropped")
            << QByteArrayList {"x:abc r:2.00\r\n"} << false << Samples {} << QByteArray();
        // Values must be finite and fit a float, in any letter case, or the line yields nothing.
        QTest::newRow("x:nan is dropped, not graded")
            << QByteArrayList {"x:nan r:2.00\r\n"} << false << Samples {} << QByteArray();
        QTest::newRow("r:inf is dropped")
            << QByteArrayList {"x:0.50 r:inf\r\n"} << false << Samples {} << QByteArray();
        QTest::newRow("x:-inf is dropped")
            << QByteArrayList {"x:-inf r:2.00\r\n"} << false << Samples {} << QByteArray();
        QTest::newRow("r:NaN in capitals is dropped")
            << QByteArrayList {"x:0.50 r:NaN\r\n"} << false << Samples {} << QByteArray();
        QTest::newRow("x:1e39 beyond float is dropped")
            << QByteArrayList {"x:1e39 r:2.00\r\n"} << false << Samples {} << QByteArray();
        QTest::newRow("after a nan line the next good line is taken")
            << QByteArrayList {"x:nan r:2.00\r\n", "x:0.70 r:3.00\r\n"} << false
            << Samples {{0.7, 3.0}} << QByteArray();
        QTest::newRow("metres in T07 mode are malformed")
            << QByteArrayList {"x:0.50 r:2.00\r\n"} << true << Samples {} << QByteArray();
        QTest::newRow("missing r: is dropped")
            << QByteArrayList {"x:0.50 q:2.00\r\n"} << false << Samples {} << QByteArray();
        // "x:" plus 70 digits is 72 bytes with no line feed. The whole thing is discarded instead
        // of being kept for more.
        QTest::newRow("runaway line without a line feed is dropped")
            << QByteArrayList {"x:" + QByteArray(70, '1')} << false << Samples {} << QByteArray();
    }

    void serialLines()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(bool, t07);
        QFETCH(Samples, samples);
        QFETCH(QByteArray, left);

        QByteArray buffer;
        Samples taken;
        // Samples are collected after every chunk, as a live reader would. The buffer carries the
        // decoder's leftover from one call to the next.
        for (const QByteArray &chunk : chunks) {
            buffer += chunk;
            for (const TestSample &sample : takeSerialTestLines(buffer, t07))
                taken.append(QPointF(double(sample.x), double(sample.r)));
        }
        QCOMPARE(taken.size(), samples.size());
        for (int i = 0; i < samples.size(); ++i) {
            // Compared as float, because the decoder yields floats while expected doubles such as
            // 0.7 differ from them in the low bits.
            QCOMPARE(float(taken.at(i).x()), float(samples.at(i).x()));
            QCOMPARE(float(taken.at(i).y()), float(samples.at(i).y()));
        }
        // The leftover must match exactly, which pins down what is kept for the next chunk.
        QCOMPARE(buffer, left);
    }
};

// No application object is created, since only plain functions are exercised.
QTEST_APPLESS_MAIN(tst_TestFrames)
#include "tst_testframes.moc"
