#pragma once

#include "lineforwarder.h"

#include <QObject>
#include <QString>

#include <memory>

class QLabel;

// What a production station shows under the verdict: its runs of today from
// the station database (tested, PASS, NG, first-pass yield), read at start
// and after every committed run; and, when a line database is set, how many
// committed runs wait for it ("Line: 3 waiting", hidden while none waits).
// The rows go to the line from a forwarder on a thread of its own, in the
// order they were committed; rows left from earlier runs go at start.
class StationStatus : public QObject
{
    Q_OBJECT

public:
    StationStatus(QLabel *today, QLabel *line, QObject *parent = nullptr);
    ~StationStatus() override;

    // The station database the runs go to and the station's id (empty: the
    // host name); whether to show today's runs; the line database's URL as
    // the user gave it (empty: none). A URL that cannot be taken is shown
    // with the reason, and nothing is sent.
    void start(const QString &databasePath, const QString &station, bool showToday,
               const QString &lineUrl);
    // A run was committed to `databasePath` (it may differ from the one given
    // at start when the result folder fell back to another).
    void committed(const QString &databasePath);

    // Rows waiting for the line as last known; -1 when unknown or no line.
    qint64 waiting() const;

private:
    void showToday();
    void showWaiting(qint64 rows);
    void startForwarder();

    QLabel *todayLabel;
    QLabel *lineLabel;
    QString path;
    QString stationId;
    bool todayShown = false;
    bool lineSet = false;
    Records::LineUrl url;
    std::unique_ptr<Records::LineForwarderThread> forwarder;
};
