/*
 * Turns the running program's setup (router outputs, scenes, remote control, NDI groups, wall,
 * layouts, tally indexes, branding) into one ShowDocument and puts such a document back onto the
 * live objects. capture() reads the state, and differences() captures it afresh to describe in
 * French what a given document would change. load() parses the bytes, lists the differences and
 * then applies them, while preview() stops after the list. apply() keeps a copy of the document in
 * a DocumentStore for as long as put() is working, and finishInterrupted() picks that copy up and
 * runs put() again. The router is required; the other parts may be null or unset, and their
 * sections are then left out or skipped.
 */
#include "ShowApplier.h"

#include "branding/Branding.h"
#include "branding/Logos.h"
#include "control/ControlServer.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/Tile.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"
#include "settings/DocumentStore.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtDebug>

namespace {

// The show being applied, kept whole in "<store>/show/1.json" until it is done.
const QString kPendingKind = QStringLiteral("show");
constexpr int kPendingKey = 1;

// Reads the logo at `path` and encodes it again as PNG, so the document holds one format whatever
// the file was. An empty path, an unreadable image or a PNG above MaxLogoBytes gives an empty
// array, which put() takes as "no logo".
QByteArray logoPng(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QImage image = logos::readImage(path);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (png.size() > ShowDocument::MaxLogoBytes) {
        qWarning().noquote() << "logo trop grand pour le spectacle, laissé de côté :" << path;
        return {};
    }
    return png;
}

// A source as the list of changes shows it: "aucune" when empty, and marked "(absente)" when it is
// not among the inputs now present, so that the user sees it before loading.
QString sourceText(const QString &source, const QStringList &present)
{
    if (source.isEmpty())
        return QStringLiteral("aucune");
    return present.contains(source) ? source : source + QStringLiteral(" (absente)");
}

QString quoted(const QString &text) { return QStringLiteral("« %1 »").arg(text); }

QString onOff(bool on) { return on ? QStringLiteral("allumée") : QStringLiteral("coupée"); }

// The number with its singular or plural wording, so 1 gives "1 scène ajoutée" and 3 gives "3
// scènes ajoutées". The wordings arrive as UTF-8 literals because they hold accents.
QString count(qsizetype n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// Named things added, removed and changed, by name.
template<typename T, typename Name>
void compareNamed(QStringList &lines, const QList<T> &before, const QList<T> &after, Name name, const char *added,
                  const char *addedMany, const char *removed, const char *removedMany, const char *changed)
{
    // The first item of that name, or null. The pointer goes into the list itself, so it holds
    // only while the list is alive and unchanged; with duplicate names the later ones are not
    // looked at.
    const auto find = [&name](const QList<T> &list, const QString &wanted) -> const T * {
        for (const T &item : list) {
            if (name(item) == wanted)
                return &item;
        }
        return nullptr;
    };
    qsizetype plus = 0;
    qsizetype minus = 0;
    // Changed items get a line each with their name, while additions and removals are only
    // counted. With A and B before, and a different B and a C after, the lines are "B modified",
    // "1 added", "1 removed". A renamed item has no match on either side, so it counts as one
    // added and one removed.
    for (const T &item : after) {
        const T *old = find(before, name(item));
        if (!old)
            ++plus;
        else if (!(*old == item))
            lines.append(QString::fromUtf8(changed).arg(quoted(name(item))));
    }
    for (const T &item : before) {
        if (!find(after, name(item)))
            ++minus;
    }
    if (plus > 0)
        lines.append(count(plus, added, addedMany));
    if (minus > 0)
        lines.append(count(minus, removed, removedMany));
}

} // namespace

ShowApplier::ShowApplier(const Parts &parts)
    : m_parts(parts)
{}

ShowDocument ShowApplier::capture() const
{
    ShowDocument show;
    RouterEngine *router = m_parts.router;
    show.outputCount = router->outputCount();
    // Goes by the bank's slots and not by outputCount, so an output beyond the count in use is
    // saved too when the bank has it. The first null ends the list, which keeps a position in
    // `outputs` equal to its index in the bank.
    for (int i = 0; i < ShowDocument::OutputSlots; ++i) {
        const RouterOutput *o = router->bankOutput(i);
        if (!o)
            break;
        show.outputs.append({o->name(), o->enabled(), o->source(), o->fallbackMode(), o->fallbackSource(), o->locked()});
    }
    for (const QVariantMap &scene : router->storedScenes()) {
        QVariantList entries;
        // Entries are rebuilt with just these three keys, each converted to a fixed type. Scenes
        // are later compared with == on whole maps, where an extra key or a number held as text
        // could pass for a change.
        for (const QVariant &value : scene.value(QStringLiteral("outputs")).toList()) {
            const QVariantMap e = value.toMap();
            entries.append(QVariantMap{{QStringLiteral("index"), e.value(QStringLiteral("index")).toInt()},
                                       {QStringLiteral("source"), e.value(QStringLiteral("source")).toString()},
                                       {QStringLiteral("enabled"), e.value(QStringLiteral("enabled")).toBool()}});
        }
        show.scenes.append({{QStringLiteral("name"), scene.value(QStringLiteral("name")).toString()},
                            {QStringLiteral("outputs"), entries}});
    }
    if (const ControlServer *c = m_parts.control)
        show.control = {c->oscEnabled(), c->oscPort(), c->httpEnabled(), c->httpPort()};
    if (m_parts.ndiGroups)
        show.ndiGroups = m_parts.ndiGroups();
    if (m_parts.layouts) {
        show.wall = m_parts.layouts->capture(QStringLiteral("Mur"));
        for (int i = 0; i < m_parts.layouts->count(); ++i)
            show.layouts.append(m_parts.layouts->at(i));
    }
    if (m_parts.tiles) {
        // The indexes are stored by tile position, at most TileSlots of them; put() hands them
        // back by the same position.
        for (const Tile *tile : *m_parts.tiles) {
            if (show.tally.size() < ShowDocument::TileSlots)
                show.tally.append(tile->tslIndex());
        }
    }
    if (const Branding *b = m_parts.brand) {
        ShowDocument::Brand brand;
        brand.project = b->projectName();
        brand.font = b->fontFamily();
        brand.titleFont = b->titleFont();
        brand.titleSize = b->titleSize();
        brand.titleWeight = int(b->titleWeight());
        // HexArgb keeps the opacity along with the colour: opaque white becomes "#ffffffff", which
        // QColor reads back in put().
        brand.titleColor = b->titleColor().name(QColor::HexArgb);
        brand.titleUppercase = b->titleUppercase();
        brand.titleTracking = b->titleTracking();
        brand.companyTransparent = b->companyTransparent();
        brand.companyPlate = b->companyPlate();
        brand.clientTransparent = b->clientTransparent();
        brand.clientPlate = b->clientPlate();
        // The pictures themselves go into the document, not their paths, so a show can be opened
        // where the original files do not exist.
        brand.companyLogo = logoPng(b->companyLogoFile());
        brand.clientLogo = logoPng(b->clientLogoFile());
        show.brand = brand;
    }
    return show;
}

// Describes the way from the present state to `show`: in the comparisons below `a` is what is live
// now and `b` what the show asks for. Changes nothing. A section that is optional is compared only
// when both sides have it, since put() leaves alone what the show does not hold.
QStringList ShowApplier::differences(const ShowDocument &show) const
{
    const ShowDocument now = capture();
    const QStringList present = m_parts.router->inputs();
    QStringList lines;
    if (show.outputCount != now.outputCount)
        lines.append(QStringLiteral("Sorties : %1 → %2").arg(now.outputCount).arg(show.outputCount));
    // Stops at the shorter list, so outputs that only one side has get no line of their own.
    for (qsizetype i = 0; i < show.outputs.size() && i < now.outputs.size(); ++i) {
        const ShowDocument::Output &a = now.outputs.at(i);
        const ShowDocument::Output &b = show.outputs.at(i);
        const QString head = QStringLiteral("Sortie %1 : ").arg(i + 1);
        if (a.name != b.name)
            lines.append(head + QStringLiteral("nom %1 → %2").arg(quoted(a.name), quoted(b.name)));
        if (a.source != b.source)
            lines.append(head + sourceText(a.source, present) + QStringLiteral(" → ") + sourceText(b.source, present));
        if (a.enabled != b.enabled)
            lines.append(head + onOff(a.enabled) + QStringLiteral(" → ") + onOff(b.enabled));
        // The fallback is shown by its mode, except in "source" mode, where the name of the source
        // says more than the word.
        if (a.fallback != b.fallback || a.fallbackSource != b.fallbackSource)
            lines.append(head + QStringLiteral("repli %1 → %2")
                                    .arg(a.fallback == QLatin1String("source") ? sourceText(a.fallbackSource, present) : a.fallback,
                                         b.fallback == QLatin1String("source") ? sourceText(b.fallbackSource, present) : b.fallback));
        if (a.locked != b.locked)
            lines.append(head + (b.locked ? QStringLiteral("verrouillée") : QStringLiteral("déverrouillée")));
    }
    const auto sceneName = [](const QVariantMap &scene) { return scene.value(QStringLiteral("name")).toString(); };
    compareNamed(lines, now.scenes, show.scenes, sceneName, "scène ajoutée", "scènes ajoutées", "scène supprimée",
                 "scènes supprimées", "Scène %1 modifiée");
    // One line for the whole section, giving the settings the show would set and not the present
    // ones.
    if (!(show.control == now.control))
        lines.append(QStringLiteral("Contrôle à distance : OSC %1 port %2, HTTP %3 port %4")
                         .arg(show.control.oscOn ? QStringLiteral("actif") : QStringLiteral("inactif"))
                         .arg(show.control.oscPort)
                         .arg(show.control.httpOn ? QStringLiteral("actif") : QStringLiteral("inactif"))
                         .arg(show.control.httpPort));
    if (show.ndiGroups && now.ndiGroups && *show.ndiGroups != *now.ndiGroups)
        lines.append(QStringLiteral("Groupes NDI : %1 → %2").arg(*now.ndiGroups, *show.ndiGroups));
    if (show.wall && now.wall) {
        const NamedLayout &a = *now.wall;
        const NamedLayout &b = *show.wall;
        // A new grid size is reported alone: the fractions then belong to another number of
        // columns or rows, and comparing them would say nothing more.
        if (a.cols != b.cols || a.rows != b.rows)
            lines.append(QStringLiteral("Mur : %1 × %2 → %3 × %4").arg(a.cols).arg(a.rows).arg(b.cols).arg(b.rows));
        else if (a.colFr != b.colFr || a.rowFr != b.rowFr)
            lines.append(QStringLiteral("Mur : tailles des colonnes et des rangées"));
        for (qsizetype i = 0; i < b.tiles.size(); ++i) {
            // A tile beyond the present wall is compared with a default one. Going from 4 tiles to
            // 6, tiles 5 and 6 get a line only if the show puts something in them.
            const NamedLayout::Tile before = i < a.tiles.size() ? a.tiles.at(i) : NamedLayout::Tile{};
            const NamedLayout::Tile &after = b.tiles.at(i);
            const QString head = QStringLiteral("Fenêtre %1 : ").arg(i + 1);
            // At most one line a tile: a change of source is named, and other changes to the same
            // tile are mentioned only when the source stays.
            if (before.source != after.source)
                lines.append(head + sourceText(before.source, present) + QStringLiteral(" → ")
                             + sourceText(after.source, present));
            else if (!(before == after))
                lines.append(head + QStringLiteral("nom, horloge, repères ou alarmes"));
        }
        // Layouts and tally indexes are compared under the wall's condition because put() also
        // applies them only when the show has a wall.
        const auto layoutName = [](const NamedLayout &layout) { return layout.name; };
        compareNamed(lines, now.layouts, show.layouts, layoutName, "disposition ajoutée", "dispositions ajoutées",
                     "disposition supprimée", "dispositions supprimées", "Disposition %1 modifiée");
        if (show.tally != now.tally)
            lines.append(QStringLiteral("Tally : numéros des fenêtres"));
    }
    if (show.brand && now.brand) {
        const ShowDocument::Brand &a = *now.brand;
        const ShowDocument::Brand &b = *show.brand;
        if (a.project != b.project)
            lines.append(QStringLiteral("Titre : %1 → %2").arg(quoted(a.project), quoted(b.project)));
        // Compares the PNG bytes, so the same picture encoded differently counts as replaced.
        if (a.companyLogo != b.companyLogo)
            lines.append(b.companyLogo.isEmpty() ? QStringLiteral("Logo de la société retiré")
                                                 : QStringLiteral("Logo de la société remplacé"));
        if (a.clientLogo != b.clientLogo)
            lines.append(b.clientLogo.isEmpty() ? QStringLiteral("Logo du client retiré")
                                                : QStringLiteral("Logo du client remplacé"));
        // The title and the logos have had their lines already. Making them equal in two copies
        // lets a single == tell whether anything else in the style differs, without naming each
        // field here.
        ShowDocument::Brand styleA = a;
        ShowDocument::Brand styleB = b;
        styleA.project = styleB.project;
        styleA.companyLogo = styleB.companyLogo;
        styleA.clientLogo = styleB.clientLogo;
        if (!(styleA == styleB))
            lines.append(QStringLiteral("Habillage : police, style du titre ou logos"));
    }
    return lines;
}

// The document is written to the store before the first change and removed after the last. If the
// program stops in between, the copy is still there for finishInterrupted(); removing it earlier
// would leave a half-applied show with nothing to complete it from.
void ShowApplier::apply(const ShowDocument &show)
{
    const DocumentStore pending(kPendingKind);
    pending.write(kPendingKey, show.toJson());
    put(show);
    pending.remove(kPendingKey);
}

// Sets the values of the document outright, without looking at the present ones, which is what
// lets finishInterrupted() run it again from the start after a partial run. It does not touch the
// pending copy; its callers do.
void ShowApplier::put(const ShowDocument &show)
{
    RouterEngine *router = m_parts.router;
    router->setOutputCount(show.outputCount);
    for (qsizetype i = 0; i < show.outputs.size(); ++i) {
        RouterOutput *o = router->bankOutput(int(i));
        if (!o)
            break;
        const ShowDocument::Output &wanted = show.outputs.at(i);
        // A locked output refuses every change: unlocked for the time of it.
        o->setLocked(false);
        o->setName(wanted.name);
        o->setSource(wanted.source);
        o->setEnabled(wanted.enabled);
        // The fallback source goes in before the mode, so that it is already set when the mode
        // becomes "source". The lock comes last, as nothing could be set after it.
        o->setFallbackSource(wanted.fallbackSource);
        o->setFallbackMode(wanted.fallback);
        o->setLocked(wanted.locked);
    }
    router->replaceScenes(show.scenes);
    if (ControlServer *c = m_parts.control) {
        // Each port is set before its switch, so that a service being turned on already has the
        // show's port.
        c->setOscPort(show.control.oscPort);
        c->setOscEnabled(show.control.oscOn);
        c->setHttpPort(show.control.httpPort);
        c->setHttpEnabled(show.control.httpOn);
    }
    if (m_parts.setNdiGroups && show.ndiGroups)
        m_parts.setNdiGroups(*show.ndiGroups);
    // A show without a wall leaves the wall, the named layouts and, below, the tally indexes as
    // they are.
    if (m_parts.layouts && show.wall) {
        m_parts.layouts->apply(*show.wall);
        m_parts.layouts->replaceAll(show.layouts);
    }
    if (m_parts.tiles && show.wall) {
        // Bounded by both lists: surplus indexes are ignored, and tiles without one keep theirs.
        for (qsizetype i = 0; i < show.tally.size() && i < m_parts.tiles->size(); ++i)
            m_parts.tiles->at(i)->setTslIndex(show.tally.at(i));
    }
    if (Branding *b = m_parts.brand; b && show.brand) {
        const ShowDocument::Brand &brand = *show.brand;
        b->setProjectName(brand.project);
        b->setFontFamily(brand.font);
        b->setTitleFont(brand.titleFont);
        b->setTitleSize(brand.titleSize);
        b->setTitleWeight(brand.titleWeight);
        b->setTitleColor(QColor(brand.titleColor));
        b->setTitleUppercase(brand.titleUppercase);
        b->setTitleTracking(brand.titleTracking);
        b->setCompanyTransparent(brand.companyTransparent);
        b->setCompanyPlate(brand.companyPlate);
        b->setClientTransparent(brand.clientTransparent);
        b->setClientPlate(brand.clientPlate);
        // The logos go through the logo files' own path: a copy of a file.
        QTemporaryDir folder;
        // Writes the PNG into the temporary folder and passes its URL to `set`. The folder is
        // deleted at the end of this block, so a setter has to be done with the file when it
        // returns.
        const auto putLogo = [&folder](const QByteArray &png, const char *name, auto set, auto clear) {
            // An empty picture is a request to have no logo, so the present one is cleared rather
            // than kept.
            if (png.isEmpty()) {
                clear();
                return;
            }
            QFile file(folder.filePath(QLatin1String(name)));
            // If the folder, the opening or a complete write fails, `set` is not called and the
            // present logo stays.
            if (folder.isValid() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size()) {
                // Closing flushes what QFile still buffers; before that a reader of the path could
                // find a truncated picture.
                file.close();
                set(QUrl::fromLocalFile(file.fileName()));
            }
        };
        putLogo(brand.companyLogo, "company.png", [b](const QUrl &url) { b->setCompanyLogo(url); },
                [b] { b->clearCompanyLogo(); });
        putLogo(brand.clientLogo, "client.png", [b](const QUrl &url) { b->setClientLogo(url); },
                [b] { b->clearClientLogo(); });
    }
}

// The changes that load() would make, without making them. An empty list means that no difference
// was found, while nullopt means that the bytes could not be read as a show.
std::optional<QStringList> ShowApplier::preview(const QByteArray &bytes, QString *error) const
{
    const std::optional<ShowDocument> show = ShowDocument::fromJson(bytes, error);
    if (!show)
        return std::nullopt;
    return differences(*show);
}

std::optional<QStringList> ShowApplier::load(const QByteArray &bytes, QString *error)
{
    const std::optional<ShowDocument> show = ShowDocument::fromJson(bytes, error);
    if (!show)
        return std::nullopt;
    // The list has to be made before apply(): afterwards the live state would be the show's, and
    // the differences would be gone.
    const QStringList changes = differences(*show);
    apply(*show);
    return changes;
}

// Returns the raw bytes and leaves the parsing to preview() or load(). `error` is written to
// without a check, so it must not be null. The isFile() test turns away directories and paths that
// do not exist.
std::optional<QByteArray> ShowApplier::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("impossible d'ouvrir %1").arg(path);
        return std::nullopt;
    }
    // Asks for one byte more than allowed: a file of exactly MaxBytes passes, a larger one shows
    // itself by that extra byte, and no more than that is read into memory.
    QByteArray bytes = file.read(ShowDocument::MaxBytes + 1);
    if (bytes.size() > ShowDocument::MaxBytes) {
        *error = QStringLiteral("fichier trop grand (%1 Mio au plus)").arg(ShowDocument::MaxBytes / (1024 * 1024));
        return std::nullopt;
    }
    return bytes;
}

