#include "AppController.h"

#include "AppLog.h"

#include "control/LayoutCommands.h"
#include "control/AlarmCommands.h"
#include "control/LoudnessCommands.h"
#include "control/AudioCommands.h"
#include "control/MetricsCommands.h"
#include "multiviewer/QtAudioDevices.h"
#include "control/TallyCommands.h"
#include "control/WallCommands.h"
#include "settings/SettingsTable.h"
#include "show/ShowCommands.h"

#include "multiviewer/Tile.h"
#include "ndi/NdiApi.h"
#include "picture/BundledFonts.h"
#include "picture/Formats.h"
#include "router/RouterOutput.h"
#include "tally/TallyPalette.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <utility>

AppController::AppController(QObject *parent)
    : QObject(parent)
    , m_network(new NdiNetworkSettings(this))
    , m_layout(new WallLayout(this))
    , m_labels(new LabelStyle(this))
    , m_brand(new Branding(this))
    , m_documents(new DocumentOpener(this))
    , m_generators(new PatternBank(this))
{
    for (QObject *part :
         std::initializer_list<QObject *>{m_network, m_layout, m_labels, m_brand, m_documents, m_generators})
        QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);
    // The windows draw figures in the shipped fixed-pitch font (Theme.mono).
    BundledFonts::mono();
    readSettings();
    QQmlEngine::setObjectOwnership(&m_router, QQmlEngine::CppOwnership);
    createTiles();
    m_reception = new ReceptionPolicy(
        m_layout, m_tiles, [this](const QString &source) { return isOwnOutput(source); }, this);
    QQmlEngine::setObjectOwnership(m_reception, QQmlEngine::CppOwnership);
    m_reception->setWallShown(m_mode == ViewerMode);
    writeDebugLine();
    m_mosaic = new MosaicOutput(m_layout, m_tiles, this);
    QQmlEngine::setObjectOwnership(m_mosaic, QQmlEngine::CppOwnership);
    pushLabelStyle();
    connect(m_labels, &LabelStyle::changed, this, &AppController::pushLabelStyle);
    m_control = new ControlServer(&m_router, this);
    QQmlEngine::setObjectOwnership(m_control, QQmlEngine::CppOwnership);
    m_tally = new TallyListener(this);
    QQmlEngine::setObjectOwnership(m_tally, QQmlEngine::CppOwnership);
    connect(m_tally, &TallyListener::received, this, &AppController::applyTally);
    tallycommands::install(m_control->commands(), m_tiles);
    m_namedLayouts = new NamedLayouts(this, this);
    QQmlEngine::setObjectOwnership(m_namedLayouts, QQmlEngine::CppOwnership);
    layoutcommands::install(m_control->commands(), *m_namedLayouts);
    m_alarms = new AlarmLog(m_tiles, this);
    QQmlEngine::setObjectOwnership(m_alarms, QQmlEngine::CppOwnership);
    alarmcommands::install(m_control->commands(), m_alarms);
    audiocommands::install(m_control->commands(), m_tiles);
    metricscommands::install(m_control->commands(), m_tiles);
    m_control->thumbnails().setTiles(m_tiles);
    m_loudness = new LoudnessTarget(m_tiles, this);
    QQmlEngine::setObjectOwnership(m_loudness, QQmlEngine::CppOwnership);
    m_mosaic->setLoudnessTarget(m_loudness);
    loudnesscommands::install(m_control->commands(), m_tiles, m_loudness);
    wallcommands::install(m_control->commands(), m_layout, m_tiles);
    m_audio = new AudioMonitor(m_tiles, new QtAudioDevices, this);
    QQmlEngine::setObjectOwnership(m_audio, QQmlEngine::CppOwnership);
    m_shows = std::make_unique<ShowApplier>(ShowApplier::Parts{
        &m_router, m_control, m_namedLayouts, &m_tiles, m_brand, [this] { return m_network->groups(); },
        [this](const QString &groups) { m_network->setGroups(groups); }});
    m_shows->finishInterrupted();
    showcommands::install(m_control->commands(), *m_shows);
    // A generator draws the logos chosen when it starts.
    m_generators->setLogos([this] { return m_brand->companyLogoForPatterns(); },
                           [this] { return m_brand->clientLogoForPatterns(); });
    m_generators->addPattern();
    // The application's own outputs are never offered back to it: a tile or a
    // router input fed from them would loop (the mosaic into its own wall).
    connect(&m_finder, &NdiFinder::sourcesChanged, this, &AppController::refreshSources);
    connect(&m_finder, &NdiFinder::unreachableChanged, this, [this] {
        m_router.setUnreachable(m_finder.unreachable());
        emit unreachableSourcesChanged();
    });
    for (Tile *tile : std::as_const(m_tiles)) {
        connect(tile, &Tile::forwardChanged, this, &AppController::refreshOwnOutputs);
        connect(tile, &Tile::displayNameChanged, this, &AppController::refreshOwnOutputs);
        connect(tile, &Tile::sourceNameChanged, this, &AppController::refreshOwnOutputs);
    }
    connect(m_mosaic, &MosaicOutput::changed, this, &AppController::refreshOwnOutputs);
    // The router keeps the one set of own outputs, its own and these.
    connect(&m_router, &RouterEngine::ownOutputsChanged, this, &AppController::ownOutputsChanged);
    refreshOwnOutputs();
    ownOutputsChanged();
    m_reception->apply();
}

