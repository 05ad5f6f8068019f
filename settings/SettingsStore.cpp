#include "SettingsStore.h"

#include <QSettings>

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) { return QSettings().value(key, fallback); }

bool SettingsStore::contains(const QString &key) { return QSettings().contains(key); }

void SettingsStore::setValue(const QString &key, const QVariant &value) { QSettings().setValue(key, value); }

void SettingsStore::remove(const QString &key) { QSettings().remove(key); }

QStringList SettingsStore::childKeys(const QString &group)
{
    QSettings s;
    s.beginGroup(group);
    return s.childKeys();
}

QString SettingsStore::fileName() { return QSettings().fileName(); }
