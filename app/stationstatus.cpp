#include "stationstatus.h"

#include "applog.h"
#include "daycounts.h"
#include "stationdatabase.h"

#include <QDir>
#include <QLabel>

namespace {

const char kLineWaitingStyle[] = "color:#b35900";
const char kLineRefusedStyle[] = "color:red";

} // namespace

StationStatus::StationStatus(QLabel *today, QLabel *line, QObject *parent)
    : QObject(parent), todayLabel(today), lineLabel(line)
{
    todayLabel->hide();
    lineLabel->hide();
}

// The forwarder's thread ends with it; a batch under way finishes first.
StationStatus::~StationStatus() = default;

void StationStatus::start(const QString &databasePath, const QString &station, bool showToday,
                          const QString &lineUrl)
{
    path = databasePath;
    stationId = station.isEmpty() ? Records::defaultStationId() : station;
    todayShown = showToday;
    todayLabel->setVisible(todayShown);
    this->showToday();
    if (lineUrl.isEmpty())
        return;
    const Records::LineUrlParse parsed = Records::parseLineUrl(lineUrl);
    if (!parsed.ok()) {
        // The reason names the URL as given. The runs are still committed to
        // the station database; a corrected URL at the next start sends them.
        qCWarning(lcApp).noquote() << parsed.error;
        lineLabel->setText(tr("%1\n测试结果只保存在站点数据库中。").arg(parsed.error));
        lineLabel->setStyleSheet(QLatin1String(kLineRefusedStyle));
        lineLabel->show();
        return;
    }
    lineSet = true;
    url = parsed.url;
    startForwarder();
}

void StationStatus::startForwarder()
{
    forwarder.reset();
    forwarder = std::make_unique<Records::LineForwarderThread>(path, url);
    Records::LineForwarder *worker = forwarder->forwarder();
    connect(worker, &Records::LineForwarder::waitingChanged, this, &StationStatus::showWaiting);
    // Why the rows wait, for the operator who points at the count.
    connect(worker, &Records::LineForwarder::problem, lineLabel, &QLabel::setToolTip);
    connect(worker, &Records::LineForwarder::recovered, lineLabel,
            [this]() { lineLabel->setToolTip(QString()); });
    forwarder->start();
    // Unknown (nothing shown) until the thread's first pass, at once, has
    // counted the rows left from earlier runs.
    showWaiting(worker->waiting());
}

void StationStatus::committed(const QString &databasePath)
{
    if (!databasePath.isEmpty() && databasePath != path) {
        path = databasePath;
        if (lineSet)
            startForwarder();
    }
    showToday();
    if (forwarder) {
        forwarder->wake();
        showWaiting(forwarder->waiting());
    }
}

qint64 StationStatus::waiting() const
{
    return forwarder ? forwarder->waiting() : -1;
}

void StationStatus::showToday()
{
    if (!todayShown)
        return;
    const DayCounts counts = readDayCounts(path, stationId, startOfToday());
    if (!counts.error.isEmpty()) {
        qCWarning(lcApp).noquote() << "today's runs not read:" << counts.error;
        todayLabel->setText(tr("今日统计无法读取：%1").arg(counts.error));
        return;
    }
    todayLabel->setText(tr("今日：测试 %1，合格 %2，不合格 %3")
                            .arg(counts.runs)
                            .arg(counts.passed)
                            .arg(counts.failed)
                        + QLatin1Char('\n')
                        + tr("直通率 %1%（%2/%3 台）")
                              .arg(counts.fpy * 100, 0, 'f', 1)
                              .arg(counts.firstPass)
                              .arg(counts.units));
}

void StationStatus::showWaiting(qint64 rows)
{
    if (rows <= 0) {
        lineLabel->hide();
        return;
    }
    lineLabel->setText(tr("线体数据库：%1 条待发送").arg(rows));
    lineLabel->setStyleSheet(QLatin1String(kLineWaitingStyle));
    lineLabel->show();
}
