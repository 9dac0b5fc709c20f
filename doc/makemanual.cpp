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
    QRegularExpressionMatchIterator it = paragraph.globalMatch(html);
    QVector<QPair<int, int>> missing;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!QFileInfo(pictures.filePath(match.captured(1))).isFile())
            missing.prepend({match.capturedStart(), match.capturedLength()});
    }
    for (const auto &span : qAsConst(missing))
        html.remove(span.first, span.second);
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
        document.setBaseUrl(QUrl::fromLocalFile(pictures.absolutePath() + QLatin1Char('/')));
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
