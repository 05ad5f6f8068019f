/*
 * Registers the four embedded DejaVu files on the first request for a family name and answers
 * later requests from that one static result. Ready-made fonts take their name from it too, so a
 * font is built only after its faces are registered.
 */
#include "BundledFonts.h"

#include "PictureLog.h"

#include <QFontDatabase>
#include <QtDebug>

namespace {

struct Families
{
    QString sans;
    QString mono;
};

QString addFont(const QString &file, const QString &fallback)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
    // A failed load gives id -1 and so an empty list, which selects the fallback name.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCWarning(lcPicture).noquote() << "police intégrée illisible :" << file;
        return fallback;
    }
    return families.first();
}

const Families &families()
{
    // Registered once, from whichever thread draws first.
    static const Families registered = [] {
        Families f;
        f.sans = addFont(QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVu Sans"));
        // The result is dropped: the call only adds the bold face, for fonts later set to bold.
        addFont(QStringLiteral("DejaVuSans-Bold.ttf"), f.sans);
        f.mono = addFont(QStringLiteral("DejaVuSansMono.ttf"), QStringLiteral("DejaVu Sans Mono"));
        addFont(QStringLiteral("DejaVuSansMono-Bold.ttf"), f.mono);
        return f;
    }();
    return registered;
}

} // namespace

QString BundledFonts::sans() { return families().sans; }

QString BundledFonts::mono() { return families().mono; }

QFont BundledFonts::font(int pixelSize, bool fixedPitch)
{
    QFont font(fixedPitch ? mono() : sans());
    font.setPixelSize(std::max(pixelSize, 1));
    return font;
}
