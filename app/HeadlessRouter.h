#pragma once

#include "NdiNetworkSettings.h"
#include "app/ServiceNotifier.h"
#include "control/ControlServer.h"
#include "ndi/NdiFinder.h"
#include "router/RouterEngine.h"
#include "show/ShowApplier.h"

#include <QObject>
#include <QString>

// The router without a window: the finder, the router engine with its outputs,
// fallbacks and scenes, and the remote control, on the same settings store as
// the application. `halvaro --headless` runs it until SIGTERM or SIGINT.
class HeadlessRouter : public QObject
{
    Q_OBJECT

public:
    explicit HeadlessRouter(QObject *parent = nullptr);
    ~HeadlessRouter() override;

    RouterEngine *router() { return &m_router; }
    ServiceNotifier *service() { return &m_service; }
    ControlServer *control() { return &m_control; }
    ShowApplier *shows() { return &m_shows; }

    /// The whole headless process: the application object on the offscreen
    /// platform, journald-friendly logging, the router, and a clean stop on a
    /// signal; `showFile` (or "") is loaded first.
    static int run(int argc, char **argv, const QString &showFile = QString());

private:
    // Writes the listeners' state when it changes (not every command: clients
    // that poll /api/state would flood the journal).
    void logControl();

    // Declared in the order they start; they stop in reverse, the finder and
    // then systemd's notifier last. The groups and addresses before the finder:
    // the finder and the senders are created in them.
    ServiceNotifier m_service;
    NdiNetworkSettings m_network;
    NdiFinder m_finder;
    RouterEngine m_router;
    ControlServer m_control;
    ShowApplier m_shows{{&m_router, &m_control, nullptr, nullptr, nullptr, [this] { return m_network.groups(); },
                         [this](const QString &groups) { m_network.setGroups(groups); }}};
    QString m_loggedStatus;
};
