/*
 * Keeps one station's shipment_runs in an SQLite file and hands out its chained rows. open() and
 * openFile() check the driver, folder, file and schema version, set WAL and full sync, then
 * migrate() brings the schema up inside one write transaction. When a failure is classed as
 * corruption and moveAsideCorrupt is set, moveAside() renames the file and its -wal/-shm files and
 * a fresh file is opened. commit() appends a run through tryCommit(), which reads the station's
 * last seq and row_hash and inserts the next row in one transaction. The reading methods open
 * lazily and delegate to the query functions, while waitingRows, waitingCount and markForwarded
 * track, per line, the last entry sent on.
 */
#include "stationdatabase.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

Q_LOGGING_CATEGORY(lcRecords, "orvane.records", QtWarningMsg)

namespace Records {

namespace {

// SQLite's primary result codes (the low byte of an extended code).
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// nativeErrorCode holds the SQLite code as text. Masking with 0xff reduces an extended code to its
// primary one, so every variant of the two codes counts. Text that is not a number gives false.
bool isCorrupt(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

// Prefers the database's own message over Qt's composed one.
QString reasonOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Each step brings the schema from version (index) to version (index + 1).
const QVector<QStringList> &migrations()
{
    // A file at version v runs steps v up to kSchemaVersion - 1. A step already applied is never
    // rerun, so editing a step only affects files that have not reached it. entry is SQLite's
    // rowid alias, assigned on insert, and the forwarding uses it as its cursor. UNIQUE (station,
    // seq) makes a second row with the same seq fail.
    static const QVector<QStringList> steps {
        {
            QStringLiteral("CREATE TABLE shipment_runs ("
                           " entry INTEGER PRIMARY KEY,"
                           " id TEXT NOT NULL UNIQUE,"
                           " station TEXT NOT NULL,"
                           " seq INTEGER NOT NULL,"
                           " finished_at TEXT NOT NULL,"
                           " serial_number TEXT NOT NULL,"
                           " hardware_version TEXT NOT NULL,"
                           " software_version TEXT NOT NULL,"
                           " link TEXT NOT NULL,"
                           " test_angle_deg REAL NOT NULL,"
                           " test_distance_m REAL NOT NULL,"
                           " frames INTEGER NOT NULL,"
                           " good_frames INTEGER NOT NULL,"
                           " verdict TEXT NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " result_file TEXT NOT NULL,"
                           " result_sha256 TEXT NOT NULL,"
                           " prev_hash TEXT NOT NULL,"
                           " row_hash TEXT NOT NULL,"
                           " UNIQUE (station, seq))"),
        },
        {
            QStringLiteral("CREATE INDEX shipment_runs_serial"
                           " ON shipment_runs (serial_number, finished_at)"),
            // The yield queries: units along the day index, and the failed
            // runs alone (a partial index that holds all they read).
            QStringLiteral("CREATE INDEX shipment_runs_day"
                           " ON shipment_runs (substr(finished_at, 1, 10), serial_number)"),
            QStringLiteral("CREATE INDEX shipment_runs_failed ON shipment_runs"
                           " (finished_at, serial_number, verdict, station, reason)"
                           " WHERE verdict <> 'PASS'"),
            QStringLiteral("CREATE TABLE forward_state ("
                           " line TEXT PRIMARY KEY, last_entry INTEGER NOT NULL)"),
        },
    };
    return steps;
}

// Gives each instance its own name in Qt's connection registry, so several databases can be open
// at once.
QAtomicInt connectionCounter;

} // namespace

QString defaultDatabasePath(const QString &stationRecordFolder)
{
    return QDir(stationRecordFolder).filePath(QString::fromLatin1(kDatabaseFileName));
}

QString defaultStationId()
{
    return QSysInfo::machineHostName();
}

QString commitOutcomeText(const CommitOutcome &outcome)
{
    QStringList lines;
    if (outcome.saved)
        lines << QStringLiteral("Run saved in the station database %1 (row %2, seq %3).")
                     .arg(QDir::toNativeSeparators(outcome.path), outcome.id)
                     .arg(outcome.seq);
    else
        lines << QStringLiteral("Run NOT saved in the station database %1.")
                     .arg(QDir::toNativeSeparators(outcome.path));
    lines << outcome.problems;
    return lines.join(QLatin1Char('\n'));
}

StationDatabase::StationDatabase(const QString &path) : StationDatabase(path, Options()) { }

StationDatabase::StationDatabase(const QString &path, const Options &opts)
    : filePath(path),
      stationId(opts.station.isEmpty() ? defaultStationId() : opts.station),
      options(opts),
      connectionName(
          QStringLiteral("orvane-records-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{ }

StationDatabase::~StationDatabase()
{
    close();
}

// Returns an invalid handle when the connection is not registered; the false argument keeps the
// lookup from opening it.
QSqlDatabase StationDatabase::connection() const
{
    if (!QSqlDatabase::contains(connectionName))
        return QSqlDatabase();
    return QSqlDatabase::database(connectionName, false);
}

bool StationDatabase::isOpen() const
{
    return connection().isOpen();
}

// removeDatabase expects no handle to the connection to be alive, so the handle lives only in the
// inner block.
void StationDatabase::close()
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// issues and asidePath are reset on every call; an already open database returns true with no
// issues. Otherwise the file gets one attempt, plus one retry on a fresh file after a corrupt
// failure when moveAsideCorrupt is set, and each failure adds a line to issues.
bool StationDatabase::open()
{
    issues.clear();
    asidePath.clear();
    if (isOpen())
        return true;
    QString reason;
    bool corrupt = false;
    if (openFile(&reason, &corrupt))
        return true;
    issues << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(filePath), reason);
    if (!corrupt || !options.moveAsideCorrupt)
        return false;
    if (!moveAside(&reason)) {
        issues << reason;
        return false;
    }
    corrupt = false;
    if (openFile(&reason, &corrupt))
        return true;
    issues << QStringLiteral("%1 (new file): %2").arg(QDir::toNativeSeparators(filePath), reason);
    return false;
}

bool StationDatabase::openFile(QString *reason, bool *corrupt)
{
    // Drops any earlier connection so addDatabase can reuse the same name.
    close();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *reason = QStringLiteral("Qt's SQLite driver QSQLITE is not installed (Debian package "
                                 "libqt5sql5-sqlite)");
        return false;
    }
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        *reason = QStringLiteral("the folder %1 cannot be made")
                      .arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *reason = QStringLiteral("not a file");
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(filePath);
        // Lets SQLite wait up to busyTimeoutMs for locks held by other connections before
        // reporting busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
        if (!db.open()) {
            *reason = reasonOf(db.lastError());
            *corrupt = isCorrupt(db.lastError());
            // Handles are released before close() so removeDatabase finds no connection still in
            // use; fail() does the same.
            db = QSqlDatabase();
            close();
            return false;
        }
        QSqlQuery query(db);
        const auto fail = [&](const QSqlError &error) {
            *reason = reasonOf(error);
            *corrupt = isCorrupt(error);
            query = QSqlQuery();
            db = QSqlDatabase();
            close();
            return false;
        };
        // A file of a newer schema is not touched at all, not even its
        // journal mode.
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return fail(query.lastError());
        const int version = query.value(0).toInt();
        query.finish();
        // A negative or too-new version is refused before any statement writes to the file.
        if (version > kSchemaVersion || version < 0) {
            *reason = QStringLiteral("schema version %1 is not one this program knows (up to %2): "
                                     "written by a newer orvane? The file is left as it is")
                          .arg(version)
                          .arg(kSchemaVersion);
            query = QSqlQuery();
            db = QSqlDatabase();
            close();
            return false;
        }
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return fail(query.lastError());
        // SQLite may keep another journal mode; that is logged and opening continues.
        if (query.next()
            && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            qCWarning(lcRecords) << filePath << "journal mode stays" << query.value(0).toString();
        query.finish();
        // FULL makes each commit wait for the disk before returning.
        if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            return fail(query.lastError());
        if (!migrate(reason, corrupt)) {
            query = QSqlQuery();
            db = QSqlDatabase();
            close();
            return false;
        }
    }
    return true;
}

// -1 when the version cannot be read.
int StationDatabase::schemaVersion()
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool StationDatabase::migrate(QString *reason, bool *corrupt)
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    const auto fail = [&](const QSqlError &error) {
        *reason = reasonOf(error);
        *corrupt = isCorrupt(error);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError());
    int version = query.value(0).toInt();
    query.finish();
    // An up-to-date file returns without taking the write lock.
    if (version == kSchemaVersion)
        return true;
    if (version > kSchemaVersion || version < 0) {
        *reason = QStringLiteral("schema version %1 is not one this program knows (up to %2): "
                                 "written by a newer orvane? The file is left as it is")
                      .arg(version)
                      .arg(kSchemaVersion);
        return false;
    }
    // BEGIN IMMEDIATE takes the write lock now, so the version read next cannot change until
    // COMMIT.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(query.lastError());
    // Another program may have migrated the file while this one waited.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError());
    version = query.value(0).toInt();
    query.finish();
    // Steps run in index order. A failing statement rolls back every step of this call, and
    // user_version stays at its old value.
    for (; version < kSchemaVersion; ++version) {
        for (const QString &sql : migrations().at(version)) {
            if (!query.exec(sql))
                return fail(query.lastError());
        }
        qCDebug(lcRecords) << filePath << "schema now at version" << version + 1;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))
        || !query.exec(QStringLiteral("COMMIT")))
        return fail(query.lastError());
    return true;
}

