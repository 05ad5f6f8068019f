#include "WallLayout.h"

#include "settings/SettingsTable.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

// A count that is not a number reads as 0 and so clamps to 1; a fraction list
// is taken as stored and made usable by fractions() when read.
namespace grid = settingstable::grid;
static_assert(grid::cols.high == WallLayout::MaxGrid && grid::rows.high == WallLayout::MaxGrid);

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
    m_cols = grid::cols.read();
    m_rows = grid::rows.read();
    m_colFr = grid::colFr.read().toList();
    m_rowFr = grid::rowFr.read().toList();
}

bool WallLayout::storeAxisCount(int &count, QVariantList &fractionList, const storedvalues::Count &countRow,
                                const storedvalues::Value &fractionsRow, int value)
{
    value = countRow.clamp(value);
    if (value == count)
        return false;
    count = value;
    countRow.write(count);
    fractionList.clear();
    fractionsRow.remove();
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
    if (storeAxisCount(m_cols, m_colFr, grid::cols, grid::colFr, value))
        countsChanged();
}

void WallLayout::setRows(int value)
{
    if (storeAxisCount(m_rows, m_rowFr, grid::rows, grid::rowFr, value))
        countsChanged();
}

void WallLayout::storeFractions(QVariantList &member, const storedvalues::Value &row, const QVariantList &list)
{
    member = list;
    row.write(list);
    emit sizesChanged();
    emit placementChanged();
}

void WallLayout::setColFr(const QVariantList &list) { storeFractions(m_colFr, grid::colFr, list); }

void WallLayout::setRowFr(const QVariantList &list) { storeFractions(m_rowFr, grid::rowFr, list); }

QList<double> WallLayout::colFractions() const { return reals(colFr()); }

QList<double> WallLayout::rowFractions() const { return reals(rowFr()); }

void WallLayout::resetSizes()
{
    m_colFr.clear();
    m_rowFr.clear();
    grid::colFr.remove();
    grid::rowFr.remove();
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
    const bool colsChanged = storeAxisCount(m_cols, m_colFr, grid::cols, grid::colFr, cols);
    const bool rowsChanged = storeAxisCount(m_rows, m_rowFr, grid::rows, grid::rowFr, rows);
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
