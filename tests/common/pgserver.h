#pragma once

// A PostgreSQL 15 server of the test's own, in a temporary folder: initdb,
// pg_ctl start and stop (from /usr/lib/postgresql/15/bin), listening on
// 127.0.0.1 at a free port and on a Unix socket in its folder, never a
// system service. Run as root (CI), the server runs as the unprivileged
// user `nobody` (through runuser), which owns the folder. Logins over TCP
// need the password (SCRAM): PgServer writes a password file and the test
// points PGPASSFILE at it, as a station would.
//
// A watchdog shell stops the server when the test program dies without
// stopping it (a crash, a time-out kill).

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

class PgServer
{
public:
    static constexpr char kBinDir[] = "/usr/lib/postgresql/15/bin";
    static constexpr char kSuperUser[] = "orvane";
    static constexpr char kPassword[] = "line-test-secret";
    static constexpr int kCommandTimeoutMs = 120000;

    PgServer() = default;
    ~PgServer() { stop(); }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    static bool installed()
    {
        return QFile::exists(QDir(QString::fromLatin1(kBinDir)).filePath(QStringLiteral("initdb")));
    }

    // initdb and start. False with `error` saying why (the server's log).
    bool init(QString *error)
    {
        if (!folder.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        freePort = pickFreePort();
        if (freePort <= 0) {
            *error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        const QString pwFile = folder.filePath(QStringLiteral("pw"));
        if (!writeFile(pwFile, QByteArray(kPassword) + '\n'))
            return fail(error, QStringLiteral("cannot write %1").arg(pwFile));
        if (::geteuid() == 0) {
            const passwd *user = ::getpwnam("nobody");
            if (!user)
                return fail(error, QStringLiteral("no user nobody to run the server"));
            for (const QString &path : {folder.path(), pwFile}) {
                if (::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0)
                    return fail(error, QStringLiteral("cannot give %1 to nobody").arg(path));
            }
        }
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"),
                  QString::fromLatin1(kSuperUser), QStringLiteral("--pwfile=") + pwFile,
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("--locale=C"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-sync")},
                 error))
            return false;
        QFile::remove(pwFile);
        if (!writeFile(passFile(),
                       QStringLiteral("127.0.0.1:%1:*:%2:%3\n")
                           .arg(freePort)
                           .arg(QString::fromLatin1(kSuperUser), QString::fromLatin1(kPassword))
                           .toUtf8())
            || !QFile::setPermissions(passFile(), QFile::ReadOwner | QFile::WriteOwner))
            return fail(error, QStringLiteral("cannot write %1").arg(passFile()));
        startWatchdog();
        return start(error);
    }

    bool start(QString *error)
    {
        const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 "
                                               "-c unix_socket_directories='%2'")
                                    .arg(freePort)
                                    .arg(folder.path());
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), logFile(),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("-o"), options, QStringLiteral("start")},
                 error))
            return false;
        running = true;
        return true;
    }

    // Fast shutdown: sessions are cut off, as when a line's server goes down.
    bool stop(QString *error = nullptr)
    {
        if (!running)
            return true;
        QString reason;
        const bool ok = run(QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                            &reason);
        if (ok)
            running = false;
        if (error)
            *error = reason;
        return ok;
    }

    int port() const { return freePort; }
    // The file for PGPASSFILE: the superuser's password for this server.
    QString passFile() const { return folder.filePath(QStringLiteral("pgpass")); }
    QString url(const QString &database) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(QString::fromLatin1(kSuperUser))
            .arg(freePort)
            .arg(database);
    }
    // Runs one SQL command through psql on the socket (trusted), e.g.
    // CREATE DATABASE.
    bool psql(const QString &database, const QString &sql, QString *error)
    {
        return run(
            QStringLiteral("psql"),
            {QStringLiteral("-h"), folder.path(), QStringLiteral("-p"), QString::number(freePort),
             QStringLiteral("-U"), QString::fromLatin1(kSuperUser), QStringLiteral("-d"), database,
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql},
            error);
    }

    // The rows `sql` selects on this server's database `database`, each its
    // columns' text joined by spaces, read over TCP as the superuser (with
    // the password file, as a station logs in). None when they cannot be
    // read; why goes to the log.
    QStringList rows(const QString &database, const QString &sql) const
    {
        const QString name = QStringLiteral("pgserver-rows");
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(freePort);
            db.setUserName(QString::fromLatin1(kSuperUser));
            db.setDatabaseName(database);
            if (!db.open()) {
                qWarning() << "cannot read" << database << db.lastError().text();
            } else {
                QSqlQuery query(db);
                if (!query.exec(sql))
                    qWarning() << sql << query.lastError().text();
                while (query.next()) {
                    QStringList columns;
                    for (int i = 0; i < query.record().count(); ++i)
                        columns << query.value(i).toString();
                    rows << columns.join(QLatin1Char(' '));
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

private:
    QString dataDir() const { return folder.filePath(QStringLiteral("data")); }
    QString logFile() const { return folder.filePath(QStringLiteral("server.log")); }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size() && file.flush();
    }

    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    static int pickFreePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // The server's programs run as `nobody` when we are root.
    bool run(const QString &program, const QStringList &arguments, QString *error)
    {
        const QString path = QDir(QString::fromLatin1(kBinDir)).filePath(program);
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0)
            process.start(QStringLiteral("runuser"),
                          QStringList {QStringLiteral("-u"), QStringLiteral("nobody"),
                                       QStringLiteral("--"), path}
                              + arguments);
        else
            process.start(path, arguments);
        const bool finished = process.waitForFinished(kCommandTimeoutMs);
        if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        if (!finished)
            process.kill();
        QFile log(logFile());
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly))
            tail = log.readAll().right(2000);
        *error = QStringLiteral("%1 %2 failed: %3\n%4")
                     .arg(program, arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(process.readAll()), QString::fromLocal8Bit(tail));
        return false;
    }

    // Stops the server with an immediate shutdown once this program is gone.
    void startWatchdog()
    {
        const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                              "pid=$(head -1 '%2/postmaster.pid' 2>/dev/null) "
                                              "&& kill -QUIT \"$pid\"")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(dataDir());
        QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    }

    QTemporaryDir folder;
    int freePort = 0;
    bool running = false;
};