bool StationDatabase::moveAside(QString *reason)
{
    close();
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    QString target = filePath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = filePath + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    QFile file(filePath);
    if (!file.rename(target)) {
        *reason = QStringLiteral("the corrupt file %1 cannot be moved aside to %2: %3")
                      .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(target),
                           file.errorString());
        return false;
    }
    // A journal left beside the new file would be replayed into it.
    for (const char *suffix : {"-wal", "-shm"}) {
        QFile side(filePath + QLatin1String(suffix));
        // A side file that cannot be renamed is deleted instead; only when both fail does moving
        // aside stop.
        if (side.exists() && !side.rename(target + QLatin1String(suffix)) && !side.remove()) {
            *reason = QStringLiteral("%1 cannot be moved aside: %2")
                          .arg(QDir::toNativeSeparators(side.fileName()), side.errorString());
            return false;
        }
    }
    asidePath = target;
    issues << QStringLiteral("The corrupt station database %1 was moved aside to %2; a new "
                             "database was started in its place.")
                  .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(target));
    qCWarning(lcRecords) << "corrupt station database moved aside to" << target;
    return true;
}

CommitOutcome StationDatabase::commit(const RunInput &run)
{
    CommitOutcome outcome;
    outcome.path = filePath;
    RunInput input = run;
    // A run without a valid finish time is stamped with the current UTC time.
    if (!input.finishedAt.isValid())
        input.finishedAt = QDateTime::currentDateTimeUtc();
    // The row is built once, so its id is the same if it is committed again to a fresh file.
    RunRow row = RunRow::fromInput(input, stationId);

    if (!isOpen()) {
        const bool opened = open();
        // problems carries everything open() reported, including a move-aside notice.
        outcome.problems = issues;
        outcome.movedAside = asidePath;
        if (!opened)
            return outcome;
    }

    QString reason;
    bool corrupt = false;
    if (!tryCommit(&row, &reason, &corrupt)) {
        outcome.problems << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(filePath),
                                                         reason);
        if (!corrupt || !options.moveAsideCorrupt)
            return outcome;
        if (!moveAside(&reason)) {
            outcome.problems << reason;
            return outcome;
        }
        outcome.movedAside = asidePath;
        outcome.problems << issues;
        bool corruptAgain = false;
        // tryCommit recomputes seq and prevHash, so on the new file the run becomes seq 1 with the
        // genesis prev_hash.
        if (!openFile(&reason, &corruptAgain) || !tryCommit(&row, &reason, &corruptAgain)) {
            outcome.problems << QStringLiteral("%1 (new file): %2")
                                    .arg(QDir::toNativeSeparators(filePath), reason);
            return outcome;
        }
    }
    outcome.saved = true;
    outcome.id = row.id;
    outcome.seq = row.seq;
    return outcome;
}

