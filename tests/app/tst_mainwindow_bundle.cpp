// The window's "Save service bundle…": the open link's last seconds, the
// radar's identity and its station rows written into one bundle that
// "Open recording" plays back through the display; a damaged bundle is
// refused whole, naming the file and where reading stopped.
#include "mainwindow.h"
#include "radarfixtures.h"
#include "recordingpanel.h"
#include "servicebundle.h"
#include "servicebundlesaver.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <memory>

namespace {

template<typename T> T *child(MainWindow &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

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

} // namespace

class tst_MainWindowBundle : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;

    std::unique_ptr<Simulator> startRadar(bool can)
    {
        SimOptions o;
        o.rateHz = 50;
        o.serialNumber = QStringLiteral("SN-BUNDLE-4");
        if (can) {
            o.model = QStringLiteral("UAV_V0302T200");
            o.link = SimOptions::Link::Can;
            o.canInterface = virtualCanInterface(port, 0);
        } else {
            o.model = QStringLiteral("UAV_V0403T100");
            o.link = SimOptions::Link::Pty;
        }
        auto sim = std::make_unique<Simulator>(o);
        QString error;
        if (!sim->start(&error)) {
            qWarning() << error;
            return nullptr;
        }
        return sim;
    }

    static void connectTo(MainWindow &w, const Simulator &sim)
    {
        if (!sim.onCan()) {
            child<QRadioButton>(w, "radioButton_serialPort")->click();
            auto *ports = child<QComboBox>(w, "comboBox_portNum");
            ports->addItem(sim.serialPath());
            ports->setCurrentIndex(ports->count() - 1);
        }
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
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
                QVERIFY(saver->save(path));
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
            QVERIFY(w.recordingPanel()->bundleSaver()->save(path));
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
