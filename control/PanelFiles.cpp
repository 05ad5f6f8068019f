#include "PanelFiles.h"

#include <QFile>

namespace {

struct Entry
{
    const char *path;
    const char *resource;
    const char *contentType;
};

// A fixed list: a request path is never turned into a file name.
constexpr Entry kFiles[] = {
    {"/panel", ":/webpanel/index.html", "text/html; charset=utf-8"},
    {"/panel/", ":/webpanel/index.html", "text/html; charset=utf-8"},
    {"/panel/index.html", ":/webpanel/index.html", "text/html; charset=utf-8"},
    {"/panel/panel.css", ":/webpanel/panel.css", "text/css; charset=utf-8"},
    {"/panel/panel.js", ":/webpanel/panel.js", "text/javascript; charset=utf-8"},
};

} // namespace

bool PanelFiles::isPanelPath(const QString &path)
{
    return path == QLatin1String("/panel") || path.startsWith(QLatin1String("/panel/"));
}

std::optional<PanelFiles::File> PanelFiles::find(const QString &path)
{
    for (const Entry &entry : kFiles) {
        if (path != QLatin1String(entry.path))
            continue;
        QFile file(QString::fromLatin1(entry.resource));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return File{entry.contentType, file.readAll()};
    }
    return std::nullopt;
}