// Returns an empty string on success, otherwise the message to show. QSaveFile writes to a
// temporary file and replaces the target only in commit(), so a failed save leaves an earlier show
// at this path intact.
QString ShowApplier::saveFile(const QString &path) const
{
    const QByteArray bytes = capture().toJson();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Enregistrement impossible : %1").arg(file.errorString());
    return {};
}

// Completes a load that was cut short, using the copy left by apply(). It needs the same live
// parts as put(), so they must be set up before this is called.
void ShowApplier::finishInterrupted()
{
    const DocumentStore pending(kPendingKind);
    if (!pending.contains(kPendingKey))
        return;
    for (const DocumentStore::Document &document : pending.readAll(ShowDocument::MaxBytes)) {
        // Only the document under the pending key counts; others of this kind are neither applied
        // nor removed.
        if (document.key != kPendingKey)
            continue;
        QString why;
        if (const std::optional<ShowDocument> show = ShowDocument::fromJson(document.bytes, &why)) {
            qWarning() << "chargement de spectacle interrompu, terminé";
            put(*show);
        } else {
            qWarning().noquote() << "chargement de spectacle interrompu, illisible :" << why;
        }
    }
    // Comes after put(), so that a second interruption still leaves the copy in place. It also
    // runs when the copy could not be parsed, which keeps an unreadable one from being tried again
    // at each start.
    pending.remove(kPendingKey);
}
