/*
 * Turns the window's plot into a panel: the constructor moves the plot into a column of its own
 * with a row of controls under it, creates the ReplotScheduler that every redraw goes through, and
 * creates the SampleFeed that draws samples. The session's data takes two paths. Samples, scatter
 * items and sector distances are drawn through the feed, the readouts and the tracers. Every item
 * is also added to the SessionLog for CSV export. The `paused` flag holds drawing still: the feed
 * is frozen, the newest sectors are held in `heldSectors`, and `followLive`, `linkOpened`,
 * `linkClosed` and `layoutBuilt` each end the pause in their own way.
 */
#include "plotpanel.h"

#include "appoptions.h"
#include "displaylog.h"
#include "plotexport.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// These settings are read and written only when the rememberSettings option is on.
const QString kMaxRedrawKey = QStringLiteral("display/maxRedrawHz");
const QString kExportFolderKey = QStringLiteral("display/exportFolder");

// Space pauses and resumes the plot when it reaches the window unused: the
// plot has the focus, or nothing does. A line edit, button or list that takes
// Space for itself keeps it.
class SpaceKey : public QObject
{
public:
    // `pressed` reports whether it used the key; a true answer swallows the event.
    SpaceKey(QObject *parent, std::function<bool()> pressed)
        : QObject(parent), pressed(std::move(pressed))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Auto-repeat is ignored, so holding Space down toggles the pause once, not many
            // times.
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier
                && !key->isAutoRepeat() && pressed())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> pressed;
};

} // namespace

