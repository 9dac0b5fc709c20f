#pragma once

#include "recordqueries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

// `orvane-cli yield --png FILE | --pdf FILE`: the first-pass yield per
// bucket as a chart, drawn with QCustomPlot (as the window's plot is) on
// Qt's offscreen platform, so no display is needed. Bars: the units tested
// in the bucket (left axis); points joined by a line: the first-pass yield in
// per cent (right axis, 0 to 100). The file is written whole or not at all:
// into a temporary file beside it, renamed over FILE only once complete.
namespace YieldChart {

enum class Format { None, Png, Pdf };

// The chart's size: pixels of the PNG, points of the PDF page.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// The command line asks for a chart (--png or --pdf anywhere on it): the
// program then needs a GUI application, on the offscreen platform.
bool requested(int argc, char **argv);
// The application for this command line: a QApplication on the offscreen
// platform when a chart is asked for, else a QCoreApplication.
std::unique_ptr<QCoreApplication> application(int &argc, char **argv);

struct Chart
{
    QVector<Records::YieldBucket> buckets; // oldest first
    QString by; // "hour", "day" or "station"
    QDateTime since; // invalid: every run
};

// Draws `chart` into `path` as `format`. False, with `error` naming the file
// and the system's reason, when it could not be written; no file is then
// left at `path` (one there before stays as it was).
bool write(const Chart &chart, Format format, const QString &path, QString *error);

} // namespace YieldChart
