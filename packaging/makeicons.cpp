// Makes the desktop icons at the standard hicolor sizes from the image in the
// program's resources, at build time.
//   orvane_makeicons <source image> <icons folder> <size>...
// writes <icons folder>/<size>x<size>/apps/orvane.png for every size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: orvane_makeicons <source image> <icons folder> <size>...\n");
        return 2;
    }
    const QImage source(arguments.at(1));
    if (source.isNull()) {
        std::fprintf(stderr, "cannot read the image %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (int i = 3; i < arguments.size(); ++i) {
        bool ok = false;
        const int size = arguments.at(i).toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "not an icon size: %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        // Square, whatever the source's shape: scaled to fit and centred.
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        const QImage scaled
            = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&icon);
        painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        painter.end();

        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        QSaveFile file(folder + QStringLiteral("/orvane.png"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || !icon.save(&file, "PNG")
            || !file.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
