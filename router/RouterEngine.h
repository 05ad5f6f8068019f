#pragma once

#include "ndi/NdiReceiver.h"
#include "router/InputListModel.h"
#include "router/OwnOutputs.h"
#include "router/OutputListModel.h"
#include "router/RouterOutput.h"
#include "router/RouterViewer.h"
#include "router/SceneBank.h"
#include "router/SceneListModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <map>

// The NDI router: a crosspoint switcher from the discovered NDI sources to 16
// outputs that the application publishes. Each routed source is received once,
// by a pool receiver shared by every output (and fallback) that uses it.
class RouterEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// The first `outputCount` outputs, in index order.
    Q_PROPERTY(OutputListModel *outputs READ outputModel CONSTANT)
    Q_PROPERTY(int outputCount READ outputCount WRITE setOutputCount NOTIFY outputsChanged)
    Q_PROPERTY(InputListModel *inputs READ inputModel CONSTANT)
    Q_PROPERTY(SceneListModel *scenes READ sceneModel CONSTANT)
    Q_PROPERTY(QString viewerKind READ viewerKind NOTIFY viewerChanged)
    Q_PROPERTY(QString viewerInput READ viewerInput NOTIFY viewerChanged)
    Q_PROPERTY(int viewerOutput READ viewerOutput NOTIFY viewerChanged)
    Q_PROPERTY(NdiReceiver *viewerReceiver READ viewerReceiver NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerFull READ viewerFull WRITE setViewerFull NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerShown READ viewerShown WRITE setViewerShown NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerDetached READ viewerDetached WRITE setViewerDetached NOTIFY viewerChanged)
    Q_PROPERTY(double viewerWidth READ viewerWidth WRITE setViewerWidth NOTIFY viewerChanged)

public:
    static constexpr int OutputSlots = 16;
    static constexpr int RefreshIntervalMs = 500;
    static constexpr int FallbackDelayMs = 2000;

    explicit RouterEngine(QObject *parent = nullptr);
    ~RouterEngine() override;

    QList<QObject *> outputs() const;
    OutputListModel *outputModel() { return &m_outputModel; }
    int outputCount() const { return m_outputCount; }
    void setOutputCount(int n);
    /// The inputs' full NDI names, in the finder's order.
    QStringList inputs() const { return m_inputModel.names(); }
    InputListModel *inputModel() { return &m_inputModel; }
    /// One map per scene: "name", "active".
    QVariantList scenes() const;
    SceneListModel *sceneModel() { return m_scenes.model(); }
    /// The scenes as stored: "name" and "outputs", each entry "index", "source", "enabled".
    const QList<QVariantMap> &storedScenes() const { return m_scenes.scenes(); }
    /// Puts `scenes` (as storedScenes() gives them) in place of every scene, in one write.
    void replaceScenes(const QList<QVariantMap> &scenes);
    /// Moves each time a receiver enters or leaves the pool.
    int receiversVersion() const { return m_receiversVersion; }

    QString viewerKind() const { return m_viewer.kind(); }
    QString viewerInput() const { return m_viewer.input(); }
    int viewerOutput() const { return m_viewer.output(); }
    NdiReceiver *viewerReceiver() const { return m_viewer.receiver(); }
    bool viewerFull() const { return m_viewer.full(); }
    void setViewerFull(bool on) { m_viewer.setFull(on); }
    bool viewerShown() const { return m_viewer.shown(); }
    void setViewerShown(bool on) { m_viewer.setShown(on); }
    bool viewerDetached() const { return m_viewer.detached(); }
    void setViewerDetached(bool on) { m_viewer.setDetached(on); }
    double viewerWidth() const { return m_viewer.width(); }
    void setViewerWidth(double w) { m_viewer.setWidth(w); }

    Q_INVOKABLE RouterOutput *outputAt(int index) const;
    Q_INVOKABLE NdiReceiver *receiverFor(const QString &source) const;
    Q_INVOKABLE void route(int out, const QString &source);
    Q_INVOKABLE void routeAndEnable(int out, const QString &source);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void disableAll();
    Q_INVOKABLE void saveScene(const QString &name);
    Q_INVOKABLE void recallScene(int index);
    Q_INVOKABLE void updateScene(int index);
    Q_INVOKABLE void renameScene(int index, const QString &name);
    Q_INVOKABLE void deleteScene(int index);
    Q_INVOKABLE void viewInput(const QString &source);
    Q_INVOKABLE void viewOutput(int index);
    Q_INVOKABLE void closeViewer();
    Q_INVOKABLE void viewerAppeared();
    Q_INVOKABLE void viewerDisappeared();
    Q_INVOKABLE QString sourcePart(const QString &full) const;
    Q_INVOKABLE QString machinePart(const QString &full) const;

    /// The complete list of discovered sources, in discovery order.
    void setDiscovered(const QStringList &sources);
    /// The discovered sources that have refused connections for a while: the
    /// inputs' rows say so.
    void setUnreachable(const QStringList &sources) { m_inputModel.setUnreachable(sources); }
    /// Whether a full source name is one of this application's own outputs:
    /// the router's (within the count) and those given below. Such a source is
    /// never an input, a route or a fallback source, whichever way it is asked for.
    bool isOwnOutput(const QString &fullName) const { return m_own.contains(fullName); }
    /// The machine part of the names this application publishes under.
    QString machineName() const { return m_own.machine(); }
    /// The application's other outputs (the mosaic, the tiles' outputs), as
    /// their names are given to the runtime.
    void setOtherOwnOutputs(const QStringList &names);
    /// One map per active output: "index" (0-based), "source", "enabled".
    QVariantList currentState() const;

    /// The routing step of one output: sender first, then its route sink.
    void apply(RouterOutput *output);
    /// A fallback setting changed: an active fallback ends and comes back at the next tick.
    void fallbackConfigChanged(RouterOutput *output);
    /// One loss-detection pass over the active outputs (the 500 ms tick).
    void refresh();

    /// Every output of the bank, active or not.
    RouterOutput *bankOutput(int index) const { return m_outputs.value(index); }
    int viewerUsers() const { return m_viewer.users(); }

