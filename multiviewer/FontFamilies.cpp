#include "FontFamilies.h"

#include "picture/BundledFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

QString FontFamilies::forLabels(const QString &chosen)
{
    return chosen.isEmpty() ? QGuiApplication::font().family() : chosen;
}

QString FontFamilies::forTitle(const QString &titleChosen, const QString &labelsChosen)
{
    return titleChosen.isEmpty() ? forLabels(labelsChosen) : titleChosen;
}

QString FontFamilies::fixedPitch()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Consolas");
#else
    if (QFontDatabase::families().contains(QLatin1String("Menlo")))
        return QStringLiteral("Menlo");
    return BundledFonts::mono();
#endif
}

QFont FontFamilies::forMosaic(int pixelSize, bool fixedPitch) { return BundledFonts::font(pixelSize, fixedPitch); }
