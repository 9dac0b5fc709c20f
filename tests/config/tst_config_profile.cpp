// The configuration window's "Save profile…" and "Apply profile…" through the
// real main window, offscreen, against the simulated radar on a
// pseudo-terminal and on the virtual CAN bus. The file dialog is replaced by
// a picker that names the file, as a user would type it.
#include "mainwindow.h"
#include "radar_config.h"
#include "radarfixtures.h"
#include "radarprofile.h"
#include "simradar.h"
#include "simulator.h"
#include "virtualcan.h"

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

template<typename T> T *child(QWidget *w, const char *name)
{
    T *widget = w->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The result log; a window that closed under the test has none.
QString resultLog(const QPointer<radar_config> &window)
{
    return window ? child<QTextEdit>(window, "textEdit_AKC")->toPlainText()
                  : QStringLiteral("<the configuration window closed>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Setting commands the radar took: CAN 81 to 84 and 88, serial 0x0888 and 0x0007.
int settingCommands(const Simulator &sim)
{
    int n = 0;
    for (const QJsonObject &e : sim.logEntries()) {
        const QString what = e.value(QStringLiteral("what")).toString();
        if (e.value(QStringLiteral("dir")).toString() != QLatin1String("rx")
            || !what.startsWith(QLatin1String("config 0x")))
            continue;
        const int code = what.mid(9).toInt(nullptr, 16);
        n += (code >= 0x81 && code <= 0x84) || code == 0x88 || code == 0x0888 || code == 0x0007;
    }
    return n;
}

} // namespace

class tst_ConfigProfile : public QObject
{
    Q_OBJECT

private:
    quint16 port = 0;
    QTemporaryDir dir;

    std::unique_ptr<Simulator> startRadar(bool can, bool atOnce = false)
    {
        SimOptions o;
        o.sensitivity = 42;
        o.serialNumber = QStringLiteral("SN-WINDOW-7");
        o.settingsAtOnce = atOnce;
        o.checkLineRate = true;
        return startSimulator(simOnLink(can, virtualCanInterface(port, 0), o));
    }

    // Connects the main window to the radar and opens the configuration window.
    static radar_config *openConfig(MainWindow &w, const Simulator &sim)
    {
        if (!sim.onCan()) {
            child<QRadioButton>(&w, "radioButton_serialPort")->click();
            auto *ports = child<QComboBox>(&w, "comboBox_portNum");
            ports->addItem(sim.serialPath());
            ports->setCurrentIndex(ports->count() - 1);
        }
        child<QPushButton>(&w, "pushButton_portOPen")->click();
        if (!w.isLinkOpen())
            return nullptr;
        auto *button = child<QPushButton>(&w, "pushButton_radarConfig");
        if (!QTest::qWaitFor([button]() { return button->isEnabled(); }, kWaitMs))
            return nullptr;
        button->click();
        return w.currentConfigWindow();
    }

    static void pickFile(radar_config *window, const QString &path)
    {
        window->setFilePicker([path](QWidget *, const QString &, const QString &, const QString &,
                                     bool) { return path; });
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(17);
        useVirtualCan(port);
        QVERIFY(dir.isValid());
    }

    void saveThenApply_data()
    {
        QTest::addColumn<bool>("can");
        QTest::newRow("serial") << false;
        QTest::newRow("can") << true;
    }
    // Saved: the file is the radar's profile and the log names it. Applied
    // with another sensitivity: the setting's line and the count in the log,
    // the radar set.
    void saveThenApply()
    {
        QFETCH(bool, can);
        const auto sim = startRadar(can);
        QVERIFY(sim);
        MainWindow w;
        const QPointer<radar_config> window = openConfig(w, *sim);
        QVERIFY(window);
        auto *save = child<QPushButton>(window, "pushButton_saveProfile");
        auto *apply = child<QPushButton>(window, "pushButton_applyProfile");
        QVERIFY(save->isVisibleTo(window) && apply->isVisibleTo(window));
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), kWaitMs);

        const QString saved = dir.filePath(QStringLiteral("saved-%1.json").arg(can));
        pickFile(window, saved);
        save->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            resultLog(window).contains(QStringLiteral("Profile saved: ") + saved),
            qPrintable(resultLog(window)), kWaitMs);
        RadarProfile profile;
        QString error;
        QVERIFY2(RadarProfileDocument::load(saved, &profile, &error), qPrintable(error));
        QCOMPARE(profile.identification.value_or(QString()),
                 QLatin1String(can ? "UAV_V0302T200" : "UAV_V0403T100"));
        QCOMPARE(profile.sensitivity.value_or(-1), 42);
        QCOMPARE(profile.radarId.value_or(-1), int(sim->radarId()));
        QCOMPARE(settingCommands(*sim), 0);

        profile.sensitivity = 77;
        const QString wanted = dir.filePath(QStringLiteral("wanted-%1.json").arg(can));
        QVERIFY(RadarProfileDocument::save(wanted, profile, &error));
        pickFile(window, wanted);
        QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), kWaitMs);
        apply->click();
        QTRY_VERIFY2_WITH_TIMEOUT(resultLog(window).contains(QStringLiteral("Profile applied: ")),
                                  qPrintable(resultLog(window)), kWaitMs);
        const QString log = resultLog(window);
        QVERIFY2(log.contains(QStringLiteral("]->sensitivity: 42 → 77: changed")), qPrintable(log));
        QVERIFY2(
            log.contains(QStringLiteral("]->radar_id: %1 → %1: unchanged").arg(sim->radarId())),
            qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral(
                     "Profile applied: 1 changed, 1 unchanged, 0 refused, 0 not verified")),
                 qPrintable(log));
        QCOMPARE(sim->sensitivity(), 77);
    }

    // A profile that is not right is refused before anything is sent, the
    // file and the field named in the log.
    void badProfileSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("named");
        QTest::newRow("not JSON") << QByteArray("{sensitivity: 5") << "";
        QTest::newRow("sensitivity out of range")
            << QByteArray(R"({"sensitivity": 300})") << "field \"sensitivity\"";
        QTest::newRow("CAN setting on the serial link")
            << QByteArray(R"({"can_bitrate": 1000})") << "field \"can_bitrate\"";
        QTest::newRow("another model's profile")
            << QByteArray(R"({"identification": "UAV_V0302T200", "sensitivity": 7})")
            << "UAV_V0302T200";
    }
    void badProfileSendsNothing()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, named);
        const auto sim = startRadar(false);
        QVERIFY(sim);
        MainWindow w;
        const QPointer<radar_config> window = openConfig(w, *sim);
        QVERIFY(window);
        auto *apply = child<QPushButton>(window, "pushButton_applyProfile");
        QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), kWaitMs);
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QVERIFY(writeFile(path, json));
        pickFile(window, path);
        apply->click();
        QTRY_VERIFY2_WITH_TIMEOUT(resultLog(window).contains(QStringLiteral("nothing sent")),
                                  qPrintable(resultLog(window)), kWaitMs);
        const QString log = resultLog(window);
        QVERIFY2(log.contains(named), qPrintable(log));
        if (!named.startsWith(QLatin1String("UAV")))
            QVERIFY2(log.contains(path), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("sensitivity:")));
        QCOMPARE(settingCommands(*sim), 0);
        QCOMPARE(sim->sensitivity(), 42);
    }

    // The baud rate goes last; the window opens the link again at the new
    // rate and the radar answers there, or, taking it at its next power-up,
    // only at the old one: the line says so and no error box interrupts.
    void serialBaud_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("line");
        QTest::newRow("taken at once") << true << "serial_baud: 115200 → 921600: changed";
        QTest::newRow("taken at power-up")
            << false << "serial_baud: 115200 → 921600: not verified (no answer at 921600 baud";
    }
    void serialBaud()
    {
        QFETCH(bool, atOnce);
        QFETCH(QString, line);
        const auto sim = startRadar(false, atOnce);
        QVERIFY(sim);
        MainWindow w;
        const QPointer<radar_config> window = openConfig(w, *sim);
        QVERIFY(window);
        auto *apply = child<QPushButton>(window, "pushButton_applyProfile");
        QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), kWaitMs);
        const QString path = dir.filePath(QStringLiteral("baud.json"));
        QVERIFY(writeFile(path, R"({"serial_baud": 921600})"));
        pickFile(window, path);
        ModalCloser boxes;
        apply->click();
        QTRY_VERIFY2_WITH_TIMEOUT(resultLog(window).contains(QStringLiteral("Profile applied: ")),
                                  qPrintable(resultLog(window)), kWaitMs);
        QVERIFY2(resultLog(window).contains(line), qPrintable(resultLog(window)));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        // The window stays connected to the radar, at the rate it answers on.
        QVERIFY(w.isLinkOpen());
        QVERIFY(w.radarSession()->isIdentified());
        QCOMPARE(w.radarSession()->link()->settings().baud, atOnce ? 921600 : 115200);
        QCOMPARE(sim->serialBaud(), atOnce ? 921600 : 115200);
    }
};

QTEST_MAIN(tst_ConfigProfile)
#include "tst_config_profile.moc"
