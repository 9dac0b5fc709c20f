#include "recordscommand.h"

#include "resultfolders.h"
#include "stationdatabase.h"
#include "stationrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <memory>

namespace {

// The database `test` commits to when neither names another folder: beside
// the station record of the default result folder.
QString databasePath(const CliRequest &request)
{
    if (!request.recordsPath.isEmpty())
        return request.recordsPath;
    const ResultFolders::Roots roots
        = ResultFolders::choose(QString(), QCoreApplication::applicationDirPath());
    return Records::defaultDatabasePath(roots.root);
}

// The station database at `path`, as it is: reading never makes one (a
// missing file is a usage error) nor moves a corrupt one aside. Null, with
// the command failed, when it cannot be read.
std::unique_ptr<Records::StationDatabase> openForReading(const QString &path, CliSession &session)
{
    if (!QFileInfo::exists(path)) {
        session.fail(QStringLiteral("no_database"),
                     QStringLiteral("There is no station database %1 (--records FILE names "
                                    "another).")
                         .arg(QDir::toNativeSeparators(path)),
                     kExitUsage);
        return nullptr;
    }
    Records::StationDatabase::Options options;
    options.moveAsideCorrupt = false;
    auto database = std::make_unique<Records::StationDatabase>(path, options);
    if (!database->open()) {
        session.fail(QStringLiteral("database"), database->problems().join(QLatin1Char('\n')));
        return nullptr;
    }
    return database;
}

} // namespace

void RecordsCommand::start()
{
    const QString path = databasePath(m_request);
    const std::unique_ptr<Records::StationDatabase> opened = openForReading(path, m_session);
    if (!opened)
        return;
    Records::StationDatabase &database = *opened;
    Records::RowFilter filter;
    filter.serialNumber = m_request.serialFilter;
    filter.since = m_request.since;
    filter.station = m_request.station;
    filter.verdict = m_request.verdictFilter;
    QString error;
    const QVector<Records::RunRow> rows = database.rows(filter, &error);
    if (!error.isEmpty()) {
        m_session.fail(QStringLiteral("database"),
                       QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    const QStringList &names = Records::columnNames();
    if (m_request.csv) {
        m_out.line(names.join(QLatin1Char(',')));
        for (const Records::RunRow &row : rows) {
            QStringList fields;
            for (const QVariant &value : row.values())
                fields << StationRecord::textField(value.toString());
            m_out.line(fields.join(QLatin1Char(',')));
        }
    } else {
        for (const Records::RunRow &row : rows) {
            QJsonObject object;
            object.insert(QStringLiteral("event"), QStringLiteral("run"));
            const QVariantList values = row.values();
            for (int i = 0; i < names.size() && i < values.size(); ++i)
                object.insert(names.at(i), QJsonValue::fromVariant(values.at(i)));
            m_out.event(object);
        }
    }
    m_out.message(
        QStringLiteral("%1 runs in %2").arg(rows.size()).arg(QDir::toNativeSeparators(path)));
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}

void YieldCommand::start()
{
    const QString path = databasePath(m_request);
    const std::unique_ptr<Records::StationDatabase> opened = openForReading(path, m_session);
    if (!opened)
        return;
    Records::StationDatabase &database = *opened;
    Records::RowFilter filter;
    filter.since = m_request.since;
    const Records::Bucket bucket = m_request.yieldBy == QLatin1String("hour")
        ? Records::Bucket::Hour
        : m_request.yieldBy == QLatin1String("station") ? Records::Bucket::Station
                                                        : Records::Bucket::Day;
    QString error;
    const QVector<Records::YieldBucket> buckets = database.yield(bucket, filter, &error);
    if (!error.isEmpty()) {
        m_session.fail(QStringLiteral("database"),
                       QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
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
    m_session.finish(m_out.writeFailed() ? kExitRadar : kExitOk);
}
