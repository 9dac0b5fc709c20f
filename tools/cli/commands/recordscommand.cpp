/*
 * Implements the offline commands that read or forward the station's test records; none of them
 * opens a radar link. RunSource picks where runs are read: the line's server when --line is given,
 * otherwise a station database file opened read-only. records, yield and records verify each open
 * a RunSource, query it through the Records functions, and print one JSON event per row, bucket,
 * reason or chain break, or CSV for records. records sync instead forwards the local database to
 * the line and reports what is still waiting. Each command ends the session itself: a usage or
 * database failure through fail(), otherwise finish() with a code that turns to kExitRadar when
 * standard output could not be written.
 */
#include "recordscommand.h"

#include "lineforwarding.h"
#include "resultfolders.h"
#include "stationdatabase.h"
#include "stationrecord.h"
#include "yieldchart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <memory>

namespace {

// The database `test` commits to when neither names another folder: beside
// the station record of the default result folder.
QString databasePath(const CliRequest &request)
{
    // An explicit --records path always wins; the default location is only worked out when none is
    // given.
    if (!request.recordsPath.isEmpty())
        return request.recordsPath;
    // No folder is named here, so the roots come only from the application's directory.
    const ResultFolders::Roots roots
        = ResultFolders::choose(QString(), QCoreApplication::applicationDirPath());
    return Records::defaultDatabasePath(roots.root);
}

// The station database at `path`, as it is: reading never makes one (a
// missing file is a usage error) nor moves a corrupt one aside. Null, with
// the command failed, when it cannot be read.
std::unique_ptr<Records::StationDatabase> openForReading(const QString &path, CliSession &session)
{
    // The existence check comes first so that opening a missing path reports a usage error and
    // exit code, not a database error.
    if (!QFileInfo::exists(path)) {
        session.fail(QStringLiteral("no_database"),
                     QStringLiteral("There is no station database %1 (--records FILE names "
                                    "another).")
                         .arg(QDir::toNativeSeparators(path)),
                     kExitUsage);
        return nullptr;
    }
    Records::StationDatabase::Options options;
    // A reading command must leave a damaged file where it is, so the database is opened with
    // moving aside turned off.
    options.moveAsideCorrupt = false;
    auto database = std::make_unique<Records::StationDatabase>(path, options);
    if (!database->open()) {
        session.fail(QStringLiteral("database"), database->problems().join(QLatin1Char('\n')));
        return nullptr;
    }
    return database;
}

// Where a reading command reads the runs: the line's server with --line,
// else the station database. open() fails the command when neither can be
// read.
class RunSource
{
public:
    bool open(const CliRequest &request, CliSession &session)
    {
        // With --line only the server connection is made and the station pointer stays null;
        // without it only the database is opened, so exactly one of the two is set after a
        // successful open.
        if (request.hasLine) {
            name = request.line.text();
            line = std::make_unique<CliLine::Connection>(request.line);
            QString error;
            if (!line->open(&error)) {
                session.fail(QStringLiteral("line"), error);
                return false;
            }
            return true;
        }
        const QString path = databasePath(request);
        name = QDir::toNativeSeparators(path);
        station = openForReading(path, session);
        return station != nullptr;
    }
    // A line's server no station has forwarded to yet: no runs.
    bool empty() const { return line && line->tableMissing(); }
    QSqlDatabase database() const { return line ? line->database() : station->connection(); }

    QString name; // the file or the URL, for messages

private:
    std::unique_ptr<Records::StationDatabase> station;
    std::unique_ptr<CliLine::Connection> line;
};

} // namespace

