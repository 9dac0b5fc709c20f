// Renders the user manual from its HTML source into a PDF at build time.
//   orvane_makemanual <source.html> <output.pdf> [<pictures folder>]
// Pictures (<img src="name.png">) are read from the folder; a paragraph whose
// picture is missing there is left out rather than printed as a broken image.
//
// The pages are laid out here rather than by QTextDocument::print, so that
// the layout that is checked is the one that is printed: a heading never
// ends a page (it goes over with the first lines of what follows it), a
// picture stays whole on one page with its caption, and a picture taller or
// wider than a page is scaled down to fit.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr qreal kMarginMm = 20;
constexpr qreal kFooterMm = 10; // the page number, below the text
// Lines of what follows a heading that must share its page.
constexpr int kLinesKeptWithHeading = 2;
// Room a picture leaves on its page for its caption.
constexpr qreal kCaptionRoom = 0.1;
constexpr qreal kBodyPointSize = 10;

// Fonts whose glyphs map back to their characters in Qt's PDF writer, so the
// text of the manual (digits included) can be searched and copied. Noto Sans
// CJK, the usual CJK font, loses digits set among Latin letters and turns
// some Han characters into look-alike radicals there.
const QStringList kTextFamilies {QStringLiteral("DejaVu Sans"),
                                 QStringLiteral("WenQuanYi Micro Hei")};
const QString kCodeStyle = QStringLiteral("tt, code, pre { font-family: 'DejaVu Sans Mono'; }");

QString withPicturesFrom(const QDir &pictures, QString html)
{
    static const QRegularExpression paragraph(
        QStringLiteral("<p[^>]*>\\s*<img[^>]*src=\"([^\"]+)\"[^>]*>.*?</p>\\s*"),
        QRegularExpression::DotMatchesEverythingOption);
    // Edited from the end, so the offsets of earlier matches stay right.
    QVector<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = paragraph.globalMatch(html);
    while (it.hasNext())
        matches.prepend(it.next());
    for (const QRegularExpressionMatch &match : qAsConst(matches)) {
        const QFileInfo picture(pictures.filePath(match.captured(1)));
        if (!picture.isFile()) {
            html.remove(match.capturedStart(), match.capturedLength());
            continue;
        }
        // Resolved against nothing useful otherwise: every picture gets its
        // full path.
        html.replace(match.capturedStart(1), match.capturedLength(1),
                     QUrl::fromLocalFile(picture.absoluteFilePath()).toString());
    }
    return html;
}

// The manual on the writer's pages. Each round lays a fresh document out in
// one go, with the page breaks found so far: editing a laid-out document
// relays it out piecemeal, and the pieces did not always meet.
class PagedManual
{
public:
    PagedManual(const QString &html, QPdfWriter &writer) : m_html(html), m_writer(writer)
    {
        // The document's page is the text area; the page number goes below
        // it. (A bottom margin of the root frame would do the same, but Qt's
        // piecemeal layout forgets it on some pages.)
        m_footer = kFooterMm / 25.4 * writer.logicalDpiY();
        m_pageHeight = writer.height() - m_footer;
        m_dpiScale = writer.logicalDpiY() / 96.0;
    }

    // Moves a heading left at the foot of a page, or a picture parted from
    // its caption, to the next page; one at a time, since each move shifts
    // everything after it.
    void lay()
    {
        build();
        const int blocks = m_document->blockCount();
        for (int round = 0; round < blocks; ++round) {
            const QTextBlock moved = firstToMove();
            if (!moved.isValid())
                return;
            m_breaks.append(moved.blockNumber());
            build();
        }
    }

    QString title() const { return m_document->metaInformation(QTextDocument::DocumentTitle); }

    bool print()
    {
        QPainter painter(&m_writer);
        if (!painter.isActive())
            return false;
        const qreal width = m_document->pageSize().width();
        const int pages = m_document->pageCount();
        QFont numberFont = m_document->defaultFont();
        numberFont.setPointSizeF(kBodyPointSize - 1);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                m_writer.newPage();
            const QRectF view(0, page * m_pageHeight, width, m_pageHeight);
            painter.save();
            painter.translate(0, -view.top());
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            context.palette.setColor(QPalette::Text, Qt::black);
            m_document->documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(numberFont);
            painter.drawText(QRectF(0, m_pageHeight, width, m_footer),
                             Qt::AlignHCenter | Qt::AlignBottom, QString::number(page + 1));
        }
        return true;
    }

