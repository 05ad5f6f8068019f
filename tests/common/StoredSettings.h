#pragma once

#include "settings/SettingsStore.h"

#include <QSettings>

namespace hlr::test {

// The settings file as another program sees it: a QSettings that reads it once
// the program's store has written every change made so far (at its opening
// and at each read), and writes its own changes to the file at once, which the
// store reads at its next access (the file changed under it).
class StoredSettings : public QSettings
{
    // Constructed before QSettings, which reads the file at once.
    struct Flushed
    {
        Flushed() { SettingsStore::flush(); }
    };

public:
    StoredSettings() : StoredSettings(Flushed{}) {}
    StoredSettings(const QString &path, QSettings::Format format) : StoredSettings(Flushed{}, path, format) {}

    QVariant value(QAnyStringView key, const QVariant &fallback = {})
    {
        sync();
        return QSettings::value(key, fallback);
    }
    bool contains(QAnyStringView key)
    {
        sync();
        return QSettings::contains(key);
    }
    QStringList allKeys()
    {
        sync();
        return QSettings::allKeys();
    }
    QStringList childKeys()
    {
        sync();
        return QSettings::childKeys();
    }
    QStringList childGroups()
    {
        sync();
        return QSettings::childGroups();
    }
    void sync()
    {
        SettingsStore::flush();
        QSettings::sync();
    }
    void setValue(QAnyStringView key, const QVariant &value)
    {
        QSettings::setValue(key, value);
        sync();
    }
    void remove(QAnyStringView key)
    {
        QSettings::remove(key);
        sync();
    }
    void clear()
    {
        QSettings::clear();
        sync();
    }

private:
    explicit StoredSettings(Flushed) : QSettings() {}
    StoredSettings(Flushed, const QString &path, QSettings::Format format) : QSettings(path, format) {}
};

} // namespace hlr::test
