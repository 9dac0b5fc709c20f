// Shipment test runs end to end through the main window, with a test radar on
// the other end of a pseudo-terminal or of the virtual CAN bus.
#include "appoptions.h"
#include "fulldisk.h"
#include "mainwindow.h"
#include "pty.h"
#include "resultfile.h"
#include "resultfolders.h"
#include "serialframe.h"
#include "virtualcan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

namespace {

// Which end of the radar the test drives; registered as a metatype below so it can be a test-data
// column.
enum class Link { Serial, Can };

// Closes the next modal message box and remembers its title and text.
struct MessageBoxCatcher
{
    QString title;
    QString text;
    bool seen = false;
    bool armed = false;

    // The first poll runs as soon as an event loop turns, including the local loop of a modal box
    // opened by the code under test, so the box is caught while its exec is still running.
    void arm()
    {
        armed = true;
        QTimer::singleShot(0, [this]() { poll(); });
    }
    void disarm() { armed = false; }

    // Retries every 10 ms until a modal QMessageBox is active; only the first box after arm is
    // caught, and disarm ends the retries.
    void poll()
    {
        if (!armed)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            seen = true;
            armed = false;
            // done returns from the box's exec, so the code that opened it carries on.
            box->done(QMessageBox::Close);
            return;
        }
        QTimer::singleShot(10, [this]() { poll(); });
    }
};

// Identification from byte 1, fixed values in bytes 31 to 34, radar ID at 36, then the serial;
// byte 0 is the total length. A 13-byte identification with "KL0001" gives 43 bytes, byte 0 = 43.
QByteArray attributeRecord(const QByteArray &identification, const QByteArray &serialNumber)
{
    QByteArray record(37, '\0');
    record.replace(1, identification.size(), identification);
    record[31] = 1;
    record[32] = 2;
    record[33] = 0;
    record[34] = 7;
    record[36] = 3; // radar ID
    record += serialNumber;
    // Set last so the length counts the appended serial number.
    record[0] = char(record.size());
    return record;
}

// Serial reply frame: two 0x55 start bytes, the reply direction, a zero byte, code and payload
// length as little-endian 16-bit values, the payload, a checksum, then two 0xAA end bytes. Code
// 0x0882 goes out as 0x82, 0x08.
QByteArray serialReply(quint16 code, const QByteArray &payload)
{
    QByteArray frame("\x55\x55", 2);
    frame.append(char(SerialFrame::kDirRadarReply));
    frame.append('\0');
    frame.append(char(code & 0xFF));
    frame.append(char(code >> 8));
    frame.append(char(payload.size() & 0xFF));
    frame.append(char(payload.size() >> 8));
    frame += payload;
    // mid(2) skips the start bytes; the end bytes are not appended yet, so the checksum covers
    // direction through payload.
    frame.append(char(SerialFrame::checksum(frame.mid(2))));
    frame.append("\xAA\xAA", 2);
    return frame;
}

// The radar's end of the link.
class TestRadar
{
public:
    // The pseudo-terminal always exists; a CAN peer is made only for the CAN link, so m_peer is
    // null on serial.
    TestRadar(Link link, quint16 canPort) : m_link(link)
    {
        if (link == Link::Can)
            m_peer = std::make_unique<TestCanPeer>(canPort);
    }

    bool isReady() const
    {
        return m_link == Link::Serial ? m_pty.isValid() : m_peer->isConnected();
    }

    // Drives the window's own controls as an operator would; for serial it adds the
    // pseudo-terminal's slave device to the port list and selects it.
    void connectWindow(MainWindow &w)
    {
        if (m_link == Link::Serial) {
            w.findChild<QRadioButton *>(QStringLiteral("radioButton_serialPort"))->click();
            auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"));
            ports->addItem(m_pty.slavePath() + QStringLiteral(" test radar"));
            ports->setCurrentIndex(ports->count() - 1);
        } else {
            w.findChild<QRadioButton *>(QStringLiteral("radioButton_canPort"))->click();
        }
        w.findChild<QPushButton *>(QStringLiteral("pushButton_portOPen"))->click();
        if (m_link == Link::Can)
            settleBus();
    }

    // Waits for the attribute request and answers it.
    bool answerAttributes(const QByteArray &identification, const QByteArray &serialNumber)
    {
        // Serial: after a request holding "KELO", reply with code 0x0882. CAN: after a 0x200 frame
        // whose payload is exactly "KELO", send the record on 0x400 in 8-byte pieces, a 43-byte
        // record as five full frames and one of three bytes.
        const QByteArray record = attributeRecord(identification, serialNumber);
        if (m_link == Link::Serial) {
            if (!waitSerial(QByteArray("KELO")))
                return false;
            return m_pty.write(serialReply(0x0882, record));
        }
        if (!waitCan(0x200, QByteArray("KELO")))
            return false;
        for (int at = 0; at < record.size(); at += 8)
            m_peer->send(0x400, record.mid(at, 8));
        return true;
    }

