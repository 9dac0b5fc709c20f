/*
 * Draws a first-pass-yield chart in memory with QCustomPlot and writes it to a file as PNG or PDF.
 * Before any application object exists, requested() scans the arguments for a chart option.
 * application() then builds a QApplication on the offscreen platform when it finds one, else a
 * QCoreApplication. write() checks that a QApplication is running and has draw() lay out the
 * title, bars, yield line, figures and legend on a fresh plot. render() turns the plot into bytes,
 * and write() saves them through a QSaveFile so a failed write leaves any earlier file as it was.
 */
#include "yieldchart.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPdfWriter>
#include <QPixmap>
#include <QSaveFile>
#include <qcustomplot.h>

#include <algorithm>
#include <cstring>

namespace YieldChart {

namespace {

// Bucket labels turn when there are more than fit upright.
constexpr int kUprightLabels = 8;
constexpr double kLabelAngleDeg = 45;
constexpr double kBarWidth = 0.6;
constexpr double kPointSize = 8;
// Head room above the tallest bar and the 100 % line.
constexpr double kHeadRoom = 1.15;
constexpr double kFpyTop = 105;

// The figures above the points: at most this many, this far above.
constexpr int kLabelledPoints = 24;
constexpr int kFigureGap = 6;
constexpr double kLegendStretch = 0.001;

const QColor kBarColor(70, 130, 180);
const QColor kFpyColor(200, 60, 40);

// Matches one or two dashes before png or pdf, alone or followed by "=": "--pdf=out.pdf" matches
// through the six-character prefix "--pdf=", "-png" matches exactly, and "--pngs" matches neither
// form.
bool isChartOption(const char *argument)
{
    for (const char *name : {"png", "pdf"}) {
        for (const char *dashes : {"-", "--"}) {
            const std::string option = std::string(dashes) + name;
            if (std::strcmp(argument, option.c_str()) == 0
                || std::strncmp(argument, (option + "=").c_str(), option.size() + 1) == 0)
                return true;
        }
    }
    return false;
}

QString title(const Chart &chart)
{
    QString text = QStringLiteral("First-pass yield by %1").arg(chart.by);
    if (chart.since.isValid())
        text += QStringLiteral(" since %1")
                    .arg(chart.since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
    return text;
}

void draw(QCustomPlot &plot, const Chart &chart)
{
    const int n = chart.buckets.size();
    QVector<double> keys;
    QVector<double> units;
    QVector<double> fpy;
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    // Starting at 1 keeps the units axis at 0 to 1.15 when there are no buckets or every bucket
    // has zero units, instead of an empty range.
    double mostUnits = 1;
    for (int i = 0; i < n; ++i) {
        const Records::YieldBucket &bucket = chart.buckets.at(i);
        keys << i;
        units << double(bucket.units);
        // Bucket i sits at key i, and its yield is scaled by 100 for the right axis: 0.925 becomes
        // 92.5.
        fpy << bucket.fpy * 100;
        ticker->addTick(i, bucket.bucket);
        mostUnits = std::max(mostUnits, double(bucket.units));
    }

    // The new row 0 takes the title and moves the axis rect down to row 1; the legend later goes
    // into row 2.
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(
        0, 0,
        new QCPTextElement(&plot, title(chart), QFont(QStringLiteral("Sans"), 12, QFont::Bold)));

    auto *bars = new QCPBars(plot.xAxis, plot.yAxis);
    bars->setName(QStringLiteral("units tested"));
    bars->setWidth(kBarWidth);
    bars->setPen(QPen(kBarColor.darker(130)));
    bars->setBrush(kBarColor);
    bars->setData(keys, units, true);

    QCPGraph *line = plot.addGraph(plot.xAxis, plot.yAxis2);
    line->setName(QStringLiteral("first-pass yield (%)"));
    line->setPen(QPen(kFpyColor, 2));
    line->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kFpyColor, kPointSize));
    line->setData(keys, fpy, true);

    // Under every point its figure, while they are few enough to read.
    if (n <= kLabelledPoints) {
        // With 24 buckets or fewer, each point gets a text anchored by its bottom centre at the
        // point, padded by kFigureGap, with one decimal: 92.5 reads "92.5%".
        for (int i = 0; i < n; ++i) {
            auto *figure = new QCPItemText(&plot);
            figure->position->setAxes(plot.xAxis, plot.yAxis2);
            figure->position->setCoords(i, fpy.at(i));
            figure->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            figure->setPadding(QMargins(0, 0, 0, kFigureGap));
            figure->setColor(kFpyColor);
            figure->setText(QStringLiteral("%1%").arg(fpy.at(i), 0, 'f', 1));
        }
    }

