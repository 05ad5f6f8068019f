#pragma once

#include <QColor>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>

// The rows of a settings table: a key, its default and what a stored value is
// brought back to when no setter could have written it (a corrupt or
// hand-edited store). Each owner of settings keeps its rows in one place.
namespace storedvalues {

struct Flag
{
    const char *key;
    bool fallback;

    bool read(const QSettings &s) const { return s.value(QLatin1String(key), fallback).toBool(); }
};

struct Text
{
    const char *key;

    QString read(const QSettings &s) const { return s.value(QLatin1String(key)).toString(); }
};

/// A real clamped to [low, high]; what is not a finite number reads as the default.
struct ClampedReal
{
    const char *key;
    double fallback;
    double low;
    double high;

    double clamp(double value) const { return std::clamp(value, low, high); }
    double read(const QSettings &s) const
    {
        bool ok = false;
        const double value = s.value(QLatin1String(key), fallback).toDouble(&ok);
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

    double read(const QSettings &s) const
    {
        bool ok = false;
        const double value = s.value(QLatin1String(key), fallback).toDouble(&ok);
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

    int clamp(int value) const { return std::clamp(value, low, high); }
    int read(const QSettings &s) const
    {
        bool ok = false;
        const int value = s.value(QLatin1String(key), fallback).toInt(&ok);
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

    int clamp(int value) const { return std::clamp(value, low, high); }
    int read(const QSettings &s) const { return clamp(s.value(QLatin1String(key), fallback).toInt()); }
};

/// A colour stored natively or as text ("#rrggbb", a name); one that is not a
/// colour reads as the default.
struct Colour
{
    const char *key;
    Qt::GlobalColor fallback;

    QColor read(const QSettings &s) const
    {
        const QVariant value = s.value(QLatin1String(key), QColor(fallback));
        const QColor color = value.userType() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
        return color.isValid() ? color : QColor(fallback);
    }
};

} // namespace storedvalues
