/*
 * Keeps the loudness target and tolerance, passes them to the tiles' alarms, and turns loudness
 * values into text and colours. A setter clamps the value, ignores one that changes nothing, then
 * stores it, emits changed() and calls apply(). Values that are not finite stand for no
 * measurement in the texts and colours, and are refused by the setters.
 */
#include "LoudnessTarget.h"

#include "Tile.h"

#include "settings/SettingsTable.h"

#include <cmath>

namespace {

constexpr const auto &kTarget = settingstable::loudness::target;
constexpr const auto &kTolerance = settingstable::loudness::tolerance;
constexpr const auto &kLuScale = settingstable::loudness::meterScaleLu;
// The header's defaults and the settings' fallbacks are written separately; this stops the build
// if they drift apart.
static_assert(kTarget.fallback == LoudnessTarget::DefaultTarget && kTolerance.fallback == LoudnessTarget::DefaultTolerance);

const QChar kMinus(0x2212);

// One decimal with a comma and a true minus sign.
QString decimal(double value, bool sign)
{
    // Rounded before the sign is chosen, so -0.04 reads "0,0" and not "−0,0".
    const double rounded = std::round(value * 10.0) / 10.0;
    QString text = QString::number(std::abs(rounded), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    if (rounded < 0)
        text.prepend(kMinus);
    else if (sign && rounded > 0)
        text.prepend(QLatin1Char('+'));
    return text;
}

} // namespace

LoudnessTarget::LoudnessTarget(const QList<Tile *> &tiles, QObject *parent)
    : QObject(parent)
    , m_tiles(tiles)
{
    m_target = kTarget.read();
    m_tolerance = kTolerance.read();
    m_luScale = kLuScale.read();
    // Gives the alarms the stored values at once, without waiting for a first change.
    apply();
}

void LoudnessTarget::setTarget(double lufs)
{
    if (!std::isfinite(lufs))
        return;
    lufs = kTarget.clamp(lufs);
    if (lufs == m_target)
        return;
    m_target = lufs;
    kTarget.write(lufs);
    emit changed();
    apply();
}

void LoudnessTarget::setTolerance(double lu)
{
    if (!std::isfinite(lu))
        return;
    lu = kTolerance.clamp(lu);
    if (lu == m_tolerance)
        return;
    m_tolerance = lu;
    kTolerance.write(lu);
    emit changed();
    apply();
}

void LoudnessTarget::setLuScale(bool on)
{
    if (on == m_luScale)
        return;
    m_luScale = on;
    kLuScale.write(on);
    // No apply() here: the scale is not passed to the alarms.
    emit changed();
}

QString LoudnessTarget::text(double lufs)
{
    if (!std::isfinite(lufs))
        return QStringLiteral("— LUFS");
    return decimal(lufs, false) + QStringLiteral(" LUFS");
}

QString LoudnessTarget::luText(double lufs) const
{
    if (!std::isfinite(lufs))
        return QStringLiteral("— LU");
    return decimal(lufs - m_target, true) + QStringLiteral(" LU");
}

QColor LoudnessTarget::colour(double lufs) const { return colour(lufs, m_target, m_tolerance); }

QColor LoudnessTarget::colour(double lufs, double target, double tolerance)
{
    if (!std::isfinite(lufs))
        return QColor(0x9a, 0x9a, 0x9a);
    // The limits themselves are within tolerance: with -23 and 1, both -22.0 and -24.0 are green,
    // -21.9 is red and -24.1 yellow.
    if (lufs > target + tolerance)
        return QColor(0xff, 0x30, 0x30);
    if (lufs < target - tolerance)
        return QColor(0xff, 0xd0, 0x00);
    return QColor(0x22, 0xcc, 0x44);
}

void LoudnessTarget::apply()
{
    for (Tile *tile : std::as_const(m_tiles))
        tile->alarms()->setLoudnessTarget(m_target, m_tolerance);
}
