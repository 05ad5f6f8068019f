#pragma once

#include "LayoutTarget.h"
#include "NamedLayout.h"

#include "settings/DocumentStore.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QStringList>

#include <optional>

class NdiReceiver;

// The walls kept under a name, in the order they were first saved: the
// toolbar's menu and the remote "layout" commands recall them. Each is a file
// of its own (DocumentStore "layouts"), read on its own, so that a stored
// layout that does not read back is refused and left as it is while the
// others stay usable. Layouts kept in the settings store's INI file by earlier
// versions (layouts/<n>) move to their files at start.
class NamedLayouts : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr int MaxLayouts = 32;

    enum Role {
        NameRole = Qt::UserRole + 1, ///< the layout's name
        NumberRole,                  ///< its place in the list, from 1
    };

    /// Reads the stored layouts; `wall` outlives this object.
    explicit NamedLayouts(LayoutTarget *wall, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    Q_INVOKABLE QStringList names() const;
    /// The layout of that name (case aside), -1 for none.
    Q_INVOKABLE int indexOf(const QString &name) const;
    Q_INVOKABLE QString nameAt(int index) const;
    const NamedLayout &at(int index) const { return m_entries.at(index).layout; }

    /// Keeps the wall as it is under `name`, in place of a layout of that name.
    /// "" when done, else why not (French, for the user).
    Q_INVOKABLE QString save(const QString &name);
    /// Sets the wall to layout `index`. Tiles that keep their source keep
    /// receiving; only the others are changed. False for no such layout.
    Q_INVOKABLE bool recall(int index);
    /// "" when done, else why not.
    Q_INVOKABLE QString rename(int index, const QString &name);
    Q_INVOKABLE bool remove(int index);

    /// The wall as a layout would keep it.
    NamedLayout capture(const QString &name) const;
    void apply(const NamedLayout &layout);
    /// Puts `layouts` (valid, at most MaxLayouts, names distinct) in place of
    /// every kept layout: the new files are written before the old ones go.
    void replaceAll(const QList<NamedLayout> &layouts);

signals:
    void countChanged();

private:
    struct Entry
    {
        int key;
        NamedLayout layout;
    };

    void load();
    /// The highest key of the layouts left in the INI file (those that do not read back).
    int moveFromSettings();
    void finishInterruptedRecall();
    /// Sets the tiles as the layout has them; returns the running receivers whose source changed.
    QList<NdiReceiver *> put(const NamedLayout &layout);
    /// A key no file has had, or none once the last one is given: a key is
    /// never given twice, so no layout's file is written over another's.
    std::optional<int> takeKey();
    void store(const Entry &entry) const;
    QString nameError(const QString &name, int except) const;

    LayoutTarget *m_wall;
    DocumentStore m_store;
    QList<Entry> m_entries;
    // The next key to give; 0 when none is left.
    int m_nextKey = 1;
};