    plot.xAxis->setTicker(ticker);
    plot.xAxis->grid()->setVisible(false);
    // Half a key of margin on each side: three buckets span -0.5 to 2.5, and with none, max(n, 1)
    // still gives -0.5 to 0.5.
    plot.xAxis->setRange(-0.5, std::max(n, 1) - 0.5);
    plot.xAxis->setLabel(chart.by);
    if (n > kUprightLabels)
        plot.xAxis->setTickLabelRotation(kLabelAngleDeg);
    QSharedPointer<QCPAxisTickerFixed> whole(new QCPAxisTickerFixed);
    whole->setTickStep(1);
    whole->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    plot.yAxis->setTicker(whole);
    plot.yAxis->setLabel(QStringLiteral("units"));
    // Example: a tallest bar of 200 units gives a left axis from 0 to 230.
    plot.yAxis->setRange(0, mostUnits * kHeadRoom);
    plot.yAxis2->setVisible(true);
    plot.yAxis2->setLabel(QStringLiteral("first-pass yield (%)"));
    plot.yAxis2->setRange(0, kFpyTop);
    // The legend in a row of its own under the axes, clear of bars and points.
    plot.legend->setVisible(true);
    // take() first removes the legend from the axis rect's inset layout, so it is not held by two
    // layouts once it is added to row 2.
    plot.axisRect()->insetLayout()->take(plot.legend);
    plot.plotLayout()->addElement(2, 0, plot.legend);
    plot.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    plot.legend->setBorderPen(Qt::NoPen);
    // Columns first puts the two legend entries side by side; the tiny stretch keeps this row at
    // its minimum height while the axis rect takes the rest.
    plot.plotLayout()->setRowStretchFactor(2, kLegendStretch);
    if (n == 0) {
        auto *none = new QCPItemText(&plot);
        none->position->setType(QCPItemPosition::ptAxisRectRatio);
        none->position->setCoords(0.5, 0.5);
        none->setText(QStringLiteral("no runs"));
    }
    plot.replot();
}

// The chart's bytes, drawn in memory; empty when it could not be drawn.
QByteArray render(QCustomPlot &plot, Format format, const Chart &chart)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == Format::Png) {
        const QPixmap pixmap = plot.toPixmap(kWidth, kHeight);
        return !pixmap.isNull() && pixmap.save(&buffer, "PNG") ? bytes : QByteArray();
    }
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("orvane-cli"));
    writer.setTitle(title(chart));
    // At 72 dpi one point is one plot pixel, so the kWidth by kHeight plot fills a page of exactly
    // that many points, with no margins.
    writer.setResolution(72); // one point a pixel of the plot
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(
        QPageSize(QSizeF(kWidth, kHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QCPPainter painter;
    if (!painter.begin(&writer))
        return QByteArray();
    // Each setMode call adds one flag, so the PDF gets vector shapes without cached pixmaps.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, kWidth, kHeight);
    // A false from begin() or end() gives an empty array, which write() reports as a chart that
    // could not be drawn.
    return painter.end() ? bytes : QByteArray();
}

} // namespace

bool requested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (isChartOption(argv[i]))
            return true;
    }
    return false;
}

std::unique_ptr<QCoreApplication> application(int &argc, char **argv)
{
    if (!requested(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    // A chart is drawn the same with or without a display, over SSH too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

bool write(const Chart &chart, Format format, const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    // Only application() creates a QApplication, and only when a chart option was on the command
    // line; otherwise no widgets exist to draw with.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        *error
            = QStringLiteral("%1 not written: drawing a chart needs the GUI libraries").arg(shown);
        return false;
    }
    QCustomPlot plot;
    draw(plot, chart);
    const QByteArray bytes = render(plot, format, chart);
    if (bytes.isEmpty()) {
        *error = QStringLiteral("%1 not written: the chart could not be drawn").arg(shown);
        return false;
    }
    // Unbuffered: a write that fails says why (a full disk) at once.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1 not written: %2").arg(shown, file.errorString());
        return false;
    }
    // A write cut short (the disk filled up) is tried again with the rest,
    // so that the one that fails says why.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *error = QStringLiteral("%1 not written: %2").arg(shown, file.errorString());
            // Dropping the temporary file leaves any earlier file at path untouched.
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    // commit() puts the complete temporary file in place at path; before this point, path has not
    // changed.
    if (!file.commit()) {
        *error = QStringLiteral("%1 not written: %2").arg(shown, file.errorString());
        return false;
    }
    return true;
}

} // namespace YieldChart