PlotPanel::PlotPanel(QCustomPlot *plot, QBoxLayout *layout, QWidget *window,
                     std::function<bool()> linkOpen)
    : QObject(window), plot(plot), window(window), linkOpen(std::move(linkOpen))
{
    // The scheduler is parented to this panel. The feed is held by the unique_ptr and draws
    // through the scheduler.
    scheduler = new ReplotScheduler(plot, this);
    scheduler->setObjectName(QStringLiteral("plotReplotter"));
    sampleFeed = std::make_unique<SampleFeed>(plot, scheduler);
    // Set after the feed exists, because the callback uses it; legends are brought up to date just
    // before each redraw.
    scheduler->setBeforeReplot([this]() { sampleFeed->applyLegends(); });
    // The plot paints every pixel of itself; nothing beneath needs painting first.
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    plot->setNoAntialiasingOnDrag(true);
    // The plot takes the focus only when clicked, which lets Space reach the window.
    plot->setFocusPolicy(Qt::ClickFocus);

    // The holder takes the plot's size policy, so the layout sizes it as it sized the plot.
    auto *holder = new QWidget(plot->parentWidget());
    holder->setSizePolicy(plot->sizePolicy());
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // replaceWidget hands back the layout item that held the plot, which is deleted here. Stretch
    // 1 gives the plot all the height the control row does not need.
    delete layout->replaceWidget(plot, holder);
    column->addWidget(plot, 1);

    auto *row = new QHBoxLayout;
    pauseButton = new QPushButton(tr("暂停"), holder);
    pauseButton->setObjectName(QStringLiteral("pushButton_plotPause"));
    pauseButton->setToolTip(
        tr("暂停绘图（空格键）。数据照常接收和保存；暂停时可用鼠标缩放、拖动，回看每条曲线最近 "
           "100000 个样本。"));
    followButton = new QPushButton(tr("跟随"), holder);
    followButton->setObjectName(QStringLiteral("pushButton_plotFollow"));
    followButton->setToolTip(tr("回到实时数据"));
    auto *exportButton = new QPushButton(tr("导出"), holder);
    exportButton->setObjectName(QStringLiteral("pushButton_plotExport"));
    exportButton->setToolTip(tr("将当前图像保存为 PNG 或 PDF，或将本次连接的数据保存为 CSV"));
    auto *menu = new QMenu(exportButton);
    // QT_TR_NOOP only marks the texts for translation; tr() translates them when the actions are
    // built below.
    const struct
    {
        const char *name;
        const char *text;
        ExportKind kind;
    } entries[] = {{"action_exportPng", QT_TR_NOOP("图像 (PNG)…"), ExportKind::Png},
                   {"action_exportPdf", QT_TR_NOOP("文档 (PDF)…"), ExportKind::Pdf},
                   {"action_exportCsv", QT_TR_NOOP("数据 (CSV)…"), ExportKind::Csv}};
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(tr(entry.text));
        action->setObjectName(QLatin1String(entry.name));
        // Copied out of the entry so each lambda keeps its own kind.
        const ExportKind kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind]() { exportPlot(kind); });
    }
    exportButton->setMenu(menu);
    stateLabel = new QLabel(holder);
    stateLabel->setObjectName(QStringLiteral("label_plotState"));
    exportResultLabel = new QLabel(holder);
    exportResultLabel->setObjectName(QStringLiteral("label_exportResult"));
    for (QWidget *widget :
         std::initializer_list<QWidget *> {pauseButton, followButton, exportButton, stateLabel})
        row->addWidget(widget);
    // The result label takes whatever width the buttons leave.
    row->addWidget(exportResultLabel, 1);
    column->addLayout(row);

    connect(pauseButton, &QPushButton::clicked, this, [this]() { setPaused(!paused); });
    connect(followButton, &QPushButton::clicked, this, &PlotPanel::followLive);
    // The filter is parented to this panel and dies with it. With no link open it answers false,
    // so Space goes on as usual.
    window->installEventFilter(new SpaceKey(this, [this]() {
        if (!this->linkOpen())
            return false;
        setPaused(!paused);
        return true;
    }));

    // The default asks with a file dialog; setSavePathPicker replaces it.
    savePathPicker = [](QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    };
    if (AppOptions::current().rememberSettings) {
        QSettings settings;
        const QVariant rate = settings.value(kMaxRedrawKey);
        if (rate.isValid()) {
            bool ok = false;
            // A stored value of "0", "-5" or "fast" keeps the scheduler's default rate, and a
            // warning is logged.
            const int hz = rate.toInt(&ok);
            if (ok && hz > 0)
                scheduler->setMaxRate(hz);
            else
                qCWarning(lcDisplay)
                    << kMaxRedrawKey << "is not a positive number:" << rate << "- redrawing at most"
                    << ReplotScheduler::kDefaultMaxRateHz << "times a second";
        }
        // This is empty when never saved; exportPlot then picks a folder itself.
        exportFolder = settings.value(kExportFolderKey).toString();
    }
    // Sets the buttons for the starting state, in which no link is open yet.
    refreshControls();
}

PlotPanel::~PlotPanel() = default;

// --- What the session sends ---

void PlotPanel::handOffSample(quint32 frame, const TargetDecoder::Sample &sample, int graphs,
                              SampleFeed::Legend legend, bool timeLayout)
{
    // The log gets the smaller of the slot count and the graph count, kept within 1..kMaxSlots.
    // For example, slotCount 5 with 3 graphs logs 3; slotCount 0 logs 1.
    sampleFeed->handOff(frame, sample, graphs, legend, timeLayout);
    sessionLog.addSample(frame, sample,
                         qBound(1, qMin(sample.slotCount, graphs), TargetDecoder::kMaxSlots));
}

void PlotPanel::showScatterItem(TargetDecoder::ScatterKind kind,
                                const TargetDecoder::ScatterItem &item)
{
    ScatterReadout &readout
        = kind == TargetDecoder::ScatterKind::PointCloud ? pointCloudReadout : trackReadout;
    // Paused: frames are still put together (and kept), only not drawn; the
    // next complete frame after the pause is.
    if (paused)
        readout.take(item, ScatterTargets(), nullptr);
    else
        readout.take(item, {movingData, stationaryData, scatterInfoText}, scheduler);
    // Logged whether or not the plot is paused, so an export still holds the paused stretch.
    sessionLog.addTarget(kind, readout.frameNumber, item);
}

