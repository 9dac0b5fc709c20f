// Renders the user manual from its HTML source into a PDF at build time.
//   orvane_makemanual <source.html> <output.pdf>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: orvane_makemanual <source.html> <output.pdf>\n");
        return 2;
    }
    QFile source(arguments.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QString html = QString::fromUtf8(source.readAll());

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