void RecordsCommand::start()
{
    RunSource source;
    if (!source.open(m_request, m_session))
        return;
    Records::RowFilter filter;
    filter.serialNumber = m_request.serialFilter;
    filter.since = m_request.since;
    filter.station = m_request.station;
    filter.verdict = m_request.verdictFilter;
    QString error;
    // When the line's server has no table yet, no query runs and error stays empty, so the command
    // prints no rows and reports "0 runs".
    const QVector<Records::RunRow> rows = source.empty()
        ? QVector<Records::RunRow>()
        : Records::selectRows(source.database(), filter, &error);
    if (!error.isEmpty()) {
        m_session.fail(QStringLiteral("database"),
                       QStringLiteral("%1: %2").arg(source.name, error));
        return;
    }
    // The header and the JSON keys both follow this column order, which is the order of each row's
    // values.
    const QStringList &names = Records::columnNames();
    if (m_request.csv) {
        m_out.line(names.join(QLatin1Char(',')));
        for (const Records::RunRow &row : rows) {
            QStringList fields;
            // Each value goes through textField before joining, so values are not pasted raw
            // between the commas.
            for (const QVariant &value : row.values())
                fields << StationRecord::textField(value.toString());
            m_out.line(fields.join(QLatin1Char(',')));
        }
    } else {
        for (const Records::RunRow &row : rows) {
            QJsonObject object;
            object.insert(QStringLiteral("event"), QStringLiteral("run"));
            const QVariantList values = row.values();
            // Stopping at the shorter of the two lists keeps a row with more or fewer values than
            // there are column names from indexing past either list.
            for (int i = 0; i < names.size() && i < values.size(); ++i)
                object.insert(names.at(i), QJsonValue::fromVariant(values.at(i)));
            m_out.event(object);
        }
    }
    m_out.message(QStringLiteral("%1 runs in %2").arg(rows.size()).arg(source.name));
    // Having every row printed but stdout broken still counts as a failure, so the exit code is
    // kExitRadar rather than 0.
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}

void YieldCommand::start()
{
    RunSource source;
    if (!source.open(m_request, m_session))
        return;
    Records::RowFilter filter;
    filter.since = m_request.since;
    // Only "hour" and "station" are matched; any other value, including an empty one, gives days.
    // For example, --by station yields Bucket::Station.
    const Records::Bucket bucket = m_request.yieldBy == QLatin1String("hour")
        ? Records::Bucket::Hour
        : m_request.yieldBy == QLatin1String("station") ? Records::Bucket::Station
                                                        : Records::Bucket::Day;
    QString error;
    const QVector<Records::YieldBucket> buckets = source.empty()
        ? QVector<Records::YieldBucket>()
        : Records::yieldBy(source.database(), bucket, filter, &error);
    if (!error.isEmpty()) {
        m_session.fail(QStringLiteral("database"),
                       QStringLiteral("%1: %2").arg(source.name, error));
        return;
    }
    // The NG reasons of all buckets are merged by name. For example, "x" counted 2 in one bucket
    // and 3 in another becomes a single "x" with 5.
    QMap<QString, qint64> reasons;
    for (const Records::YieldBucket &b : buckets) {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("yield"));
        object.insert(QStringLiteral("bucket"), b.bucket);
        object.insert(QStringLiteral("units"), b.units);
        object.insert(QStringLiteral("first_pass"), b.firstPass);
        object.insert(QStringLiteral("fpy"), b.fpy);
        object.insert(QStringLiteral("final_pass"), b.finalPass);
        m_out.event(object);
        for (const Records::NgReason &reason : b.ngReasons)
            reasons[reason.reason] += reason.count;
    }
    // Most frequent first, ties by reason.
    QVector<QPair<QString, qint64>> ranked;
    // A QMap iterates in key order, so the stable sort by count leaves equal counts in reason
    // order.
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        ranked.append({it.key(), it.value()});
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &reason : qAsConst(ranked)) {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("ng_reason"));
        object.insert(QStringLiteral("reason"), reason.first);
        object.insert(QStringLiteral("count"), reason.second);
        m_out.event(object);
    }
    // The chart is written only after all events are printed. If writing it fails, the command
    // fails even though the events are already out.
    if (!m_request.chartPath.isEmpty()) {
        QString chartError;
        const auto format = m_request.chartPdf ? YieldChart::Format::Pdf : YieldChart::Format::Png;
        if (!YieldChart::write({buckets, m_request.yieldBy, m_request.since}, format,
                               m_request.chartPath, &chartError)) {
            m_session.fail(QStringLiteral("chart"), chartError);
            return;
        }
        QJsonObject chart;
        chart.insert(QStringLiteral("event"), QStringLiteral("chart"));
        chart.insert(QStringLiteral("file"), m_request.chartPath);
        chart.insert(QStringLiteral("format"),
                     m_request.chartPdf ? QStringLiteral("pdf") : QStringLiteral("png"));
        m_out.event(chart);
    }
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}

