#pragma once

#include <QString>

// Where shipment-test results go. A result root holds the file of the run in
// progress, the pass/ and fail/ folders and the station record. The program's
// own folder is the root when files can be made there; installed into a
// system folder it is not, and the user's data folder takes over.
namespace ResultFolders {

struct Roots
{
    QString root; // where results are meant to go
    QString fallback; // where they go when the root cannot take them; empty when none
};

// The program's data folder for this user (QStandardPaths::AppDataLocation).
QString dataFolder();

// Makes `folder` (and its parents) when missing. On failure `reason` gets the
// system's reason.
bool makeFolder(const QString &folder, QString *reason);

// True when a file can be made in `folder` right now. Tried with a scratch
// file rather than read from the permission bits, which say nothing about a
// read-only mount or a full quota and are overridden for root.
bool canWriteIn(const QString &folder);

// An explicit folder (a window setting, `orvane-cli test --out`) is taken as
// given: if it cannot be written when a run starts, the run falls back then
// and says so. Without one: the program's folder when it can be written,
// otherwise the data folder. The fallback is the data folder unless that is
// the root already.
Roots choose(const QString &explicitFolder, const QString &programFolder);

} // namespace ResultFolders
