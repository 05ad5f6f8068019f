// halvaro-icon: the application icon at one size, from the project's logo, for
// the desktop's icon theme. Usage: halvaro-icon LOGO SIZE OUTPUT.png
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: halvaro-icon LOGO SIZE OUTPUT.png\n", stderr);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    const int size = QByteArray(argv[2]).toInt();
    if (logo.isNull() || size < 1 || size > 4096) {
        std::fprintf(stderr, "halvaro-icon: cannot read %s or bad size %s\n", argv[1], argv[2]);
        return 1;
    }
    // Square, whatever the logo's shape: icon themes expect NxN pictures.
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    const QImage scaled = logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < scaled.height(); ++y)
        for (int x = 0; x < scaled.width(); ++x)
            icon.setPixel(x + (size - scaled.width()) / 2, y + (size - scaled.height()) / 2, scaled.pixel(x, y));
    return icon.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
