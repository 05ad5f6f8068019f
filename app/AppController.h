#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include "branding/Branding.h"
#include "branding/DocumentOpener.h"
#include "branding/LabelStyle.h"
#include "generators/PatternBank.h"
#include "control/ControlServer.h"
#include "tally/TallyListener.h"
#include "multiviewer/AlarmLog.h"
#include "multiviewer/LoudnessTarget.h"
#include "multiviewer/AudioMonitor.h"
#include "multiviewer/MosaicOutput.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/ReceptionPolicy.h"
#include "multiviewer/Tile.h"
#include "multiviewer/WallLayout.h"
#include "NdiNetworkSettings.h"
#include "ndi/NdiFinder.h"
#include "router/RouterEngine.h"
#include "show/ShowApplier.h"

#include <QUrl>
#include <QVariantMap>

#include <memory>

// The application's single long-lived object, seen by the UI as the singleton
// `App`. It owns every other long-lived object and wires them together.
class AppController : public QObject, public LayoutTarget
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    /// The listed sources that have refused connections for a while.
    Q_PROPERTY(QStringList unreachableSources READ unreachableSources NOTIFY unreachableSourcesChanged)
    Q_PROPERTY(WallLayout *layout READ layout CONSTANT)
    /// How many tiles there are, shown or not.
    Q_PROPERTY(int tileCount READ tileCount CONSTANT)
    Q_PROPERTY(LabelStyle *labels READ labels CONSTANT)
    Q_PROPERTY(Branding *brand READ brand CONSTANT)
    Q_PROPERTY(DocumentOpener *documents READ documents CONSTANT)
    /// Which tiles receive, and at which quality.
    Q_PROPERTY(ReceptionPolicy *reception READ reception CONSTANT)
    Q_PROPERTY(RouterEngine *router READ router CONSTANT)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    /// The test-pattern generators.
    Q_PROPERTY(PatternBank *generators READ generators CONSTANT)
    Q_PROPERTY(QStringList resolutionNames READ resolutionNames CONSTANT)
    Q_PROPERTY(QStringList rateNames READ rateNames CONSTANT)
    Q_PROPERTY(MosaicOutput *mosaic READ mosaic CONSTANT)
    Q_PROPERTY(ControlServer *control READ control CONSTANT)
    Q_PROPERTY(TallyListener *tally READ tally CONSTANT)
    Q_PROPERTY(NdiNetworkSettings *network READ network CONSTANT)
    /// The walls kept under a name.
    Q_PROPERTY(NamedLayouts *namedLayouts READ namedLayouts CONSTANT)
    Q_PROPERTY(AlarmLog *alarms READ alarms CONSTANT)
    Q_PROPERTY(AudioMonitor *audio READ audio CONSTANT)
    Q_PROPERTY(LoudnessTarget *loudness READ loudness CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString ndiRuntime READ ndiRuntime CONSTANT)

