#include "NamedLayouts.h"

#include "Tile.h"

#include "settings/SettingsTable.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The store's INI file kept them before (layouts/<n>): moved to their files at start.
constexpr const auto &kLegacy = settingstable::layouts::legacy;
// A recall under way, stored whole before the wall is written tile by tile.
constexpr const auto &kRecalling = settingstable::layouts::recalling;

// Why a stored text is not a layout, "" when it is one.
QString readBack(const QByteArray &bytes, std::optional<NamedLayout> &layout)
{
    QString why;
    if (bytes.size() > NamedLayout::MaxBytes)
        return QStringLiteral("too long");
    layout = NamedLayout::fromJson(bytes, &why);
    return layout ? QString() : why;
}

} // namespace

NamedLayouts::NamedLayouts(LayoutTarget *wall, QObject *parent)
    : QAbstractListModel(parent)
    , m_wall(wall)
    , m_store(QStringLiteral("layouts"))
{
    load();
    finishInterruptedRecall();
}

int NamedLayouts::moveFromSettings()
{
    // Each layout that reads back goes to its own file, then leaves the INI
    // file; one that does not stays there as it is. The highest key left there
    // is never given again.
    int highest = 0;
    for (const QString &name : kLegacy.childKeys()) {
        bool ok = false;
        const int key = name.toInt(&ok);
        if (!ok || key <= 0 || QString::number(key) != name)
            continue;
        const QVariant value = kLegacy.read(name);
        std::optional<NamedLayout> layout;
        const QString why = value.typeId() == QMetaType::QString ? readBack(value.toString().toUtf8(), layout)
                                                                 : QStringLiteral("not a text");
        if (layout && !m_store.contains(key) && m_store.write(key, value.toString().toUtf8())) {
            kLegacy.remove(name);
            continue;
        }
        if (!layout)
            qWarning().noquote() << QStringLiteral("disposition %1/%2 ignorée : %3").arg(kLegacy.name(), name, why);
        highest = std::max(highest, key);
    }
    return highest;
}

void NamedLayouts::load()
{
    const int highestLeft = moveFromSettings();
    const int highest = std::max(highestLeft, m_store.highestKey());
    m_nextKey = highest < std::numeric_limits<int>::max() ? highest + 1 : 0;
    for (const DocumentStore::Document &document : m_store.readAll(NamedLayout::MaxBytes)) {
        std::optional<NamedLayout> layout;
        QString why = document.tooLarge ? QStringLiteral("too long") : readBack(document.bytes, layout);
        if (layout && m_entries.size() >= MaxLayouts) {
            layout.reset();
            why = QStringLiteral("more than %1 layouts").arg(MaxLayouts);
        }
        if (layout && indexOf(layout->name) >= 0) {
            layout.reset();
            why = QStringLiteral("a second layout of that name");
        }
        if (!layout) {
            // Left in its file as it is: nothing stored is lost.
            qWarning().noquote() << QStringLiteral("disposition %1/%2.json ignorée : %3")
                                        .arg(m_store.folder())
                                        .arg(document.key)
                                        .arg(why);
            continue;
        }
        m_entries.append({document.key, *layout});
    }
}

void NamedLayouts::finishInterruptedRecall()
{
    if (!kRecalling.contains())
        return;
    std::optional<NamedLayout> layout;
    readBack(kRecalling.read().toString().toUtf8(), layout);
    if (layout) {
        qWarning().noquote() << "rappel de disposition interrompu, terminé :" << layout->name;
        // Nothing receives yet: the tiles start when the rule is applied.
        put(*layout);
        m_wall->setGrid({layout->cols, layout->rows, layout->colFr, layout->rowFr});
    }
    kRecalling.remove();
}

std::optional<int> NamedLayouts::takeKey()
{
    if (m_nextKey <= 0)
        return std::nullopt;
    const int key = m_nextKey;
    m_nextKey = key < std::numeric_limits<int>::max() ? key + 1 : 0;
    return key;
}

void NamedLayouts::store(const Entry &entry) const { m_store.write(entry.key, entry.layout.toJson()); }

int NamedLayouts::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant NamedLayouts::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case NameRole: return m_entries.at(index.row()).layout.name;
        case NumberRole: return index.row() + 1;
        default: return {};
    }
}

QHash<int, QByteArray> NamedLayouts::roleNames() const { return {{NameRole, "name"}, {NumberRole, "number"}}; }

QStringList NamedLayouts::names() const
{
    QStringList result;
    for (const Entry &e : m_entries)
        result.append(e.layout.name);
    return result;
}

