#pragma once

#include <QString>
#include <QUrl>

// The documents shipped in the "doc" folder beside the program.
namespace HelpDocuments {

// File names as installed; they are never translated.
QString versionRecordName();
QString userManualName();

// The file URL of `fileName` in the "doc" folder under `programFolder`, made
// from the local path so spaces and non-ASCII characters are encoded right.
QUrl documentUrl(const QString &programFolder, const QString &fileName);

} // namespace HelpDocuments
