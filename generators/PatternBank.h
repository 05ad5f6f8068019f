#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QQmlEngine>
#include <QStringList>

#include <functional>

#include "PatternGenerator.h"

// The test patterns this application publishes, one row per generator, in the
// order they were added. The bank owns its generators; a removed one stops and
// goes at the next turn of the event loop. A row's roles follow its generator;
// changes go through the generator (the `generator` role). Nothing of it is stored:
// the bank starts empty at every launch.
class PatternBank : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    /// The names of the patterns::Kind values, in their order.
    Q_PROPERTY(QStringList patternNames READ patternNames CONSTANT)

public:
    enum Role {
        /// The PatternGenerator of the row.
        GeneratorRole = Qt::UserRole + 1,
        /// Its NDI name.
        NameRole,
        /// Whether it publishes.
        RunningRole,
        /// Its settings, as the generator's properties of the same names.
        PatternRole,
        ResolutionRole,
        RateRole,
        ToneRole,
        ShowLogosRole,
        /// Why its last start published nothing, or empty.
        ProblemRole,
    };
    Q_ENUM(Role)

    /// The logo a generator draws when it starts; none by default.
    using LogoSource = std::function<QImage()>;

    explicit PatternBank(QObject *parent = nullptr);
    ~PatternBank() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_generators.size()); }
    const QList<PatternGenerator *> &generators() const { return m_generators; }
    QStringList patternNames() const;

    /// Where start() takes the company's and the client's logos, read at each start.
    void setLogos(LogoSource company, LogoSource client);

    /// The generator of row `index`, or null.
    Q_INVOKABLE PatternGenerator *at(int index) const;
    /// A bar pattern named "Mire <n>", n the first number whose name neither a
    /// pattern of the bank nor a sender of this machine (when the runtime tells it) holds.
    Q_INVOKABLE void addPattern();
    /// A radio clock without tone named "Horloge".
    Q_INVOKABLE void addClock();
    /// Stops the generator of row `index`, then removes its row; nothing for a row that is not there.
    Q_INVOKABLE void remove(int index);
    /// Starts the generator of row `index` with the logos of the moment.
    Q_INVOKABLE void start(int index);
    Q_INVOKABLE void stopAll();

signals:
    void countChanged();

private:
    void append(PatternGenerator *generator);
    void rowChanged(PatternGenerator *generator);

    QList<PatternGenerator *> m_generators;
    LogoSource m_companyLogo;
    LogoSource m_clientLogo;
};
