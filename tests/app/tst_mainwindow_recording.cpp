// The window's "Record" and "Open recording…": a session with the simulated
// radar recorded from connect to stop (or disconnect) into a file our reader
// and python-can read, and a recording played back through the live display:
// the radar identified, the samples drawn, pause, step and speed.
#include "mainwindow.h"
#include "pythoncan.h"
#include "radarfixtures.h"
#include "recordingevents.h"
#include "recordingheader.h"
#include "simencoders.h"
#include "simidentity.h"
#include "simradar.h"
#include "simulator.h"
#include "virtualcan.h"
#include "windowfixtures.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr int kDesignedWidth = 1150;

QString label(MainWindow &w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

int drawnSamples(MainWindow &w)
{
    auto *plot = child<QCustomPlot>(w, "widget_plot");
    return plot->graphCount() > 0 ? plot->graph(0)->dataCount() : 0;
}

// Frames python-can's CanutilsLogReader reads from `path`, -1 without python-can.
int pythonCanFrames(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, can\n"
                                 "print(sum(1 for m in can.CanutilsLogReader(sys.argv[1])))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toInt();
}

QByteArray canLine(qint64 t, quint32 id, const QByteArray &data)
{
    QByteArray line;
    RecordingFormat::appendCanLine(line, t, "can0", id, false, false,
                                   reinterpret_cast<const quint8 *>(data.constData()), data.size(),
                                   RecordingFormat::Direction::Received);
    return line;
}

} // namespace

