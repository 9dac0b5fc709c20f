// The plot controls of the main window against a radar on the virtual CAN
// bus: pause and resume, zoom and drag while paused, return to live, the
// history behind the visible window, the data kept after a disconnect, the
// exports, and how often the plot is redrawn.
#include "appoptions.h"
#include "mainwindow.h"
#include "radarfixtures.h"
#include "recordingformat.h"
#include "replaylink.h"
#include "virtualcan.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

namespace {

// UAV_V03, code 02 (mode 25): three distances in centimetres on any identifier.
const QByteArray kAltimeter = "UAV_V0302x999";

QByteArray a1Frame(quint32 n)
{
    QByteArray data;
    for (int g = 0; g < 3; ++g) {
        const quint16 cm = quint16(100 * (g + 1) + n % 100);
        data += char(cm >> 8);
        data += char(cm & 0xFF);
    }
    return data;
}

// Point-cloud frames of radar 3 (identifiers 0x63A and 0x63B): a header with
// the target count and frame number, then one frame per target, x and y in
// decimetres, moving when v is not 0.
constexpr quint32 kCloudHeader = 0x63A;
constexpr quint32 kCloudTarget = 0x63B;

QByteArray cloudHeader(quint16 count, quint16 frame)
{
    QByteArray data(8, '\0');
    data[0] = char(count & 0xFF);
    data[1] = char(count >> 8);
    data[2] = char(frame & 0xFF);
    data[3] = char(frame >> 8);
    return data;
}

QByteArray cloudTarget(int xDm, int yDm, bool moving)
{
    const quint32 x = quint32(xDm) & 0x3FF;
    const quint32 y = quint32(yDm) & 0x7FF;
    QByteArray data(8, '\0');
    data[1] = char(x & 0xFF);
    data[2] = char((x >> 8) | ((y & 0x3F) << 2));
    data[3] = char(y >> 6);
    data[4] = char(moving ? 0x80 : 0);
    return data;
}

template<typename T> T *child(MainWindow &w, const char *name)
{
    T *widget = w.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QCustomPlot *plotOf(MainWindow &w)
{
    return child<QCustomPlot>(w, "widget_plot");
}

void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A drag across the plot's axis rectangle by `dx` pixels.
void drag(QCustomPlot *plot, int dx)
{
    const QPoint from = plot->axisRect()->rect().center();
    sendMouse(plot, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(plot, QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::LeftButton);
    sendMouse(plot, QEvent::MouseMove, from + QPoint(dx, 0), Qt::LeftButton);
    sendMouse(plot, QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::NoButton);
}

void wheel(QCustomPlot *plot, int steps)
{
    const QPoint at = plot->axisRect()->rect().center();
    QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &event);
}

QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class tst_PlotControls : public QObject
{
    Q_OBJECT

    quint16 port = 0;
    QTemporaryDir settingsDir;

    static void identify(MainWindow &w, TestCanPeer &radar)
    {
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
        settleBus();
        QVERIFY(radar.waitFrames(1));
        const QByteArray record = Fixture::attributeRecord(kAltimeter, 3, "SN-PLOT");
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8)));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        QCOMPARE(plotOf(w)->graphCount(), 3);
    }

    // Sends samples until the window has counted `upTo`.
    static void stream(MainWindow &w, TestCanPeer &radar, quint32 upTo)
    {
        for (quint32 n = w.count() + 1; n <= upTo; ++n)
            QVERIFY(radar.send(0x123, a1Frame(n)));
        QTRY_COMPARE_WITH_TIMEOUT(w.count(), upTo, 10000);
    }

    static QPushButton *pauseButton(MainWindow &w)
    {
        return child<QPushButton>(w, "pushButton_plotPause");
    }