    // Waits for the test-mode request and confirms it.
    bool answerTestMode()
    {
        // Serial confirms the "shipmentTest" line with "Done"; CAN answers a 0x200 "test" frame
        // with "test" padded to eight bytes on 0x400.
        if (m_link == Link::Serial) {
            if (!waitSerial(QByteArray("shipmentTest\r\n")))
                return false;
            return m_pty.write("Done\r\n");
        }
        if (!waitCan(0x200, QByteArray("test")))
            return false;
        return m_peer->send(0x400, QByteArray("test\0\0\0\0", 8));
    }

    void sendSample(double x, double r, bool centimetreLines)
    {
        // Rounded to whole centimetres first, so every link carries the same value and sentAngle
        // can predict the angle: x = 6 sin 10° ≈ 1.0419 m becomes 104 cm.
        const int xCm = int(std::lround(x * 100));
        const int rCm = int(std::lround(r * 100));
        if (m_link == Link::Can) {
            // x is shifted by 32768 into an unsigned 16-bit field, then x and r go big-endian on
            // id 0x7FF; x = -104 cm is sent as 32664, bytes 0x7F 0x98.
            const quint16 offset = quint16(xCm + 32768);
            QByteArray data;
            data.append(char(offset >> 8)).append(char(offset & 0xFF));
            data.append(char(rCm >> 8)).append(char(rCm & 0xFF));
            m_peer->send(0x7FF, data);
        } else if (centimetreLines) {
            m_pty.write(QStringLiteral("x:%1 r:%2\r\n").arg(xCm).arg(rCm).toLatin1());
        } else {
            m_pty.write(QStringLiteral("x:%1 r:%2\r\n")
                            .arg(xCm / 100.0, 0, 'f', 2)
                            .arg(rCm / 100.0, 0, 'f', 2)
                            .toLatin1());
        }
    }

    void sendCan(quint32 id, const QByteArray &data) { m_peer->send(id, data); }
    void sendSerial(const QByteArray &bytes) { m_pty.write(bytes); }

private:
    bool waitSerial(const QByteArray &needle)
    {
        // m_seen keeps bytes across calls; everything up to and including the match is dropped so
        // a later wait cannot match the same request again. Gives up after 8 s.
        return QTest::qWaitFor(
            [&]() {
                m_seen += m_pty.readAvailable();
                const int at = m_seen.indexOf(needle);
                if (at < 0)
                    return false;
                m_seen.remove(0, at + needle.size());
                return true;
            },
            8000);
    }

    bool waitCan(quint32 id, const QByteArray &data)
    {
        // The payload must equal data exactly; the match and every frame before it are dropped.
        return QTest::qWaitFor(
            [&]() {
                QVector<QCanBusFrame> &frames = m_peer->received();
                for (int i = 0; i < frames.size(); ++i) {
                    if (frames.at(i).frameId() == id && frames.at(i).payload() == data) {
                        frames.remove(0, i + 1);
                        return true;
                    }
                }
                return false;
            },
            8000);
    }

    Link m_link;
    PseudoTerminal m_pty;
    std::unique_ptr<TestCanPeer> m_peer;
    QByteArray m_seen;
};

QString programFolder()
{
    // The folder of the test binary, where the window puts result files by default.
    return QCoreApplication::applicationDirPath();
}

void removeResults()
{
    // The user's data folder, the fallback of result files (test mode keeps it
    // away from the real one).
    QDir(ResultFolders::dataFolder()).removeRecursively();
    // Also removes a regular file left where the data folder goes; removeRecursively leaves such a
    // file alone.
    QFile::remove(ResultFolders::dataFolder());
    QFile::remove(programFolder() + QStringLiteral("/stationrecord.csv"));
    QDir(programFolder() + QStringLiteral("/pass")).removeRecursively();
    QDir(programFolder() + QStringLiteral("/fail")).removeRecursively();
    // A regular file named pass, which removeRecursively above does not remove.
    QFile::remove(programFolder() + QStringLiteral("/pass"));
    QDir here(programFolder());
    // Unsorted result files in the program folder, found by the date-time-and-serial form of their
    // names.
    const QStringList leftovers = here.entryList({QStringLiteral("*秒_*.txt")}, QDir::Files);
    for (const QString &name : leftovers)
        here.remove(name);
    // Directories that stood in for result files.
    for (const QString &name : here.entryList({QStringLiteral("*秒_*.txt")}, QDir::Dirs))
        QDir(here.filePath(name)).removeRecursively();
}

