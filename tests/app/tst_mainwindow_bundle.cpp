// The window's "Save service bundle…": the open link's last seconds, the
// radar's identity, its configuration as `orvane-cli config dump` reads it
// and its station rows written into one bundle that "Open recording" plays
// back through the display; without the radar's answers config.json holds
// what the identification said, and the box says why; a damaged bundle is
// refused whole, naming the file and where reading stopped.
#include "clirun.h"
#include "mainwindow.h"
#include "radarfixtures.h"
#include "recordingpanel.h"
#include "servicebundle.h"
#include "servicebundlesaver.h"
#include "simradar.h"
#include "simulator.h"
#include "virtualcan.h"
#include "windowfixtures.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <memory>

namespace {

int drawnSamples(MainWindow &w)
{
    auto *plot = child<QCustomPlot>(w, "widget_plot");
    return plot->graphCount() > 0 ? plot->graph(0)->dataCount() : 0;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves as the button does, and waits for the box to have been shown.
bool saveBundle(ServiceBundleSaver *saver, const QString &path)
{
    QSignalSpy done(saver, &ServiceBundleSaver::finished);
    saver->save(path);
    if (done.isEmpty() && !done.wait(60000))
        return false;
    return done.size() == 1 && done.first().first().toBool();
}

QJsonObject jsonObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// What `orvane-cli config dump` prints for the radar on `link`.
QJsonObject cliDump(const QStringList &link)
{
    const CliResult r
        = runCli(QStringList(link) << QStringLiteral("config") << QStringLiteral("dump"));
    if (!r.finished || r.exitCode != 0)
        qWarning() << "orvane-cli config dump:" << r.exitCode << r.err;
    return jsonObject(r.lines.value(0).toUtf8());
}

} // namespace

class tst_MainWindowBundle : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;

    std::unique_ptr<Simulator> startRadar(bool can, SimOptions o = SimOptions())
    {
        o.rateHz = 50;
        o.serialNumber = QStringLiteral("SN-BUNDLE-4");
        return startSimulator(simOnLink(can, virtualCanInterface(port, 0), o));
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(13);
        useVirtualCan(port);
    }

