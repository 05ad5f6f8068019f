#pragma once

#include "show/ShowDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>

class Branding;
class ControlServer;
class NamedLayouts;
class RouterEngine;
class Tile;

// Takes a show from the objects that own each part of the set-up and puts one
// back through them. A show is validated whole before anything changes, and
// kept whole in the settings store's folder while it is applied, so that a
// process killed on the way finishes it at its next start: the set-up is then
// the old one or the new one, never a mix. The headless router has no wall and
// no branding: those parts of a show are kept in the file and ignored there.
// GUI thread only.
class ShowApplier
{
public:
    struct Parts
    {
        RouterEngine *router = nullptr;
        ControlServer *control = nullptr;
        /// The window's parts, null in the headless router.
        NamedLayouts *layouts = nullptr;
        const QList<Tile *> *tiles = nullptr;
        Branding *brand = nullptr;
        /// The NDI groups' owner, as its text; none: the show's groups are left aside.
        std::function<QString()> ndiGroups{};
        std::function<void(const QString &)> setNdiGroups{};
    };

    /// The parts outlive this object.
    explicit ShowApplier(const Parts &parts);

    ShowDocument capture() const;
    /// What applying `show` would change, one French line each ("Sortie 3 : Caméra 2 → Caméra 4").
    QStringList differences(const ShowDocument &show) const;
    /// Puts `show` in place of the current set-up (kept whole first, see above).
    void apply(const ShowDocument &show);

    /// Validates `bytes` and applies them; the changes made, or nothing and
    /// `error` (French) when the document is refused and nothing changed.
    std::optional<QStringList> load(const QByteArray &bytes, QString *error);
    /// The differences a document would make, or nothing and `error`.
    std::optional<QStringList> preview(const QByteArray &bytes, QString *error) const;

    /// Reads a show file (at most ShowDocument::MaxBytes); nothing and `error` when it cannot.
    static std::optional<QByteArray> readFile(const QString &path, QString *error);
    /// Writes the current show to `path` atomically; "" when done, else why not.
    QString saveFile(const QString &path) const;

    /// Finishes a show whose application was cut short (see above).
    void finishInterrupted();

private:
    void put(const ShowDocument &show);

    Parts m_parts;
};