void AppController::pushLabelStyle()
{
    m_mosaic->setLabelStyle({m_labels->show(), m_labels->bold(), m_labels->size(), m_labels->color()});
}

void AppController::applyTally(const QList<TslMessage> &messages)
{
    for (const TslMessage &message : messages) {
        for (Tile *tile : std::as_const(m_tiles)) {
            if (!m_tally->addresses(message, tile->tslIndex()))
                continue;
            tile->setTally(message.tally, message.hasText ? std::optional<QString>(message.text) : std::nullopt);
        }
    }
}

int AppController::tallyBarWidth(double width, double height) const { return tallypalette::barWidth(width, height); }

AppController::~AppController()
{
    m_mosaic->stop();
    m_audio->listen(-1);
    m_generators->stopAll();
    // Tile receivers stop before the members go: the finder joins its thread last.
    m_reception->stopAll();
}

void AppController::readSettings()
{
    m_mode = modeFromWord(settingstable::app::mode.read());
}

void AppController::createTiles()
{
    m_tiles.reserve(TileCount);
    for (int i = 0; i < TileCount; ++i) {
        auto *tile = new Tile(i, this);
        QQmlEngine::setObjectOwnership(tile, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(tile->receiver(), QQmlEngine::CppOwnership);
        m_tiles.append(tile);
        connect(tile, &Tile::sourceNameChanged, this, &AppController::shareHosts);
    }
    connect(m_layout, &WallLayout::placementChanged, this, &AppController::shareHosts);
    shareHosts();
}

void AppController::shareHosts()
{
    // The machine's name says nothing when the whole wall comes from it.
    QStringList names;
    for (int i = 0; i < std::min(int(m_tiles.size()), m_layout->visibleCount()); ++i)
        names.append(m_tiles.at(i)->sourceName());
    const bool shared = Tile::oneHost(names);
    for (Tile *tile : std::as_const(m_tiles))
        tile->setHostShared(shared);
}

void AppController::writeDebugLine() const
{
    if (!qEnvironmentVariableIsSet("HLR_DEBUG") && !lcApp().isDebugEnabled())
        return;
    qCInfo(lcApp).noquote() << "runtime NDI :" << QString::fromStdString(ndi::runtimeInfo().describe());
    if (const auto directory = ndi::discoveryDirectory()) {
        qCInfo(lcApp).noquote() << "découverte locale :"
                                << (directory->empty()
                                        ? QStringLiteral("aucun dossier sûr")
                                        : QLatin1Char('"') + QString::fromStdString(*directory) + QLatin1Char('"'));
        // The runtime said why on standard error already; said again here among the other lines.
        for (const QString &line : QString::fromStdString(ndi::discoveryWarnings().value_or(std::string()))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            qCInfo(lcApp).noquote() << line;
    }
    const QString path = SettingsStore::fileName();
    qCInfo(lcApp).noquote() << "réglages :" << QLatin1Char('"') + path + QLatin1Char('"')
                            << "fenêtre 1 =" << QLatin1Char('"') + m_tiles.at(0)->sourceName() + QLatin1Char('"');
}

QStringList AppController::sources() const { return m_sources; }

bool AppController::isOwnOutput(const QString &sourceName) const { return m_router.isOwnOutput(sourceName); }

void AppController::refreshOwnOutputs()
{
    QStringList own{m_mosaic->name()};
    for (const Tile *tile : std::as_const(m_tiles)) {
        if (tile->forwardEnabled() && !tile->sourceName().isEmpty())
            own.append(tile->effectiveOutputName());
    }
    m_router.setOtherOwnOutputs(own);
}

void AppController::ownOutputsChanged()
{
    // Only tiles whose source becomes, or stops being, an own output change reception.
    QList<const Tile *> refused;
    for (const Tile *tile : std::as_const(m_tiles)) {
        if (isOwnOutput(tile->sourceName()))
            refused.append(tile);
    }
    const bool receptionChanges = refused != m_refusedTiles;
    m_refusedTiles = refused;
    refreshSources();
    if (receptionChanges)
        m_reception->apply();
}

void AppController::refreshSources()
{
    QStringList list = m_finder.sources();
    list.removeIf([this](const QString &name) { return isOwnOutput(name); });
    if (list == m_sources)
        return;
    m_sources = list;
    // The tiles first: a source the router takes is already in their menus.
    emit sourcesChanged();
    m_router.setDiscovered(list);
}

QString AppController::modeWord(Mode mode)
{
    return mode == RouterMode ? QStringLiteral("router") : QStringLiteral("viewer");
}

AppController::Mode AppController::modeFromWord(const QString &word)
{
    return word == modeWord(RouterMode) ? RouterMode : ViewerMode;
}

void AppController::setMode(Mode value)
{
    const Mode mode = value == RouterMode ? RouterMode : ViewerMode;
    if (mode == m_mode)
        return;
    m_mode = mode;
    settingstable::app::mode.write(modeWord(m_mode));
    m_reception->setWallShown(m_mode == ViewerMode);
    emit modeChanged();
}

QString AppController::appVersion() const { return QCoreApplication::applicationVersion(); }

QString AppController::ndiRuntime() const
{
    const ndi::RuntimeInfo &info = ndi::runtimeInfo();
    if (!info.vendor)
        return QStringLiteral("Runtime NDI : intégré (Halvaro)");
    const QString version =
        info.version.empty() ? QStringLiteral("version inconnue") : QString::fromStdString(info.version);
    return QStringLiteral("Runtime NDI : %1 (%2)").arg(version, QString::fromStdString(info.path));
}

Tile *AppController::slotAt(int index) const
{
    if (index < 0 || index >= m_tiles.size())
        return nullptr;
    return m_tiles.at(index);
}

void AppController::assign(int index, const QString &sourceName)
{
    Tile *tile = slotAt(index);
    if (!tile || isOwnOutput(sourceName))
        return;
    tile->setSourceName(sourceName);
    m_reception->restart(tile);
}

void AppController::setForward(int index, bool on)
{
    Tile *tile = slotAt(index);
    if (!tile || tile->forwardEnabled() == on)
        return;
    tile->setForwardEnabled(on);
    m_reception->requalify(tile);
}

LayoutTarget::Grid AppController::grid() const
{
    return {m_layout->cols(), m_layout->rows(), m_layout->colFractions(), m_layout->rowFractions()};
}

void AppController::setGrid(const Grid &grid)
{
    m_layout->setFocused(-1);
    m_layout->setPreset(grid.cols, grid.rows);
    QVariantList colShares;
    for (const double v : grid.colFr)
        colShares.append(v);
    QVariantList rowShares;
    for (const double v : grid.rowFr)
        rowShares.append(v);
    m_layout->setColFr(colShares);
    m_layout->setRowFr(rowShares);
}

QStringList AppController::resolutionNames() const { return formats::resolutionNames(); }

QStringList AppController::rateNames() const { return formats::rateNames(); }

QString AppController::rateText(double framesPerSecond) const { return formats::rateText(framesPerSecond); }

QString AppController::saveShow(const QUrl &file)
{
    return m_shows->saveFile(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

QVariantMap AppController::openShow(const QUrl &file)
{
    m_openedShow.clear();
    QString error;
    const std::optional<QByteArray> bytes =
        ShowApplier::readFile(file.isLocalFile() ? file.toLocalFile() : file.toString(), &error);
    const std::optional<QStringList> changes = bytes ? m_shows->preview(*bytes, &error) : std::nullopt;
    if (!changes)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Spectacle refusé : ") + error}};
    m_openedShow = *bytes;
    return {{QStringLiteral("ok"), true}, {QStringLiteral("changes"), *changes}};
}

QString AppController::applyOpenedShow()
{
    if (m_openedShow.isEmpty())
        return QStringLiteral("Aucun spectacle ouvert");
    QString error;
    const QByteArray bytes = std::exchange(m_openedShow, QByteArray());
    return m_shows->load(bytes, &error) ? QString() : QStringLiteral("Spectacle refusé : ") + error;
}