public:
    static constexpr int TileCount = 64;

    /// The screen the window shows; stored as its word in app/mode.
    enum Mode : int {
        ViewerMode, ///< "viewer": the wall of tiles
        RouterMode, ///< "router": the NDI routing grid
    };
    Q_ENUM(Mode)
    static QString modeWord(Mode mode);
    /// The mode a stored word names: only "router" is RouterMode.
    static Mode modeFromWord(const QString &word);

    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    /// The sources on the network, without this application's own outputs.
    QStringList sources() const;
    QStringList unreachableSources() const { return m_finder.unreachable(); }
    /// Whether a full source name is one of this application's own outputs
    /// (the mosaic, a router output, a tile's output while it is on).
    bool isOwnOutput(const QString &sourceName) const;

    WallLayout *layout() const { return m_layout; }
    static int tileCount() { return TileCount; }
    LabelStyle *labels() const { return m_labels; }
    Branding *brand() const { return m_brand; }
    DocumentOpener *documents() const { return m_documents; }

    ReceptionPolicy *reception() const { return m_reception; }

    RouterEngine *router() { return &m_router; }
    ControlServer *control() const { return m_control; }
    TallyListener *tally() const { return m_tally; }
    NamedLayouts *namedLayouts() const { return m_namedLayouts; }

    // The wall as named layouts see it.
    Grid grid() const override;
    void setGrid(const Grid &grid) override;
    const QList<Tile *> &layoutTiles() const override { return m_tiles; }
    bool refusesSource(const QString &source) const override { return isOwnOutput(source); }
    void applyReception() override { m_reception->apply(); }
    AlarmLog *alarms() const { return m_alarms; }
    AudioMonitor *audio() const { return m_audio; }
    LoudnessTarget *loudness() const { return m_loudness; }
    /// Shows on the tiles what the switcher says of their TSL indexes.
    void applyTally(const QList<TslMessage> &messages);
    /// Width of a tile's tally bars, the same in the window and in the mosaic.
    Q_INVOKABLE int tallyBarWidth(double width, double height) const;

    Mode mode() const { return m_mode; }
    /// A value outside the enumeration is ViewerMode.
    void setMode(Mode value);

    QString appVersion() const;
    /// The NDI runtime in use, as one line of the About window.
    QString ndiRuntime() const;

    PatternBank *generators() const { return m_generators; }
    QStringList resolutionNames() const;
    QStringList rateNames() const;
    /// A frame rate as the interface writes it everywhere ("29,97 i/s").
    Q_INVOKABLE QString rateText(double framesPerSecond) const;

    MosaicOutput *mosaic() const { return m_mosaic; }
    NdiNetworkSettings *network() const { return m_network; }

    const QList<Tile *> &tiles() const { return m_tiles; }

    Q_INVOKABLE Tile *slotAt(int index) const;
    Q_INVOKABLE void assign(int index, const QString &sourceName);

    /// Switches tile `index`'s own NDI output and restarts its receiver at the quality that calls for.
    Q_INVOKABLE void setForward(int index, bool on);

    ShowApplier *shows() const { return m_shows.get(); }
    /// Writes the whole set-up to `file`; "" when done, else why not (French).
    Q_INVOKABLE QString saveShow(const QUrl &file);
    /// Reads and checks a show file without applying it: "ok", and "changes"
    /// (the lines of what it would change) or "error". The show read is kept for applyOpenedShow().
    Q_INVOKABLE QVariantMap openShow(const QUrl &file);
    /// Applies the show openShow() read last; "" when done, else why not.
    Q_INVOKABLE QString applyOpenedShow();

signals:
    void sourcesChanged();
    void unreachableSourcesChanged();
    void modeChanged();

private:
    void readSettings();
    void createTiles();
    /// Tells the tiles whether the wall's sources all come from one machine.
    void shareHosts();
    void writeDebugLine() const;
    void refreshOwnOutputs();
    void ownOutputsChanged();
    void pushLabelStyle();
    void refreshSources();

    // Before the finder and the senders, which are created in its groups.
    NdiNetworkSettings *m_network;
    NdiFinder m_finder;
    RouterEngine m_router;
    Mode m_mode = ViewerMode;
    QList<Tile *> m_tiles;
    QStringList m_sources;
    // The tiles whose source is one of this application's own outputs.
    QList<const Tile *> m_refusedTiles;
    WallLayout *m_layout = nullptr;
    LabelStyle *m_labels = nullptr;
    Branding *m_brand = nullptr;
    DocumentOpener *m_documents = nullptr;
    ReceptionPolicy *m_reception = nullptr;
    PatternBank *m_generators = nullptr;
    MosaicOutput *m_mosaic = nullptr;
    NamedLayouts *m_namedLayouts = nullptr;
    ControlServer *m_control = nullptr;
    TallyListener *m_tally = nullptr;
    AlarmLog *m_alarms = nullptr;
    AudioMonitor *m_audio = nullptr;
    LoudnessTarget *m_loudness = nullptr;
    std::unique_ptr<ShowApplier> m_shows;
    QByteArray m_openedShow;
};