class tst_MainWindowRecording : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;
    QTemporaryDir folder;

    std::unique_ptr<Simulator> startRadar(bool can)
    {
        SimOptions o;
        o.rateHz = 50;
        o.serialNumber = QStringLiteral("SN-WINDOW-7");
        return startSimulator(simOnLink(can, virtualCanInterface(port, 0), o));
    }

    // Identification, then a few samples on the plot.
    static void waitForSamples(MainWindow &w)
    {
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(w) >= 10, 10000);
    }

    // An altimeter session: its attribute record, then `samples` frames
    // 20 ms apart, one sample each.
    QString writeAltimeterRecording(int samples,
                                    const QString &name = QStringLiteral("altimeter.log"),
                                    const std::function<void(QList<QByteArray> &)> &edit = {})
    {
        const QString path = QDir(folder.path()).filePath(name);
        const QByteArray record = SimIdentity::attributeRecord(
            SimIdentity::versionText(QStringLiteral("UAV_V0302T200"), QStringLiteral("V2.0.0")),
            QByteArray::fromHex("01000003"), 3, "SN-REPLAY-3");
        qint64 t = 1700000000000000;
        QByteArray text;
        for (const QByteArray &fragment : SimEncode::fragments(record))
            text += canLine(t += 100, 0x400, fragment);
        SimEncode::CanLayoutContext ctx;
        ctx.layout = ModeCatalogue::Layout::A1;
        ctx.id = 0x73C;
        for (int i = 0; i < samples; ++i) {
            SimEncode::Sample in;
            in.distances[0] = 2.0 + 0.01 * i;
            in.distances[1] = 4.0;
            in.distances[2] = 6.0;
            SimEncode::Sample carried;
            for (const SimEncode::CanFrame &f : SimEncode::encodeCanSample(ctx, in, &carried))
                text += canLine(t += 20000, f.id, f.data);
        }
        if (edit) {
            QList<QByteArray> lines = text.split('\n');
            edit(lines);
            text = lines.join('\n');
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        port = testCanPort(9);
        useVirtualCan(port);
    }

    // Pressed before connecting, Record waits for the link and records it
    // until pressed again; the file names the radar and both tools read it.
    void recordFromConnectUntilStopped_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("can") << true;
        QTest::newRow("serial") << false;
    }
    void recordFromConnectUntilStopped()
    {
        QFETCH(bool, can);
        std::unique_ptr<Simulator> sim = startRadar(can);
        QVERIFY(sim);
        MainWindow w;
        const QString dir = QDir(folder.path()).filePath(can ? "can" : "serial");
        w.recordingPanel()->setFolder(dir);
        auto *record = child<QAbstractButton>(w, "pushButton_record");
        record->click();
        QVERIFY(record->isChecked());
        QCOMPARE(label(w, "label_recording"), QStringLiteral("Recording starts at connect"));
        QVERIFY(!w.recordingPanel()->recorder()->isRecording());

        connectTo(w, *sim);
        QVERIFY(!child<QPushButton>(w, "pushButton_openRecording")->isEnabled());
        QVERIFY(w.recordingPanel()->recorder()->isRecording());
        const QString path = w.recordingPanel()->recorder()->path();
        QVERIFY(path.startsWith(dir + QLatin1Char('/')));
        QCOMPARE(label(w, "label_recording"),
                 QStringLiteral("Recording: %1").arg(QFileInfo(path).fileName()));
        waitForSamples(w);
        QVERIFY2(w.minimumSizeHint().width() <= kDesignedWidth,
                 QByteArray::number(w.minimumSizeHint().width()).constData());
        record->click();
        QVERIFY(!w.recordingPanel()->recorder()->isRecording());
        QVERIFY(label(w, "label_recording").isEmpty());
        QVERIFY(w.isLinkOpen()); // stopping the recording leaves the link alone

        const QVector<RecordingFormat::Event> events = readRecording(path);
        int received = 0;
        int sent = 0;
        for (const RecordingFormat::Event &e : events) {
            QCOMPARE(e.kind, can ? RecordingFormat::Kind::Can : RecordingFormat::Kind::Serial);
            (e.direction == RecordingFormat::Direction::Received ? received : sent) += 1;
        }
        QVERIFY(received >= 10);
        QVERIFY(sent >= 1); // the attribute request
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.identified);
        QCOMPARE(header.identity.serialNumber, QStringLiteral("SN-WINDOW-7"));
        QCOMPARE(header.identity.mode, sim->mode());
        QCOMPARE(header.received + header.sent, quint64(events.size()));
        if (can) {
            const int python = pythonCanFrames(path);
            if (python >= 0)
                QCOMPARE(python, events.size());
        }
    }

    // Started on an open link, the recording ends with the link.
    void disconnectEndsTheRecording()
    {
        std::unique_ptr<Simulator> sim = startRadar(true);
        QVERIFY(sim);
        MainWindow w;
        w.recordingPanel()->setFolder(QDir(folder.path()).filePath(QStringLiteral("disconnect")));
        connectTo(w, *sim);
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
        auto *record = child<QAbstractButton>(w, "pushButton_record");
        record->click();
        QVERIFY(w.recordingPanel()->recorder()->isRecording());
        const QString path = w.recordingPanel()->recorder()->path();
        QTRY_VERIFY_WITH_TIMEOUT(w.recordingPanel()->recorder()->stats().received >= 5, 10000);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
        QVERIFY(child<QPushButton>(w, "pushButton_openRecording")->isEnabled());
        QVERIFY(!record->isChecked());
        QVERIFY(!w.recordingPanel()->recorder()->isRecording());
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.stopUs > 0);
        // Recording began after the identification: the identity is noted at once.
        QVERIFY(header.identified);
        QVERIFY(header.received >= 5);
    }

    // A recording through the live display: identified, drawn at its pace,
    // finished; the replay controls show only while it plays.
    void replayIdentifiesAndDraws()
    {
        const QString path = writeAltimeterRecording(50);
        QVERIFY(!path.isEmpty());
        MainWindow w;
        auto *controls = child<QWidget>(w, "widget_replayControls");
        QVERIFY(controls->isHidden());
        QVERIFY(w.playRecording(path));
        QVERIFY(!controls->isHidden());
        QVERIFY(!child<QAbstractButton>(w, "pushButton_record")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "pushButton_openRecording")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        QCOMPARE(label(w, "label_radarSN"), QStringLiteral("SN-REPLAY-3"));
        QCOMPARE(label(w, "label_radarID"), QStringLiteral("3"));
        QVERIFY(label(w, "label_swVer").startsWith(QLatin1String("UAV_V0302T200")));
        QCOMPARE(label(w, "label_commType"), QStringLiteral("Can Communication"));
        // Nothing to configure, update or test on a recording.
        QVERIFY(!child<QPushButton>(w, "pushButton_radarConfig")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "pushButton_firmwareUpdate")->isEnabled());

        QSignalSpy finished(w.recordingPanel()->replay(), &ReplayLink::finished);
        QVERIFY(finished.wait(10000));
        // The replay's controls and texts fit the window's designed width.
        QVERIFY2(w.minimumSizeHint().width() <= kDesignedWidth,
                 QByteArray::number(w.minimumSizeHint().width()).constData());
        // The first sample after an earlier run's may only resynchronise the plot.
        const int drawn = drawnSamples(w);
        QVERIFY2(drawn == 49 || drawn == 50, QByteArray::number(drawn).constData());
        auto *plot = child<QCustomPlot>(w, "widget_plot");
        QCOMPARE(plot->graphCount(), 3);
        QVERIFY(qAbs(plot->graph(0)->data()->at(drawn - 1)->value - 2.49) < 0.011);
        QVERIFY(qAbs(plot->graph(2)->data()->at(drawn - 1)->value - 6.0) < 0.011);
        QCOMPARE(label(w, "label_recording"), QStringLiteral("Replay finished: altimeter.log"));

        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
        QVERIFY(controls->isHidden());
        QVERIFY(child<QAbstractButton>(w, "pushButton_record")->isEnabled());
        QVERIFY(child<QPushButton>(w, "pushButton_openRecording")->isEnabled());
        QTRY_VERIFY(!w.recordingPanel()->replay());
    }

    // Paused, each step plays one frame; "Max" plays the rest at once.
    void replayPausesStepsAndSpeedsUp()
    {
        const QString path = writeAltimeterRecording(400); // 8 s at its pace
        MainWindow w;
        QVERIFY(w.playRecording(path));
        auto *pause = child<QPushButton>(w, "pushButton_replayPause");
        pause->click();
        QVERIFY(w.recordingPanel()->replay()->isPaused());
        QCOMPARE(pause->text(), QStringLiteral("Play"));
        auto *step = child<QPushButton>(w, "pushButton_replayStep");
        // Seven attribute fragments, then one sample a frame.
        for (int i = 0; i < 7 && w.radarSession()->phase() != 2; ++i)
            step->click();
        QCOMPARE(w.radarSession()->phase(), 2);
        const quint32 before = w.count();
        for (int i = 0; i < 5; ++i)
            step->click();
        QCOMPARE(w.count(), before + 5);
        QVERIFY(!QSignalSpy(w.recordingPanel()->replay(), &ReplayLink::finished).wait(300));
        QCOMPARE(w.count(), before + 5); // still paused

        QSignalSpy finished(w.recordingPanel()->replay(), &ReplayLink::finished);
        child<QComboBox>(w, "comboBox_replaySpeed")->setCurrentText(QStringLiteral("Max"));
        pause->click();
        QVERIFY(finished.wait(5000));
        QCOMPARE(w.count(), 400u);
    }

    // A file that is missing, a FIFO or a device is refused at once (the
    // window never waits on it), with a box naming the file and the cause.
    void unplayableRecordingIsRefused_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing file") << "missing"
                                      << "no such file";
        QTest::newRow("FIFO") << "fifo"
                              << "is a FIFO, not a regular file";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "is a character device";
    }
    void unplayableRecordingIsRefused()
    {
        QFETCH(QString, made);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(made + QStringLiteral(".log"));
        if (made == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (made == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        MainWindow w;
        ModalCloser closer;
        QVERIFY(!w.playRecording(path));
        QVERIFY(!w.isLinkOpen());
        QCOMPARE(closer.texts, QStringList {QStringLiteral("Cannot play the recording")});
        QVERIFY2(closer.details.first().contains(path) && closer.details.first().contains(cause),
                 qPrintable(closer.details.first()));
        QVERIFY(child<QWidget>(w, "widget_replayControls")->isHidden());
        QVERIFY(child<QPushButton>(w, "pushButton_openRecording")->isEnabled());
    }

    // Lines the reader cannot take (broken ones; a time before 1970, which
    // candump never writes) are skipped, and the end of the replay says how
    // many, in the words decode uses.
    void replayTellsUnreadableLines()
    {
        const QString path = writeAltimeterRecording(
            50, QStringLiteral("damaged.log"), [](QList<QByteArray> &lines) {
                // Lines 0-6 are the attribute record, then one sample a line.
                for (const int at : {20, 30, 40})
                    lines[at].replace(0, 1, "(-");
                lines.insert(45, "(1700000001.000000) can0 73C#0102 X");
                lines.insert(25, "garbage");
            });
        QVERIFY(!path.isEmpty());
        MainWindow w;
        QVERIFY(w.playRecording(path));
        child<QComboBox>(w, "comboBox_replaySpeed")->setCurrentText(QStringLiteral("Max"));
        QSignalSpy finished(w.recordingPanel()->replay(), &ReplayLink::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(w.count(), 47u);
        QCOMPARE(label(w, "label_recording"),
                 QStringLiteral("Replay finished: damaged.log, 5 lines could not be read"));
    }

    // Vector ASC and BLF logs (python-can's, from a recording of ours) play
    // through the live display as the recording itself does; a BLF log cut
    // short plays up to the damage, then the replay stops with the file and
    // the byte offset said, and the label says it was not read whole.
    void replayPlaysVectorLogs_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("cut");
        QTest::newRow("ASC") << "asc" << false;
        QTest::newRow("BLF") << "blf" << false;
        QTest::newRow("BLF cut short") << "blf" << true;
    }
    void replayPlaysVectorLogs()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, cut);
        if (!PythonCan::installed())
            QSKIP("python3-can is not installed");
        const QString source = writeAltimeterRecording(cut ? 400 : 50);
        QVERIFY(!source.isEmpty());
        const QString name
            = (cut ? QStringLiteral("damaged.") : QStringLiteral("altimeter.")) + suffix;
        const QString path = QDir(folder.path()).filePath(name);
        QString error;
        QVERIFY2(!PythonCan::run(QLatin1String(PythonCan::writeLogScript()),
                                 {source, path, QStringLiteral("6"), QStringLiteral("4096")},
                                 &error)
                      .isNull(),
                 qPrintable(error));
        if (cut) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            const int last = bytes.lastIndexOf("LOBJ");
            QVERIFY(last > 144);
            QVERIFY(file.resize(last + 40));
        }
        MainWindow w;
        ModalCloser closer;
        QVERIFY(w.playRecording(path));
        QSignalSpy finished(w.recordingPanel()->replay(), &ReplayLink::finished);
        QSignalSpy samples(w.radarSession(), &RadarSession::sample);
        // At the recorded pace (8 s when cut), so the identified radar shows first.
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        QCOMPARE(label(w, "label_radarSN"), QStringLiteral("SN-REPLAY-3"));
        if (cut) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.isLinkOpen(), 20000);
            QCOMPARE(closer.texts, QStringList {QStringLiteral("The radar link was lost")});
            QVERIFY2(closer.details.first().contains(path)
                         && closer.details.first().contains(QLatin1String("byte offset")),
                     qPrintable(closer.details.first()));
            QCOMPARE(label(w, "label_recording"),
                     QStringLiteral("Replay stopped: damaged.blf could not be read whole"));
            // Played up to the damage: most of the samples, not all of them.
            QVERIFY2(samples.count() > 100 && samples.count() < 400,
                     QByteArray::number(samples.count()).constData());
            return;
        }
        QVERIFY(finished.count() > 0 || finished.wait(10000));
        QCOMPARE(w.count(), 50u);
        QCOMPARE(label(w, "label_recording"), QStringLiteral("Replay finished: ") + name);
        QVERIFY(closer.texts.isEmpty());
    }

    // Record never replaces anything: a name that is taken, even by a link
    // that leads nowhere yet, gets a suffix, and the link's target is not
    // made.
    void recordingNeverReplacesAFile()
    {
        std::unique_ptr<Simulator> sim = startRadar(true);
        QVERIFY(sim);
        MainWindow w;
        ModalCloser closer;
        const QString dir = QDir(folder.path()).filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkpath(dir));
        w.recordingPanel()->setFolder(dir);
        connectTo(w, *sim);
        // Every name the next minute could give.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = -2; s < 60; ++s) {
            const QString stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QVERIFY(
                QFile::link(QDir(dir).filePath(QStringLiteral("victim_") + stamp),
                            QDir(dir).filePath(QStringLiteral("orvane_can_%1.log").arg(stamp))));
        }
        child<QAbstractButton>(w, "pushButton_record")->click();
        QVERIFY2(closer.texts.isEmpty(), qPrintable(closer.details.join(QLatin1Char('\n'))));
        QVERIFY(w.recordingPanel()->recorder()->isRecording());
        const QString path = w.recordingPanel()->recorder()->path();
        QVERIFY2(path.endsWith(QLatin1String("_2.log")), qPrintable(path));
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QTRY_VERIFY_WITH_TIMEOUT(w.recordingPanel()->recorder()->stats().received >= 5, 10000);
        child<QAbstractButton>(w, "pushButton_record")->click();
        QVERIFY(!w.recordingPanel()->recorder()->isRecording());
        QCOMPARE(QDir(dir).entryList({QStringLiteral("victim_*")}, QDir::Files), QStringList());
        RecordingHeader header;
        QVERIFY(RecordingHeader::read(path, &header));
        QVERIFY(header.received >= 5);
    }
};

QTEST_MAIN(tst_MainWindowRecording)
#include "tst_mainwindow_recording.moc"
