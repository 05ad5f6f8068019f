#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The web panel's files, built into the application's resources: which request
// path names which file, and with what content type.
class PanelFiles
{
public:
    struct File
    {
        QByteArray contentType;
        QByteArray body;
    };

    /// True for "/panel" and every path below it.
    static bool isPanelPath(const QString &path);
    /// The file `path` names, or nothing for a path that names none.
    static std::optional<File> find(const QString &path);
};