void PlotPanel::showSectorDistances(qint16 front, qint16 right, qint16 left)
{
    sessionLog.addSectors(front, right, left);
    if (paused) {
        // Only the newest triple is kept; older ones seen while paused are in the log only.
        heldSectors = std::array<qint16, 3> {front, right, left};
        return;
    }
    ::showSectorDistances(plot, front, right, left, {frontTracer, rightTracer, leftTracer},
                          scheduler);
}

void PlotPanel::setTimeInfo(const QString &text)
{
    // The QPointer is null when the layout has no such text or the item is gone.
    if (timeInfoText)
        timeInfoText->setText(text);
}

void PlotPanel::hideTracers()
{
    for (const QSharedPointer<myTracer> &tracer : {frontTracer, rightTracer, leftTracer}) {
        if (tracer)
            tracer->setVisible(false);
    }
}

void PlotPanel::removeInfoTexts()
{
    // The hasItem checks keep an item that the plot no longer holds from being removed again.
    if (scatterInfoText && plot->hasItem(scatterInfoText))
        plot->removeItem(scatterInfoText);
    if (timeInfoText && plot->hasItem(timeInfoText))
        plot->removeItem(timeInfoText);
}

// --- Controls ---

void PlotPanel::refreshControls()
{
    pauseButton->setText(paused ? tr("继续") : tr("暂停"));
    pauseButton->setEnabled(linkOpen());
    // Follow is offered while paused, or after a disconnect when there are curves to bring back
    // into view.
    followButton->setEnabled(paused || (!linkOpen() && plot->graphCount() > 0));
    stateLabel->setText(paused ? tr("已暂停") : QString());
}

void PlotPanel::setPaused(bool pause)
{
    // Resuming always goes through followLive, so both buttons end a pause the same way.
    if (!pause) {
        followLive();
        return;
    }
    // Pausing twice, or with no link open, changes nothing.
    if (paused || !linkOpen())
        return;
    paused = true;
    sampleFeed->freeze();
    scheduler->flush(); // what was on its way is drawn; then nothing moves
    // The mouse may zoom and drag only while paused, and the view is its own.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    refreshControls();
}

void PlotPanel::followLive()
{
    paused = false;
    // Layouts that follow the samples thaw the feed; fixed layouts get back the ranges recorded in
    // layoutBuilt and are redrawn.
    if (followsSamples) {
        sampleFeed->thaw(true);
    } else {
        plot->xAxis->setRange(layoutKeyRange);
        plot->yAxis->setRange(layoutValueRange);
        scheduler->request();
    }
    // Sectors that arrived while paused are drawn now.
    drawHeldSectors();
    // After a disconnect the mouse keeps the interactions that linkClosed gave it.
    if (linkOpen())
        plot->setInteractions(QCP::Interactions());
    refreshControls();
}

void PlotPanel::drawHeldSectors()
{
    if (!heldSectors)
        return;
    const std::array<qint16, 3> sectors = *heldSectors;
    // Reset before drawing, so the same triple is never drawn twice.
    heldSectors.reset();
    ::showSectorDistances(plot, sectors[0], sectors[1], sectors[2],
                          {frontTracer, rightTracer, leftTracer}, scheduler);
}

// The tracers are dropped rather than hidden. The log restarts, so a CSV export covers this
// connection only.
void PlotPanel::linkOpened()
{
    paused = false;
    heldSectors.reset();
    frontTracer.reset();
    rightTracer.reset();
    leftTracer.reset();
    PlotLayouts::clearPlot(plot);
    sampleFeed->reset();
    sessionLog.start();
    exportResultLabel->clear();
    plot->setInteractions(QCP::Interactions());
    refreshControls();
}