private:
    struct Line
    {
        qreal top;
        qreal bottom;
    };

    void build()
    {
        m_document = std::make_unique<QTextDocument>();
        QFont font(kTextFamilies.first());
        font.setFamilies(kTextFamilies);
        font.setPointSizeF(kBodyPointSize);
        font.setStyleHint(QFont::SansSerif);
        // Ligatures would put "ﬁ" in the text where a search looks for "fi".
        font.setStyleStrategy(QFont::PreferNoShaping);
        m_document->setDefaultFont(font);
        m_document->setDefaultStyleSheet(kCodeStyle);
        m_document->setHtml(m_html);
        fitPictures();
        for (const int number : qAsConst(m_breaks)) {
            const QTextBlock block = m_document->findBlockByNumber(number);
            QTextBlockFormat format = block.blockFormat();
            format.setPageBreakPolicy(format.pageBreakPolicy()
                                      | QTextFormat::PageBreak_AlwaysBefore);
            QTextCursor(block).setBlockFormat(format);
        }
        // Pages last: setting them lays the whole document out.
        m_document->documentLayout()->setPaintDevice(&m_writer);
        QTextFrameFormat root = m_document->rootFrame()->frameFormat();
        root.setMargin(0);
        m_document->rootFrame()->setFrameFormat(root);
        m_document->setPageSize(QSizeF(m_writer.width(), m_pageHeight));
        (void)m_document->pageCount();
    }

    // Pictures are sized in CSS pixels in the source; none may be wider than
    // the text or taller than a page less its caption.
    void fitPictures()
    {
        const qreal width = m_writer.width();
        const qreal height = m_pageHeight * (1 - kCaptionRoom);
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().isImageFormat())
                    continue;
                QTextImageFormat image = fragment.charFormat().toImageFormat();
                const QSize natural = QImageReader(QUrl(image.name()).toLocalFile()).size();
                if (natural.isEmpty())
                    continue;
                const qreal w = image.width() > 0 ? image.width() : natural.width();
                const qreal h
                    = image.height() > 0 ? image.height() : w * natural.height() / natural.width();
                const qreal shrink
                    = std::min({1.0, width / (w * m_dpiScale), height / (h * m_dpiScale)});
                image.setWidth(w * shrink);
                image.setHeight(h * shrink);
                QTextCursor cursor(m_document.get());
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(),
                                   QTextCursor::KeepAnchor);
                cursor.setCharFormat(image);
            }
        }
    }

    // Lines of a block in document coordinates, as the pages place them.
    QVector<Line> linesOf(const QTextBlock &block) const
    {
        QVector<Line> lines;
        const QTextLayout *layout = block.layout();
        const QRectF box = m_document->documentLayout()->blockBoundingRect(block);
        if (!layout || !box.isValid())
            return lines;
        const qreal origin = box.top() - layout->boundingRect().top();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.append({origin + line.y(), origin + line.y() + line.height()});
        }
        return lines;
    }

    int pageOf(qreal y) const { return int(std::floor(y / m_pageHeight)); }

    // True when nothing of this page comes before the block.
    bool opensPage(const QTextBlock &block) const
    {
        const QVector<Line> lines = linesOf(block);
        if (lines.isEmpty())
            return true;
        const int page = pageOf(lines.first().top);
        const QTextBlock before = block.previous();
        if (!before.isValid())
            return true;
        const QVector<Line> earlier = linesOf(before);
        return earlier.isEmpty() || pageOf(earlier.last().top) < page;
    }

    static bool isHeading(const QTextBlock &block)
    {
        return block.blockFormat().headingLevel() > 0;
    }

    static bool holdsPicture(const QTextBlock &block)
    {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
        return false;
    }

    // A heading wants the first lines of the text after it (past any heading
    // right below it) on its own page. Lines side by side in a table row
    // count once.
    bool headingLeftBehind(const QTextBlock &heading) const
    {
        const QVector<Line> own = linesOf(heading);
        if (own.isEmpty())
            return false;
        const int page = pageOf(own.first().top);
        QVector<qreal> rows;
        for (QTextBlock next = heading.next(); next.isValid(); next = next.next()) {
            const bool alsoHeading = isHeading(next);
            for (const Line &line : linesOf(next)) {
                if (pageOf(line.top) != page || pageOf(line.bottom - 1) != page)
                    return true;
                if (alsoHeading)
                    continue;
                if (std::none_of(rows.cbegin(), rows.cend(),
                                 [&](qreal top) { return std::abs(top - line.top) < 1; }))
                    rows.append(line.top);
                if (rows.size() >= kLinesKeptWithHeading)
                    return false;
            }
        }
        return false;
    }

    bool pictureParted(const QTextBlock &block) const
    {
        const QVector<Line> lines = linesOf(block);
        return !lines.isEmpty() && pageOf(lines.first().top) != pageOf(lines.last().bottom - 1);
    }

    QTextBlock firstToMove() const
    {
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            const bool wrong = (isHeading(block) && headingLeftBehind(block))
                || (holdsPicture(block) && pictureParted(block));
            // At the top of its page already, moving it would change nothing.
            if (wrong && !opensPage(block))
                return block;
        }
        return QTextBlock();
    }

    const QString m_html;
    QPdfWriter &m_writer;
    std::unique_ptr<QTextDocument> m_document;
    QVector<int> m_breaks; // block numbers that begin a page
    qreal m_pageHeight = 0;
    qreal m_footer = 0;
    qreal m_dpiScale = 1;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr,
                     "usage: orvane_makemanual <source.html> <output.pdf> [<pictures folder>]\n");
        return 2;
    }
    const QDir pictures(arguments.size() == 4 ? arguments.at(3) : QString());
    QFile source(arguments.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QString html = withPicturesFrom(pictures, QString::fromUtf8(source.readAll()));

    QSaveFile output(arguments.at(2));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    {
        QPdfWriter writer(&output);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));
        PagedManual manual(html, writer);
        manual.lay();
        // Each language's manual carries its own title, from its <title>.
        writer.setTitle(manual.title());
        writer.setCreator(QStringLiteral("Orvane"));
        if (!manual.print()) {
            std::fprintf(stderr, "cannot print into %s\n", qPrintable(arguments.at(2)));
            output.cancelWriting();
            return 1;
        }
    }
    if (!output.commit()) {
        std::fprintf(stderr, "cannot finish %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
