#include "ApplicationIdentity.h"

#include <QGuiApplication>

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvaro"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(HLR_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("NDI Multiviewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Halvaro NDI Multiviewer"));
}
