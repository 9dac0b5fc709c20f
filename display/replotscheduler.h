#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QCustomPlot;

// Merges replot requests: the plot is redrawn at most once per screen
// refresh, after the last change before it. A saturated bus delivers
// thousands of samples a second; the screen shows sixty frames.
class ReplotScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFallbackRefreshMs = 16;

    explicit ReplotScheduler(QCustomPlot *plot, QObject *parent = nullptr);

    // Asks for a replot; requests before it runs are merged into one.
    void request();
    // Runs a pending replot now.
    void flush();
    bool isPending() const { return timer.isActive(); }
    int intervalMs() const { return timer.interval(); }

    // Runs just before each replot (deferred legend texts and the like).
    void setBeforeReplot(std::function<void()> hook) { beforeReplot = std::move(hook); }

private:
    void replotNow();

    QPointer<QCustomPlot> plot;
    QTimer timer;
    std::function<void()> beforeReplot;
};
