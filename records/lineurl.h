#pragma once

#include <QString>

// Where a line database lives: postgresql://user@host:port/dbname
//
//   postgresql://station@10.0.0.5:5432/orvane
//   postgres://station@db.line1/orvane             (port 5432)
//   postgresql://station@%2Fvar%2Frun%2Fpostgresql/orvane   (a Unix socket folder)
//
// The user may be left out (libpq takes PGUSER, else the login name). A
// password in the URL is refused: libpq finds it in PGPASSFILE or
// ~/.pgpass (or PGPASSWORD), so that it is never on a command line or in a
// settings file. Nothing after the database name (?options, #) is taken.
namespace Records {

constexpr int kDefaultPostgresPort = 5432;

struct LineUrl
{
    QString user; // empty: libpq's default
    QString host; // a name, an address, or a socket folder (starts with /)
    int port = kDefaultPostgresPort;
    QString database;

    // postgresql://user@host:port/dbname, percent-encoded where needed; no
    // password, so fit for messages and as the forwarder's key.
    QString text() const;
};

struct LineUrlParse
{
    LineUrl url;
    QString error; // why the text was refused; empty when it was taken
    bool ok() const { return error.isEmpty(); }
};

LineUrlParse parseLineUrl(const QString &text);

} // namespace Records
