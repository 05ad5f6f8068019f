#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include "control/ControlServer.h"
#include "tally/TallyListener.h"
#include "multiviewer/AlarmLog.h"
#include "multiviewer/AudioMonitor.h"
#include "multiviewer/MosaicOutput.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/Tile.h"
#include "multiviewer/WallLayout.h"
#include "ndi/NdiFinder.h"
#include "router/RouterEngine.h"

class MireGenerator;
class QProcess;
class QSettings;
class TransparentLogos;

// The application's single long-lived object, seen by the UI as the singleton
// `App`. It owns every other long-lived object, holds the multiviewer's grid
// settings and decides which tiles receive (the reception rule).
class AppController : public QObject, public LayoutTarget
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(WallLayout *layout READ layout CONSTANT)
    /// How many tiles there are, shown or not.
    Q_PROPERTY(int tileCount READ tileCount CONSTANT)
    Q_PROPERTY(bool fullQuality READ fullQuality WRITE setFullQuality NOTIFY fullQualityChanged)
    Q_PROPERTY(bool showLabels READ showLabels WRITE setShowLabels NOTIFY labelsChanged)
    /// Pixel size of the tile names.
    Q_PROPERTY(qreal labelSize READ labelSize WRITE setLabelSize NOTIFY labelsChanged)
    Q_PROPERTY(bool labelBold READ labelBold WRITE setLabelBold NOTIFY labelsChanged)
    Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY labelsChanged)
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY brandChanged)
    /// What the banner shows: the stored copy, or its transparent version.
    Q_PROPERTY(QUrl companyLogo READ companyLogo NOTIFY brandChanged)
    Q_PROPERTY(QUrl clientLogo READ clientLogo NOTIFY brandChanged)
    Q_PROPERTY(RouterEngine *router READ router CONSTANT)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QList<QObject *> mires READ mires NOTIFY miresChanged)
    Q_PROPERTY(QStringList patternNames READ patternNames CONSTANT)
    Q_PROPERTY(QStringList resolutionNames READ resolutionNames CONSTANT)
    Q_PROPERTY(QStringList rateNames READ rateNames CONSTANT)
    Q_PROPERTY(MosaicOutput *mosaic READ mosaic CONSTANT)
    Q_PROPERTY(ControlServer *control READ control CONSTANT)
    Q_PROPERTY(TallyListener *tally READ tally CONSTANT)
    /// The walls kept under a name.
    Q_PROPERTY(NamedLayouts *namedLayouts READ namedLayouts CONSTANT)
    Q_PROPERTY(AlarmLog *alarms READ alarms CONSTANT)
    Q_PROPERTY(AudioMonitor *audio READ audio CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString ndiRuntime READ ndiRuntime CONSTANT)
    /// Font of the tile names and the banner; "" for the application's default.
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY brandChanged)
    /// Font of the project title; "" for fontFamily.
    Q_PROPERTY(QString titleFont READ titleFont WRITE setTitleFont NOTIFY brandChanged)
    Q_PROPERTY(qreal titleSize READ titleSize WRITE setTitleSize NOTIFY brandChanged)
    /// Index into Normal, Medium, DemiBold, Bold, ExtraBold, Black.
    Q_PROPERTY(int titleWeight READ titleWeight WRITE setTitleWeight NOTIFY brandChanged)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor NOTIFY brandChanged)
    Q_PROPERTY(bool titleUppercase READ titleUppercase WRITE setTitleUppercase NOTIFY brandChanged)
    /// Letter spacing of the title, in pixels.
    Q_PROPERTY(qreal titleTracking READ titleTracking WRITE setTitleTracking NOTIFY brandChanged)
    Q_PROPERTY(bool companyTransparent READ companyTransparent WRITE setCompanyTransparent NOTIFY brandChanged)
    Q_PROPERTY(bool companyPlate READ companyPlate WRITE setCompanyPlate NOTIFY brandChanged)
    Q_PROPERTY(bool clientTransparent READ clientTransparent WRITE setClientTransparent NOTIFY brandChanged)
    Q_PROPERTY(bool clientPlate READ clientPlate WRITE setClientPlate NOTIFY brandChanged)

