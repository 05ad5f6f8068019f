#include "LabelStyle.h"

#include "settings/StoredValues.h"

#include <cmath>

namespace {

// The label settings: key, default and what a stored value is brought back to.
constexpr storedvalues::Flag kShow{"labels/show", true};
constexpr storedvalues::BoundedReal kSize{"labels/size", 12.0, 0.0, 1000.0};
constexpr storedvalues::Flag kBold{"labels/bold", true};
constexpr storedvalues::Colour kColor{"labels/color", Qt::white};

} // namespace

LabelStyle::LabelStyle(QObject *parent)
    : QObject(parent)
{
    // Taken as stored; only what no setter could have written is brought back
    // to a value the windows can draw.
    const QSettings s;
    m_show = kShow.read(s);
    m_size = kSize.read(s);
    m_bold = kBold.read(s);
    m_color = kColor.read(s);
}

void LabelStyle::setShow(bool value)
{
    if (value == m_show)
        return;
    m_show = value;
    QSettings().setValue(QLatin1String(kShow.key), value);
    emit changed();
}

void LabelStyle::setSize(qreal value)
{
    if (!std::isfinite(value) || qFuzzyCompare(value, m_size))
        return;
    m_size = value;
    QSettings().setValue(QLatin1String(kSize.key), value);
    emit changed();
}

void LabelStyle::setBold(bool value)
{
    if (value == m_bold)
        return;
    m_bold = value;
    QSettings().setValue(QLatin1String(kBold.key), value);
    emit changed();
}

void LabelStyle::setColor(const QColor &value)
{
    if (value == m_color)
        return;
    m_color = value;
    QSettings().setValue(QLatin1String(kColor.key), value.name(QColor::HexRgb));
    emit changed();
}
