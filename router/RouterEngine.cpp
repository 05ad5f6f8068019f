#include "RouterEngine.h"

#include "ndi/SourceOrder.h"
#include "settings/SettingsTable.h"

#include <algorithm>

RouterEngine::RouterEngine(QObject *parent)
    : QObject(parent)
{
    connect(&m_viewer, &RouterViewer::changed, this, &RouterEngine::viewerChanged);
    for (QObject *model : {static_cast<QObject *>(&m_inputModel), static_cast<QObject *>(&m_outputModel),
                           static_cast<QObject *>(m_scenes.model())})
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    // Every change of the routes or of the scenes reaches the scenes' "active" flags.
    connect(this, &RouterEngine::scenesChanged, this, &RouterEngine::refreshSceneActivity);

    static_assert(settingstable::router::count.high == OutputSlots);
    m_outputCount = settingstable::router::count.read();
    m_outputModel.setCount(m_outputCount);

    m_outputs.reserve(OutputSlots);
    for (int i = 0; i < OutputSlots; ++i) {
        auto *output = new RouterOutput(i, this);
        QQmlEngine::setObjectOwnership(output, QQmlEngine::CppOwnership);
        m_outputs.append(output);
    }
    // Stored routes to the application's own outputs are never taken.
    refreshOwnOutputs();
    for (RouterOutput *output : std::as_const(m_outputs))
        apply(output);

    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RouterEngine::refresh);
    m_refreshTimer.start();
}

RouterEngine::~RouterEngine()
{
    m_refreshTimer.stop();
    for (RouterOutput *output : std::as_const(m_outputs)) {
        deactivateFallback(output);
        output->destroySender();
    }
    // Every receive thread is joined here, before the outputs its sinks call go.
    NdiReceiver::stopAll(QList<NdiReceiver *>(m_receivers.cbegin(), m_receivers.cend()));
    m_viewer.stop();
}

// --- Outputs and count -------------------------------------------------------

QList<QObject *> RouterEngine::outputs() const
{
    QList<QObject *> list;
    list.reserve(m_outputCount);
    for (int i = 0; i < m_outputCount; ++i)
        list.append(m_outputs.at(i));
    return list;
}

void RouterEngine::setOutputCount(int n)
{
    n = settingstable::router::count.clamp(n);
    if (n == m_outputCount)
        return;
    m_outputCount = n;
    settingstable::router::count.write(n);
    for (RouterOutput *output : std::as_const(m_outputs))
        apply(output);
    m_outputModel.setCount(n);
    emit outputsChanged();
    recomputeInputs();
    emit scenesChanged();
}

RouterOutput *RouterEngine::outputAt(int index) const
{
    if (index < 0 || index >= m_outputCount)
        return nullptr;
    return m_outputs.at(index);
}

// --- Inputs ------------------------------------------------------------------

void RouterEngine::setDiscovered(const QStringList &sources)
{
    m_discovered = sources;
    recomputeInputs();
}

void RouterEngine::setOtherOwnOutputs(const QStringList &names)
{
    if (names == m_otherOwnNames)
        return;
    m_otherOwnNames = names;
    refreshOwnOutputs();
}

void RouterEngine::refreshOwnOutputs()
{
    QStringList names = m_otherOwnNames;
    for (int i = 0; i < m_outputCount && i < m_outputs.size(); ++i)
        names.append(m_outputs.at(i)->name());
    if (!m_own.setNames(names))
        return;
    // A route whose source became an own output lets go of it; one whose source
    // stopped being one takes it again.
    for (RouterOutput *output : std::as_const(m_outputs)) {
        if (isOwnOutput(m_fallbackAttached.value(output)))
            deactivateFallback(output);
        apply(output);
    }
    recomputeInputs();
    emit ownOutputsChanged();
}

void RouterEngine::recomputeInputs()
{
    QStringList list;
    for (const QString &name : std::as_const(m_discovered)) {
        if (!isOwnOutput(name))
            list.append(name);
    }
    // A routed source stays an input while it is missing from the network.
    for (int i = 0; i < m_outputCount; ++i) {
        const QString &source = m_outputs.at(i)->source();
        if (!source.isEmpty() && !isOwnOutput(source) && !list.contains(source))
            list.append(source);
    }

    // In the finder's order, also for routed sources missing from the network.
    SourceOrder().sort(list);

    if (m_inputModel.setNames(list))
        emit inputsChanged();
}

// --- Receiver pool -----------------------------------------------------------

NdiReceiver *RouterEngine::receiverFor(const QString &source) const { return m_receivers.value(source, nullptr); }

