/*
 * Builds the interface font and installs it on the running application.
 */
#include "InterfaceFont.h"

#include "picture/BundledFonts.h"

#include <QGuiApplication>

QString InterfaceFont::symbols() { return QStringLiteral("Symbola"); }

QFont InterfaceFont::font()
{
    QFont font;
    font.setFamilies({BundledFonts::sans(), symbols()});
    font.setPointSizeF(9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void InterfaceFont::apply()
{
    // The cast is null without a GUI application, and apply() then does nothing.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setFont(font());
}