int NamedLayouts::indexOf(const QString &name) const
{
    const QString wanted = NamedLayout::cleanName(name);
    for (int i = 0; i < count(); ++i) {
        if (m_entries.at(i).layout.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString NamedLayouts::nameAt(int index) const
{
    return index >= 0 && index < count() ? m_entries.at(index).layout.name : QString();
}

QString NamedLayouts::nameError(const QString &name, int except) const
{
    if (NamedLayout::cleanName(name).isEmpty())
        return QStringLiteral("Nom vide");
    const int other = indexOf(name);
    if (other >= 0 && other != except)
        return QStringLiteral("Une disposition porte déjà ce nom");
    return {};
}

NamedLayout NamedLayouts::capture(const QString &name) const
{
    NamedLayout layout;
    layout.name = NamedLayout::cleanName(name);
    const LayoutTarget::Grid grid = m_wall->grid();
    layout.cols = grid.cols;
    layout.rows = grid.rows;
    layout.colFr = grid.colFr;
    layout.rowFr = grid.rowFr;
    const QList<Tile *> &tiles = m_wall->layoutTiles();
    for (int i = 0; i < layout.cols * layout.rows && i < tiles.size(); ++i) {
        const Tile *tile = tiles.at(i);
        NamedLayout::Tile t;
        t.source = tile->sourceName();
        t.alias = tile->alias();
        t.showClock = tile->showClock();
        t.clockPos = tile->clockPos();
        t.clockScale = tile->clockScale();
        t.overlays = tile->overlays();
        t.alarmFrozen = tile->alarmFrozen();
        t.alarmSilence = tile->alarmSilence();
        t.alarmBlack = tile->alarmBlack();
        t.alarmLost = tile->alarmLost();
        t.alarmLoudness = tile->alarmLoudness();
        layout.tiles.append(t);
    }
    return layout;
}

QString NamedLayouts::save(const QString &name)
{
    const NamedLayout layout = capture(name);
    if (layout.name.isEmpty())
        return QStringLiteral("Nom vide");
    // What is kept must read back: a tile whose texts are too long is not kept.
    if (!NamedLayout::fromJson(layout.toJson()))
        return QStringLiteral("Disposition trop grande pour être enregistrée");
    const int existing = indexOf(layout.name);
    if (existing >= 0) {
        Entry &entry = m_entries[existing];
        entry.layout = layout;
        store(entry);
        emit dataChanged(index(existing), index(existing));
        return {};
    }
    if (count() >= MaxLayouts)
        return QStringLiteral("%1 dispositions au plus : supprimez-en une").arg(MaxLayouts);
    const std::optional<int> key = takeKey();
    if (!key)
        return QStringLiteral("Plus aucun numéro de fichier libre pour une disposition");
    beginInsertRows({}, count(), count());
    m_entries.append({*key, layout});
    store(m_entries.last());
    endInsertRows();
    emit countChanged();
    return {};
}

QString NamedLayouts::rename(int index, const QString &name)
{
    if (index < 0 || index >= count())
        return QStringLiteral("Disposition introuvable");
    if (const QString why = nameError(name, index); !why.isEmpty())
        return why;
    Entry &entry = m_entries[index];
    entry.layout.name = NamedLayout::cleanName(name);
    store(entry);
    emit dataChanged(this->index(index), this->index(index));
    return {};
}

bool NamedLayouts::remove(int index)
{
    if (index < 0 || index >= count())
        return false;
    beginRemoveRows({}, index, index);
    m_store.remove(m_entries.at(index).key);
    m_entries.removeAt(index);
    endRemoveRows();
    // The ones after it move up a place: their numbers change with it.
    if (index < count())
        emit dataChanged(this->index(index), this->index(count() - 1), {NumberRole});
    emit countChanged();
    return true;
}

void NamedLayouts::replaceAll(const QList<NamedLayout> &layouts)
{
    beginResetModel();
    const QList<Entry> old = m_entries;
    m_entries.clear();
    for (const NamedLayout &layout : layouts) {
        if (m_entries.size() >= MaxLayouts || indexOf(layout.name) >= 0)
            continue;
        const std::optional<int> key = takeKey();
        if (!key) {
            qWarning().noquote() << "disposition non gardée, plus aucun numéro de fichier libre :" << layout.name;
            continue;
        }
        m_entries.append({*key, layout});
        store(m_entries.last());
    }
    for (const Entry &entry : old)
        m_store.remove(entry.key);
    endResetModel();
    emit countChanged();
}

bool NamedLayouts::recall(int index)
{
    if (index < 0 || index >= count())
        return false;
    apply(m_entries.at(index).layout);
    return true;
}

QList<NdiReceiver *> NamedLayouts::put(const NamedLayout &layout)
{
    QList<NdiReceiver *> changed;
    const QList<Tile *> &tiles = m_wall->layoutTiles();
    for (int i = 0; i < layout.tiles.size() && i < tiles.size(); ++i) {
        Tile *tile = tiles.at(i);
        const NamedLayout::Tile &t = layout.tiles.at(i);
        if (t.source != tile->sourceName() && !m_wall->refusesSource(t.source)) {
            tile->setSourceName(t.source);
            if (tile->receiver()->active())
                changed.append(tile->receiver());
        }
        tile->setAlias(t.alias);
        tile->setShowClock(t.showClock);
        tile->setClockPos(t.clockPos);
        tile->setClockScale(t.clockScale);
        tile->setOverlays(t.overlays);
        tile->setAlarmFrozen(t.alarmFrozen);
        tile->setAlarmSilence(t.alarmSilence);
        tile->setAlarmBlack(t.alarmBlack);
        tile->setAlarmLost(t.alarmLost);
        tile->setAlarmLoudness(t.alarmLoudness);
    }
    return changed;
}

void NamedLayouts::apply(const NamedLayout &layout)
{
    // The wall is stored tile by tile: the recall is kept whole first, in one
    // write, so that a process killed on the way finishes it at its next start
    // (the wall is then the old layout or the new one, never a mix).
    kRecalling.write(QString::fromUtf8(layout.toJson()));
    // Tiles whose source changes stop first; the others are left running.
    NdiReceiver::stopAll(put(layout));
    m_wall->setGrid({layout.cols, layout.rows, layout.colFr, layout.rowFr});
    // Starts what changed and what came into view, stops what left it.
    m_wall->applyReception();
    kRecalling.remove();
}
