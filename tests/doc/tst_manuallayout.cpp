// The printed manuals as a reader meets them, read back from the PDF with
// poppler's tools: no page ends with a heading, every picture lies whole on
// one page with its caption, and the text (numbers included) can be found.
// The shipped manuals are checked, and small documents made to put headings
// and pictures right at the end of a page.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>

namespace {

// The manual's page: A4 with 20 mm margins, 10 mm of it kept for the page
// number. A picture must fit the rest.
constexpr double kTextWidthMm = 210 - 2 * 20;
// The text width is 210 - 40 = 170 mm; the height is 297 - 40 - 10 = 247 mm.
constexpr double kTextHeightMm = 297 - 2 * 20 - 10;
// pdfimages gives pixels per inch, so pixels / ppi * 25.4 is millimetres: 600 px at 150 ppi is 4
// in, 101.6 mm.
constexpr double kMmPerInch = 25.4;
// Lines of text that must follow a heading on its page.
constexpr int kLinesAfterHeading = 2;

// One picture as pdfimages lists it, its size turned into millimetres on the printed page.
struct Picture
{
    int page = 0; // from 1
    double widthMm = 0;
    double heightMm = 0;
};

// A non-empty error means one of the tools failed, and the other fields may be partly empty.
struct Printed
{
    QString error;
    QVector<QStringList> pages; // non-empty lines, simplified, without the page number
    QString text; // everything, in reading order, spaces simplified
    QVector<Picture> pictures;
};

// Waits up to 60 s. A timeout, a crash or a non-zero exit writes the program, its arguments and
// its stderr into error and returns an empty string. error is written only on failure, so an
// earlier message is never cleared.
QString run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed (is poppler-utils installed?): %3 %4")
                     .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                          QString::fromLocal8Bit(process.readAllStandardError()));
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the PDF three times: laid-out text for pages and lines, plain text for searching, and the
// image list for picture sizes and pages.
Printed readBack(const QString &pdf)
{
    Printed printed;
    const QString laidOut
        = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")},
              &printed.error);
    if (!printed.error.isEmpty())
        return printed;
    // pdftotext ends each page with a form feed, so the piece after the last one is empty and is
    // dropped.
    QStringList pages = laidOut.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // A last line of digits only, such as "12", is taken as the page number; digits anywhere else
    // on the page stay.
    static const QRegularExpression pageNumber(QStringLiteral("^\\d+$"));
    for (const QString &page : qAsConst(pages)) {
        QStringList lines;
        for (const QString &line : page.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines << line.simplified();
        }
        if (!lines.isEmpty() && pageNumber.match(lines.last()).hasMatch())
            lines.removeLast();
        printed.pages << lines;
    }
    // Without -layout the text comes in reading order, and simplified() joins lines, so a phrase
    // broken across two lines can still be found.
    printed.text
        = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &printed.error).simplified();

    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    const QString images
        = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &printed.error);
    // The first two lines of the list are its column header and a rule. A row needs fields 12 and
    // 13, x-ppi and y-ppi, and only rows of type image count, so masks are skipped.
    for (const QString &line : images.split(QLatin1Char('\n')).mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 14 || f.at(2) != QLatin1String("image"))
            continue;
        printed.pictures.append({f.at(0).toInt(),
                                 f.at(3).toDouble() / f.at(12).toDouble() * kMmPerInch,
                                 f.at(4).toDouble() / f.at(13).toDouble() * kMmPerInch});
    }
    return printed;
}

// The headings of a manual's source, as the reader sees them.
QStringList headingsOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList headings;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0)
            headings << block.text().simplified();
    }
    return headings;
}

// The caption that goes with each picture, by file name: "Figure 2", "图2".
QVector<QPair<QString, QString>> captionsOf(const QString &html)
{
    // Group 1 is the img src; group 2 is the caption's first word and its number after the
    // following br, with the space optional, so "Figure 1" and "图2" both match.
    static const QRegularExpression picture(
        QStringLiteral("<img[^>]*src=\"([^\"]+)\"[^>]*>\\s*<br>\\s*(\\S+?\\s?\\d+)"));
    QVector<QPair<QString, QString>> captions;
    QRegularExpressionMatchIterator it = picture.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        captions.append({m.captured(1), m.captured(2)});
    }
    return captions;
}

