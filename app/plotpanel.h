#pragma once

#include "mytracer.h"
#include "plotlayouts.h"
#include "replotscheduler.h"
#include "samplefeed.h"
#include "sessionlog.h"
#include "targetdecoder.h"
#include "targetreadouts.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <qcustomplot.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;

// The main window's plot as a panel: what the session's samples, targets and
// sectors make of it (the sample feed, the scatter readouts, the plan view's
// tracers), the session's data kept for export, and the row of controls under
// the plot: pause and resume the drawing, return to the live data, export the
// plot and the data. While paused the radar's data are still received and
// kept; only the drawing stands still, and the mouse may zoom and drag through
// the history.
class PlotPanel : public QObject
{
    Q_OBJECT

public:
    enum class ExportKind { Png, Pdf, Csv };
    // Asks where an export goes; empty when cancelled. The window shows a file
    // dialog; tests answer without one.
    using SavePathPicker
        = std::function<QString(QWidget *parent, const QString &caption,
                                const QString &suggestedPath, const QString &filter)>;

    // Puts `plot` in a column of its own in `layout`, the controls under it;
    // `window` gets Space and parents the dialogs; `linkOpen` says whether a
    // link (or a replay) is open.
    PlotPanel(QCustomPlot *plot, QBoxLayout *layout, QWidget *window,
              std::function<bool()> linkOpen);
    ~PlotPanel() override;

    // --- What the session sends ---
    void handOffSample(quint32 frame, const TargetDecoder::Sample &sample, int graphs,
                       SampleFeed::Legend legend, bool timeLayout);
    void showScatterItem(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item);
    void showSectorDistances(qint16 front, qint16 right, qint16 left);
    // The time layout's corner text (the DroneCAN source), when the layout has one.
    void setTimeInfo(const QString &text);

    // --- The link and the layouts ---
    // A new session starts on an empty plot.
    void linkOpened();
    // The session's curves and points stay until the next connect.
    void linkClosed();
    // A layout was built; `followsSamples` for the time and test layouts.
    void layoutBuilt(bool followsSamples, const PlotLayouts::Built &built = PlotLayouts::Built());
    // The plan view's tracers go (its radar went); the layouts' texts go.
    void hideTracers();
    void removeInfoTexts();

    // --- Controls ---
    bool isPaused() const { return paused; }
    void setPaused(bool paused);
    void followLive();
    void exportPlot(ExportKind kind);
    void setSavePathPicker(SavePathPicker picker) { savePathPicker = std::move(picker); }
    // Enables the controls as the link and the plot stand.
    void refreshControls();

    ReplotScheduler *redraws() const { return scheduler; }
    const SessionLog &sessionData() const { return sessionLog; }

private:
    void drawHeldSectors();

    QCustomPlot *plot;
    QWidget *window;
    std::function<bool()> linkOpen;
    ReplotScheduler *scheduler = nullptr;
    std::unique_ptr<SampleFeed> sampleFeed;
    ScatterReadout pointCloudReadout;
    ScatterReadout trackReadout;
    QPointer<QCPItemText> scatterInfoText;
    QPointer<QCPItemText> timeInfoText;
    QSharedPointer<QCPGraphDataContainer> movingData;
    QSharedPointer<QCPGraphDataContainer> stationaryData;
    QSharedPointer<myTracer> frontTracer;
    QSharedPointer<myTracer> rightTracer;
    QSharedPointer<myTracer> leftTracer;

    QPushButton *pauseButton = nullptr;
    QPushButton *followButton = nullptr;
    QLabel *stateLabel = nullptr;
    QLabel *exportResultLabel = nullptr;
    bool paused = false;
    bool followsSamples = true; // the time and test layouts
    QCPRange layoutKeyRange, layoutValueRange; // the live view of the fixed layouts
    std::optional<std::array<qint16, 3>> heldSectors; // the newest, while paused
    SessionLog sessionLog;
    SavePathPicker savePathPicker;
    QString exportFolder;
};
