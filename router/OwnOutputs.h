#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The full NDI names this application publishes under, "MACHINE (name)": the
// sources it never takes back, as a tile's source or a route (an output fed
// from itself or from another output of the application would loop). Names
// are compared whole: another machine's output of the same name is a source
// like any other.
class OwnOutputs
{
public:
    /// `machine` as the runtime puts it before every name it publishes.
    explicit OwnOutputs(const QString &machine);

    QString machine() const { return m_machine; }
    /// "MACHINE (name)".
    QString fullName(const QString &name) const;
    /// The outputs' names as given to the runtime (empty ones are skipped);
    /// true when the set changed.
    bool setNames(const QStringList &names);
    bool contains(const QString &fullName) const { return m_full.contains(fullName); }

private:
    QString m_machine;
    QSet<QString> m_full;
};