signals:
    void outputsChanged();
    void inputsChanged();
    void scenesChanged();
    void receiversChanged();
    void viewerChanged();
    /// The set behind isOwnOutput() changed.
    void ownOutputsChanged();

private:
    NdiReceiver *acquire(const QString &source);
    void releaseIfUnused(const QString &source);
    void recomputeInputs();
    void refreshOwnOutputs();
    void detach(RouterOutput *output);
    void activateFallback(RouterOutput *output);
    void deactivateFallback(RouterOutput *output);
    QList<SceneBank::Route> currentRoutes() const;
    void refreshSceneActivity();
    bool isActive(const RouterOutput *output) const { return output->index() < m_outputCount; }

    QList<RouterOutput *> m_outputs;
    int m_outputCount = 8;
    QStringList m_discovered;
    OwnOutputs m_own{QString::fromStdString(ndi::machineName())};
    QStringList m_otherOwnNames;
    QMap<QString, NdiReceiver *> m_receivers;
    InputListModel m_inputModel{[this](const QString &source) { return receiverFor(source); }};
    OutputListModel m_outputModel{m_outputs, m_outputCount};
    SceneBank m_scenes;
    QHash<const RouterOutput *, QString> m_attached;
    QHash<const RouterOutput *, QString> m_fallbackAttached;
    // Each output's subscription to the receiver of its source and of its fallback source.
    std::map<const RouterOutput *, RawSubscription> m_liveSinks;
    std::map<const RouterOutput *, RawSubscription> m_fallbackSinks;
    QHash<const RouterOutput *, QElapsedTimer> m_lostSince;
    int m_receiversVersion = 0;
    QTimer m_refreshTimer;

    // Last: its own receiver stops before the pool and the outputs go.
    RouterViewer m_viewer{[this](const QString &source) { return m_receivers.value(source, nullptr); },
                          [this](int index) -> const RouterOutput * { return outputAt(index); }};
};