QStringList resultFiles(const QString &folder)
{
    // Only regular .txt files directly in the folder, so folders made in place of result files are
    // not counted.
    return QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The angle the window should compute from what the radar sent, in degrees.
double sentAngle(double x, double r)
{
    // Same centimetre rounding as sendSample, then asin(x/r) in degrees: 10° at 6 m sends 104 and
    // 600, giving about 9.98°; at 7 m, 104/700 gives about 8.54°.
    return std::asin(double(std::lround(x * 100)) / double(std::lround(r * 100))) * 180.0 / M_PI;
}

// Result file name: start date and time, "_", the serial as written into the name, ".txt"; capture
// 1 is that serial.
const QRegularExpression
    kNamePattern(QStringLiteral("^\\d{4}年\\d{2}月\\d{2}日\\d{2}时\\d{2}分\\d{2}秒_(.*)\\.txt$"));

} // namespace

// Needed for addColumn<Link> and QFETCH of Link.
Q_DECLARE_METATYPE(Link)

class tst_ShipmentRun : public QObject
{
    Q_OBJECT

private:
    // CAN port from testCanPort(7), set in initTestCase.
    quint16 port = 0;
    std::unique_ptr<TestCanPeer> hub; // keeps this process's bus hub running
    // Fake clock in milliseconds handed to the session in startRun; tests advance it, so frame
    // gaps and the silence limit follow it, not wall time.
    qint64 now = 1'700'000'000'000;

    // Ends the test run with qFatal when an object name is not found, so no null widget pointer is
    // used.
    template<typename T> static T *child(MainWindow &w, const char *name)
    {
        T *widget = w.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("missing widget %s", name);
        return widget;
    }

    // Connects, identifies the radar and starts a test; the run is going when
    // this returns.
    void startRun(MainWindow &w, TestRadar &radar, const QByteArray &identification,
                  const QByteArray &serialNumber, double angle, bool antenna)
    {
        // Clock set before connecting, so every time the session takes comes from now.
        w.radarSession()->setClock([this]() { return now; });
        radar.connectWindow(w);
        QVERIFY(w.isLinkOpen());
        QVERIFY(radar.answerAttributes(identification, serialNumber));
        // The button is enabled once the attribute reply has been handled; phase 2 is then
        // expected.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(w, "pushButton_shipmentTest")->isEnabled(),
                                 8000);
        QCOMPARE(w.radarSession()->phase(), 2);