bool StationDatabase::tryCommit(RunRow *row, QString *reason, bool *corrupt)
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    const auto fail = [&](const QSqlError &error) {
        *reason = reasonOf(error);
        *corrupt = isCorrupt(error);
        // The statement is released before ROLLBACK is sent on a separate query.
        query.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // The write lock is held from here until COMMIT, so no other writer can add a row between
    // reading the last seq and inserting the next.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(query.lastError());
    if (!query.prepare(QStringLiteral("SELECT seq, row_hash FROM shipment_runs WHERE station = ?"
                                      " ORDER BY seq DESC LIMIT 1")))
        return fail(query.lastError());
    query.addBindValue(row->station);
    if (!query.exec())
        return fail(query.lastError());
    // If the station's last row has seq 41, the new row gets seq 42 and that row's row_hash as
    // prevHash. A station with no rows starts at seq 1 with the genesis hash.
    if (query.next()) {
        row->seq = query.value(0).toLongLong() + 1;
        row->prevHash = query.value(1).toString();
    } else if (query.lastError().isValid()) {
        return fail(query.lastError());
    } else {
        row->seq = 1;
        row->prevHash = QString::fromLatin1(kGenesisHash);
    }
    query.finish();
    // The hash is computed only now because seq and prevHash are both part of the canonical form.
    row->rowHash = row->computeHash();

    const QStringList &names = columnNames();
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    // One ? per name in columnNames(). entry is not listed, so SQLite assigns it.
    if (!query.prepare(QStringLiteral("INSERT INTO shipment_runs (%1) VALUES (%2)")
                           .arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")))))
        return fail(query.lastError());
    for (const QVariant &value : row->values())
        query.addBindValue(value);
    if (!query.exec())
        return fail(query.lastError());
    query.finish();
    if (!query.exec(QStringLiteral("COMMIT")))
        return fail(query.lastError());
    return true;
}

// rows(), yield() and verify() open lazily and, when that fails, report open()'s issues as the
// error.
QVector<RunRow> StationDatabase::rows(const RowFilter &filter, QString *error)
{
    if (!isOpen() && !open()) {
        *error = issues.join(QLatin1Char('\n'));
        return {};
    }
    return selectRows(connection(), filter, error);
}

QVector<YieldBucket> StationDatabase::yield(Bucket bucket, const RowFilter &filter, QString *error)
{
    if (!isOpen() && !open()) {
        *error = issues.join(QLatin1Char('\n'));
        return {};
    }
    return yieldBy(connection(), bucket, filter, error);
}

VerifyReport StationDatabase::verify()
{
    if (!isOpen() && !open()) {
        VerifyReport report;
        report.error = issues.join(QLatin1Char('\n'));
        return report;
    }
    return verifyChains(connection());
}

namespace {

// Returns 0 when the line has no forward_state row, so every entry counts as waiting; returns -1
// with *error on failure.
qint64 forwardedUpTo(const QSqlDatabase &db, const QString &line, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT last_entry FROM forward_state WHERE line = ?"));
    query.addBindValue(line);
    if (!query.exec()) {
        *error = reasonOf(query.lastError());
        return -1;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace

// Returns up to limit rows with entry above the line's mark, in entry order. The caller forwards
// them, then passes *lastEntry to markForwarded.
QVector<RunRow> StationDatabase::waitingRows(const QString &line, int limit, qint64 *lastEntry,
                                             QString *error)
{
    error->clear();
    if (!isOpen() && !open()) {
        *error = issues.join(QLatin1Char('\n'));
        return {};
    }
    const QSqlDatabase db = connection();
    const qint64 from = forwardedUpTo(db, line, error);
    if (from < 0)
        return {};
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT entry, %1 FROM shipment_runs WHERE entry > ?"
                                 " ORDER BY entry LIMIT ?")
                      .arg(columnNames().join(QLatin1String(", "))));
    query.addBindValue(from);
    query.addBindValue(limit);
    if (!query.exec()) {
        *error = reasonOf(query.lastError());
        return {};
    }
    QVector<RunRow> rows;
    while (query.next()) {
        *lastEntry = query.value(0).toLongLong();
        RunRow row;
        // Indexes are one above rowAt's, because column 0 is entry.
        row.id = query.value(1).toString();
        row.station = query.value(2).toString();
        row.seq = query.value(3).toLongLong();
        row.finishedAt = query.value(4).toString();
        row.serialNumber = query.value(5).toString();
        row.hardwareVersion = query.value(6).toString();
        row.softwareVersion = query.value(7).toString();
        row.link = query.value(8).toString();
        row.testAngleDeg = query.value(9).toDouble();
        row.testDistanceM = query.value(10).toDouble();
        row.frames = query.value(11).toLongLong();
        row.goodFrames = query.value(12).toLongLong();
        row.verdict = query.value(13).toString();
        row.reason = query.value(14).toString();
        row.resultFile = query.value(15).toString();
        row.resultSha256 = query.value(16).toString();
        row.prevHash = query.value(17).toString();
        row.rowHash = query.value(18).toString();
        rows.append(row);
    }
    if (query.lastError().isValid()) {
        *error = reasonOf(query.lastError());
        return {};
    }
    return rows;
}

// Counts the same rows waitingRows would return without a limit; -1 on error.
qint64 StationDatabase::waitingCount(const QString &line, QString *error)
{
    error->clear();
    if (!isOpen() && !open()) {
        *error = issues.join(QLatin1Char('\n'));
        return -1;
    }
    const QSqlDatabase db = connection();
    const qint64 from = forwardedUpTo(db, line, error);
    if (from < 0)
        return -1;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM shipment_runs WHERE entry > ?"));
    query.addBindValue(from);
    if (!query.exec() || !query.next()) {
        *error = reasonOf(query.lastError());
        return -1;
    }
    return query.value(0).toLongLong();
}

// The upsert only raises the mark. With 120 stored, marking 100 leaves 120, and marking 150 stores
// 150. A line without a row gets one.
bool StationDatabase::markForwarded(const QString &line, qint64 lastEntry, QString *error)
{
    error->clear();
    if (!isOpen() && !open()) {
        *error = issues.join(QLatin1Char('\n'));
        return false;
    }
    QSqlQuery query(connection());
    query.prepare(
        QStringLiteral("INSERT INTO forward_state (line, last_entry) VALUES (?, ?)"
                       " ON CONFLICT (line) DO UPDATE SET last_entry = excluded.last_entry"
                       " WHERE excluded.last_entry > forward_state.last_entry"));
    query.addBindValue(line);
    query.addBindValue(lastEntry);
    if (!query.exec()) {
        *error = reasonOf(query.lastError());
        return false;
    }
    return true;
}

} // namespace Records
