#include "recordscommand.h"

#include "resultfolders.h"
#include "stationdatabase.h"
#include "stationrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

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

} // namespace

void RecordsCommand::start()
{
    const QString path = databasePath(m_request);
    // Reading never makes a database: a missing file is a usage error.
    if (!QFileInfo::exists(path)) {
        m_session.fail(QStringLiteral("no_database"),
                       QStringLiteral("There is no station database %1 (--records FILE names "
                                      "another).")
                           .arg(QDir::toNativeSeparators(path)),
                       kExitUsage);
        return;
    }
    Records::StationDatabase::Options options;
    options.moveAsideCorrupt = false; // a reader never moves the file
    Records::StationDatabase database(path, options);
    if (!database.open()) {
        m_session.fail(QStringLiteral("database"), database.problems().join(QLatin1Char('\n')));
        return;
    }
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