NdiReceiver *RouterEngine::acquire(const QString &source)
{
    if (NdiReceiver *existing = m_receivers.value(source, nullptr))
        return existing;
    auto *receiver = new NdiReceiver(this);
    QQmlEngine::setObjectOwnership(receiver, QQmlEngine::CppOwnership);
    m_receivers.insert(source, receiver);
    receiver->start(source, true);
    ++m_receiversVersion;
    m_inputModel.receiverChanged(source);
    emit receiversChanged();
    return receiver;
}

void RouterEngine::releaseIfUnused(const QString &source)
{
    NdiReceiver *receiver = m_receivers.value(source, nullptr);
    if (!receiver || receiver->rawSinkCount() > 0)
        return;
    m_receivers.remove(source);
    ++m_receiversVersion;
    m_inputModel.receiverChanged(source);
    emit receiversChanged();
    receiver->stop();
    receiver->deleteLater();
}

// --- Routing commands --------------------------------------------------------

void RouterEngine::route(int out, const QString &source)
{
    if (RouterOutput *output = outputAt(out))
        output->setSource(source);
}

void RouterEngine::routeAndEnable(int out, const QString &source)
{
    RouterOutput *output = outputAt(out);
    if (!output)
        return;
    output->setSource(source);
    if (!source.isEmpty())
        output->setEnabled(true);
}

void RouterEngine::clearAll()
{
    for (int i = 0; i < m_outputCount; ++i)
        m_outputs.at(i)->setSource(QString());
}

void RouterEngine::disableAll()
{
    for (int i = 0; i < m_outputCount; ++i)
        m_outputs.at(i)->setEnabled(false);
}

QList<SceneBank::Route> RouterEngine::currentRoutes() const
{
    QList<SceneBank::Route> routes;
    routes.reserve(m_outputCount);
    for (int i = 0; i < m_outputCount; ++i)
        routes.append(SceneBank::Route{i, m_outputs.at(i)->source(), m_outputs.at(i)->enabled()});
    return routes;
}

QVariantList RouterEngine::currentState() const { return SceneBank::stored(currentRoutes()); }

// --- Source names ------------------------------------------------------------

QString RouterEngine::sourcePart(const QString &full) const { return InputListModel::sourcePart(full); }

QString RouterEngine::machinePart(const QString &full) const { return InputListModel::machinePart(full); }

// --- Routing step and fallback -----------------------------------------------

void RouterEngine::apply(RouterOutput *output)
{
    // A renamed output or a changed count may make another output's source an own output.
    refreshOwnOutputs();
    QString wanted;
    // The sender exists before frames of the new route can reach it.
    if (output->enabled() && isActive(output)) {
        output->syncSender();
        // A source of this application is never taken: routes cannot loop.
        if (!isOwnOutput(output->source()))
            wanted = output->source();
    } else {
        output->destroySender();
    }

    if (m_attached.value(output) != wanted) {
        detach(output);
        if (!wanted.isEmpty()) {
            NdiReceiver *receiver = acquire(wanted);
            m_liveSinks[output] =
                receiver->subscribeRaw([output](const ndi::VideoFrame *frame) { output->sendVideo(frame); },
                                       [output](const ndi::AudioFrame *frame) { output->sendAudio(frame); });
            m_attached.insert(output, wanted);
            output->setReceiver(receiver);
        }
        recomputeInputs();
    }

    emit scenesChanged();
    m_viewer.refresh();
}

void RouterEngine::detach(RouterOutput *output)
{
    deactivateFallback(output);
    m_lostSince.remove(output);
    output->setLive(false);
    const auto it = m_attached.constFind(output);
    if (it == m_attached.cend())
        return;
    const QString source = *it;
    m_attached.erase(it);
    m_liveSinks.erase(output);
    output->setReceiver(nullptr);
    releaseIfUnused(source);
}

