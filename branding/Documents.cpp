#include "Documents.h"

#include <QDir>
#include <QFileInfo>

namespace documents {

QStringList directories(const QString &applicationDir)
{
    return {applicationDir + QStringLiteral("/../share/halvaro")};
}

QUrl url(const QString &fileName, const QString &applicationDir)
{
    const QStringList dirs = directories(applicationDir);
    QString path = dirs.first() + QLatin1Char('/') + fileName;
    for (const QString &dir : dirs) {
        const QString candidate = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QUrl ndiSite() { return QUrl(QStringLiteral("https://ndi.video/")); }

QString ndiDomain() { return ndiSite().host(); }

} // namespace documents