private slots:
    void initTestCase()
    {
        port = testCanPort(7);
        useVirtualCan(port);
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
        QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    }

    void cleanup() { AppOptions::setCurrent(AppOptions()); }

    // Paused: the curves, axes and legend stand still while every sample is
    // still counted and kept; Space resumes with all of them drawn.
    void pauseFreezesTheDrawingNotTheData()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        QCustomPlot *plot = plotOf(w);
        QVERIFY(!pauseButton(w)->isEnabled());
        identify(w, radar);
        QVERIFY(pauseButton(w)->isEnabled());
        QCOMPARE(plot->interactions(), QCP::Interactions());
        stream(w, radar, 250);
        QTRY_COMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:1.50m"));

        pauseButton(w)->click();
        QVERIFY(w.plotPanel()->isPaused());
        QCOMPARE(pauseButton(w)->text(), QStringLiteral("Resume"));
        QCOMPARE(child<QLabel>(w, "label_plotState")->text(), QStringLiteral("Paused"));
        QVERIFY(plot->interactions().testFlag(QCP::iRangeDrag));
        QVERIFY(plot->interactions().testFlag(QCP::iRangeZoom));
        const QCPRange keys = plot->xAxis->range();
        QCOMPARE(keys, QCPRange(50, 250));
        QSignalSpy replots(plot, &QCustomPlot::afterReplot);

        stream(w, radar, 400);
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 400);
        QCOMPARE(plot->graph(0)->dataCount(), 250);
        QCOMPARE(plot->xAxis->range(), keys);
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:1.50m"));
        QVERIFY(!replots.wait(300));

        QTest::keyClick(plot, Qt::Key_Space);
        QVERIFY(!w.plotPanel()->isPaused());
        QCOMPARE(pauseButton(w)->text(), QStringLiteral("Pause"));
        QCOMPARE(plot->interactions(), QCP::Interactions());
        QCOMPARE(plot->graph(0)->dataCount(), 400);
        QCOMPARE(plot->xAxis->range(), QCPRange(200, 400));
        QTRY_COMPARE(plot->graph(0)->name(), QStringLiteral("x:0.00m  y:1.00m"));
        QVERIFY(replots.count() >= 1);
        stream(w, radar, 410);
        QCOMPARE(plot->graph(0)->dataCount(), 410);
    }

    // Space belongs to the widget that takes it; it reaches the plot
    // controls from the plot or from a window with no such widget focused.
    void spaceIsLeftToWidgetsThatUseIt()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        auto *edit = child<QLineEdit>(w, "lineEdit_y");
        edit->setText(QStringLiteral("30"));
        QTest::keyClick(edit, Qt::Key_Space);
        QVERIFY(!w.plotPanel()->isPaused());
        QCOMPARE(edit->text(), QStringLiteral("30 "));
        QTest::keyClick(child<QPushButton>(w, "pushButton_set"), Qt::Key_Space);
        QVERIFY(!w.plotPanel()->isPaused());
        QTest::keyClick(&w, Qt::Key_Space);
        QVERIFY(w.plotPanel()->isPaused());
        QTest::keyClick(plotOf(w), Qt::Key_Space);
        QVERIFY(!w.plotPanel()->isPaused());
    }

    // While live the mouse moves nothing; paused it zooms and drags, and
    // "Follow" brings back the newest 200 samples.
    void zoomAndDragWhilePausedFollowReturns()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        QCustomPlot *plot = plotOf(w);
        stream(w, radar, 300);
        plot->replot();
        QCOMPARE(plot->xAxis->range(), QCPRange(100, 300));
        drag(plot, 200);
        wheel(plot, 2);
        QCOMPARE(plot->xAxis->range(), QCPRange(100, 300));
        auto *follow = child<QPushButton>(w, "pushButton_plotFollow");
        QVERIFY(!follow->isEnabled());

        pauseButton(w)->click();
        QVERIFY(follow->isEnabled());
        drag(plot, 200); // the history comes in from the left
        const QCPRange dragged = plot->xAxis->range();
        QVERIFY2(dragged.upper < 300 && qFuzzyCompare(dragged.size(), 200.0),
                 qPrintable(QStringLiteral("%1..%2").arg(dragged.lower).arg(dragged.upper)));
        wheel(plot, 2);
        QVERIFY2(plot->xAxis->range().size() < 200,
                 qPrintable(QString::number(plot->xAxis->range().size())));

        stream(w, radar, 350);
        follow->click();
        QVERIFY(!w.plotPanel()->isPaused());
        QVERIFY(!follow->isEnabled());
        QCOMPARE(plot->xAxis->range(), QCPRange(150, 350));
        QCOMPARE(plot->interactions(), QCP::Interactions());
    }

    // The curves keep far more than the visible 200 samples; paused, the
    // user reaches back to the first ones.
    void historyReachesOlderSamples()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        QCustomPlot *plot = plotOf(w);
        stream(w, radar, 1200);
        plot->replot();
        pauseButton(w)->click();
        for (int i = 0; i < 10 && plot->xAxis->range().lower > 1; ++i)
            drag(plot, plot->axisRect()->width() - 20);
        const QCPRange view = plot->xAxis->range();
        QVERIFY2(view.lower <= 1, qPrintable(QString::number(view.lower)));
        // The oldest samples are there to be seen, with their values.
        const auto data = plot->graph(0)->data();
        QCOMPARE(data->size(), 1200);
        const auto first = data->findBegin(view.lower, false);
        QCOMPARE(first->key, 1.0);
        QCOMPARE(float(first->value), 1.01f);
    }

    // A disconnect resets the window as before but leaves the session's
    // curves on the plot; the next connect starts on an empty plot.
    void dataStayAfterDisconnectUntilNextConnect()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        QCustomPlot *plot = plotOf(w);
        stream(w, radar, 60);
        pauseButton(w)->click();
        stream(w, radar, 80); // held while paused

        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(!w.isLinkOpen());
        QVERIFY(!w.plotPanel()->isPaused());
        QCOMPARE(child<QLabel>(w, "label_swVer")->text(), QStringLiteral("N/A"));
        QVERIFY(!child<QPushButton>(w, "pushButton_radarConfig")->isEnabled());
        QCOMPARE(plot->graphCount(), 3);
        for (int g = 0; g < 3; ++g)
            QCOMPARE(plot->graph(g)->dataCount(), 80);
        QVERIFY(!plot->legend->visible());
        QCOMPARE(plot->itemCount(), 0); // the info text went, as after every disconnect
        QCOMPARE(plot->interactions(), QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
        QVERIFY(!pauseButton(w)->isEnabled());
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 80);
        // Looked at after the disconnect, "Follow" shows the last live view.
        auto *follow = child<QPushButton>(w, "pushButton_plotFollow");
        QVERIFY(follow->isEnabled());
        plot->xAxis->setRange(0, 10);
        follow->click();
        QCOMPARE(plot->xAxis->range(), QCPRange(-120, 80));

        child<QPushButton>(w, "pushButton_portOPen")->click();
        QVERIFY(w.isLinkOpen());
        QCOMPARE(plot->graphCount(), 0);
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 0);
        QCOMPARE(plot->interactions(), QCP::Interactions());
        child<QPushButton>(w, "pushButton_portOPen")->click();
    }

    // A scatter view stands still too: frames that come while paused are kept
    // for export, not drawn; after the pause the next complete frame is.
    void pausedScatterViewKeepsItsFrame()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        child<QPushButton>(w, "pushButton_portOPen")->click();
        settleBus();
        QVERIFY(radar.waitFrames(1));
        const QByteArray record = Fixture::attributeRecord("UAV_V0308T999", 3, "SN-CLOUD");
        for (int at = 0; at < record.size(); at += 8)
            QVERIFY(radar.send(0x400, record.mid(at, 8)));
        QTRY_COMPARE_WITH_TIMEOUT(w.radarSession()->phase(), 2, 5000);
        QCOMPARE(w.radarSession()->protocolModeNumber(), 93);
        QCustomPlot *plot = plotOf(w);
        auto points = [plot]() {
            return plot->graph(0)->dataCount() + plot->graph(1)->dataCount();
        };
        auto sendFrame = [&](quint16 number, int targets) {
            radar.send(kCloudHeader, cloudHeader(quint16(targets), number));
            for (int i = 0; i < targets; ++i)
                radar.send(kCloudTarget, cloudTarget(10 * i - 20, 50 + 10 * i, i % 2 == 0));
        };
        sendFrame(1, 2);
        QTRY_COMPARE(points(), 2);

        pauseButton(w)->click();
        wheel(plot, 3);
        QVERIFY(plot->xAxis->range().size() < 40);
        sendFrame(2, 3);
        QTRY_COMPARE(w.plotPanel()->sessionData().rowCount(), 5);
        QCOMPARE(points(), 2);

        pauseButton(w)->click();
        QCOMPARE(plot->xAxis->range(), QCPRange(-20, 20));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 70));
        sendFrame(3, 4);
        QTRY_COMPARE(points(), 4);
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 9);
    }

    // Playing a recording starts a new session like a connect: the curves
    // kept from the last link go, and the export holds the recording's samples.
    void replayStartsOnAnEmptyPlot()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        stream(w, radar, 30);
        child<QPushButton>(w, "pushButton_portOPen")->click();
        QCOMPARE(plotOf(w)->graph(0)->dataCount(), 30);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("altimeter.log"));
        QByteArray text;
        qint64 t = 1700000000000000;
        auto line = [&](quint32 id, const QByteArray &data) {
            RecordingFormat::appendCanLine(text, t += 10000, "can0", id, false, false,
                                           reinterpret_cast<const quint8 *>(data.constData()),
                                           data.size(), RecordingFormat::Direction::Received);
        };
        const QByteArray record = Fixture::attributeRecord(kAltimeter, 3, "SN-REPLAY");
        for (int at = 0; at < record.size(); at += 8)
            line(0x400, record.mid(at, 8));
        for (quint32 n = 1; n <= 20; ++n)
            line(0x123, a1Frame(n));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64(text.size()));
        file.close();

        QVERIFY(w.playRecording(path));
        QCOMPARE(plotOf(w)->graphCount(), 0);
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 0);
        QVERIFY(pauseButton(w)->isEnabled());
        QSignalSpy finished(w.recordingPanel()->replay(), &ReplayLink::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(w.count(), 20u);
        QCOMPARE(w.plotPanel()->sessionData().rowCount(), 20);
        child<QPushButton>(w, "pushButton_portOPen")->click();
    }

    // Each export writes a complete file of its kind where the dialog said;
    // the CSV has one row per sample of the session.
    void exportsWriteCompleteFiles_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("png") << "action_exportPng"
                             << "png" << QByteArray("\x89PNG\r\n\x1a\n", 8);
        QTest::newRow("pdf") << "action_exportPdf"
                             << "pdf" << QByteArray("%PDF-");
        QTest::newRow("csv") << "action_exportCsv"
                             << "csv" << QByteArray("event,n,t,angle,d1,d2,d3,d4,d5,x,y,moving");
    }

    void exportsWriteCompleteFiles()
    {
        QFETCH(QString, action);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, magic);
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        stream(w, radar, 137);

        QTemporaryDir dir;
        QStringList captions, filters;
        QString suggested;
        w.plotPanel()->setSavePathPicker(
            [&](QWidget *, const QString &caption, const QString &path, const QString &filter) {
                captions << caption;
                filters << filter;
                suggested = path;
                return dir.filePath(QStringLiteral("run")); // no suffix: the window adds it
            });
        child<QAction>(w, action.toLatin1().constData())->trigger();
        QCOMPARE(captions.size(), 1);
        QVERIFY2(filters.first().contains(QStringLiteral("*.") + suffix),
                 qPrintable(filters.first()));
        QVERIFY2(suggested.endsWith(QLatin1Char('.') + suffix), qPrintable(suggested));

        const QString path = dir.filePath(QStringLiteral("run.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(magic.size()), magic);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("run.") + suffix});
        QCOMPARE(child<QLabel>(w, "label_exportResult")->text(), QStringLiteral("Saved: ") + path);
        if (suffix == QLatin1String("csv")) {
            const QStringList lines = csvLines(path);
            QCOMPARE(lines.size(), 1 + 137);
            QVERIFY(lines.at(1).startsWith(QStringLiteral("sample,1,")));
            QVERIFY2(lines.at(1).endsWith(QStringLiteral(",0,1.01,2.01,3.01,,,,,,,,")),
                     qPrintable(lines.at(1)));
            QVERIFY(lines.last().startsWith(QStringLiteral("sample,137,")));
        }
    }

    // A file that cannot be written is named in a box with the reason;
    // nothing claims it was saved.
    void exportFailureIsShown()
    {
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        identify(w, radar);
        stream(w, radar, 5);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("no/such/folder/plot.png"));
        w.plotPanel()->setSavePathPicker(
            [&](QWidget *, const QString &, const QString &, const QString &) { return path; });
        ModalCloser closer;
        child<QAction>(w, "action_exportPng")->trigger();
        QCOMPARE(closer.texts, QStringList {QStringLiteral("Export failed")});
        QVERIFY2(closer.details.first().contains(path), qPrintable(closer.details.first()));
        QVERIFY2(closer.details.first().contains(QStringLiteral("No such file or directory")),
                 qPrintable(closer.details.first()));
        QVERIFY(child<QLabel>(w, "label_exportResult")->text().isEmpty());
        QVERIFY(!QFileInfo::exists(path));

        // Cancelling the dialog writes nothing and says nothing.
        w.plotPanel()->setSavePathPicker(
            [](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
        child<QAction>(w, "action_exportCsv")->trigger();
        QCOMPARE(closer.texts.size(), 1);
    }

    // However fast the radar sends, the plot is redrawn at most at the cap:
    // 30 times a second unless display/maxRedrawHz says otherwise.
    void redrawsStayUnderTheCap_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("cap");
        QTest::newRow("default") << QVariant() << 30;
        QTest::newRow("remembered 10 Hz") << QVariant(10) << 10;
        QTest::newRow("unreadable setting") << QVariant(QStringLiteral("fast")) << 30;
    }

    void redrawsStayUnderTheCap()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, cap);
        bool number = false;
        setting.toInt(&number);
        if (setting.isValid() && !number)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("maxRedrawHz")));
        QSettings().remove(QStringLiteral("display/maxRedrawHz"));
        if (setting.isValid()) {
            QSettings().setValue(QStringLiteral("display/maxRedrawHz"), setting);
            AppOptions options;
            options.rememberSettings = true;
            AppOptions::setCurrent(options);
        }
        TestCanPeer radar(port);
        MainWindow w;
        w.show();
        QCOMPARE(w.plotPanel()->redraws()->maxRate(), cap);
        identify(w, radar);
        QCustomPlot *plot = plotOf(w);
        QSignalSpy replots(plot, &QCustomPlot::afterReplot);
        QElapsedTimer clock;
        clock.start();
        // About 2,000 frames a second for a second and a half.
        quint32 sent = w.count();
        QTimer sender;
        sender.setInterval(5);
        connect(&sender, &QTimer::timeout, [&]() {
            for (int i = 0; i < 10; ++i)
                radar.send(0x123, a1Frame(++sent));
            if (sent >= 3000)
                sender.stop();
        });
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(w.count(), 3000u, 20000);
        const double seconds = clock.elapsed() / 1000.0;
        QVERIFY2(
            replots.count() <= int(cap * seconds) + 3,
            qPrintable(QStringLiteral("%1 redraws in %2 s").arg(replots.count()).arg(seconds)));
        QVERIFY(replots.count() >= 2);
        QCOMPARE(plot->graph(0)->dataCount(), 3000);
    }
};

QTEST_MAIN(tst_PlotControls)
#include "tst_plotcontrols.moc"
