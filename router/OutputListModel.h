#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

class RouterOutput;

// The router's active outputs: the first `count` of the bank, in index order.
// A new count adds or removes rows at the end only.
class OutputListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par la grille NDI")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        OutputRole = Qt::UserRole + 1, ///< the RouterOutput
        IndexRole,                     ///< its 0-based index
    };
    Q_ENUM(Role)

    /// `bank` outlives the model.
    explicit OutputListModel(const QList<RouterOutput *> &bank, int count, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_count; }
    void setCount(int count);

signals:
    void countChanged();

private:
    const QList<RouterOutput *> &m_bank;
    int m_count;
};
