#include "ThumbnailService.h"

#include "control/CommandInterpreter.h"
#include "control/HttpWire.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <algorithm>

namespace {

constexpr int RetryMs = 40;
constexpr int SweepMs = 1000;

QByteArray failure(http::Status status, const QString &text)
{
    return http::response(status, CommandInterpreter::failure(text));
}

} // namespace

ThumbnailService::ThumbnailService(RouterEngine *router, QObject *parent)
    : QObject(parent)
    , m_router(router)
{
    m_clock.start();
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ThumbnailService::retryWaiting);
    m_sweep.setInterval(SweepMs);
    connect(&m_sweep, &QTimer::timeout, this, &ThumbnailService::sweep);
}

ThumbnailService::~ThumbnailService()
{
    for (Target &target : m_targets) {
        if (target.tapped)
            target.tapped->releaseFrameTap();
    }
}

int ThumbnailService::tapsHeld() const
{
    return int(std::count_if(m_targets.cbegin(), m_targets.cend(), [](const Target &t) { return !t.tapped.isNull(); }));
}

QString ThumbnailService::targetOf(const Params &params, QString *error) const
{
    const bool tile = params.contains(QStringLiteral("tile"));
    const bool input = params.contains(QStringLiteral("input"));
    const bool out = params.contains(QStringLiteral("out"));
    if (int(tile) + int(input) + int(out) != 1) {
        *error = QStringLiteral("donnez tile=N, input=NOM ou out=N (un seul)");
        return {};
    }
    if (input) {
        const QString name = params.value(QStringLiteral("input"));
        if (name.isEmpty() || name.size() > MaxNameLength) {
            *error = QStringLiteral("nom d'entrée vide ou trop long (%1 caractères au plus)").arg(MaxNameLength);
            return {};
        }
        return QStringLiteral("in:") + name;
    }
    const QString which = tile ? QStringLiteral("tile") : QStringLiteral("out");
    const int count = tile ? int(m_tiles.size()) : (m_router ? m_router->outputCount() : 0);
    const std::optional<int> n = CommandInterpreter::parseInt(params.value(which));
    if (!n || *n < 1 || *n > count) {
        *error =
            count > 0
                ? (tile ? QStringLiteral("tuile invalide (1–%1)") : QStringLiteral("sortie invalide (1–%1)")).arg(count)
                : (tile ? QStringLiteral("pas de mur ici") : QStringLiteral("pas de routeur ici"));
        return {};
    }
    return which + QLatin1Char(':') + QString::number(*n);
}

NdiReceiver *ThumbnailService::receiverOf(const QString &key, QString *missing) const
{
    NdiReceiver *receiver = nullptr;
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const QStringView kind = QStringView(key).first(colon);
    const QString rest = key.mid(colon + 1);
    if (kind == u"tile") {
        const int n = rest.toInt();
        receiver = n >= 1 && n <= m_tiles.size() ? m_tiles.at(n - 1)->receiver() : nullptr;
        *missing = QStringLiteral("aucune image pour la tuile %1").arg(n);
    } else if (kind == u"out") {
        const int n = rest.toInt();
        const RouterOutput *output = m_router ? m_router->outputAt(n - 1) : nullptr;
        receiver = output && n <= m_router->outputCount() ? output->receiver() : nullptr;
        *missing = QStringLiteral("aucune image pour la sortie %1").arg(n);
    } else {
        // Only a receiver the router already has: a request never starts one.
        receiver = m_router && m_router->inputs().contains(rest) ? m_router->receiverFor(rest) : nullptr;
        *missing = QStringLiteral("aucune image pour cette entrée (elle n'est pas reçue)");
    }
    return receiver && receiver->active() && receiver->connected() ? receiver : nullptr;
}

bool ThumbnailService::admit(const QString &client, const QString &key)
{
    const qint64 now = m_clock.elapsed();
    const QString who = client + QLatin1Char(' ') + key;
    auto pace = m_paces.find(who);
    if (pace == m_paces.end()) {
        if (m_paces.size() >= MaxClients) {
            // Those that have not asked for a while start afresh anyway.
            m_paces.removeIf([now](const auto &entry) { return now - entry.value().at > 1000; });
            if (m_paces.size() >= MaxClients)
                return false;
        }
        pace = m_paces.insert(who, Pace{double(PerClientPerSecond), now});
    }
    pace->tokens = std::min(double(PerClientPerSecond), pace->tokens + (now - pace->at) * PerClientPerSecond / 1000.0);
    pace->at = now;
    if (pace->tokens < 1.0)
        return false;
    pace->tokens -= 1.0;
    return true;
}