    void saveAndOpen_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    // Saved while the radar talks: the bundle names it, holds its station
    // rows and the link's traffic (the same frames both ways as the link
    // carried); "Open recording" of another window plays the bundle: the
    // radar identified again and its samples drawn.
    void saveAndOpen()
    {
        QFETCH(bool, can);
        const auto sim = startRadar(can);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QByteArray stationRecord
            = "finished,sn,hw,sw,link,angle,distance,frames,good,verdict,file,sha256\n"
              "2026-12-01T08:00:00+08:00,SN-BUNDLE-4,1.0.0.3,V1.0.3,x,0,5,100,100,PASS,a,b\n"
              "2026-12-01T08:01:00+08:00,SN-ELSE,1.0.0.3,V1.0.3,x,0,5,100,100,PASS,c,d\n";
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("stationrecord.csv")), stationRecord));

        const QString path = dir.filePath(QStringLiteral("field.tar.gz"));
        {
            MainWindow w;
            ServiceBundleSaver *saver = w.recordingPanel()->bundleSaver();
            saver->setStationFolder(dir.path());
            QVERIFY(child<QPushButton>(w, "pushButton_saveServiceBundle")->isEnabled());
            connectTo(w, *sim);
            QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(w) >= 20, 10000);

            {
                ModalCloser closer;
                QVERIFY(saveBundle(saver, path));
                QCOMPARE(closer.texts, QStringList {QStringLiteral("Service bundle saved")});
                QCOMPARE(closer.details, QStringList {path});
            }
            ServiceBundle::Contents contents;
            QString error;
            QVERIFY2(ServiceBundle::read(path, &contents, &error), qPrintable(error));
            RecordingIdentity identity;
            QVERIFY(ServiceBundle::identityFromJson(contents.identity, &identity));
            QCOMPARE(identity.serialNumber, QStringLiteral("SN-BUNDLE-4"));
            QCOMPARE(contents.stationRows,
                     stationRecord.left(stationRecord.indexOf("2026-12-01T08:01")));
            QCOMPARE(QJsonDocument::fromJson(contents.config)
                         .object()
                         .value(QStringLiteral("serial_number"))
                         .toString(),
                     QStringLiteral("SN-BUNDLE-4"));
            const QJsonObject bundle = QJsonDocument::fromJson(contents.bundle).object();
            QCOMPARE(bundle.value(QStringLiteral("link"))
                         .toObject()
                         .value(QStringLiteral("kind"))
                         .toString(),
                     can ? QStringLiteral("can") : QStringLiteral("serial"));
            QCOMPARE(bundle.value(QStringLiteral("seconds")).toDouble(),
                     double(ServiceBundle::kDefaultSeconds));
            QVERIFY(contents.recording.count('\n') >= 20);

            child<QPushButton>(w, "pushButton_portOPen")->click();
            QVERIFY(!w.isLinkOpen());
        }

        // At the bench, another window: the bundle through the display.
        // Nothing is expected to ask: a box would be a failure to play.
        ModalCloser benchCloser;
        MainWindow bench;
        QCOMPARE(drawnSamples(bench), 0);
        QVERIFY(bench.playRecording(path));
        QTRY_COMPARE_WITH_TIMEOUT(bench.radarSession()->phase(), 2, 10000);
        QCOMPARE(bench.radarSession()->identity().serialNumber, QStringLiteral("SN-BUNDLE-4"));
        QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(bench) >= 20, 20000);
        QCOMPARE(benchCloser.texts, QStringList());
    }

    void configIsTheDump_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("software"); // V2.4.1 as the radar reports it on the link
        QTest::newRow("serial") << false << "V2.4.1";
        QTest::newRow("can, the version as four bytes") << true << "00020401";
    }
    // With the radar identified on an open link, config.json is the radar's
    // configuration as `orvane-cli config dump` reads it, software version
    // and sensitivity included. The radar answers slowly: while it is asked,
    // the button waits and says so, and the plot goes on drawing; the
    // recording is what came before the click.
    void configIsTheDump()
    {
        QFETCH(bool, can);
        QFETCH(QString, software);
        SimOptions o;
        o.sensitivity = 37;
        o.softwareVersion = QStringLiteral("V2.4.1");
        o.hwVersion = QByteArray::fromHex("02010009");
        o.replyDelayMs = 400;
        const auto sim = startRadar(can, o);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dump.tar.gz"));
        ServiceBundle::Contents contents;
        quint64 sentBefore = 0;
        {
            MainWindow w;
            ServiceBundleSaver *saver = w.recordingPanel()->bundleSaver();
            saver->setStationFolder(dir.path());
            auto *button = child<QPushButton>(w, "pushButton_saveServiceBundle");
            connectTo(w, *sim);
            QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(w) >= 20, 10000);

            ModalCloser closer;
            QSignalSpy done(saver, &ServiceBundleSaver::finished);
            sentBefore = saver->ring()
                             ->snapshot(qint64(ServiceBundle::kDefaultSeconds) * 1000000,
                                        LinkRing::wallClockUs())
                             .header.sent;
            QVERIFY(saver->save(path));
            QVERIFY(saver->isBusy());
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->text(), QStringLiteral("Reading the radar's configuration…"));
            QVERIFY(!QFile::exists(path));
            const int before = drawnSamples(w);
            QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(w) >= before + 5 || !saver->isBusy(), 20000);
            QVERIFY2(saver->isBusy(), "the plot stood still while the radar was asked");
            QVERIFY(done.wait(60000));
            QCOMPARE(done.first().first().toBool(), true);
            QVERIFY(button->isEnabled());
            QCOMPARE(button->text(), QStringLiteral("Save service bundle…"));
            QCOMPARE(closer.texts, QStringList {QStringLiteral("Service bundle saved")});
            QCOMPARE(closer.details, QStringList {path});

            QString error;
            QVERIFY2(ServiceBundle::read(path, &contents, &error), qPrintable(error));
            child<QPushButton>(w, "pushButton_portOPen")->click();
            QVERIFY(!w.isLinkOpen());
        }
        const QJsonObject config = jsonObject(contents.config);
        QCOMPARE(config.value(QStringLiteral("software_version")).toString(), software);
        QCOMPARE(config.value(QStringLiteral("sensitivity")).toInt(-1), 37);
        QCOMPARE(config.value(QStringLiteral("hardware_version")).toString(),
                 QStringLiteral("2.1.0.9"));
        QCOMPARE(config.value(QStringLiteral("serial_number")).toString(),
                 QStringLiteral("SN-BUNDLE-4"));
        QCOMPARE(config, cliDump(cliLinkArgs(*sim, virtualCanInterface(port, 0))));
        QCOMPARE(jsonObject(contents.bundle).value(QStringLiteral("config_source")).toString(),
                 QStringLiteral("dump"));
        // The queries came after the click: the recording holds what was
        // sent before it, and none of them.
        QCOMPARE(quint64(jsonObject(contents.sidecar).value(QStringLiteral("sent")).toDouble(-1)),
                 sentBefore);
    }

    void configFromIdentification_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<QString>("cut"); // how the radar's answers are missed
        QTest::addColumn<QString>("why");
        QTest::newRow("radar silent after identification (CAN)")
            << true << "silent"
            << "the radar did not answer the configuration queries";
        QTest::newRow("link closed before the click (serial)")
            << false << "closed before"
            << "the link is not open or is a replay: the radar's configuration was not queried";
        QTest::newRow("link closed while queried (serial)")
            << false << "closed while queried"
            << "the link closed while the configuration was being queried";
    }
    // Without the radar's answers the bundle is still written: config.json
    // holds what the identification said, and the box and bundle.json say so.
    void configFromIdentification()
    {
        QFETCH(bool, can);
        QFETCH(QString, cut);
        QFETCH(QString, why);
        SimOptions o;
        o.sensitivity = 37;
        o.softwareVersion = QStringLiteral("V2.4.1");
        if (cut == QLatin1String("closed while queried"))
            o.replyDelayMs = 1500;
        auto sim = startRadar(can, o);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fallback.tar.gz"));
        MainWindow w;
        ServiceBundleSaver *saver = w.recordingPanel()->bundleSaver();
        saver->setStationFolder(dir.path());
        auto *connectButton = child<QPushButton>(w, "pushButton_portOPen");
        connectTo(w, *sim);
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(drawnSamples(w) >= 5, 10000);
        if (cut == QLatin1String("silent"))
            sim.reset();
        else if (cut == QLatin1String("closed before"))
            connectButton->click();

        ModalCloser closer;
        QSignalSpy done(saver, &ServiceBundleSaver::finished);
        QVERIFY(saver->save(path));
        if (cut == QLatin1String("closed while queried")) {
            QVERIFY(saver->isBusy());
            connectButton->click();
            QVERIFY(!w.isLinkOpen());
        }
        QVERIFY(!done.isEmpty() || done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(!saver->isBusy());
        QCOMPARE(closer.texts, QStringList {QStringLiteral("Service bundle saved")});
        QCOMPARE(closer.details,
                 QStringList {path
                              + QStringLiteral("\nconfig.json holds only what the "
                                               "identification reported (")
                              + why + QLatin1Char(')')});
        ServiceBundle::Contents contents;
        QString error;
        QVERIFY2(ServiceBundle::read(path, &contents, &error), qPrintable(error));
        const QJsonObject config = jsonObject(contents.config);
        QCOMPARE(config.value(QStringLiteral("serial_number")).toString(),
                 QStringLiteral("SN-BUNDLE-4"));
        QVERIFY2(!config.contains(QStringLiteral("software_version"))
                     && !config.contains(QStringLiteral("sensitivity")),
                 contents.config.constData());
        QCOMPARE(jsonObject(contents.bundle).value(QStringLiteral("config_source")).toString(),
                 QStringLiteral("identification"));
    }

    // Nothing of a link yet: nothing is written, and the box says why.
    void nothingToSave()
    {
        MainWindow w;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.tar.gz"));
        ModalCloser closer;
        QVERIFY(!w.recordingPanel()->bundleSaver()->save(path));
        QCOMPARE(closer.texts, QStringList {QStringLiteral("The service bundle was not saved")});
        QVERIFY(!QFile::exists(path));
    }

    // A bundle cut short is refused whole by "Open recording": the box names
    // the file and the byte where reading stopped; nothing is played.
    void damagedBundleIsNotPlayed()
    {
        const auto sim = startRadar(false);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.tar.gz"));
        MainWindow w;
        connectTo(w, *sim);
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 10000);
        {
            ModalCloser closer;
            QVERIFY(saveBundle(w.recordingPanel()->bundleSaver(), path));
        }
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QByteArray bytes = fileBytes(path);
        bytes.chop(bytes.size() / 3);
        const QString cut = dir.filePath(QStringLiteral("cut.tar.gz"));
        QVERIFY(writeBytes(cut, bytes));
        ModalCloser closer;
        QVERIFY(!w.playRecording(cut));
        QVERIFY(!w.isLinkOpen());
        QCOMPARE(closer.texts, QStringList {QStringLiteral("Cannot play the recording")});
        QVERIFY2(closer.details.first().contains(cut)
                     && closer.details.first().contains(QLatin1String("at byte")),
                 qPrintable(closer.details.first()));
    }
};

QTEST_MAIN(tst_MainWindowBundle)
#include "tst_mainwindow_bundle.moc"
