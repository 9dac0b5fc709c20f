/*
 * Exercises the firmware upgrade window end to end through its file picker, its Upgrade button and
 * the text it appends to its log. Each test builds a window, picks a file with the
 * chooseFirmwareFile helper (or the real QFileDialog), presses Upgrade and then checks the log
 * tail, progress bar, button state and whether the link is still held. Serial tests build the
 * window with 1 and talk to a pseudo-terminal, often with a SerialRadarFixture on the other end.
 * CAN tests build it with 0 and use a CanRadarFixture on the port chosen once in initTestCase. The
 * remembered folder lives in QSettings and is reset before every test.
 */
#include "canupdate.h"
#include "firmwareimage.h"
#include "firmwarewindowhelpers.h"
#include "radarfixtures.h"
#include "serialupdate.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Fills size bytes from a xorshift32 sequence started at seed, keeping the low 8 bits of each
// state. The same seed always gives the same bytes, so a failing comparison can be reproduced.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

// Reads the folder the window remembers, from the same QSettings organisation and application the
// window writes.
QString storedLastPath()
{
    return QSettings(QStringLiteral("MyCompany"), QStringLiteral("MyOrvane_APP"))
        .value(QStringLiteral("lastPath"))
        .toString();
}

void storeLastPath(const QString &path)
{
    QSettings settings(QStringLiteral("MyCompany"), QStringLiteral("MyOrvane_APP"));
    // A null string removes the key, so the next dialog has no remembered folder. An empty but
    // non-null string would instead be stored as a value.
    if (path.isNull())
        settings.remove(QStringLiteral("lastPath"));
    else
        settings.setValue(QStringLiteral("lastPath"), path);
}

} // namespace

class tst_FirmwareWindow : public QObject
{
    Q_OBJECT

private:
    // Holds every test file; it is removed when the test object is destroyed at the end of the
    // run.
    QTemporaryDir dir;
    QTranslator translator;
    quint16 port = 0;

    // Creates or overwrites name inside dir and returns its full path. If the file cannot be
    // opened the path is still returned, and the later checks on the window catch it.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

    // A window for `commType` with the main window's link settings.
    static void openLink(radar_firmwareUpdate &window, const QString &portName = QString())
    {
        // portName is the serial device; CAN tests leave it empty. The remaining arguments are the
        // same fixed values in every test.
        window.radar_firewareUpdeteOpen(4, 0, 0, 500, 0, portName, 921600);
    }

private slots:
    void initTestCase()
    {
        // Switched on before anything reads standard locations, so the run uses test directories
        // instead of the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        // All expected strings below are English, so the translation must be installed before any
        // window is built.
        QVERIFY(translator.load(QStringLiteral(FIRMWARE_EN_QM)));
        QCoreApplication::installTranslator(&translator);
        // The CAN port is fixed once for the whole run and handed to every CanRadarFixture.
        port = testCanPort(10);
        useVirtualCan(port);
    }

    // Without this, a folder remembered by one test would become the starting folder of the next
    // test's dialog.
    void init() { storeLastPath(QString()); }

