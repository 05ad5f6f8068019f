#pragma once

#include "settings/SettingsStore.h"

#include <QColor>
#include <QVariant>

#include <algorithm>
#include <cmath>

// The kinds of row of the settings table (SettingsTable.h): a key, its default
// and what a stored value is brought back to when no setter could have written
// it (a corrupt or hand-edited store). A key holding "%1" is one per item (a
// tile, an output): `part` fills it in. Writes store the value as given, so
// that its stored form stays what it always was.
namespace storedvalues {

inline QString keyOf(const char *key, const QString &part)
{
    const QString name = QLatin1String(key);
    return part.isNull() ? name : name.arg(part);
}

/// What every row can do besides reading its value.
#define HLR_STORED_ROW                                                                                                 \
    QString name(const QString &part = {}) const { return keyOf(key, part); }                                          \
    bool contains(const QString &part = {}) const { return SettingsStore::contains(name(part)); }                      \
    void write(const QVariant &value, const QString &part = {}) const { SettingsStore::setValue(name(part), value); }  \
    void remove(const QString &part = {}) const { SettingsStore::remove(name(part)); }

struct Flag
{
    const char *key;
    bool fallback;

    HLR_STORED_ROW
    bool read(const QString &part = {}) const { return SettingsStore::value(name(part), fallback).toBool(); }
};

struct Text
{
    const char *key;
    const char *fallback = nullptr; ///< Empty when none.
    const char *allowed = nullptr;  ///< What the owner accepts, for the table of keys.

    HLR_STORED_ROW
    QString read(const QString &part = {}) const
    {
        return SettingsStore::value(name(part), QString::fromUtf8(fallback)).toString();
    }
};

/// A stored value its owner reads and checks itself (a list, a document).
struct Value
{
    const char *key;
    const char *what;

    HLR_STORED_ROW
    QVariant read(const QString &part = {}) const { return SettingsStore::value(name(part)); }
};

/// The keys under a group ("<key>/<name>"), each its owner's.
struct Group
{
    const char *key;
    const char *what;

    QString name() const { return QLatin1String(key); }
    QStringList childKeys() const { return SettingsStore::childKeys(QLatin1String(key)); }
    QVariant read(const QString &child) const { return SettingsStore::value(name() + QLatin1Char('/') + child); }
    void remove(const QString &child) const { SettingsStore::remove(name() + QLatin1Char('/') + child); }
};

/// A real clamped to [low, high]; what is not a finite number reads as the default.
struct ClampedReal
{
    const char *key;
    double fallback;
    double low;
    double high;

    HLR_STORED_ROW
    double clamp(double value) const { return std::clamp(value, low, high); }
    double read(const QString &part = {}) const
    {
        bool ok = false;
        const double value = SettingsStore::value(name(part), fallback).toDouble(&ok);
        return ok && std::isfinite(value) ? clamp(value) : fallback;
    }
};

/// A real in (above, atMost]; anything else stored reads as the default. Setters
/// take any finite value.
struct BoundedReal
{
    const char *key;
    double fallback;
    double above;
    double atMost;

    HLR_STORED_ROW
    double read(const QString &part = {}) const
    {
        bool ok = false;
        const double value = SettingsStore::value(name(part), fallback).toDouble(&ok);
        return ok && std::isfinite(value) && value > above && value <= atMost ? value : fallback;
    }
};

/// An integer clamped to [low, high]; what is not a number reads as the default.
struct ClampedInt
{
    const char *key;
    int fallback;
    int low;
    int high;

    HLR_STORED_ROW
    int clamp(int value) const { return std::clamp(value, low, high); }
    int read(const QString &part = {}) const
    {
        bool ok = false;
        const int value = SettingsStore::value(name(part), fallback).toInt(&ok);
        return ok ? clamp(value) : fallback;
    }
};

/// An integer clamped to [low, high]; what is not a number reads as 0, clamped
/// like any other value.
struct Count
{
    const char *key;
    int fallback;
    int low;
    int high;

    HLR_STORED_ROW
    int clamp(int value) const { return std::clamp(value, low, high); }
    int read(const QString &part = {}) const { return clamp(SettingsStore::value(name(part), fallback).toInt()); }
};

/// An integer taken as stored, its owner checking it (a port: a wrong one is
/// shown, not changed); what is not a number reads as 0.
struct Integer
{
    const char *key;
    int fallback;
    const char *note = nullptr; ///< For the table of keys: what the owner accepts, or an item's default.

    HLR_STORED_ROW
    int read(const QString &part = {}) const { return readOr(fallback, part); }
    int readOr(int itemFallback, const QString &part) const
    {
        return SettingsStore::value(name(part), itemFallback).toInt();
    }
};

/// A real taken as stored, its owner checking it; what is not a number reads as 0.
struct Real
{
    const char *key;
    double fallback;
    const char *note = nullptr; ///< For the table of keys: what the owner accepts.

    HLR_STORED_ROW
    double read(const QString &part = {}) const { return SettingsStore::value(name(part), fallback).toDouble(); }
};

/// A set of bits: those outside `mask` are dropped; what is not a number reads as 0.
struct Bits
{
    const char *key;
    int fallback;
    int mask;

    HLR_STORED_ROW
    int read(const QString &part = {}) const { return SettingsStore::value(name(part), fallback).toInt() & mask; }
};

/// A colour stored natively or as text ("#rrggbb", a name); one that is not a
/// colour reads as the default.
struct Colour
{
    const char *key;
    Qt::GlobalColor fallback;

    HLR_STORED_ROW
    QColor read(const QString &part = {}) const
    {
        const QVariant value = SettingsStore::value(name(part), QColor(fallback));
        const QColor color = value.userType() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
        return color.isValid() ? color : QColor(fallback);
    }
};

#undef HLR_STORED_ROW

} // namespace storedvalues
