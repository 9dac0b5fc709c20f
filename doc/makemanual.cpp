// Renders the user manual from its HTML source into a PDF at build time.
//   orvane_makemanual <source.html> <output.pdf> [<pictures folder>]
// Pictures (<img src="name.png">) are read from the folder; a paragraph whose
// picture is missing there is left out rather than printed as a broken image.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <QVector>

#include <cstdio>

namespace {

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
        // Printing lays out a copy of the document, which resolves relative
        // names against nothing useful: every picture gets its full path.
        html.replace(match.capturedStart(1), match.capturedLength(1),
                     QUrl::fromLocalFile(picture.absoluteFilePath()).toString());
    }
    return html;
}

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
        QTextDocument document;
        QFont font(QStringLiteral("Noto Sans CJK SC"), 10);
        font.setStyleHint(QFont::SansSerif);
        document.setDefaultFont(font);
        document.setHtml(html);

        // Each language's manual carries its own title, from its <title>.
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Orvane"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!output.commit()) {
        std::fprintf(stderr, "cannot finish %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
