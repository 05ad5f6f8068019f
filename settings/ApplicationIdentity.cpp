#include "ApplicationIdentity.h"

#include "picture/InterfaceFont.h"

#include <QGuiApplication>

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvaro"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(HLR_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("NDI Multiviewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Where set, X11 and macOS append the display name to every window title
    // ("Réglages — Halvaro NDI Multiviewer"); the titles are designed whole.
    // Windows shows it in the main window's empty title.
#ifdef Q_OS_WIN
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Halvaro NDI Multiviewer"));
#endif
    // Desktops match the window to the installed entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("fr.halvaro.NdiMultiviewer"));
    InterfaceFont::apply();
}
