#include "FontFamilies.h"

#include "picture/BundledFonts.h"

#include <QGuiApplication>

QString FontFamilies::forLabels(const QString &chosen)
{
    return chosen.isEmpty() ? QGuiApplication::font().family() : chosen;
}

QString FontFamilies::forTitle(const QString &titleChosen, const QString &labelsChosen)
{
    return titleChosen.isEmpty() ? forLabels(labelsChosen) : titleChosen;
}

QString FontFamilies::fixedPitch() { return BundledFonts::mono(); }

QFont FontFamilies::forMosaic(int pixelSize, bool fixedPitch) { return BundledFonts::font(pixelSize, fixedPitch); }