void RouterEngine::refresh()
{
    const int version = m_receiversVersion;
    for (int i = 0; i < m_outputCount; ++i) {
        RouterOutput *output = m_outputs.at(i);
        // A name another sender held may be free by now.
        if (output->enabled() && !output->hasSender())
            output->syncSender();
        const bool routed = output->enabled() && !output->source().isEmpty();
        const NdiReceiver *receiver = routed ? m_receivers.value(output->source(), nullptr) : nullptr;
        const bool live = receiver && receiver->connected();
        output->setLive(live);

        if (output->enabled() && output->source().isEmpty()) {
            // On with nothing routed: there is nothing to wait for.
            m_lostSince.remove(output);
            activateFallback(output);
        } else if (routed && !live) {
            auto lost = m_lostSince.find(output);
            if (lost == m_lostSince.end()) {
                lost = m_lostSince.insert(output, QElapsedTimer());
                lost->start();
            }
            if (!output->inFallback() && output->fallback() != RouterOutput::NoFallback
                && lost->elapsed() >= FallbackDelayMs)
                activateFallback(output);
        } else {
            m_lostSince.remove(output);
            if (output->inFallback())
                deactivateFallback(output);
        }
    }
    // A fallback source may have left the pool while the viewer borrowed it.
    if (version != m_receiversVersion)
        m_viewer.refresh();
}

void RouterEngine::activateFallback(RouterOutput *output)
{
    // An output with no route has no last picture to hold: "none" sends black there.
    const bool routed = !output->source().isEmpty();
    if (output->inFallback() || (routed && output->fallback() == RouterOutput::NoFallback))
        return;
    output->openFallbackGate();
    const RouterOutput::FallbackMode mode = output->fallback();
    if (mode == RouterOutput::BarsFallback) {
        output->startGenerator(true, routed ? QStringLiteral("SIGNAL PERDU – %1").arg(sourcePart(output->source()))
                                            : QStringLiteral("AUCUNE ENTRÉE ROUTÉE"));
    } else if (mode == RouterOutput::SourceFallback && !output->fallbackSource().isEmpty()
               && output->fallbackSource() != output->source() && !isOwnOutput(output->fallbackSource())) {
        const QString source = output->fallbackSource();
        NdiReceiver *receiver = acquire(source);
        m_fallbackSinks[output] =
            receiver->subscribeRaw([output](const ndi::VideoFrame *frame) { output->sendFallbackVideo(frame); },
                                   [output](const ndi::AudioFrame *frame) { output->sendFallbackAudio(frame); });
        m_fallbackAttached.insert(output, source);
    } else {
        output->startGenerator(false, QString());
    }
    output->setInFallback(true);
}

void RouterEngine::deactivateFallback(RouterOutput *output)
{
    const auto it = m_fallbackAttached.constFind(output);
    if (it != m_fallbackAttached.cend()) {
        const QString source = *it;
        m_fallbackAttached.erase(it);
        m_fallbackSinks.erase(output);
        releaseIfUnused(source);
    }
    if (!output->inFallback())
        return;
    output->endFallback();
    output->setInFallback(false);
}

void RouterEngine::fallbackConfigChanged(RouterOutput *output)
{
    if (!output->inFallback())
        return;
    const int version = m_receiversVersion;
    deactivateFallback(output);
    if (version != m_receiversVersion)
        m_viewer.refresh();
}

// --- Scenes ------------------------------------------------------------------

void RouterEngine::refreshSceneActivity() { m_scenes.refreshActivity(currentRoutes()); }

QVariantList RouterEngine::scenes() const { return m_scenes.list(currentRoutes()); }

void RouterEngine::saveScene(const QString &name)
{
    m_scenes.save(name, currentRoutes());
    emit scenesChanged();
}

void RouterEngine::replaceScenes(const QList<QVariantMap> &scenes)
{
    m_scenes.replaceAll(scenes);
    refreshSceneActivity();
    emit scenesChanged();
}

void RouterEngine::recallScene(int index)
{
    if (index < 0 || index >= m_scenes.count())
        return;
    // Each setter below routes at once and may emit into the UI.
    for (const SceneBank::Route &route : m_scenes.routes(index, OutputSlots)) {
        RouterOutput *output = m_outputs.at(route.output);
        output->setSource(route.source);
        output->setEnabled(route.enabled);
    }
    emit scenesChanged();
}

void RouterEngine::updateScene(int index)
{
    if (m_scenes.update(index, currentRoutes()))
        emit scenesChanged();
}

void RouterEngine::renameScene(int index, const QString &name)
{
    if (m_scenes.rename(index, name))
        emit scenesChanged();
}

void RouterEngine::deleteScene(int index)
{
    if (m_scenes.remove(index))
        emit scenesChanged();
}

// --- Viewer ------------------------------------------------------------------

void RouterEngine::viewInput(const QString &source) { m_viewer.viewInput(source); }

void RouterEngine::viewOutput(int index) { m_viewer.viewOutput(index); }

void RouterEngine::closeViewer() { m_viewer.close(); }

void RouterEngine::viewerAppeared() { m_viewer.appeared(); }

void RouterEngine::viewerDisappeared() { m_viewer.disappeared(); }
