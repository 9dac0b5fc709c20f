/*
 * Keeps a legend entry's width steady while the digits in its plottable's name change.
 * replaceEntry swaps the plottable's default entry for one of these, and minimumOuterSizeHint
 * measures the name with every digit set to the font's widest digit. It caches that size until the
 * name's digit-free shape or the font changes.
 */
#include "steadylegenditem.h"

#include <QFontMetrics>

SteadyLegendItem::SteadyLegendItem(QCPLegend *legend, QCPAbstractPlottable *plottable)
    : QCPPlottableLegendItem(legend, plottable)
{ }

void SteadyLegendItem::replaceEntry(QCPAbstractPlottable *plottable)
{
    QCPLegend *legend = plottable->parentPlot() ? plottable->parentPlot()->legend : nullptr;
    if (!legend)
        return;
    if (QCPPlottableLegendItem *old = legend->itemWithPlottable(plottable)) {
        // An entry that is already steady is kept, so calling this again neither duplicates nor
        // rebuilds it.
        if (dynamic_cast<SteadyLegendItem *>(old))
            return;
        legend->removeItem(old);
    }
    legend->addItem(new SteadyLegendItem(legend, plottable));
}

QString SteadyLegendItem::shapeOf(const QString &text, QChar digit)
{
    QString shape = text;
    for (QChar &c : shape) {
        if (c.isDigit())
            c = digit;
    }
    return shape;
}

QSize SteadyLegendItem::minimumOuterSizeHint() const
{
    if (!mPlottable)
        return QSize();
    const QFont font = getFont();
    // Digits turned to '0' form the cache key: "x:0.52m" and "x:9.87m" share one measurement.
    const QString shape = shapeOf(mPlottable->name(), QLatin1Char('0'));
    if (shape != measuredShape || font != measuredFont) {
        const QFontMetrics metrics(font);
        QChar widest = QLatin1Char('0');
        // Starts from '0' and keeps the first digit with the largest advance, so ties go to the
        // lower digit.
        for (char d = '1'; d <= '9'; ++d) {
            if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
                widest = QLatin1Char(d);
        }
        // As QCPPlottableLegendItem measures its text.
        const QRect text = metrics.boundingRect(0, 0, 0, mParentLegend->iconSize().height(),
                                                Qt::TextDontClip, shapeOf(shape, widest));
        measuredShape = shape;
        measuredFont = font;
        measuredText = text.size();
    }
    const QSize icon = mParentLegend->iconSize();
    // Width is icon, padding, text and both side margins; height is the taller of text and icon
    // plus the top and bottom margins.
    return QSize(icon.width() + mParentLegend->iconTextPadding() + measuredText.width()
                     + mMargins.left() + mMargins.right(),
                 qMax(measuredText.height(), icon.height()) + mMargins.top() + mMargins.bottom());
}
