#pragma once

#include "settings/SettingsTable.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

// The NDI groups this application publishes in and looks at, and the extra
// addresses asked directly for their sources (other subnets), stored and
// handed to every finder and sender created from then on (ndi::setNetworkScope),
// whichever runtime runs. The window and the headless router read the same
// keys. What a hand-edited store holds is brought back to the rules below.
class NdiNetworkSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// Comma-separated names; "public" by default.
    Q_PROPERTY(QString groups READ groups WRITE setGroups NOTIFY changed)
    /// Comma-separated IPv4 or IPv6 addresses; empty by default.
    Q_PROPERTY(QString extraAddresses READ extraAddresses WRITE setExtraAddresses NOTIFY changed)
    /// What the latest edit left out and why, in French; empty when nothing was.
    Q_PROPERTY(QString refused READ refused NOTIFY changed)

public:
    static constexpr int kMaxGroups = 8;
    static constexpr int kMaxGroupLength = 24;
    static constexpr int kMaxAddresses = 16;
    static constexpr const char *kGroupsKey = settingstable::ndi::groups.key;
    static constexpr const char *kAddressesKey = settingstable::ndi::extraAddresses.key;

    /// Reads the store and sets the process's network scope from it.
    explicit NdiNetworkSettings(QObject *parent = nullptr);

    QString groups() const { return m_groups; }
    QString extraAddresses() const { return m_addresses; }
    QString refused() const { return m_refused; }
    /// Stored as brought back to the rules; finders look in the new scope at
    /// once, senders publish in the new groups when next created.
    void setGroups(const QString &text);
    void setExtraAddresses(const QString &text);

    /// Names of letters, digits, space, '-', '_' and '.' (ASCII), trimmed, of
    /// at most kMaxGroupLength characters, each once (ignoring case), at most
    /// kMaxGroups of them; "public" when none is left. The others go to `left`.
    static QString cleanGroups(const QString &text, QStringList *left = nullptr);
    /// IPv4 or IPv6 addresses, each once, at most kMaxAddresses of them.
    static QString cleanAddresses(const QString &text, QStringList *left = nullptr);

signals:
    void changed();

private:
    void apply();

    QString m_groups;
    QString m_addresses;
    QString m_refused;
};
