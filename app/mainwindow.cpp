/*
 * Builds the main window and runs it from start to teardown. The constructor installs the
 * translation, creates the link panel, radar session, shipment run, station status and plot panel,
 * then restores saved state and starts the station status from the records options. Window
 * geometry, plot ranges and the link panel's keys are read at start and written on close or after
 * a link opens, but only while remembering settings is on. Each click opens a new configuration or
 * firmware window as a parented top-level window, wired to the request slots and reply signals.
 * Guarded pointers keep track of the current window so that closing and destruction can reach it,
 * and teardown stops the link before the session is deleted.
 */
#include "mainwindow.h"
#include "applog.h"
#include "appoptions.h"
#include "ui_mainwindow.h"

#include "radar_config.h"
#include "radar_firmwareUpdate.h"
#include "resultfolders.h"
#include "stationdatabase.h"
#include "stationstatus.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

// Registers the compiled-in app resources; the constructor calls it before anything else, ahead of
// setupUi.
static void initResources()
{
    Q_INIT_RESOURCE(app);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    initResources();
    ui->setupUi(this);
    // The status bar stays hidden; link state is shown by the labels in the bottom row instead.
    statusBar()->hide();

    // The translator is parented to the application object, so it outlives this window.
    // retranslateUi runs after the install because setupUi filled the texts before any translation
    // was in place.
    appTranslator = new QTranslator(qApp);
    InterfaceLanguage::install(appTranslator);
    ui->retranslateUi(this);
    setWindowTitle(QStringLiteral("Orvane_en_1.0.0.24"));

    // Parentless placeholders until the user opens the real windows.
    configWindow = new radar_config(0, false, 0);
    firmwareWindow = new radar_firmwareUpdate(0);

    // Order matters: initLinkControls creates the session, shipment run, result-folder button and
    // station status, and plotArea's callback, restoreSettings and applyRecordsOptions all use
    // them.
    initLinkControls();
    initRecordingControls();
    // The callback lets the plot panel ask whether a link is open without holding the session
    // itself.
    plotArea = new PlotPanel(ui->widget_plot, ui->horizontalLayout_middle, this,
                             [this]() { return isLinkOpen(); });
    // Restoring runs before applyRecordsOptions, so the default database path is derived from the
    // result folder read from settings.
    if (AppOptions::current().rememberSettings)
        restoreSettings();
    applyRecordsOptions();
}

// The station database of the shipment runs and the line database they are
// forwarded to: the command line's, else the settings' [records] database=,
// station= and line=, else the run's defaults (and no line).
void MainWindow::applyRecordsOptions()
{
    const AppOptions &options = AppOptions::current();
    QString database = options.recordsPath;
    QString station = options.station;
    QString line = options.lineUrl;
    // Settings fill only the fields the command line left empty. Values from settings are trimmed;
    // command-line values are used as given.
    if (options.rememberSettings) {
        const QSettings settings;
        if (database.isEmpty())
            database = settings.value(QStringLiteral("records/database")).toString();
        if (station.isEmpty())
            station = settings.value(QStringLiteral("records/station")).toString().trimmed();
        if (line.isEmpty())
            line = settings.value(QStringLiteral("records/line")).toString().trimmed();
    }
    // The shipment run receives the database path even when it is still empty; only the station
    // status below gets the derived default.
    shipmentRun->setRecords(database, station);
    // Without a file of its own, the database the next run is committed to:
    // beside the station record in the result folder.
    if (database.isEmpty())
        database = Records::defaultDatabasePath(
            ResultFolders::choose(shipmentRun->resultFolder(),
                                  QCoreApplication::applicationDirPath())
                .root);
    // Example: with no database on the command line or in settings, the run gets an empty path,
    // while the station status opens the default database under the chosen folder's root, using
    // the production flag and the line resolved above.
    stationStatus->start(database, station, options.production, line);
}

void MainWindow::restoreSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("window"));
    // Geometry is applied only when it was stored, so a first start keeps the form's size.
    if (settings.contains(QStringLiteral("geometry")))
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    // A missing key falls back to the member's current value, which is zero on a first start.
    XRangeValue = settings.value(QStringLiteral("xRange"), XRangeValue).toInt();
    YRangeValue = settings.value(QStringLiteral("yRange"), YRangeValue).toInt();
    FraiseRangeValue = settings.value(QStringLiteral("distanceRange"), FraiseRangeValue).toInt();
    settings.endGroup();

    const QString resultFolder = settings.value(QStringLiteral("shipment/resultFolder")).toString();
    // An empty stored folder leaves both the run's own folder and the button's tooltip untouched.
    if (!resultFolder.isEmpty()) {
        shipmentRun->setResultFolder(resultFolder);
        resultFolderButton->setToolTip(resultFolder);
    }

    // This is called after endGroup, so the link panel reads its keys relative to the settings
    // root, not under the window group.
    linkPanel->restore(settings);
}