void ThumbnailService::request(const Params &params, const QString &client, const Reply &reply)
{
    QString error;
    const QString key = targetOf(params, &error);
    if (key.isEmpty()) {
        reply(failure(http::Status::BadRequest, error));
        return;
    }
    QString missing;
    NdiReceiver *receiver = receiverOf(key, &missing);
    // Only targets with a picture are paced: the paces kept are then those of
    // what exists, never of every name a client may make up.
    if (receiver && !admit(client, key)) {
        reply(
            failure(http::Status::TooManyRequests, QStringLiteral("trop de demandes : une image par seconde suffit")));
        return;
    }
    if (!receiver) {
        // Nothing is held for a target with no picture.
        const auto found = m_targets.find(key);
        if (found != m_targets.end() && found->waiters.isEmpty() && !found->job) {
            if (found->tapped)
                found->tapped->releaseFrameTap();
            m_targets.erase(found);
        }
        reply(failure(http::Status::NotFound, missing));
        return;
    }
    Target &target = m_targets[key];
    target.asked.start();
    if (!m_sweep.isActive())
        m_sweep.start();
    hold(target, receiver);
    if (!target.jpeg.isEmpty() && target.made.isValid() && !target.made.hasExpired(FreshMs)) {
        reply(http::documentResponse("image/jpeg", target.jpeg));
        return;
    }
    target.waiters.append(reply);
    if (!target.job)
        tryEncode(key);
}

void ThumbnailService::hold(Target &target, NdiReceiver *receiver)
{
    if (target.tapped == receiver)
        return;
    // Another receiver (a route changed): the picture made or being made of
    // the last one is stale, and its result is dropped as it comes.
    if (target.tapped)
        target.tapped->releaseFrameTap();
    target.jpeg.clear();
    target.job = 0;
    target.tapped = receiver;
    receiver->addFrameTap();
}

void ThumbnailService::tryEncode(const QString &key)
{
    const auto found = m_targets.find(key);
    if (found == m_targets.end() || found->job || found->waiters.isEmpty())
        return;
    Target &target = *found;
    const QVideoFrame frame = target.tapped ? target.tapped->latestFrame() : QVideoFrame();
    if (!frame.isValid()) {
        // A tap just taken holds a picture from the next frame on.
        if (!target.waiting.isValid())
            target.waiting.start();
        if (!target.tapped || target.waiting.hasExpired(FrameWaitMs)) {
            target.waiting.invalidate();
            QString missing;
            receiverOf(key, &missing);
            answerAll(target, failure(http::Status::NotFound, missing));
            return;
        }
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    target.waiting.invalidate();
    const quint64 job = ++m_nextJob;
    if (!m_encoder.submit(job, frame)) {
        answerAll(target, failure(http::Status::ServiceUnavailable, QStringLiteral("serveur occupé : réessayez")));
        return;
    }
    target.job = job;
}

void ThumbnailService::retryWaiting()
{
    bool waiting = false;
    const QStringList keys = m_targets.keys();
    for (const QString &key : keys) {
        tryEncode(key);
        const auto found = m_targets.constFind(key);
        waiting = waiting || (found != m_targets.cend() && found->waiting.isValid());
    }
    if (!waiting)
        m_retry.stop();
}

void ThumbnailService::collect()
{
    for (PictureEncoder::Result &result : m_encoder.take()) {
        ++m_encoded;
        const auto found = std::find_if(m_targets.begin(), m_targets.end(),
                                        [&result](const Target &t) { return t.job == result.job; });
        if (found == m_targets.end())
            continue;
        Target &target = *found;
        target.job = 0;
        if (result.jpeg.isEmpty()) {
            answerAll(target,
                      failure(http::Status::NotFound, QStringLiteral("aucune image : format de l'image non lu")));
            continue;
        }
        target.jpeg = std::move(result.jpeg);
        target.made.start();
        answerAll(target, http::documentResponse("image/jpeg", target.jpeg));
    }
}

void ThumbnailService::sweep()
{
    const qint64 now = m_clock.elapsed();
    m_paces.removeIf([now](const auto &entry) { return now - entry.value().at > 2000; });
    m_targets.removeIf([](const auto &entry) {
        const Target &target = entry.value();
        if (target.job || !target.waiters.isEmpty() || !target.asked.hasExpired(HoldMs))
            return false;
        if (target.tapped)
            target.tapped->releaseFrameTap();
        return true;
    });
    if (m_targets.isEmpty() && m_paces.isEmpty())
        m_sweep.stop();
}

void ThumbnailService::answerAll(Target &target, const QByteArray &answer)
{
    // Taken first: an answer may come back into the service.
    const QList<Reply> waiters = std::exchange(target.waiters, {});
    for (const Reply &reply : waiters)
        reply(answer);
}
