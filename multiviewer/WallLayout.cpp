#include "WallLayout.h"

#include "settings/StoredValues.h"

#include <QSettings>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

// The wall's settings, each written once here: key, default, clamp. A count
// that is not a number reads as 0 and so clamps to 1; a fraction list is
// taken as stored and made usable by fractions() when read.
constexpr storedvalues::Count kCols{"grid/cols", 2, 1, WallLayout::MaxGrid};
constexpr storedvalues::Count kRows{"grid/rows", 2, 1, WallLayout::MaxGrid};
constexpr const char *kColFractions = "grid/colFr";
constexpr const char *kRowFractions = "grid/rowFr";

QList<double> reals(const QVariantList &list)
{
    QList<double> result;
    result.reserve(list.size());
    for (const QVariant &v : list)
        result.append(v.toDouble());
    return result;
}

} // namespace

WallLayout::WallLayout(QObject *parent)
    : QObject(parent)
{
    const QSettings s;
    m_cols = kCols.read(s);
    m_rows = kRows.read(s);
    m_colFr = s.value(QLatin1String(kColFractions)).toList();
    m_rowFr = s.value(QLatin1String(kRowFractions)).toList();
}

bool WallLayout::storeAxisCount(QSettings &s, int &count, QVariantList &fractionList, const char *countKey,
                                const char *fractionsKey, int value)
{
    value = kCols.clamp(value);
    if (value == count)
        return false;
    count = value;
    s.setValue(QLatin1String(countKey), count);
    fractionList.clear();
    s.remove(QLatin1String(fractionsKey));
    return true;
}

void WallLayout::countsChanged()
{
    emit sizesChanged();
    if (m_focused != -1) {
        m_focused = -1;
        emit focusedChanged();
    }
    emit layoutChanged();
    emit placementChanged();
}

void WallLayout::setCols(int value)
{
    QSettings s;
    if (storeAxisCount(s, m_cols, m_colFr, kCols.key, kColFractions, value))
        countsChanged();
}

void WallLayout::setRows(int value)
{
    QSettings s;
    if (storeAxisCount(s, m_rows, m_rowFr, kRows.key, kRowFractions, value))
        countsChanged();
}

void WallLayout::storeFractions(QVariantList &member, const char *key, const QVariantList &list)
{
    member = list;
    QSettings().setValue(QLatin1String(key), list);
    emit sizesChanged();
    emit placementChanged();
}

void WallLayout::setColFr(const QVariantList &list) { storeFractions(m_colFr, kColFractions, list); }

void WallLayout::setRowFr(const QVariantList &list) { storeFractions(m_rowFr, kRowFractions, list); }

QList<double> WallLayout::colFractions() const { return reals(colFr()); }

QList<double> WallLayout::rowFractions() const { return reals(rowFr()); }

void WallLayout::resetSizes()
{
    m_colFr.clear();
    m_rowFr.clear();
    QSettings s;
    s.remove(QLatin1String(kColFractions));
    s.remove(QLatin1String(kRowFractions));
    emit sizesChanged();
    emit placementChanged();
}

QVariantList WallLayout::fractions(const QVariantList &list, int n)
{
    if (n <= 0)
        return {};
    bool valid = list.size() == n;
    double sum = 0.0;
    // Numbers, whatever the list holds: a settings file gives its reals back
    // as text, and text added up in QML joins instead of summing.
    QVariantList reals;
    reals.reserve(valid ? n : 0);
    for (int i = 0; valid && i < n; ++i) {
        bool ok = false;
        const double v = list.at(i).toDouble(&ok);
        // NaN fails the comparison and so makes the list invalid.
        valid = ok && v >= 0.01;
        sum += v;
        reals.append(v);
    }
    if (valid && std::abs(sum - 1.0) < 0.001)
        return reals;
    QVariantList equal;
    equal.reserve(n);
    for (int i = 0; i < n; ++i)
        equal.append(1.0 / n);
    return equal;
}

void WallLayout::setFocused(int value)
{
    if (value == m_focused)
        return;
    m_focused = value;
    emit focusedChanged();
}

void WallLayout::setPreset(int cols, int rows)
{
    QSettings s;
    const bool colsChanged = storeAxisCount(s, m_cols, m_colFr, kCols.key, kColFractions, cols);
    const bool rowsChanged = storeAxisCount(s, m_rows, m_rowFr, kRows.key, kRowFractions, rows);
    if (colsChanged || rowsChanged)
        countsChanged();
}

QVariantList WallLayout::presets() const
{
    static const int table[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3},
                                   {4, 4}, {5, 4}, {6, 4}, {8, 4}, {8, 8}};
    QVariantList list;
    for (const auto &p : table) {
        list.append(QVariantMap{{QStringLiteral("cols"), p[0]},
                                {QStringLiteral("rows"), p[1]},
                                {QStringLiteral("label"), QStringLiteral("%1×%2").arg(p[0]).arg(p[1])}});
    }
    return list;
}