void MainWindow::saveSettings() const
{
    // With remembering off nothing is written, matching the constructor, which then skips
    // restoring as well.
    if (!AppOptions::current().rememberSettings)
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("window"));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("xRange"), XRangeValue);
    settings.setValue(QStringLiteral("yRange"), YRangeValue);
    settings.setValue(QStringLiteral("distanceRange"), FraiseRangeValue);
    settings.endGroup();
    // The link panel writes into the same settings object after the window group is closed,
    // mirroring restoreSettings.
    linkPanel->save(settings);
}

MainWindow::~MainWindow()
{
    // A running reception thread must never be destroyed: stop the link first.
    stopTransport();
    // The session is deleted explicitly, ahead of Qt's child cleanup, so it ends while ui and the
    // link panel still exist.
    delete session;
    session = nullptr;
    // Child windows go after this point; their end must not touch our widgets.
    if (configWindow && !configWindow->parent())
        delete configWindow.data();
    if (firmwareWindow && !firmwareWindow->parent())
        delete firmwareWindow.data();
    qCDebug(lcApp) << "main xiugou";
    delete ui;
}

int MainWindow::checkedLinkKind() const
{
    return linkPanel->checkedKind();
}

// Returns the panel's link object for the given kind; showOpenFailure uses it for the device name
// and kind.
RadarLink *MainWindow::radarLink(int linkKind) const
{
    return linkPanel->link(linkKind);
}

void MainWindow::initLinkControls()
{
    // Both radio buttons reset the result label and let the panel show the kind now chosen.
    connect(ui->radioButton_canPort, &QRadioButton::clicked, this, &MainWindow::slots_portCheck);
    connect(ui->radioButton_serialPort, &QRadioButton::clicked, this, &MainWindow::slots_portCheck);
    // The panel takes over the form's link widgets, and the window then drives them through
    // showChosenKind, scanSerialPorts and setControlsEnabled.
    LinkPanel::Controls controls;
    controls.canButton = ui->radioButton_canPort;
    controls.serialButton = ui->radioButton_serialPort;
    controls.portBox = ui->comboBox_portNum;
    controls.rateBox = ui->comboBox_portBaud;
    controls.portCaption = ui->label_portNum;
    controls.refreshButton = ui->pushButton_portRefresh;
    controls.openButton = ui->pushButton_portOPen;
    controls.canOnly = {ui->label_2, ui->label_canType};
    linkPanel = new LinkPanel(controls, this);
    qCDebug(lcApp) << "port check:" << linkPanel->checkedKind();
    ui->pushButton_portOPen->setText(tr("连接设备"));

    // The shipment run must exist before wireSession, because wireSession calls wireShipmentRun
    // partway through its connections.
    session = new RadarSession(this);
    shipmentRun = new ShipmentRun(this);
    wireSession();

    for (QPushButton *button : {ui->pushButton_radarConfig, ui->pushButton_firmwareUpdate,
                                ui->pushButton_helpDoc, ui->pushButton_verRecord})
        button->setFlat(true);
    // These three stay disabled until showIdentity enables them after the radar is identified;
    // portDisConnect disables them again.
    ui->pushButton_radarConfig->setEnabled(false);
    ui->pushButton_firmwareUpdate->setEnabled(false);
    ui->pushButton_shipmentTest->setEnabled(false);
    // The shipment-test controls are for production stations.
    ui->groupBox_5->setVisible(AppOptions::current().production);
    // The button is added in code to the shipment group's grid at row 6, column 0, spanning two
    // columns.
    resultFolderButton = new QPushButton(tr("结果文件夹…"), ui->groupBox_5);
    resultFolderButton->setObjectName(QStringLiteral("pushButton_resultFolder"));
    ui->gridLayout_ship->addWidget(resultFolderButton, 6, 0, 1, 2);
    connect(resultFolderButton, &QPushButton::clicked, this, &MainWindow::chooseResultFolder);
    // Created here, before restoreSettings and applyRecordsOptions, which starts it.
    stationStatus = new StationStatus(ui->label_today, ui->label_line, this);

    // Stretch factors of 1:2:2:0 for the layout's first four items.
    ui->verticalLayout->setStretch(0, 1);
    ui->verticalLayout->setStretch(1, 2);
    ui->verticalLayout->setStretch(2, 2);
    ui->verticalLayout->setStretch(3, 0);

    // The range inputs stay hidden until a plot layout's controls show them; three characters
    // allow values up to 999.
    ui->label_x->hide();
    ui->lineEdit_x->hide();
    ui->label_y->hide();
    ui->lineEdit_y->hide();
    ui->pushButton_set->hide();
    ui->lineEdit_x->setMaxLength(3);
    ui->lineEdit_y->setMaxLength(3);
}

