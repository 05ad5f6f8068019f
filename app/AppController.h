#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include "control/ControlServer.h"
#include "multiviewer/Slot.h"
#include "ndi/NdiFinder.h"
#include "router/RouterEngine.h"

class MireGenerator;

// The application's single long-lived object, seen by the UI as the singleton
// `App`. It owns every other long-lived object, holds the multiviewer's grid
// settings and decides which tiles receive (the reception rule).
class AppController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(int cols READ cols WRITE setCols NOTIFY layoutChanged)
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY layoutChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList colFr READ colFr WRITE setColFr NOTIFY sizesChanged)
    Q_PROPERTY(QVariantList rowFr READ rowFr WRITE setRowFr NOTIFY sizesChanged)
    Q_PROPERTY(int focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool fullQuality READ fullQuality WRITE setFullQuality NOTIFY fullQualityChanged)
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(RouterEngine *router READ router CONSTANT)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QList<QObject *> mires READ mires NOTIFY miresChanged)
    Q_PROPERTY(QStringList patternNames READ patternNames CONSTANT)
    Q_PROPERTY(QStringList resolutionNames READ resolutionNames CONSTANT)
    Q_PROPERTY(QStringList rateNames READ rateNames CONSTANT)
    Q_PROPERTY(ControlServer *control READ control CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    static constexpr int TileCount = 64;
    static constexpr int MaxGrid = 8;

    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    QStringList sources() const;

    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    int visibleCount() const { return m_cols * m_rows; }
    void setCols(int value);
    void setRows(int value);

    QVariantList colFr() const { return fractions(m_colFr, m_cols); }
    QVariantList rowFr() const { return fractions(m_rowFr, m_rows); }
    void setColFr(const QVariantList &list);
    void setRowFr(const QVariantList &list);
    /// The column (row) fractions exactly as last written, before normalisation.
    QVariantList storedColFr() const { return m_colFr; }
    QVariantList storedRowFr() const { return m_rowFr; }

    int focused() const { return m_focused; }
    void setFocused(int value);

    bool fullQuality() const { return m_fullQuality; }
    void setFullQuality(bool value);

    QVariantList presets() const;

    RouterEngine *router() { return &m_router; }
    ControlServer *control() const { return m_control; }

    QString mode() const { return m_mode; }
    void setMode(const QString &value);

    QString appVersion() const;

    QList<QObject *> mires() const;
    const QList<MireGenerator *> &generators() const { return m_mires; }
    QStringList patternNames() const;
    QStringList resolutionNames() const;
    QStringList rateNames() const;

    /// `list` if it holds n reals of at least 0.01 summing to 1 (± 0.001), else n equal parts.
    static QVariantList fractions(const QVariantList &list, int n);

    const QList<Slot *> &tiles() const { return m_tiles; }

    // The reception rule: which tiles' receivers run, and at which quality.
    void applyVisibility();
    // Stops every running tile receiver, then applies the reception rule.
    void restartAll();

    Q_INVOKABLE void resetSizes();
    Q_INVOKABLE Slot *slotAt(int index) const;
    Q_INVOKABLE void assign(int index, const QString &sourceName);
    Q_INVOKABLE void setPreset(int cols, int rows);

    Q_INVOKABLE void addMire();
    Q_INVOKABLE void addClock();
    Q_INVOKABLE void removeMire(int index);
    Q_INVOKABLE void startMire(int index);
    Q_INVOKABLE void stopAllMires();

signals:
    void sourcesChanged();
    void layoutChanged();
    void sizesChanged();
    void focusedChanged();
    void fullQualityChanged();
    void modeChanged();
    void miresChanged();

private:
    void setAxisCount(int &count, QVariantList &fractions, const char *countKey,
                      const char *fractionsKey, int value);
    void readSettings();
    void createTiles();
    void writeDebugLine() const;
    bool wanted(const Slot *tile) const;
    bool wantsFullQuality(const Slot *tile) const;
    QList<NdiReceiver *> runningReceivers(bool withForward) const;
    void appendMire(MireGenerator *generator);

    NdiFinder m_finder;
    RouterEngine m_router;
    QString m_mode = QStringLiteral("viewer");
    QList<Slot *> m_tiles;
    int m_cols = 2;
    int m_rows = 2;
    int m_focused = -1;
    QVariantList m_colFr;
    QVariantList m_rowFr;
    bool m_fullQuality = false;
    QList<MireGenerator *> m_mires;
    ControlServer *m_control = nullptr;
};
