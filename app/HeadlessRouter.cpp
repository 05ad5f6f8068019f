#include "HeadlessRouter.h"

#include "app/AppLog.h"
#include "app/JournalLog.h"
#include "app/SettingsLock.h"
#include "ndi/NdiApi.h"
#include "settings/ApplicationIdentity.h"
#include "settings/SettingsStore.h"
#include "show/ShowCommands.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT only write a byte here; the event loop reads it and quits,
// so that every object stops and every settings write completes on the GUI thread.
int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool installStopSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

HeadlessRouter::HeadlessRouter(QObject *parent)
    : QObject(parent)
    , m_control(&m_router)
{
    connect(&m_finder, &NdiFinder::sourcesChanged, this, [this] { m_router.setDiscovered(m_finder.sources()); });
    connect(&m_finder, &NdiFinder::unreachableChanged, this,
            [this] { m_router.setUnreachable(m_finder.unreachable()); });
    connect(&m_control, &ControlServer::changed, this, &HeadlessRouter::logControl);
    qCInfo(lcApp).noquote() << "groupes NDI :" << m_network.groups() << "· adresses supplémentaires :"
                            << (m_network.extraAddresses().isEmpty() ? QStringLiteral("aucune")
                                                                     : m_network.extraAddresses());
    m_shows.finishInterrupted();
    showcommands::install(m_control.commands(), m_shows);
    logControl();
    // The outputs and the listeners are up once constructed; ready is said
    // from the running event loop, which from then on feeds the watchdog.
    QTimer::singleShot(0, this, [this] { m_service.ready(m_loggedStatus); });
}

HeadlessRouter::~HeadlessRouter() = default;

void HeadlessRouter::logControl()
{
    const QString status = QStringLiteral("OSC : %1 · HTTP : %2").arg(m_control.oscStatus(), m_control.httpStatus());
    if (status != m_loggedStatus) {
        m_loggedStatus = status;
        qCInfo(lcApp).noquote() << status;
        m_service.status(status);
    }
}

int HeadlessRouter::run(int argc, char **argv, const QString &showFile)
{
    // No window and no display: the fallback pictures are drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    journal::install();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    // A service killed at the end of its stop time-out may have left the store's lock.
    if (settingslock::takeOverStale())
        qCWarning(lcApp, "verrou de réglages abandonné repris");
    if (!installStopSignals()) {
        qCCritical(lcApp, "impossible d'intercepter SIGTERM");
        return 1;
    }
    if (!ndi::initialize()) {
        // HLR_NDI_RUNTIME=vendor and the vendor's library cannot start.
        qCCritical(lcApp).noquote() << QString::fromStdString(ndi::runtimeInfo().error);
        return 1;
    }
    qCInfo(lcApp).noquote() << "routeur sans fenêtre, réglages :" << SettingsStore::fileName();
    qCInfo(lcApp).noquote() << "runtime NDI :" << QString::fromStdString(ndi::runtimeInfo().describe());
    int code = 0;
    {
        HeadlessRouter router;
        QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &app, [&router] {
            qCInfo(lcApp, "arrêt demandé");
            router.service()->stopping();
            QCoreApplication::quit();
        });
        if (!showFile.isEmpty()) {
            QString error;
            const std::optional<QByteArray> bytes = ShowApplier::readFile(showFile, &error);
            if (!bytes || !router.shows()->load(*bytes, &error)) {
                qCCritical(lcApp).noquote() << "spectacle refusé :" << error;
                return 2;
            }
            qCInfo(lcApp).noquote() << "spectacle chargé :" << showFile;
        }
        code = app.exec();
    }
    qCInfo(lcApp, "arrêté");
    return code;
}
