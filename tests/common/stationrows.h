#pragma once

// What a station database file holds, as the tests compare it with a line
// server's copy (PgServer::rows).

#include "stationdatabase.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

// The file's runs as "station seq id", in the order they were committed;
// the reasons when it cannot be opened.
inline QStringList stationRows(const QString &path)
{
    Records::StationDatabase db(path, {QStringLiteral("reader")});
    if (!db.open())
        return {db.problems().join(QLatin1Char('\n'))};
    QStringList rows;
    QSqlQuery query(db.connection());
    query.exec(QStringLiteral("SELECT station, seq, id FROM shipment_runs ORDER BY entry"));
    while (query.next())
        rows << QStringLiteral("%1 %2 %3")
                    .arg(query.value(0).toString())
                    .arg(query.value(1).toLongLong())
                    .arg(query.value(2).toString());
    return rows;
}
