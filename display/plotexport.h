#pragma once

#include <QString>

class QCustomPlot;

// The plot as the user sees it, written as a picture. The file is rendered
// beside its destination under a temporary name, checked to be complete, and
// only then renamed over the destination: a full disk or a crash never leaves
// a half-written file under the chosen name.
namespace PlotExport {

enum class Format { Png, Pdf };

// False with the reason in `error` (the system's text where there is one).
bool savePlot(QCustomPlot *plot, const QString &path, Format format, QString *error);

} // namespace PlotExport
