#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace storedvalues {
struct Count;
struct Value;
} // namespace storedvalues

// The multiviewer wall's grid: how many columns and rows of tiles it shows,
// the share of the wall each column and row takes, the tile shown alone
// (focus) and the grid presets the toolbar offers. Counts and fractions are
// kept in the settings; the focus is not.
class WallLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    // Counts and fractions share one notification: a change of the grid moves
    // and sizes every tile once, never first with one half of the change.
    Q_PROPERTY(int cols READ cols WRITE setCols NOTIFY placementChanged)
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY placementChanged)
    /// cols × rows: the tiles 0 to visibleCount − 1 are on the wall.
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY placementChanged)
    /// The column widths as fractions of the wall, normalised (see fractions()).
    Q_PROPERTY(QVariantList colFr READ colFr WRITE setColFr NOTIFY placementChanged)
    Q_PROPERTY(QVariantList rowFr READ rowFr WRITE setRowFr NOTIFY placementChanged)
    /// The tile shown alone on the whole wall, −1 for the grid.
    Q_PROPERTY(int focused READ focused WRITE setFocused NOTIFY focusedChanged)
    /// {cols, rows, label} of each grid the toolbar offers.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)

public:
    static constexpr int MaxGrid = 8;

    /// Reads the stored grid.
    explicit WallLayout(QObject *parent = nullptr);

    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    int visibleCount() const { return m_cols * m_rows; }
    /// Clamped to 1..MaxGrid; a change forgets that axis's fractions and the focus.
    void setCols(int value);
    void setRows(int value);

    QVariantList colFr() const { return fractions(m_colFr, m_cols); }
    QVariantList rowFr() const { return fractions(m_rowFr, m_rows); }
    void setColFr(const QVariantList &list);
    void setRowFr(const QVariantList &list);
    /// The column (row) fractions exactly as last written, before normalisation.
    QVariantList storedColFr() const { return m_colFr; }
    /// colFr() and rowFr() as reals, for painting.
    QList<double> colFractions() const;
    QList<double> rowFractions() const;

    int focused() const { return m_focused; }
    /// Any integer is taken; one that names no tile shows an empty wall.
    void setFocused(int value);

    QVariantList presets() const;

    /// Equal columns and rows again; the focus stays.
    Q_INVOKABLE void resetSizes();
    /// Both counts at once: one change of the grid.
    Q_INVOKABLE void setPreset(int cols, int rows);

    /// `list` as doubles if it holds n reals (or texts of reals) of at least 0.01
    /// summing to 1 (± 0.001), else n equal parts.
    static QVariantList fractions(const QVariantList &list, int n);

signals:
    /// The counts changed.
    void layoutChanged();
    /// The fractions changed (a change of counts resets them, and says so here too).
    void sizesChanged();
    /// The counts or the fractions changed, once per change and after
    /// layoutChanged and sizesChanged: what the wall's tiles are placed by.
    void placementChanged();
    void focusedChanged();

private:
    /// Sets one axis's count and forgets its fractions; false when it stays.
    bool storeAxisCount(int &count, QVariantList &fractions, const storedvalues::Count &countRow,
                        const storedvalues::Value &fractionsRow, int value);
    /// Announces a change of counts (and so of fractions) made by storeAxisCount.
    void countsChanged();
    void storeFractions(QVariantList &member, const storedvalues::Value &row, const QVariantList &list);

    int m_cols;
    int m_rows;
    int m_focused = -1;
    QVariantList m_colFr;
    QVariantList m_rowFr;
};