        // Angle, range and antenna check are set before the click; the range field is locked while
        // the run goes on.
        child<QLineEdit>(w, "lineEdit_testAngle")->setText(QString::number(angle));
        child<QLineEdit>(w, "lineEdit_testRange")->setText(QStringLiteral("6.0"));
        child<QCheckBox>(w, "checkBox_AntennaPattern")->setChecked(antenna);
        child<QPushButton>(w, "pushButton_shipmentTest")->click();
        QCOMPARE(child<QLabel>(w, "label_result")->text(), QStringLiteral("Testing"));
        QVERIFY(!child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());
        // The run counts as started only after the radar confirms test mode.
        QVERIFY(radar.answerTestMode());
        QTRY_VERIFY_WITH_TIMEOUT(w.radarSession()->isShipmentTesting(), 8000);
        QCOMPARE(w.radarSession()->phase(), 1 + 1);
    }

    // Sends one frame `gapMs` after the last and waits until it is graded.
    static bool sendGraded(MainWindow &w, TestRadar &radar, qint64 &clock, int gapMs, quint32 frame,
                           double x, double r, bool centimetreLines)
    {
        // The clock moves first so the session sees this frame gapMs after the last; the wait ends
        // when the count reaches frame, or when the run has ended, which the last frame causes.
        clock += gapMs;
        radar.sendSample(x, r, centimetreLines);
        return QTest::qWaitFor(
            [&]() { return w.count() == frame || !w.radarSession()->isShipmentTesting(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so the fallback data folder is never
        // the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Routes the program's CAN link to a virtual port; hub keeps that port's bus alive for the
        // whole run.
        port = testCanPort(7);
        useVirtualCan(port);
        hub = std::make_unique<TestCanPeer>(port);
        QVERIFY(hub->isConnected());
        // Clears leftovers of an earlier run before the first test.
        removeResults();
    }

    void cleanup() { removeResults(); }

    // Bad frames come first, sent at 7 m instead of 6 m. 96 good of 100 pass and 95 do not; with a
    // 50 ms gap the run needs 200 frames. fileSerial is the serial as it should appear in the file
    // name.
    void runs_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("good");
        QTest::addColumn<int>("bad");
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("antenna");
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QByteArray>("serialNumber");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileSerial");

        const QByteArray t03("UAV_T0300T100");
        const QByteArray t07("UAV_T0700T100");
        QTest::newRow("serial: 96 of 100 good pass")
            << Link::Serial << 100 << 96 << 4 << 0.0 << false << t03 << QByteArray("KL0001")
            << "PASS"
            << "pass"
            << "KL0001";
        QTest::newRow("serial: 95 of 100 good is NG")
            << Link::Serial << 100 << 95 << 5 << 0.0 << false << t03 << QByteArray("KL0002") << "NG"
            << "fail"
            << "KL0002";
        QTest::newRow("serial: frames every 50 ms need 200")
            << Link::Serial << 50 << 196 << 4 << 0.0 << false << t03 << QByteArray("KL0003")
            << "PASS"
            << "pass"
            << "KL0003";
        QTest::newRow("serial: T07 lines in centimetres")
            << Link::Serial << 100 << 100 << 0 << 10.0 << false << t07 << QByteArray("KL0004")
            << "PASS"
            << "pass"
            << "KL0004";
        // Positive angles with the antenna check give board reversed into fail/; negative angles
        // pass, as the CAN row shows.
        QTest::newRow("serial: antenna check, positive angles: board reversed")
            << Link::Serial << 100 << 100 << 0 << 10.0 << true << t03 << QByteArray("KL0005")
            << "PCB板装反"
            << "fail"
            << "KL0005";
        // Each '.' and '/' comes out as '_', so "../../x/KL06" becomes "______x_KL06" and the file
        // stays inside the verdict folder.
        QTest::newRow("serial: serial number with / and .. stays in the folder")
            << Link::Serial << 100 << 100 << 0 << 0.0 << false << t03 << QByteArray("../../x/KL06")
            << "PASS"
            << "pass"
            << "______x_KL06";
        QTest::newRow("CAN: 96 of 100 good pass")
            << Link::Can << 100 << 96 << 4 << 0.0 << false << t03 << QByteArray("KL0101") << "PASS"
            << "pass"
            << "KL0101";
        QTest::newRow("CAN: 95 of 100 good is NG")
            << Link::Can << 100 << 95 << 5 << 0.0 << false << t03 << QByteArray("KL0102") << "NG"
            << "fail"
            << "KL0102";
        QTest::newRow("CAN: frames every 50 ms need 200")
            << Link::Can << 50 << 200 << 0 << 0.0 << false << t03 << QByteArray("KL0103") << "PASS"
            << "pass"
            << "KL0103";
        QTest::newRow("CAN: antenna check, negative angles pass")
            << Link::Can << 100 << 100 << 0 << -10.0 << true << t03 << QByteArray("KL0104")
            << "PASS"
            << "pass"
            << "KL0104";
        QTest::newRow("CAN: antenna check, positive angles: board reversed")
            << Link::Can << 100 << 100 << 0 << 10.0 << true << t03 << QByteArray("KL0105")
            << "PCB板装反"
            << "fail"
            << "KL0105";
    }

    void runs()
    {
        QFETCH(Link, link);
        QFETCH(int, gapMs);
        QFETCH(int, good);
        QFETCH(int, bad);
        QFETCH(double, angle);
        QFETCH(bool, antenna);
        QFETCH(QByteArray, identification);
        QFETCH(QByteArray, serialNumber);
        QFETCH(QString, verdict);
        QFETCH(QString, folder);
        QFETCH(QString, fileSerial);

        TestRadar radar(link, port);
        QVERIFY(radar.isReady());
        MainWindow w;
        w.show();
        startRun(w, radar, identification, serialNumber, angle, antenna);
        // A failed QVERIFY in startRun returns only from startRun, so the test has to stop itself
        // here.
        if (QTest::currentTestFailed())
            return;

        // The identification decides which line format the radar sends.
        const bool centimetres = identification.startsWith("UAV_T07");
        const double r = 6.0;
        // x puts the target at angle on a circle of radius r.
        const double x = r * std::sin(angle * M_PI / 180.0);
        const int total = good + bad;
        auto *plot = child<QCustomPlot>(w, "widget_plot");
        for (int i = 1; i <= total; ++i) {
            const double range = i <= bad ? r + 1.0 : r;
            QVERIFY2(sendGraded(w, radar, now, gapMs, quint32(i), x, range, centimetres),
                     qPrintable(QStringLiteral("frame %1 not graded").arg(i)));
            // No verdict before the last frame, and the count grows by one per frame.
            if (i < total) {
                QVERIFY2(w.radarSession()->isShipmentTesting(),
                         qPrintable(QStringLiteral("verdict early, at frame %1").arg(i)));
                QCOMPARE(w.count(), quint32(i));
            }
            // Three frames after the last bad one, so the plotted point lies at 6 m.
            if (i == bad + 3) {
                // The legend shows the angle in degrees.
                QCOMPARE(plot->graphCount(), 1);
                const QString expected
                    = QStringLiteral("angle:%1°  r:6.00m").arg(sentAngle(x, r), 0, 'f', 2);
                QTRY_COMPARE(plot->graph(0)->name(), expected);
            }
        }
        QTRY_VERIFY(!w.radarSession()->isShipmentTesting());

        auto *result = child<QLabel>(w, "label_result");
        QCOMPARE(result->text(), verdict);
        // Only PASS is green; NG and board reversed are red.
        QCOMPARE(result->styleSheet(),
                 verdict == QLatin1String("PASS")
                     ? QStringLiteral("background-color:green;color:black")
                     : QStringLiteral("background-color:red;color:black"));
        QVERIFY(child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());

        if (link == Link::Serial) {
            // A serial link closes at the verdict; a CAN link stays open until more frames arrive.
            QVERIFY(!w.isLinkOpen()); // closed at once
        } else {
            QVERIFY(w.isLinkOpen());
            QVERIFY(child<QPushButton>(w, "pushButton_shipmentTest")->isEnabled());
            // Any CAN frame makes a batch arrive.
            radar.sendCan(0x123, QByteArray("\x01", 1)); // the next batch closes it
            QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), 5000);
        }

        // One file, in the verdict's folder, one line per graded frame.
        const QString verdictFolder = programFolder() + QLatin1Char('/') + folder;
        const QString otherFolder = programFolder()
            + (folder == QLatin1String("pass") ? QStringLiteral("/fail") : QStringLiteral("/pass"));
        // The file was moved out of the program folder, not copied, and nothing went to the other
        // verdict folder.
        QCOMPARE(resultFiles(programFolder()), QStringList());
        QCOMPARE(resultFiles(otherFolder), QStringList());
        const QStringList files = resultFiles(verdictFolder);
        QCOMPARE(files.size(), 1);
        const QRegularExpressionMatch name = kNamePattern.match(files.first());
        QVERIFY2(name.hasMatch(), qPrintable(files.first()));
        QCOMPARE(name.captured(1), fileSerial);
        // The path the window reports names the same file.
        QCOMPARE(QFileInfo(w.shipmentTest()->resultFilePath()).absoluteFilePath(),
                 QDir(verdictFolder).absoluteFilePath(files.first()));

        const QList<QByteArray> lines
            = contents(verdictFolder + QLatin1Char('/') + files.first()).split('\n');
        // One line per graded frame, plus the empty piece after the last CRLF.
        QCOMPARE(lines.size(), total + 1);
        QVERIFY(lines.last().isEmpty());
        const QRegularExpression linePattern(QStringLiteral("^angle:(\\S+) r:(\\S+)\r$"));
        for (int i = 0; i < total; ++i) {
            const QRegularExpressionMatch m = linePattern.match(QString::fromLatin1(lines.at(i)));
            QVERIFY2(m.hasMatch(), lines.at(i).constData());
            const double range = i < bad ? r + 1.0 : r;
            // Angle compared within 1e-3 because the file holds it as printed text; ranges 6 and 7
            // print exactly and are compared as they are.
            QVERIFY2(std::abs(m.captured(1).toDouble() - sentAngle(x, range)) < 1e-3,
                     lines.at(i).constData());
            QCOMPARE(m.captured(2).toDouble(), range);
        }
    }

    // Pulling the plug mid-run ends the run: the file keeps what was graded,
    // and the next connection's data are not graded.
    void disconnectEndsTheRun()
    {
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        startRun(w, radar, "UAV_T0300T100", "KL0201", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        for (quint32 i = 1; i <= 5; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        // The open button also closes the link, and closing mid-run ends the run.
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
        QVERIFY(!w.radarSession()->isShipmentTesting());
        QVERIFY(child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());

        // The unfinished file stays unsorted beside the program with its five lines.
        const QStringList unfinished = resultFiles(programFolder());
        QCOMPARE(unfinished.size(), 1);
        QCOMPARE(contents(programFolder() + QLatin1Char('/') + unfinished.first()),
                 QByteArray("angle:0 r:6\r\n").repeated(5));
        QVERIFY(!QFileInfo::exists(programFolder() + QStringLiteral("/pass")));
        QVERIFY(!QFileInfo::exists(programFolder() + QStringLiteral("/fail")));

        // Reconnects and identifies the same radar, but no test is started.
        radar.connectWindow(w);
        QVERIFY(radar.answerAttributes("UAV_T0300T100", "KL0201"));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 8000);
        // A configuration reply behind the line shows when the line has been read.
        QSignalSpy replies(&w, &MainWindow::radar_hwVerGet_ret_signal);
        radar.sendSerial("x:0.00 r:6.00\r\n");
        radar.sendSerial(serialReply(0x0001, QByteArray("\x01\x02", 2)));
        QVERIFY(replies.wait(5000));
        // The line was read but not graded: no run, no frames counted, no new file.
        QVERIFY(!w.radarSession()->isShipmentTesting());
        QCOMPARE(w.shipmentTest()->antennaRun().testFrames, 0u);
        QCOMPARE(resultFiles(programFolder()), unfinished);
    }

    // The radar never confirms test mode: the link closes with the yellow
    // label, and the distance can be edited again.
    void testModeRefusedFreesTheDistance()
    {
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        radar.connectWindow(w);
        QVERIFY(radar.answerAttributes("UAV_T0300T100", "KL0301"));
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(w, "pushButton_shipmentTest")->isEnabled(),
                                 8000);
        child<QPushButton>(w, "pushButton_shipmentTest")->click();
        QVERIFY(!child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());
        // The radar never answers test mode; within 10 s the window gives up and closes the link.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), 10000);
        QCOMPARE(child<QLabel>(w, "label_result")->text(),
                 QStringLiteral("Radar failed to enter test mode"));
        QVERIFY(child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());
    }

    // The pass folder cannot be made: the file stays beside the program,
    // whole, and the label says where it is.
    // pass/ cannot be made beside the program: the whole result goes to the
    // data folder's pass/ instead, and the label says where.
    void failedMoveGoesToTheDataFolder()
    {
        {
            // A regular file named pass means pass/ cannot be made beside the program.
            QFile blocker(programFolder() + QStringLiteral("/pass"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        startRun(w, radar, "UAV_T0300T100", "KL0401", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        for (quint32 i = 1; i <= 100; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        QTRY_VERIFY(!w.radarSession()->isShipmentTesting());

        // Nothing left beside the program: the file went to the data folder whole.
        QCOMPARE(resultFiles(programFolder()), QStringList());
        const QString passFolder = ResultFolders::dataFolder() + QStringLiteral("/pass");
        const QStringList kept = resultFiles(passFolder);
        QCOMPARE(kept.size(), 1);
        const QString path = QDir(passFolder).absoluteFilePath(kept.first());
        QCOMPARE(contents(path), QByteArray("angle:0 r:6\r\n").repeated(100));
        const QString text = child<QLabel>(w, "label_result")->text();
        // Still a green PASS, with the saved location on a line after the verdict.
        QVERIFY2(text.startsWith(QStringLiteral("PASS\n")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        QCOMPARE(child<QLabel>(w, "label_result")->styleSheet(),
                 QStringLiteral("background-color:green;color:black"));
    }

    // The result file cannot be made beside the program: it goes to the data
    // folder, and the label says so instead of a plain PASS.
    void resultFileCannotBeMadeBesideTheProgram()
    {
        // Folders stand where the result file would go, whatever second it starts in.
        const QDateTime start = QDateTime::currentDateTime();
        // Forty seconds cover the time until the run's file is opened; a folder of the file's name
        // makes opening fail whichever second that is.
        for (int s = 0; s < 40; ++s)
            QVERIFY(QDir(programFolder())
                        .mkpath(ResultFiles::fileName(start.addSecs(s), QStringLiteral("KL0501"))));
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        startRun(w, radar, "UAV_T0300T100", "KL0501", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        for (quint32 i = 1; i <= 100; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        QTRY_VERIFY(!w.radarSession()->isShipmentTesting());
        const QString text = child<QLabel>(w, "label_result")->text();
        QVERIFY2(text.startsWith(QStringLiteral("PASS\n")), qPrintable(text));
        const QString passFolder = ResultFolders::dataFolder() + QStringLiteral("/pass");
        QCOMPARE(resultFiles(passFolder).size(), 1);
        // The label names the data folder the file went to.
        QVERIFY(text.contains(QDir::toNativeSeparators(passFolder)));
        QVERIFY(!w.isLinkOpen());
        // pass/ beside the program is never made, since the result went to the data folder.
        QVERIFY(!QFileInfo::exists(programFolder() + QStringLiteral("/pass")));
    }

    // Neither the program's folder nor the data folder takes the file: a
    // warning naming the file and the reason, and the verdict is not a plain
    // green PASS.
    void resultFileCannotBeMadeAnywhere()
    {
        const QDateTime start = QDateTime::currentDateTime();
        for (int s = 0; s < 40; ++s)
            QVERIFY(QDir(programFolder())
                        .mkpath(ResultFiles::fileName(start.addSecs(s), QStringLiteral("KL0502"))));
        // Files where pass/ and the data folder would be.
        {
            QFile blocker(programFolder() + QStringLiteral("/pass"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Parent made first so a regular file can take the data folder's place.
        QDir().mkpath(QFileInfo(ResultFolders::dataFolder()).absolutePath());
        {
            QFile blocker(ResultFolders::dataFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        MessageBoxCatcher box;
        // Armed before startRun because the error box opens when the run starts and blocks until
        // closed.
        box.arm();
        startRun(w, radar, "UAV_T0300T100", "KL0502", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, QStringLiteral("Failed to create the test file"));
        for (quint32 i = 1; i <= 100; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        QTRY_VERIFY(!w.radarSession()->isShipmentTesting());
        const QString text = child<QLabel>(w, "label_result")->text();
        // The verdict is still given, marked as not saved, and is not the plain green style.
        QVERIFY2(text.startsWith(QStringLiteral("PASS — result not saved")), qPrintable(text));
        QVERIFY(child<QLabel>(w, "label_result")->styleSheet()
                != QStringLiteral("background-color:green;color:black"));
        QCOMPARE(resultFiles(programFolder()), QStringList());
    }

    // The radar goes quiet mid-test with its link up: after the documented
    // silence the run ends without a verdict, a box names the device, and the
    // graded lines are set aside as unfinished, never left as a result.
    void quietRadarEndsTheRunWithoutAVerdict_data()
    {
        QTest::addColumn<Link>("link");
        QTest::newRow("serial") << Link::Serial;
        QTest::newRow("CAN") << Link::Can;
    }
    void quietRadarEndsTheRunWithoutAVerdict()
    {
        QFETCH(Link, link);
        TestRadar radar(link, port);
        MainWindow w;
        w.show();
        startRun(w, radar, "UAV_T0300T100", "KL0601", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        for (quint32 i = 1; i <= 10; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        MessageBoxCatcher box;
        box.arm();
        // Clock set 500 ms short of the silence; four watchdog periods of real waiting let the
        // watchdog check several times, and the run must outlast them all.
        now += ShipmentRun::kTestSilenceMs - 500;
        QTest::qWait(4 * RadarSession::kWatchdogPeriodMs);
        QVERIFY2(w.radarSession()->isShipmentTesting(), "the run ended before its silence was up");
        // Now the silence is exactly reached.
        now += 500;
        QTRY_VERIFY_WITH_TIMEOUT(box.seen, 5000);
        QCOMPARE(box.title, QStringLiteral("Error"));
        // The box gives the silence as 8.0 s.
        QVERIFY2(box.text.contains(QStringLiteral("sent no test data for 8.0 s")),
                 qPrintable(box.text));
        QVERIFY(!w.radarSession()->isShipmentTesting());
        QTRY_VERIFY(!w.isLinkOpen());
        const QString text = child<QLabel>(w, "label_result")->text();
        // The label repeats the box text first.
        QVERIFY2(text.startsWith(box.text), qPrintable(text));
        QVERIFY(child<QLineEdit>(w, "lineEdit_testRange")->isEnabled());
        // Nothing that looks like a result; the lines graded are kept aside.
        QCOMPARE(resultFiles(programFolder()), QStringList());
        // The graded lines are kept under the run's name with ".unfinished" added, which the
        // "*.txt" listings do not match.
        const QStringList aside
            = QDir(programFolder())
                  .entryList({QStringLiteral("*秒_KL0601.txt.unfinished")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(text.contains(aside.first()), qPrintable(text));
        QCOMPARE(contents(programFolder() + QLatin1Char('/') + aside.first()),
                 QByteArray("angle:0 r:6\r\n").repeated(10));
        // Removed here because removeResults matches only names ending in .txt.
        QFile::remove(programFolder() + QLatin1Char('/') + aside.first());
        QVERIFY(!QFileInfo::exists(programFolder() + QStringLiteral("/pass")));
    }

    // No byte reaches any disk (every folder full): the verdict is not a
    // plain green PASS and no empty file is left behind in any folder.
    void resultReachingNoDiskIsNotShownSaved()
    {
        TestRadar radar(Link::Can, port);
        MainWindow w;
        w.show();
        startRun(w, radar, "UAV_T0300T100", "KL0503", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        MessageBoxCatcher box;
        box.arm();
        {
            // Set after the run has started, so the result file already exists when writes begin
            // to fail; the limit ends with the block, before the checks.
            FileSizeLimit full(0);
            QVERIFY(full.isSet());
            for (quint32 i = 1; i <= 100; ++i)
                QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
            QTRY_VERIFY(!w.radarSession()->isShipmentTesting());
        }
        const QString text = child<QLabel>(w, "label_result")->text();
        QVERIFY2(text.startsWith(QStringLiteral("PASS — result not saved")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("File too large")), qPrintable(text));
        QVERIFY(child<QLabel>(w, "label_result")->styleSheet()
                != QStringLiteral("background-color:green;color:black"));
        // Nothing of this run and no station record in the program or data folder, subfolders and
        // hidden files included.
        for (const QString &folder : {programFolder(), ResultFolders::dataFolder()}) {
            QDirIterator it(folder, {QStringLiteral("*秒_KL0503*"), QStringLiteral("*.csv")},
                            QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
        }
    }

    // A production station sees the shipment controls, the run's progress,
    // why the verdict is what it is, and which radar it was after the link closed.
    void productionModeShowsProgressAndReason()
    {
        AppOptions options;
        options.production = true;
        AppOptions::setCurrent(options);
        // Back to the defaults however the test ends.
        const std::unique_ptr<void, void (*)(void *)> restore(
            &options, [](void *) { AppOptions::setCurrent(AppOptions()); });
        TestRadar radar(Link::Serial, port);
        MainWindow w;
        w.show();
        QVERIFY(child<QGroupBox>(w, "groupBox_5")->isVisible());
        startRun(w, radar, "UAV_T0300T100", "KL0601", 0.0, false);
        if (QTest::currentTestFailed())
            return;
        // Frames 1 to 10 at 7 m are bad, so 90 good of 100 falls short of the 96 needed.
        for (quint32 i = 1; i <= 57; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, i <= 10 ? 7.0 : 6.0, false));
        // In production the label counts graded frames against the total.
        QCOMPARE(child<QLabel>(w, "label_result")->text(), QStringLiteral("Testing 57/100"));
        for (quint32 i = 58; i <= 100; ++i)
            QVERIFY(sendGraded(w, radar, now, 100, i, 0.0, 6.0, false));
        QTRY_VERIFY(!w.radarSession()->isShipmentTesting());
        const QString text = child<QLabel>(w, "label_result")->text();
        QVERIFY2(text.startsWith(QStringLiteral("NG\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Good frames 90/100 (at least 96 needed)")),
                 qPrintable(text));
        // The serial stays on the label after the link has closed.
        QVERIFY2(text.contains(QStringLiteral("SN: KL0601")), qPrintable(text));
        QVERIFY(!w.isLinkOpen());
    }

    void shipmentControlsHiddenOutsideProduction()
    {
        MainWindow w;
        w.show();
        // Default options are not production, so the shipment controls stay hidden.
        QVERIFY(!child<QGroupBox>(w, "groupBox_5")->isVisible());
    }

    void antennaBoxShowsTheInstructions()
    {
        MainWindow w;
        w.show();
        auto *antenna = child<QCheckBox>(w, "checkBox_AntennaPattern");
        MessageBoxCatcher box;
        box.arm();
        antenna->click();
        QVERIFY(antenna->isChecked());
        // The box was shown and closed inside click, so seen is already true when click returns.
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("explain"));
        QVERIFY(box.text.startsWith(
            QStringLiteral("<font size='5' color='red'><b>天线方向测试步骤如下：")));
        QVERIFY(box.text.contains(QStringLiteral("雷达线束朝右安装(面向雷达)")));

        MessageBoxCatcher none;
        none.arm();
        // Unchecking shows no box.
        antenna->click();
        QVERIFY(!antenna->isChecked());
        QVERIFY(!none.seen);
        // Ends the 10 ms polling, which goes on as long as armed is set and no box appears.
        none.disarm();
    }
};

QTEST_MAIN(tst_ShipmentRun)
#include "tst_shipmentrun.moc"
