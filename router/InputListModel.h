#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>

#include <functional>

class NdiReceiver;

// The router's inputs, one row per NDI source name. A list that changes moves,
// adds or removes only the rows that differ, so the view keeps the others.
class InputListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par la grille NDI")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, ///< the full NDI name, "MACHINE (Source)"
        SourceRole,                  ///< the part in brackets
        MachineRole,                 ///< the part before the brackets, or empty
        ReceiverRole,                ///< the pool receiver of that source, or null
        UnreachableRole,             ///< whether its connections have been refused for a while
    };
    Q_ENUM(Role)

    using ReceiverLookup = std::function<NdiReceiver *(const QString &)>;

    explicit InputListModel(ReceiverLookup receiverFor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_names.size()); }
    const QStringList &names() const { return m_names; }
    /// Makes the rows equal `names`; returns whether anything changed.
    bool setNames(const QStringList &names);
    /// The pool receiver of `name` came or went.
    void receiverChanged(const QString &name);
    /// The sources that have refused connections for a while (rows or not).
    void setUnreachable(const QStringList &names);

    static QString sourcePart(const QString &full);
    static QString machinePart(const QString &full);

signals:
    void countChanged();

private:
    ReceiverLookup m_receiverFor;
    QStringList m_names;
    QSet<QString> m_unreachable;
};
