#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcustomplot.h>

#include <functional>

// Merges replot requests and caps how often the plot is redrawn: a saturated
// bus delivers thousands of samples a second, a radar at 100 frames/s a sample
// every 10 ms, and redrawing streaming data about 30 times a second looks
// just as live at a fraction of the cost.
//
// A request made after a quiet spell is drawn at the next turn of the event
// loop (after the rest of the burst that caused it); requests that come
// faster than the cap are drawn together, at most once per interval.
//
// What changed decides how much is redrawn: when only the data layer of a
// layout with fixed axes changed (a scatter frame, the plan view's points),
// only that layer's buffer is redrawn; axes, grid and legend stay as drawn.
// Nothing is drawn while the window is minimized; it is drawn once when the
// window comes back.
class ReplotScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaxRateHz = 30;
    static constexpr int kMinRateHz = 1;
    static constexpr int kMaxRateHz = 240;

    enum class Change {
        Data, // only what sits on the data layer
        All, // axes, legend texts or layout too
    };

    explicit ReplotScheduler(QCustomPlot *plot, QObject *parent = nullptr);

    // Asks for a replot; requests before it runs are merged into one.
    void request(Change change = Change::All);
    // Runs a pending replot now.
    void flush();
    bool isPending() const { return timer.isActive(); }

    // Redraws per second at most; clamped to kMinRateHz..kMaxRateHz.
    void setMaxRate(int hz);
    int maxRate() const { return rateHz; }
    int intervalMs() const { return interval; }

    // Runs just before each full replot (deferred legend texts and the like).
    void setBeforeReplot(std::function<void()> hook) { beforeReplot = std::move(hook); }

signals:
    // After every redraw this scheduler made; `full` is false when only the
    // data layer was redrawn.
    void replotted(bool full);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replotNow();
    void noteFullReplot();
    bool onlyDataLayerChanged() const;

    QPointer<QCustomPlot> plot;
    QTimer timer;
    QElapsedTimer sinceReplot;
    int rateHz = kDefaultMaxRateHz;
    int interval = 0;
    bool wholePlot = false; // a merged request included more than data
    bool deferred = false; // a replot waits for the window to be restored
    std::function<void()> beforeReplot;

    // The geometry the buffers were last drawn with.
    QCPRange drawnX, drawnY;
    QRect drawnViewport;
};