public:
    static constexpr int TileCount = 64;

    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    /// The sources on the network, without this application's own outputs.
    QStringList sources() const;
    /// Whether a full source name is one of this application's own outputs
    /// (the mosaic, a router output, a tile's output while it is on).
    bool isOwnOutput(const QString &sourceName) const;

    WallLayout *layout() const { return m_layout; }
    static int tileCount() { return TileCount; }

    bool fullQuality() const { return m_fullQuality; }
    void setFullQuality(bool value);

    bool showLabels() const { return m_showLabels; }
    void setShowLabels(bool value);
    qreal labelSize() const { return m_labelSize; }
    void setLabelSize(qreal value);
    bool labelBold() const { return m_labelBold; }
    void setLabelBold(bool value);
    QColor labelColor() const { return m_labelColor; }
    void setLabelColor(const QColor &value);

    QString projectName() const { return m_projectName; }
    void setProjectName(const QString &value);
    QUrl companyLogo() const;
    QUrl clientLogo() const;
    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &value);
    QString titleFont() const { return m_titleFont; }
    void setTitleFont(const QString &value);
    qreal titleSize() const { return m_titleSize; }
    void setTitleSize(qreal value);
    int titleWeight() const { return m_titleWeight; }
    void setTitleWeight(int value);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &value);
    bool titleUppercase() const { return m_titleUppercase; }
    void setTitleUppercase(bool value);
    qreal titleTracking() const { return m_titleTracking; }
    void setTitleTracking(qreal value);
    bool companyTransparent() const { return m_companyTransparent; }
    void setCompanyTransparent(bool value);
    bool companyPlate() const { return m_companyPlate; }
    void setCompanyPlate(bool value);
    bool clientTransparent() const { return m_clientTransparent; }
    void setClientTransparent(bool value);
    bool clientPlate() const { return m_clientPlate; }
    void setClientPlate(bool value);

    /// The image the test-pattern generator draws for a logo URL.
    QImage logoForMire(const QUrl &logo, bool plate) const;

    RouterEngine *router() { return &m_router; }
    ControlServer *control() const { return m_control; }
    TallyListener *tally() const { return m_tally; }
    NamedLayouts *namedLayouts() const { return m_namedLayouts; }

    // The wall as named layouts see it.
    Grid grid() const override;
    void setGrid(const Grid &grid) override;
    const QList<Tile *> &layoutTiles() const override { return m_tiles; }
    bool refusesSource(const QString &source) const override { return isOwnOutput(source); }
    void applyReception() override { applyVisibility(); }
    AlarmLog *alarms() const { return m_alarms; }
    AudioMonitor *audio() const { return m_audio; }
    /// Shows on the tiles what the switcher says of their TSL indexes.
    void applyTally(const QList<TslMessage> &messages);
    /// Width of a tile's tally bars, the same in the window and in the mosaic.
    Q_INVOKABLE int tallyBarWidth(double width, double height) const;

    QString mode() const { return m_mode; }
    void setMode(const QString &value);

    QString appVersion() const;
    /// The NDI runtime in use, as one line of the About window.
    QString ndiRuntime() const;

    QList<QObject *> mires() const;
    const QList<MireGenerator *> &generators() const { return m_mires; }
    QStringList patternNames() const;
    QStringList resolutionNames() const;
    QStringList rateNames() const;

    MosaicOutput *mosaic() const { return m_mosaic; }

    const QList<Tile *> &tiles() const { return m_tiles; }

    // The reception rule: which tiles' receivers run, and at which quality.
    void applyVisibility();
    // Stops every running tile receiver, then applies the reception rule.
    void restartAll();

    Q_INVOKABLE Tile *slotAt(int index) const;
    Q_INVOKABLE void assign(int index, const QString &sourceName);

    Q_INVOKABLE void setCompanyLogo(const QUrl &file);
    Q_INVOKABLE void clearCompanyLogo();
    Q_INVOKABLE void setClientLogo(const QUrl &file);
    Q_INVOKABLE void clearClientLogo();
    Q_INVOKABLE void openNdiSite();
    Q_INVOKABLE void openNdiLicense();
    Q_INVOKABLE void openQtLicense();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void resetTitleStyle();
    Q_INVOKABLE void openNotice();

    Q_INVOKABLE void addMire();
    Q_INVOKABLE void addClock();
    Q_INVOKABLE void removeMire(int index);
    Q_INVOKABLE void startMire(int index);
    Q_INVOKABLE void stopAllMires();

    /// Switches tile `index`'s own NDI output and restarts its receiver at the quality that calls for.
    Q_INVOKABLE void setForward(int index, bool on);

signals:
    void sourcesChanged();
    void fullQualityChanged();
    void labelsChanged();
    void brandChanged();
    void modeChanged();
    void miresChanged();
    /// A document or web address could not be opened: why, and where it is
    /// (a path or an address the user can copy).
    void openFailed(const QString &reason, const QString &address);

private:
    void readSettings();
    void readStyleSettings(QSettings &s);
    // Stores a changed value and writes its key; false when the value is unchanged.
    template<typename T>
    bool storeValue(T &member, const T &value, const char *key);
    void createTiles();
    void writeDebugLine() const;
    bool wanted(const Tile *tile) const;
    bool wantsFullQuality(const Tile *tile) const;
    QList<NdiReceiver *> runningReceivers(bool withForward) const;
    void appendMire(MireGenerator *generator);
    void refreshOwnOutputs();
    void pushLabelStyle();
    void openExternally(const QUrl &url);
    void refreshSources();

    NdiFinder m_finder;
    RouterEngine m_router;
    QString m_mode = QStringLiteral("viewer");
    QList<Tile *> m_tiles;
    QStringList m_sources;
    QList<QProcess *> m_openers;
    // "(name)" of every output this application publishes.
    QStringList m_ownOutputs;
    WallLayout *m_layout = nullptr;
    bool m_fullQuality = false;
    bool m_showLabels = true;
    qreal m_labelSize = 12.0;
    bool m_labelBold = true;
    QColor m_labelColor = Qt::white;
    QString m_projectName;
    QString m_companyLogoPath;
    bool m_companyLogoRemoved = false;
    QString m_clientLogoPath;
    QString m_fontFamily;
    QString m_titleFont;
    qreal m_titleSize = 42.0;
    qreal m_titleTracking = 0.0;
    int m_titleWeight = 3;
    QColor m_titleColor = Qt::white;
    bool m_titleUppercase = false;
    bool m_companyTransparent = false;
    bool m_companyPlate = false;
    bool m_clientTransparent = false;
    bool m_clientPlate = false;
    QList<MireGenerator *> m_mires;
    MosaicOutput *m_mosaic = nullptr;
    NamedLayouts *m_namedLayouts = nullptr;
    ControlServer *m_control = nullptr;
    TallyListener *m_tally = nullptr;
    AlarmLog *m_alarms = nullptr;
    AudioMonitor *m_audio = nullptr;
    TransparentLogos *m_transparentLogos = nullptr;
};
