#include "ApplicationIdentity.h"

#include "picture/InterfaceFont.h"

#include <QGuiApplication>

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvaro"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(HLR_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("NDI Multiviewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HLR_VERSION));
    // No display name: X11 would append it to every window title ("Réglages —
    // Halvaro NDI Multiviewer"), and the titles are designed whole.
    // Desktops match the window to the installed entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("fr.halvaro.NdiMultiviewer"));
    InterfaceFont::apply();
}
