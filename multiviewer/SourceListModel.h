#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>

// The sources a tile's menu offers, narrowed by what is typed in its filter
// field. A list view on it makes only the rows on screen, so a list of any
// size costs the menu a pass over the names per change; a change of the list
// moves only the rows that came or went, so the rows shown stay in place.
class SourceListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    /// Full NDI names, in the order shown.
    Q_PROPERTY(QStringList sources READ sources WRITE setSources NOTIFY sourcesChanged)
    /// The sources that have refused connections for a while: their rows say so.
    Q_PROPERTY(QStringList unreachable READ unreachable WRITE setUnreachable NOTIFY unreachableChanged)
    /// Words that every row shown contains, letter case ignored; "" shows all.
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    /// Rows shown.
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    /// The row with the most characters, to size the menu by; "" when none.
    Q_PROPERTY(QString longest READ longest NOTIFY rowsChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        UnreachableRole,
    };

    explicit SourceListModel(QObject *parent = nullptr);

    QStringList sources() const { return m_sources; }
    void setSources(const QStringList &sources);
    QStringList unreachable() const { return m_unreachable; }
    void setUnreachable(const QStringList &names);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    int count() const { return int(m_rows.size()); }
    QString longest() const { return m_longest; }
    /// The name on this row; "" outside the rows.
    Q_INVOKABLE QString at(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourcesChanged();
    void unreachableChanged();
    void filterChanged();
    void rowsChanged();

private:
    QStringList filtered() const;
    // Brings the rows to `rows` by removing and inserting runs, or in one
    // reset when that would take many steps or the order differs.
    void show(const QStringList &rows);

    QStringList m_sources;
    QStringList m_unreachable;
    QSet<QString> m_unreachableSet;
    QString m_filter;
    QStringList m_words;
    QStringList m_rows;
    QString m_longest;
};