// The rest of the plot is reset as after every disconnect.
void PlotPanel::linkClosed()
{
    if (paused) {
        paused = false;
        // When the link closes during a pause, the zoomed or dragged view is kept.
        sampleFeed->thaw(false); // the user's view stays
        drawHeldSectors();
    }
    plot->legend->setVisible(false);
    // Once the link is closed, the plot may be dragged, zoomed and selected at will.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    scheduler->request();
    refreshControls();
}

void PlotPanel::layoutBuilt(bool follows, const PlotLayouts::Built &built)
{
    // Only scatter layouts bring point data; any other info text is the time layout's corner text.
    if (built.movingData) {
        scatterInfoText = built.infoText;
        movingData = built.movingData;
        stationaryData = built.stationaryData;
    } else if (built.infoText) {
        timeInfoText = built.infoText;
    }
    followsSamples = follows;
    // The ranges just after the build are the fixed layouts' live view, which followLive goes back
    // to.
    layoutKeyRange = plot->xAxis->range();
    layoutValueRange = plot->yAxis->range();
    heldSectors.reset();
    sampleFeed->reset();
    if (paused) {
        // A new layout starts live; its plot has nothing to look back on.
        paused = false;
        // Interactions are cleared only while a link is open, as in followLive.
        if (linkOpen())
            plot->setInteractions(QCP::Interactions());
    }
    refreshControls();
}

void PlotPanel::exportPlot(ExportKind kind)
{
    QString caption, filter, suffix;
    switch (kind) {
    case ExportKind::Png:
        caption = tr("导出图像");
        filter = tr("PNG 图像 (*.png)");
        suffix = QStringLiteral("png");
        break;
    case ExportKind::Pdf:
        caption = tr("导出文档");
        filter = tr("PDF 文档 (*.pdf)");
        suffix = QStringLiteral("pdf");
        break;
    case ExportKind::Csv:
        caption = tr("导出数据");
        filter = tr("CSV 文件 (*.csv)");
        suffix = QStringLiteral("csv");
        break;
    }
    QString folder = exportFolder;
    // The folder is chosen in order: the last export folder if it still is a directory, then
    // Documents, then home.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The suggested name carries the current time in yyyyMMdd_HHmmss form, followed by the kind's
    // suffix.
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("orvane_%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), suffix));
    QString path = savePathPicker(window, caption, suggested, filter);
    if (path.isEmpty())
        return;
    // Compared without case, so "plot.PNG" is kept; "plot.txt" becomes "plot.txt.png".
    if (QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + suffix;

    QString error;
    bool written = false;
    if (kind == ExportKind::Csv) {
        written = sessionLog.writeCsv(path, &error);
    } else {
        // Flushed so that pending redraws are in the saved picture.
        scheduler->flush(); // the picture as the newest data left it
        written = PlotExport::savePlot(
            plot, path, kind == ExportKind::Png ? PlotExport::Format::Png : PlotExport::Format::Pdf,
            &error);
    }
    if (!written) {
        qCWarning(lcDisplay) << "export to" << path << "failed:" << error;
        // A failure clears the last success message, so the label never claims a file that was not
        // written.
        exportResultLabel->clear();
        QMessageBox box(QMessageBox::Warning, tr("错误"), tr("导出失败"), QMessageBox::Close,
                        window);
        box.setInformativeText(tr("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
        box.exec();
        return;
    }
    QString saved = tr("已保存：%1").arg(QDir::toNativeSeparators(path));
    // When the log dropped rows, the message says that only the newest kMaxRows are in the file.
    if (kind == ExportKind::Csv && sessionLog.droppedRows() > 0)
        saved += tr("（仅最近 %1 行）").arg(SessionLog::kMaxRows);
    exportResultLabel->setText(saved);
    // The next export suggests the folder of this one.
    exportFolder = QFileInfo(path).absolutePath();
    if (AppOptions::current().rememberSettings)
        QSettings().setValue(kExportFolderKey, exportFolder);
}