void MainWindow::on_pushButton_radarConfig_clicked()
{
    // A new window is made on each click, given the link kind, the session's vendor flag and
    // plotState, which a scatter layout sets to 2.
    auto *window = new radar_config(checkedLinkKind(), session->vendorFlag(), plotState, this);
    // The window has a parent and deletes itself on close, yet is shown as its own top-level
    // window; configWindow reads null once it is gone.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window);
    configWindow = window;
    window->setProfileSession(session);

    // Requests from the window reach the relay slots, which send them on the open link.
    connect(window, &radar_config::radar_hwVerGet_signal, this, &MainWindow::radar_hwVerGet);
    connect(window, &radar_config::radar_swVerGet_signal, this, &MainWindow::radar_swVerGet);
    connect(window, &radar_config::radar_IDGet_signal, this, &MainWindow::radar_IDGet);
    connect(window, &radar_config::radar_SNGet_signal, this, &MainWindow::radar_SNGet);
    connect(window, &radar_config::radar_sensitivityGet_signal, this,
            &MainWindow::radar_sensitivityGetGet);
    connect(window, &radar_config::radar_IDSet_signal, this, &MainWindow::radar_IDSet);
    connect(window, &radar_config::radar_sensitivitySet_signal, this,
            &MainWindow::radar_sensitivitySet);
    connect(window, &radar_config::radar_CAN_IDSet_signal, this, &MainWindow::radar_CAN_IDSet);
    connect(window, &radar_config::radar_CAN_baudSet_signal, this,
            &MainWindow::radar_CAN_CAN_baudSet);
    connect(window, &radar_config::radar_CAN_typeSet_signal, this,
            &MainWindow::radar_CAN_CAN_typeSet);

    // Replies come back through emitReply, which turns the session's reply kinds into these
    // signals.
    connect(this, &MainWindow::radar_hwVerGet_ret_signal, window,
            &radar_config::radar_hwVerGet_ret);
    connect(this, &MainWindow::radar_swVerGet_ret_signal, window,
            &radar_config::radar_swVerGet_ret);
    connect(this, &MainWindow::radar_IDGet_ret_signal, window, &radar_config::radar_IDGet_ret);
    connect(this, &MainWindow::radar_SNGet_ret_signal, window, &radar_config::radar_SNGet_ret);
    connect(this, &MainWindow::radar_sensitivityGet_ret_signal, window,
            &radar_config::radar_sensitivityGetGet_ret);
    // The radar-ID result goes to radar_CAN_IDSet_ret, the CAN-ID result to
    // radar_CAN_IDSet_IDSet_ret.
    connect(this, &MainWindow::radar_IDSet_ret_signal, window, &radar_config::radar_CAN_IDSet_ret);
    connect(this, &MainWindow::radar_sensitivitySet_ret_signal, window,
            &radar_config::radar_sensitivitySet_ret);
    connect(this, &MainWindow::radar_CAN_IDSet_ret_signal, window,
            &radar_config::radar_CAN_IDSet_IDSet_ret);
    connect(this, &MainWindow::radar_CAN_baudSet_ret_signal, window,
            &radar_config::radar_CAN_baudSet_IDSet_ret);
    connect(this, &MainWindow::radar_CAN_typeSet_ret_signal, window,
            &radar_config::radar_CAN_typeSet_IDSet_ret);

    window->show();
}

void MainWindow::on_pushButton_firmwareUpdate_clicked()
{
    auto *window = new radar_firmwareUpdate(checkedLinkKind(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window);
    firmwareWindow = window;

    // Both slots run in connection order: first portDisConnect drops the link, then the panel
    // holds its controls for this window.
    connect(window, &radar_firmwareUpdate::radar_firewareUpdeteStart_signal, this,
            &MainWindow::radar_firewareUpdeteStart);
    connect(window, &radar_firmwareUpdate::radar_firewareUpdeteStart_signal, this,
            [this, window]() { linkPanel->holdForFirmware(window); });
    connect(this, &MainWindow::radar_firewareUpdeteOpen_signal, window,
            &radar_firmwareUpdate::radar_firewareUpdeteOpen);
    window->show();

    // After show, the window receives the current CAN and serial transport settings through the
    // open signal connected just above.
    const CANThread *can = linkPanel->canLink()->transport();
    const uartThread *serial = linkPanel->serialLink()->transport();
    emit radar_firewareUpdeteOpen_signal(int(can->deviceType), int(can->debicIndex),
                                         int(can->debicCom), can->baundRate, can->canType,
                                         serial->portNum, serial->portBaud);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Only visible child windows are closed here; hidden placeholders wait for the destructor.
    if (configWindow && configWindow->isVisible())
        configWindow->close();
    if (firmwareWindow && firmwareWindow->isVisible())
        firmwareWindow->close();
    // Settings are saved before the link stops, while the window still shows its final state.
    saveSettings();
    // Closing the window also releases the radar link cleanly.
    stopTransport();
    event->accept();
}
