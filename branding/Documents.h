#pragma once

#include <QString>
#include <QUrl>

// The documents that come with the application, and the NDI vendor's site.
namespace documents {

inline constexpr char Notice[] = "Notice.pdf";
inline constexpr char NdiLicense[] = "libndi_licenses.txt";
inline constexpr char QtLicense[] = "licences_Qt.txt";
inline constexpr char Terms[] = "Conditions_utilisation.txt";

/// The places a document is looked for, in order: the application bundle's
/// Resources, the installation's shared data ("<prefix>/share/halvaro", which the
/// build tree mirrors) and the source tree's documents.
QStringList directories(const QString &applicationDir);

/// The local-file URL of a document: the first of `directories` that holds it, else
/// where the application bundle keeps it.
QUrl url(const QString &fileName, const QString &applicationDir);

/// The NDI vendor's web site, and its domain as the menus show it.
QUrl ndiSite();
QString ndiDomain();

} // namespace documents
