#pragma once

#include <QString>

// Where the help documents are: in the "doc" folder beside the program (a
// build tree or an unpacked copy), else in the documents folder of an
// installed copy (share/orvane/doc next to the bin folder).
namespace DocPaths {

// The installed documents folder for a program in `programFolder`.
QString installedFolder(const QString &programFolder);

// The path of `fileName`: beside the program when it is there, else in the
// installed folder when it is there, else beside the program (so a missing
// document is still named where it was first looked for).
QString documentPath(const QString &programFolder, const QString &fileName);

} // namespace DocPaths
