// Pictures of the real windows for the user manual, taken at build time: the
// main window connected to the simulated radar over a pseudo-terminal, the
// configuration window, and a production station after a shipment test.
//   orvane_makescreenshots <folder> [--lang en|zh]
// Writes <folder>/main.png, topview.png, config.png and production.png, and
// always a list of
// what it made in <folder>/screenshots.txt: a picture it cannot take is left
// out of the manual, it never stops the build.
#include "appoptions.h"
#include "appstart.h"
#include "mainwindow.h"
#include "simulator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <qcustomplot.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kQueryWaitMs = 3000;
constexpr int kTestFrameGapMs = 20; // a run of 200 frames in 4 s

template<typename T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

bool savePicture(QWidget &window, const QString &path)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && window.grab().save(&file, "PNG") && file.commit();
}

// Connects a new main window to a simulated serial radar of `model`, waits
// for `shown`, and hands the window to `take`.
bool withRadar(const QString &model, const std::function<bool(MainWindow &)> &shown,
               const std::function<bool(MainWindow &)> &take, QString *why)
{
    SimOptions options;
    options.model = model;
    options.link = SimOptions::Link::Pty;
    options.rateHz = 20;
    options.scenario = SimScenario::Kind::Sine;
    options.scenarioSet = true;
    options.testIntervalMs = kTestFrameGapMs;
    Simulator simulator(options);
    if (!simulator.start(why))
        return false;

    MainWindow window;
    window.resize(1150, 854);
    window.show();
    auto *serial = child<QRadioButton>(window, "radioButton_serialPort");
    auto *ports = child<QComboBox>(window, "comboBox_portNum");
    auto *open = child<QPushButton>(window, "pushButton_portOPen");
    if (!serial || !ports || !open) {
        *why = QStringLiteral("the main window has changed: link controls not found");
        return false;
    }
    serial->click();
    if (!ports->lineEdit()) {
        *why = QStringLiteral("the serial port box cannot be typed into");
        return false;
    }
    ports->lineEdit()->setText(simulator.serialPath());
    open->click();
    if (!QTest::qWaitFor([&]() { return shown(window); }, kWaitMs)) {
        *why = QStringLiteral("the radar %1 was not shown within %2 s")
                   .arg(model)
                   .arg(kWaitMs / 1000);
        return false;
    }
    const bool taken = take(window);
    if (window.isLinkOpen())
        open->click();
    return taken;
}

