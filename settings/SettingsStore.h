#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The one way the program reads and writes its settings store (the INI file
// that QSettings() names). Keys are "group/name"; values keep the types
// QSettings keeps. The rows of the settings table (SettingsTable.h) read and
// write through it; nothing else names a key. GUI thread.
class SettingsStore
{
public:
    static QVariant value(const QString &key, const QVariant &fallback = {});
    static bool contains(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    /// Removes the key and, as QSettings does, every key under "key/".
    static void remove(const QString &key);
    /// The keys directly under "group/" (without the group).
    static QStringList childKeys(const QString &group);
    /// The store's file.
    static QString fileName();
};
