#include "LabelStyle.h"

#include "settings/SettingsTable.h"

#include <cmath>

namespace {

// The label settings (SettingsTable.h).
constexpr const auto &kShow = settingstable::labels::show;
constexpr const auto &kSize = settingstable::labels::size;
constexpr const auto &kBold = settingstable::labels::bold;
constexpr const auto &kColor = settingstable::labels::color;

} // namespace

LabelStyle::LabelStyle(QObject *parent)
    : QObject(parent)
{
    // Taken as stored; only what no setter could have written is brought back
    // to a value the windows can draw.
    m_show = kShow.read();
    m_size = kSize.read();
    m_bold = kBold.read();
    m_color = kColor.read();
}

void LabelStyle::setShow(bool value)
{
    if (value == m_show)
        return;
    m_show = value;
    kShow.write(value);
    emit changed();
}

void LabelStyle::setSize(qreal value)
{
    if (!std::isfinite(value) || qFuzzyCompare(value, m_size))
        return;
    m_size = value;
    kSize.write(value);
    emit changed();
}

void LabelStyle::setBold(bool value)
{
    if (value == m_bold)
        return;
    m_bold = value;
    kBold.write(value);
    emit changed();
}

void LabelStyle::setColor(const QColor &value)
{
    if (value == m_color)
        return;
    m_color = value;
    kColor.write(value.name(QColor::HexRgb));
    emit changed();
}