int pointsIn(MainWindow &window, int graph)
{
    auto *plot = child<QCustomPlot>(window, "widget_plot");
    return plot && plot->graphCount() > graph ? plot->graph(graph)->data()->size() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: orvane_makescreenshots <folder> [--lang en|zh]\n");
        return 2;
    }
    const QString folder = arguments.at(1);
    AppOptions options;
    QString problem;
    if (AppCommandLine::parse(QStringList {QStringLiteral("orvane")} + arguments.mid(2), &options,
                              &problem)
        != AppCommandLine::Result::Run) {
        std::fprintf(stderr, "orvane_makescreenshots: %s\n", qPrintable(problem));
        return 2;
    }
    AppOptions::setCurrent(options);
    QApplication::setWindowIcon(AppStart::windowIcon());

    // A message box would wait for a click that never comes.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, []() {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    boxCloser.start(200);

    QStringList made;
    auto attempt = [&](const QString &name, bool ok, const QString &why) {
        if (ok)
            made << name;
        else
            std::fprintf(stderr, "orvane_makescreenshots: no %s: %s\n", qPrintable(name),
                         qPrintable(why));
    };
    QDir().mkpath(folder);
    const auto identified = [](MainWindow &w) {
        auto *id = child<QLabel>(w, "label_radarID");
        return id && id->text() != QLatin1String("N/A");
    };
    QString why;

    // An altimeter: three distance curves.
    bool ok = withRadar(
        QStringLiteral("UAV_V0403T100"),
        [&](MainWindow &w) { return identified(w) && pointsIn(w, 0) >= 80; },
        [&](MainWindow &w) {
            if (!savePicture(w, folder + QStringLiteral("/main.png")))
                return false;
            // The configuration window, opened from the connected radar.
            auto *configure = child<QPushButton>(w, "pushButton_radarConfig");
            if (!configure || !configure->isEnabled())
                return true;
            configure->click();
            QWidget *config = w.currentConfigWindow();
            if (!config || !QTest::qWaitForWindowExposed(config))
                return true;
            // Filled in as a technician would, one query at a time; a query
            // that goes unanswered only leaves its "N/A" in the picture.
            const QList<QPair<const char *, const char *>> queries {
                {"pushButton_hwGet", "label_hw"},
                {"pushButton_swGet", "label_sw"},
                {"pushButton_radarIDGet", "label_radarID"},
                {"pushButton_radarSNGet", "label_radarSN"},
                {"pushButton_sensitivityGet", "label_sensitivity"}};
            for (const auto &query : queries) {
                auto *button = child<QPushButton>(*config, query.first);
                auto *answer = child<QLabel>(*config, query.second);
                if (!button || !answer || !button->isEnabled())
                    continue;
                button->click();
                (void)QTest::qWaitFor([answer]() { return answer->text() != QLatin1String("N/A"); },
                                      kQueryWaitMs);
            }
            if (savePicture(*config, folder + QStringLiteral("/config.png")))
                made << QStringLiteral("config.png");
            config->close();
            return true;
        },
        &why);
    attempt(QStringLiteral("main.png"), ok, why);

    // An obstacle-avoidance radar in plan view.
    ok = withRadar(
        QStringLiteral("UAV_T0409T100"),
        [&](MainWindow &w) { return identified(w) && pointsIn(w, 2) >= 3; },
        [&](MainWindow &w) { return savePicture(w, folder + QStringLiteral("/topview.png")); },
        &why);
    attempt(QStringLiteral("topview.png"), ok, why);

    // A production station after a passed shipment test, its results in a
    // folder of its own (kept as a station keeps it, in settings of its own).
    {
        QTemporaryDir station;
        AppOptions production = options;
        production.production = true;
        production.rememberSettings = true;
        AppOptions::setCurrent(production);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, station.path());
        QSettings().setValue(QStringLiteral("shipment/resultFolder"),
                             station.filePath(QStringLiteral("results")));
        ok = station.isValid()
            && withRadar(
                 QStringLiteral("UAV_T0409T100"), identified,
                 [&](MainWindow &w) {
                     auto *start = child<QPushButton>(w, "pushButton_shipmentTest");
                     auto *result = child<QLabel>(w, "label_result");
                     auto *below = child<QLineEdit>(w, "lineEdit_testAngle");
                     if (!start || !result || !below || !start->isEnabled())
                         return false;
                     start->click();
                     // The verdict closes the link; the picture waits until
                     // the result's lines are laid out.
                     return QTest::qWaitFor(
                                [&]() {
                                    return !w.isLinkOpen() && result->wordWrap()
                                        && result->height()
                                        >= result->heightForWidth(result->width())
                                        && result->geometry().bottom() < below->geometry().top();
                                },
                                3 * kWaitMs)
                         && savePicture(w, folder + QStringLiteral("/production.png"));
                 },
                 &why);
        if (!station.isValid())
            why = QStringLiteral("no scratch folder for the station");
        AppOptions::setCurrent(options);
        attempt(QStringLiteral("production.png"), ok, why);
    }

    QSaveFile list(folder + QStringLiteral("/screenshots.txt"));
    if (!list.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "orvane_makescreenshots: cannot write %s\n",
                     qPrintable(list.fileName()));
        return 1;
    }
    QTextStream(&list) << made.join(QLatin1Char('\n')) << '\n';
    return list.commit() ? 0 : 1;
}