    void formShowsEnglishTexts()
    {
        radar_firmwareUpdate window(1);
        QCOMPARE(window.windowTitle(), QStringLiteral("Firmware upgrade"));
        QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Firmware Path:"));
        QCOMPARE(window.findChild<QPushButton *>("pushButton_firewareUpdate")->text(),
                 QStringLiteral("Firmware selection"));
        QCOMPARE(window.findChild<QPushButton *>("pushButton_startUpdate")->text(),
                 QStringLiteral("Upgrade"));
        auto *bar = window.findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->isTextVisible());
        QCOMPARE(bar->text(), QStringLiteral("0%"));
        // A fresh window has written nothing to its log.
        QVERIFY(windowLog(window).isEmpty());
    }

    // The main window's link is released once a file has been chosen, not
    // when the dialog is merely opened, and only once per window.
    void selectingRemembersFolderAndReleasesLinkOnce()
    {
        const QString first = writeFile("first.bin", "abc");
        QDir(dir.path()).mkpath("other");
        const QString second = writeFile("other/second.img", "def");
        radar_firmwareUpdate window(1);
        QSignalSpy release(&window, &radar_firmwareUpdate::radar_firewareUpdeteStart_signal);
        window.show();

        // A null choice stands for Cancel. calls is 1 because the picker did run, yet nothing is
        // released.
        QCOMPARE(chooseFirmwareFile(window, QString()).calls, 1);
        QCOMPARE(release.count(), 0);

        chooseFirmwareFile(window, first);
        QCOMPARE(release.count(), 1);
        QCOMPARE(window.currentFirmwarePath(), first);
        QCOMPARE(window.findChild<QLineEdit *>("lineEdit")->text(), first);
        // The folder of the chosen file is remembered, not the file itself.
        QCOMPARE(storedLastPath(), dir.path());

        // The second dialog opens in the folder remembered from the first pick. The link signal
        // stays at one, and the remembered folder moves to "other".
        QCOMPARE(chooseFirmwareFile(window, second).folder, dir.path());
        QCOMPARE(release.count(), 1);
        QCOMPARE(window.currentFirmwarePath(), second);
        QCOMPARE(storedLastPath(), dir.filePath("other"));
    }

    void cancellingKeepsLastPathAndClearsChoice()
    {
        const QString file = writeFile("keep.bin", "abc");
        storeLastPath(dir.path());
        radar_firmwareUpdate window(0);
        window.show();
        chooseFirmwareFile(window, file);
        QDir(dir.path()).mkpath("elsewhere");
        // The stored folder is changed behind the window's back so the test can tell whether
        // Cancel writes it again.
        storeLastPath(dir.filePath("elsewhere"));

        // Cancel clears the earlier choice and the line edit but leaves the stored folder
        // untouched.
        chooseFirmwareFile(window, QString());
        QVERIFY(window.currentFirmwarePath().isEmpty());
        QVERIFY(window.findChild<QLineEdit *>("lineEdit")->text().isEmpty());
        QCOMPARE(storedLastPath(), dir.filePath("elsewhere"));
    }

    void dialogFilterAcceptsEveryFirmwareName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("radar.bin") << "radar.bin" << true;
        QTest::newRow("radar.appimage") << "radar.appimage" << true;
        QTest::newRow("radar.img") << "radar.img" << true;
        QTest::newRow("radar.rbl") << "radar.rbl" << true;
        QTest::newRow("notes.txt") << "notes.txt" << false;
    }

    void dialogFilterAcceptsEveryFirmwareName()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        radar_firmwareUpdate window(0);
        const FilePickerCall call = chooseFirmwareFile(window, QString());
        QCOMPARE(call.caption, QStringLiteral("Select firmware file"));
        QCOMPARE(call.filter, QStringLiteral("Firmware (*.bin *.appimage *.img *.rbl)"));
        // Takes the text between the parentheses of the filter and splits it into globs, so each
        // row checks what the dialog would really show. For example, "notes.txt" matches none of
        // the four globs.
        const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)"));
        const QStringList globs
            = patterns.match(call.filter).captured(1).split(' ', Qt::SkipEmptyParts);
        QCOMPARE(QDir::match(globs, name), accepted);
    }

    // What users see is the real dialog, with the translated title and filter.
    void realDialogIsShownWhenNoOtherPicker()
    {
        const QString path = writeFile("real.rbl", "abc");
        storeLastPath(dir.path());
        radar_firmwareUpdate window(1);
        window.show();
        QString title;
        QStringList filters;
        // QTest::mouseClick does not return until the modal dialog closes, so the dialog has to be
        // driven from this timer. It checks every 10 ms and does nothing until a QFileDialog is
        // the active modal widget.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&]() {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            // selectFile() leaves a focused name field alone: type the name instead.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            else
                dialog->selectFile(path);
            // Accepts only once the dialog reports exactly this file. Until then the timer keeps
            // retyping the name on each tick.
            if (dialog->selectedFiles() == QStringList {path})
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // protected in QFileDialog
        });
        poll.start();
        QTest::mouseClick(fileButton(window), Qt::LeftButton);
        poll.stop();
        QCOMPARE(title, QStringLiteral("Select firmware file"));
        QCOMPARE(filters, QStringList {"Firmware (*.bin *.appimage *.img *.rbl)"});
        QCOMPARE(window.currentFirmwarePath(), path);
    }

    void startWithoutFileLogsColonTime()
    {
        radar_firmwareUpdate window(0);
        window.show();
        // Text typed into the line edit does not count as a choice: only the picker sets the
        // firmware path.
        window.findChild<QLineEdit *>("lineEdit")->setText(dir.filePath("typed.bin"));
        pressStart(window);
        // This message is stamped as [hh:mm:ss] with colons, while the start line in
        // missingFileIsReported uses dots.
        const QRegularExpression line(QStringLiteral(
            "^\\[\\d\\d:\\d\\d:\\d\\d\\]>>>>>>>The firmware file path was not selected$"));
        QVERIFY2(line.match(windowLog(window)).hasMatch(), qPrintable(windowLog(window)));
        QVERIFY(!window.isLinkRunning());
    }

    void missingFileIsReported()
    {
        const QString path = writeFile("gone.bin", "abc");
        radar_firmwareUpdate window(1);
        window.show();
        chooseFirmwareFile(window, path);
        QFile::remove(path);
        pressStart(window);
        // Exactly two lines: the start line, then the open failure. The failure message has the
        // path joined straight on, with no space between them.
        const QStringList lines = windowLog(window).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(">>>>>>>Starting firmware upgrade, firmware path:" + path));
        QVERIFY(QRegularExpression("^\\[\\d\\d\\.\\d\\d\\.\\d\\d\\]>>>>>>>")
                    .match(lines[0])
                    .hasMatch());
        QVERIFY(lines[1].endsWith(">>>>>>>The firmware file failed to open. Check that the "
                                  "firmware path is correct"
                                  + path));
        QVERIFY(!window.isLinkRunning());
    }

    void unusableFileIsRefusedWhenChosen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString special = "The firmware file is not a regular file and cannot be used: ";
        QTest::newRow("empty file") << "empty"
                                    << "The firmware file is empty and cannot be used: ";
        QTest::newRow("FIFO") << "fifo" << special;
        QTest::newRow("/dev/zero") << "/dev/zero" << special;
        QTest::newRow("link to /dev/zero") << "link" << special;
        QTest::newRow("folder") << "folder" << special;
        QTest::newRow("sparse file over the limit")
            << "huge"
            << "The firmware file is too large to upgrade. Largest size allowed in bytes: ";
    }

    // Refused at once, without reading it and before the main window lets go
    // of its link: such a file can never be sent.
    void unusableFileIsRefusedWhenChosen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir here;
        QString path = here.filePath("firmware.bin");
        // Builds the unusable kind named by the row at path. For "/dev/zero", path is replaced by
        // the device itself.
        if (kind == "empty") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "/dev/zero") {
            path = kind;
        } else if (kind == "link") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "folder") {
            QVERIFY(QDir(here.path()).mkdir("firmware.bin"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Growing the file with resize makes it one byte over the limit without writing that
            // much data.
            QVERIFY(file.resize(FirmwareImage::kMaxFirmwareBytes + 1));
        }
        std::unique_ptr<FifoRescuer> rescuer;
        // Only the FIFO row gets a FifoRescuer, and it lives until the test ends.
        if (kind == "fifo")
            rescuer.reset(new FifoRescuer(path));
        radar_firmwareUpdate window(0);
        QSignalSpy release(&window, &radar_firmwareUpdate::radar_firewareUpdeteStart_signal);
        window.show();

        QElapsedTimer answered;
        answered.start();
        chooseFirmwareFile(window, path);
        // The answer must come within a second. Reading a FIFO or /dev/zero would not return in
        // that time, so this shows the file is refused without being read.
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QString::number(answered.elapsed())));
        const QString expected
            = message + (kind == "huge" ? QString::number(FirmwareImage::kMaxFirmwareBytes) : path);
        QVERIFY2(windowLog(window).endsWith(">>>>>>>" + expected), qPrintable(windowLog(window)));
        // Nothing is released, since the file could never be sent.
        QCOMPARE(release.count(), 0);
        QVERIFY(window.currentFirmwarePath().isEmpty());
        QVERIFY(window.findChild<QLineEdit *>("lineEdit")->text().isEmpty());
    }

    void fileBecomingUnusableBeforeStartIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("emptied") << "empty"
                                 << "The firmware file is empty and cannot be used: ";
        QTest::newRow("replaced by a FIFO")
            << "fifo"
            << "The firmware file is not a regular file and cannot be used: ";
    }

    // Checked again when the update starts, before the link is opened.
    void fileBecomingUnusableBeforeStartIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = writeFile("changing.bin", randomBytes(100, 4));
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        radar_firmwareUpdate window(1);
        openLink(window, pty.slavePath());
        window.show();
        chooseFirmwareFile(window, path);
        QCOMPARE(window.currentFirmwarePath(), path);
        // The file passed the check when it was chosen and is only replaced afterwards, so the
        // refusal here must come from the second check made at start.
        QVERIFY(QFile::remove(path));
        if (kind == "empty")
            writeFile("changing.bin", QByteArray());
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::unique_ptr<FifoRescuer> rescuer;
        if (kind == "fifo")
            rescuer.reset(new FifoRescuer(path));

        QElapsedTimer answered;
        answered.start();
        pressStart(window);
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QString::number(answered.elapsed())));
        QVERIFY2(windowLog(window).endsWith(">>>>>>>" + message + path),
                 qPrintable(windowLog(window)));
        QVERIFY(!window.isLinkRunning());
        // Nothing reached the serial device within 100 ms, so the link was never opened.
        QVERIFY(pty.read(1, 100).isEmpty());
        QVERIFY(startButton(window)->isEnabled());
        QVERIFY(fileButton(window)->isEnabled());
        QFile::remove(path);
    }

    void progressMaximumIsFileSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("1000 bytes") << 1000;
    }

    void progressMaximumIsFileSize()
    {
        QFETCH(int, size);
        const QString path
            = writeFile(QStringLiteral("size%1.bin").arg(size), randomBytes(size, 3));
        radar_firmwareUpdate window(0);
        // There is no CAN fixture here, so the update gets no answer after it asks the radar to
        // stop. That is why the log ends on "Stopping radar" with the link still running.
        openLink(window);
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QVERIFY2(windowLog(window).contains("Can device reopens successfully"),
                 qPrintable(windowLog(window)));
        // The bar's maximum is the file size in bytes, for example 1000 for the 1000-byte row.
        QCOMPARE(window.findChild<QProgressBar *>("progressBar")->maximum(), size);
        QVERIFY(windowLog(window).endsWith(">>>>>>>Stopping radar"));
        QVERIFY(window.isLinkRunning());
        // Read whole and closed before the link opens.
        QVERIFY(!fileOpenInProcess(path));
    }

    void serialPortFailureIsLogged()
    {
        const QString path = writeFile("serial.bin", "abc");
        radar_firmwareUpdate window(1);
        openLink(window, dir.filePath("no-such-tty"));
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QVERIFY(windowLog(window).endsWith(">>>>>>>Failed to open serial port"));
        QVERIFY(!window.isLinkRunning());
    }

    void serialUpdateIsBitExact()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        SerialRadarFixture radar(pty);
        // 192 * 12 + 77 = 2381 bytes, which is 12 full packets of 192 bytes plus 77 bytes. That
        // makes 13 packets, and the last one is padded with 13 * 192 - 2381 = 115 zero bytes.
        const QByteArray firmware = randomBytes(192 * 12 + 77, 11);
        const QString path = writeFile("radar.rbl", firmware);
        radar_firmwareUpdate window(1);
        openLink(window, pty.slavePath());
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        // A second press cannot restart the update in the middle of writing.
        QVERIFY(!startButton(window)->isEnabled());
        QVERIFY(!fileButton(window)->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(window).endsWith(">>>>>>>Firmware update complete, please reconnect the PC"),
            60000);
        // The fixture saw 13 packets announced, received indexes with no gaps, and saw each packet
        // written once.
        QCOMPARE(radar.announcedPackets(), 13u);
        QVERIFY(radar.indexesContiguous());
        QByteArray expected = firmware;
        expected.append(QByteArray(13 * 192 - firmware.size(), '\0'));
        QCOMPARE(radar.image(), expected);
        QCOMPARE(radar.packetsWritten(), 13);
        // The last command the radar receives is 0xF9.
        QCOMPARE(radar.commands().last(), 0xF9);
        QVERIFY(!window.isLinkRunning());
        auto *bar = window.findChild<QProgressBar *>("progressBar");
        // The bar ends full and reads 100%, and the buttons come back once the link is closed.
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(bar->text(), QStringLiteral("100%"));
        QVERIFY(startButton(window)->isEnabled());
        QVERIFY(fileButton(window)->isEnabled());
        const QString log = windowLog(window);
        QVERIFY(log.contains("Serial port opened successfully"));
        QVERIFY(log.contains("Writing firmware"));
        // Writing starts only after the erase has been reported.
        QVERIFY(log.indexOf("Radar Flash erased") < log.indexOf("Writing firmware"));
    }

    void serialGivesUpWhenRadarIsSilent()
    {
        PseudoTerminal pty;
        QVERIFY(pty.isValid());
        const QString path = writeFile("silent.bin", "abcdef");
        radar_firmwareUpdate window(1);
        openLink(window, pty.slavePath());
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QVERIFY(!startButton(window)->isEnabled());
        QVERIFY(!fileButton(window)->isEnabled());
        // Five stop requests 4 s apart, then the give-up line.
        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(window).endsWith(">>>>>>>Serial port data failed to send, please re-upgrade"),
            40000);
        // Five identical stop frames are on the wire: the first send plus four resends, none of
        // them answered.
        QCOMPARE(
            pty.readAvailable().count(SerialUpdate::commandFrame(SerialUpdate::StopRadar, {}, 0)),
            5);
        QVERIFY(!window.isLinkRunning());
        // A run that gives up leaves the bar empty.
        QCOMPARE(window.findChild<QProgressBar *>("progressBar")->value(), 0);
        QVERIFY(startButton(window)->isEnabled());
        QVERIFY(fileButton(window)->isEnabled());
    }

    void canUpdateIsBitExact_data()
    {
        QTest::addColumn<QByteArray>("stopReply");
        QTest::addColumn<int>("from");
        // With a 3-byte stop reply the whole file is expected; with a 2-byte stop reply the image
        // starts at offset 8.
        QTest::newRow("3-byte stop reply: whole file") << QByteArray(3, '\0') << 0;
        QTest::newRow("2-byte stop reply: from offset 8") << QByteArray(2, '\0') << 8;
    }

    void canUpdateIsBitExact()
    {
        QFETCH(QByteArray, stopReply);
        QFETCH(int, from);
        CanRadarFixture radar(port, stopReply);
        QVERIFY(radar.isConnected());
        // 8 * 500 + 3 = 4003 bytes. From offset 0, it pads by (8 - 3) % 8 = 5 to 4008 bytes, which
        // is 501 packets. From offset 8, 3995 bytes pad by 5 to 4000 bytes, which is 500 packets.
        const QByteArray firmware = randomBytes(8 * 500 + 3, 21);
        const QString path = writeFile("radar.bin", firmware);
        radar_firmwareUpdate window(0);
        openLink(window);
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QVERIFY(!startButton(window)->isEnabled());
        QVERIFY(!fileButton(window)->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(window).endsWith(">>>>>>>Firmware upgrade successful. Please reconnect the "
                                       "host computer."),
            30000);
        QVERIFY(radar.eraseRequestValid());
        QVERIFY(radar.sumMatched());
        QByteArray expected = firmware.mid(from);
        // Pads to a whole number of 8-byte packets; a length that is already a multiple of 8 gets
        // (8 - 0) % 8 = 0 extra bytes.
        expected.append(QByteArray((8 - expected.size() % 8) % 8, '\0'));
        QCOMPARE(radar.image(), expected);
        const QString log = windowLog(window);
        // The packet count is taken from the padded image, while the size is the file's full
        // length. For example, the offset-8 row expects "500, firmware size: 4003".
        QVERIFY2(log.contains(QStringLiteral("Number of data packets sent: %1, firmware size: %2 "
                                             "bytes")
                                  .arg(expected.size() / 8)
                                  .arg(firmware.size())),
                 qPrintable(log));
        // The erase is reported before writing starts.
        QVERIFY(log.indexOf("Flash erase successful.") < log.indexOf("Start writing data."));
        // The adapter is given back half a second later; the bar stays full.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isLinkRunning(), 5000);
        auto *bar = window.findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(bar->text(), QStringLiteral("100%"));
        QVERIFY(startButton(window)->isEnabled());
        QVERIFY(fileButton(window)->isEnabled());
    }

    // A failed update ends with its reason in the log and an empty bar, gives
    // the adapter back, and the next press of Upgrade runs a new update.
    void canFailureLeavesWindowReadyForNewAttempt()
    {
        CanRadarFixture radar(port, QByteArray(2, '\0'));
        QVERIFY(radar.isConnected());
        // The fixture answers the first run with result 0x88, which the window reports as a
        // verification failure.
        radar.setResult(0x88);
        const QByteArray firmware = randomBytes(8 * 100, 31);
        const QString path = writeFile("retry.bin", firmware);
        radar_firmwareUpdate window(0);
        openLink(window);
        window.show();
        chooseFirmwareFile(window, path);
        pressStart(window);
        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(window).endsWith(">>>>>>>Firmware upgrade failed, verification failed"),
            30000);
        auto *bar = window.findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isLinkRunning(), 5000);
        QVERIFY(startButton(window)->isEnabled());
        QVERIFY(fileButton(window)->isEnabled());

        // The second run is answered with kBySum, using the same window, file and fixture.
        radar.setResult(CanRadarFixture::kBySum);
        pressStart(window);
        QTRY_VERIFY_WITH_TIMEOUT(
            windowLog(window).endsWith(">>>>>>>Firmware upgrade successful. Please reconnect the "
                                       "host computer."),
            30000);
        // The fixture was built with a 2-byte stop reply, so the image starts at offset 8. 800 - 8
        // = 792 bytes is already a multiple of 8, so no padding is expected.
        QCOMPARE(radar.image(), firmware.mid(8));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isLinkRunning(), 5000);
        QCOMPARE(bar->text(), QStringLiteral("100%"));
    }
};

QTEST_MAIN(tst_FirmwareWindow)
#include "tst_firmwarewindow.moc"