void RecordsSyncCommand::start()
{
    const QString path = databasePath(m_request);
    const QString line = m_request.line.text();
    Records::LineForwarder::Report report;
    // With no database file nothing is forwarded; the report is built by hand so the rest of the
    // method runs as for an empty queue.
    if (QFileInfo::exists(path)) {
        m_out.message(QStringLiteral("Forwarding %1 to the line database %2…")
                          .arg(QDir::toNativeSeparators(path), line));
        report = CliLine::forward(path, m_request.line, m_request.lineWaitS, true);
    } else {
        // A station that has tested nothing yet: nothing waits.
        m_out.message(QStringLiteral("There is no station database %1 yet (--records FILE names "
                                     "another): nothing waits.")
                          .arg(QDir::toNativeSeparators(path)));
        report.waiting = 0;
    }
    // With nothing to send the forwarder does not call the server: log in
    // all the same, so that sync tells whether this station reaches the line
    // (the forwarded line's problem). The exit code still says whether runs
    // wait: nothing waits, so 0.
    bool reached = report.sent > 0;
    // Sending at least one run proves the server was reached. Only when nothing was sent and
    // nothing waits does a separate login test reachability, and its error becomes one of the
    // report's problems.
    if (!reached && report.allSent()) {
        CliLine::Connection connection(m_request.line);
        QString error;
        reached = connection.open(&error);
        if (!reached)
            report.problems << error;
    }
    m_out.event(CliLine::forwardedEvent(m_request.line, report));
    // Runs still waiting make the command fail even if some were sent; the message counts them and
    // gives either the problems or the wait that passed with none taken.
    if (!report.allSent()) {
        // A negative waiting count means the forwarder could not count the queue, so a different
        // sentence is used.
        QString text = report.waiting >= 0
            ? QStringLiteral("%1 still waiting in %2")
                  .arg(CliLine::runs(report.waiting), QDir::toNativeSeparators(path))
            : QStringLiteral("The runs waiting in %1 could not be counted")
                  .arg(QDir::toNativeSeparators(path));
        // Each problem names the line's URL.
        text += report.problems.isEmpty()
            ? QStringLiteral(": %1 took none for %2 s.").arg(line).arg(m_request.lineWaitS)
            : QStringLiteral(": %1").arg(report.problems.join(QStringLiteral("; ")));
        m_session.fail(QStringLiteral("line"), text);
        return;
    }
    // An unreached server with nothing waiting is only a message; the exit code stays 0, or
    // kExitRadar if stdout broke.
    if (!reached) {
        m_out.message(
            QStringLiteral("Nothing waits in %1, but the line's server was not "
                           "reached: %2")
                .arg(QDir::toNativeSeparators(path), report.problems.join(QStringLiteral("; "))));
        m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
        return;
    }
    m_out.message(
        QStringLiteral("%1 sent to %2; nothing waits.").arg(CliLine::runs(report.sent), line));
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}

void RecordsVerifyCommand::start()
{
    RunSource source;
    if (!source.open(m_request, m_session))
        return;
    // A line's server without a table gets a default report with no breaks, so it is summarised as
    // intact.
    const Records::VerifyReport report
        = source.empty() ? Records::VerifyReport() : Records::verifyChains(source.database());
    if (!report.error.isEmpty()) {
        m_session.fail(QStringLiteral("database"),
                       QStringLiteral("%1: %2").arg(source.name, report.error));
        return;
    }
    for (const Records::ChainBreak &b : report.breaks) {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("broken"));
        object.insert(QStringLiteral("station"), b.station);
        object.insert(QStringLiteral("id"), b.id);
        object.insert(QStringLiteral("seq"), b.seq);
        object.insert(QStringLiteral("why"), b.why);
        m_out.event(object);
    }
    QJsonObject summary;
    summary.insert(QStringLiteral("event"), QStringLiteral("verified"));
    summary.insert(QStringLiteral("intact"), report.breaks.isEmpty());
    summary.insert(QStringLiteral("rows"), report.rows);
    summary.insert(QStringLiteral("stations"), QJsonArray::fromStringList(report.stations));
    summary.insert(QStringLiteral("files_checked"), report.filesChecked);
    summary.insert(QStringLiteral("files_unreachable"), report.filesUnreachable);
    m_out.event(summary);
    m_out.message(QStringLiteral("%1:\n%2").arg(source.name, Records::verifyText(report)));
    // A broken stdout outranks the chain result: kExitRadar is returned even when breaks were
    // found.
    if (m_out.writeFailed())
        m_session.finish(kExitRadar);
    else
        m_session.finish(report.breaks.isEmpty() ? kExitOk : kExitFailing);
}