QString readText(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Succeeds only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString render(const QString &html, const QString &pdf, const QString &pictures)
{
    QProcess process;
    // The program that makes the manual is named by the build; it takes the HTML, the PDF to write
    // and the folder the pictures come from.
    process.start(QStringLiteral(ORVANE_MAKEMANUAL), {html, pdf, pictures});
    // On a timeout or a failing exit the program's stderr is returned; an empty string means
    // success.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// Which pictures were taken for the manual (all of them when none is listed).
QStringList picturesTaken(const QString &folder)
{
    QStringList taken;
    // A missing or empty list file gives an empty list.
    for (const QString &name : readText(folder + QStringLiteral("/screenshots.txt")).split('\n')) {
        if (!name.trimmed().isEmpty())
            taken << name.trimmed();
    }
    return taken;
}

} // namespace

class tst_ManualLayout : public QObject
{
    Q_OBJECT

private:
    // Checks the layout rules on a printed document; `captions` name the
    // pictures printed, in their order.
    static void checkLayout(const Printed &printed, const QStringList &headings,
                            const QStringList &captions)
    {
        // A failing QVERIFY returns only from this helper, so callers look at
        // QTest::currentTestFailed afterwards.
        QVERIFY2(printed.error.isEmpty(), qPrintable(printed.error));
        QVERIFY(!printed.pages.isEmpty());
        for (int p = 0; p < printed.pages.size(); ++p) {
            const QStringList &lines = printed.pages.at(p);
            for (int i = 0; i < lines.size(); ++i) {
                // A heading is found only when a printed line equals its simplified text; a
                // heading wrapped onto two lines is not matched.
                if (!headings.contains(lines.at(i)))
                    continue;
                int following = 0;
                for (int j = i + 1; j < lines.size(); ++j)
                    following += headings.contains(lines.at(j)) ? 0 : 1;
                const bool lastPage = p == printed.pages.size() - 1;
                // At least two lines must follow on the same page; a heading followed by one line
                // and then a page break fails. Only the last line of the last page may be a
                // heading.
                QVERIFY2(following >= kLinesAfterHeading || (lastPage && i == lines.size() - 1),
                         qPrintable(QStringLiteral("page %1 ends with the heading \"%2\"")
                                        .arg(p + 1)
                                        .arg(lines.at(i))));
            }
        }
        // A picture drawn on two pages is listed twice.
        QVERIFY2(printed.pictures.size() == captions.size(),
                 qPrintable(QStringLiteral("%1 pictures printed for %2 captions")
                                .arg(printed.pictures.size())
                                .arg(captions.size())));
        // Pictures are paired with captions by order, the list from pdfimages against the captions
        // in source order.
        for (int i = 0; i < captions.size(); ++i) {
            const Picture &picture = printed.pictures.at(i);
            // Half a millimetre is allowed for rounding in the ppi that pdfimages reports.
            QVERIFY2(picture.widthMm <= kTextWidthMm + 0.5
                         && picture.heightMm <= kTextHeightMm + 0.5,
                     qPrintable(QStringLiteral("%1: %2 x %3 mm does not fit the page")
                                    .arg(captions.at(i))
                                    .arg(picture.widthMm)
                                    .arg(picture.heightMm)));
            // value() gives an empty list for a page out of range, so the check below fails rather
            // than reading past the end.
            const QStringList &page = printed.pages.value(picture.page - 1);
            // The caption must open a line on the picture's page: "Figure 1." matches "Figure 1. A
            // picture near...".
            const bool captioned = std::any_of(page.cbegin(), page.cend(), [&](const QString &l) {
                return l.startsWith(captions.at(i));
            });
            QVERIFY2(captioned,
                     qPrintable(QStringLiteral("%1 is not on the page of its picture (%2)")
                                    .arg(captions.at(i))
                                    .arg(picture.page)));
        }
    }

private slots:
    void shippedManuals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<QStringList>("mustRead");
        // The folder where the build puts the printed manuals and their picture folders.
        const QString doc = QStringLiteral(ORVANE_DOC_BUILD);
        // Phrases a reader must find in the text, numbers included, each matched against the plain
        // text with spaces simplified.
        const QStringList english {"Orvane V1.0.0.24",
                                   "orvane_1.0.0.24_amd64.deb",
                                   "at least 96 of 100, or 196 of 200",
                                   "at least 96 %",
                                   "Every 500 ms",
                                   "less than 0.3 m",
                                   "at most 70 ms apart",
                                   "Testing 57/100",
                                   "Good frames 90/100 (at least 96 needed)",
                                   "orvane --production --remember",
                                   "PCB板装反",
                                   "files"};
        const QStringList chinese {"Orvane V1.0.0.24",
                                   "无人机测试上位机使用说明",
                                   "串口",
                                   "每 500 ms",
                                   "至少 96 帧",
                                   "至少占 96 %",
                                   "0.3 m",
                                   "70 ms",
                                   "测试中... 57/100",
                                   "合格帧 90/100（至少需要 96）",
                                   "orvane --lang zh --remember"};
        QTest::newRow("English manual")
            << QStringLiteral(ORVANE_DOC_SOURCE "/manual_en.html") << doc + "/manual_en.pdf"
            << doc + "/pictures-en" << english;
        QTest::newRow("Chinese manual") << QStringLiteral(ORVANE_DOC_SOURCE "/manual.html")
                                        << doc + "/manual.pdf" << doc + "/pictures-zh" << chinese;
    }

    void shippedManuals()
    {
        QFETCH(QString, source);
        QFETCH(QString, pdf);
        QFETCH(QString, pictures);
        QFETCH(QStringList, mustRead);
        const QString html = readText(source);
        QVERIFY(!html.isEmpty());
        const Printed printed = readBack(pdf);
        QStringList captions;
        // Only captions of pictures listed in the folder's screenshots.txt are expected, kept in
        // source order.
        const QStringList taken = picturesTaken(pictures);
        for (const auto &picture : captionsOf(html)) {
            if (taken.contains(picture.first))
                captions << picture.second;
        }
        checkLayout(printed, headingsOf(html), captions);
        // Stops here when the layout checks failed, since searching the text of a broken read adds
        // nothing.
        if (QTest::currentTestFailed())
            return;
        for (const QString &text : mustRead)
            QVERIFY2(printed.text.contains(text),
                     qPrintable(QStringLiteral("\"%1\" is not in the text of %2").arg(text, pdf)));
    }

    // Documents built to test the rules: each chapter opens a page and puts
    // one more line of filler before its heading or picture than the last,
    // so that one of them lands at the foot of the page.
    void rulesAtThePageEnd_data()
    {
        QTest::addColumn<QString>("chapter"); // %1: the chapter's number
        QTest::addColumn<int>("fillerFrom");
        QTest::addColumn<int>("fillerTo");
        QTest::addColumn<QSize>("picture"); // pixels of the picture file
        QTest::addColumn<int>("cssWidth"); // width asked for in the source
        const QString heading = QStringLiteral("<h2>Heading %1</h2><p>First line after "
                                               "heading %1.<br>Second line after heading %1.</p>");
        const QString picture = QStringLiteral(
            "<p align=\"center\"><img src=\"picture.png\" width=\"%2\"><br>Figure %1. A picture "
            "near the end of the page.</p>");
        // Filler from 48 to 62 lines makes 15 chapters, each with one more line than the last, so
        // one of the headings falls at the foot of a page.
        QTest::newRow("heading at the foot of a page") << heading << 48 << 62 << QSize() << 0;
        QTest::newRow("heading over a list at the foot of a page")
            << QStringLiteral("<h2>Heading %1</h2><ul><li>First item of list %1.</li>"
                              "<li>Second item of list %1.</li></ul>")
            << 48 << 62 << QSize() << 0;
        // A 600 x 300 picture shown 300 wide, with 40 to 54 lines of filler, so one picture and
        // its caption meet the page end.
        QTest::newRow("picture and caption at the foot of a page")
            << picture << 40 << 54 << QSize(600, 300) << 300;
        // A picture too tall for any page and one wider than the text: with only three chapters,
        // they test that the picture is scaled to fit rather than split.
        QTest::newRow("picture taller than a page") << picture << 0 << 2 << QSize(200, 2000) << 400;
        QTest::newRow("picture wider than the text")
            << picture << 0 << 2 << QSize(3000, 100) << 3000;
    }

    void rulesAtThePageEnd()
    {
        QFETCH(QString, chapter);
        QFETCH(int, fillerFrom);
        QFETCH(int, fillerTo);
        QFETCH(QSize, picture);
        QFETCH(int, cssWidth);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Layouts without a picture give an invalid QSize, so no picture file is written and no
        // captions are expected.
        if (picture.isValid()) {
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(folder.filePath(QStringLiteral("picture.png"))));
        }
        QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Fixture</title>"
                                      "</head><body>");
        QStringList captions;
        // n numbers the chapters from 1 while filler runs from fillerFrom to fillerTo.
        for (int filler = fillerFrom, n = 1; filler <= fillerTo; ++filler, ++n) {
            // Every chapter but the first starts on a new page, so each puts its heading or
            // picture at a different height.
            html += n == 1 ? QStringLiteral("<p>")
                           : QStringLiteral("<p style=\"page-break-before: always\">");
            for (int line = 1; line <= filler; ++line)
                html += QStringLiteral("Filler %1 of chapter %2.<br>").arg(line).arg(n);
            html += QStringLiteral("End of the filler of chapter %1.</p>").arg(n);
            // %1 is the chapter number and %2 the width the source asks for.
            html += chapter.arg(n).arg(cssWidth);
            if (picture.isValid())
                captions << QStringLiteral("Figure %1.").arg(n);
        }
        html += QStringLiteral("</body></html>");
        const QString source = folder.filePath(QStringLiteral("fixture.html"));
        const QString pdf = folder.filePath(QStringLiteral("fixture.pdf"));
        QVERIFY(writeText(source, html));
        // The temporary folder holds picture.png, so it is also the folder the pictures are taken
        // from.
        const QString problem = render(source, pdf, folder.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const Printed printed = readBack(pdf);
        checkLayout(printed, headingsOf(html), captions);
        if (QTest::currentTestFailed())
            return;
        // The fixture text is there whole: nothing was cut off at a page end.
        for (int n = 1; n <= fillerTo - fillerFrom + 1; ++n)
            QVERIFY(
                printed.text.contains(QStringLiteral("End of the filler of chapter %1.").arg(n)));
    }
};

QTEST_MAIN(tst_ManualLayout)
#include "tst_manuallayout.moc"
