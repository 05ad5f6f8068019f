#pragma once

#include "control/HttpListener.h"
#include "control/PictureEncoder.h"
#include "ndi/ThreadWaker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class NdiReceiver;
class RouterEngine;
class Tile;

// GET /api/thumb: the latest picture of a wall tile (tile=N), a router input
// (input=NAME) or a router output (out=N) as a small JPEG. Pictures are made
// only while someone asks: a target asked for holds its receiver's
// latest-frame tap for a few seconds, and the picture it keeps (the reduced
// one on the wall) is encoded off the GUI thread, once a second at most
// whoever asks. Each client may ask for one target a few times a second.
class ThumbnailService : public QObject
{
    Q_OBJECT

public:
    using Params = HttpListener::Params;
    using Reply = HttpListener::Reply;

    /// Widest picture made, in pixels.
    static constexpr int MaxWidth = 480;
    /// How long a picture made is served to everyone before the next is made.
    static constexpr int FreshMs = 1000;
    /// Requests for one target one client may make in a second (and at once).
    static constexpr int PerClientPerSecond = 4;
    /// How long a target just asked for may wait for its first picture.
    static constexpr int FrameWaitMs = 700;
    /// How long a target keeps its receiver's tap after it was last asked for.
    static constexpr int HoldMs = 5000;
    /// Pictures waiting to be encoded, at most.
    static constexpr int QueueCapacity = 16;
    /// Longest input name taken, in characters.
    static constexpr int MaxNameLength = 1024;
    /// Clients (address and target) whose pace is followed at once.
    static constexpr int MaxClients = 4096;

    explicit ThumbnailService(RouterEngine *router, QObject *parent = nullptr);
    ~ThumbnailService() override;

    /// The wall's tiles, numbered from 1 by their place in the list.
    void setTiles(const QList<Tile *> &tiles) { m_tiles = tiles; }

    /// Answers one request through `reply`, exactly once: at once, or when
    /// its picture is made.
    void request(const Params &params, const QString &client, const Reply &reply);

    /// Pictures encoded so far.
    quint64 encodedCount() const { return m_encoded; }
    /// Receivers whose latest-frame tap is held now.
    int tapsHeld() const;

private:
    struct Target
    {
        QByteArray jpeg;
        QElapsedTimer made;
        QElapsedTimer asked;
        // Since the first waiter came while no picture was at hand.
        QElapsedTimer waiting;
        QList<Reply> waiters;
        QPointer<NdiReceiver> tapped;
        quint64 job = 0;
    };
    struct Pace
    {
        double tokens = PerClientPerSecond;
        qint64 at = 0;
    };

    // The target's key ("tile:3"), or the 400 answer's text in `error`.
    QString targetOf(const Params &params, QString *error) const;
    // The receiver whose picture the target shows now, or null with the 404 text.
    NdiReceiver *receiverOf(const QString &key, QString *missing) const;
    bool admit(const QString &client, const QString &key);
    void hold(Target &target, NdiReceiver *receiver);
    void tryEncode(const QString &key);
    void retryWaiting();
    void collect();
    void sweep();
    static void answerAll(Target &target, const QByteArray &answer);

    RouterEngine *m_router;
    QList<Tile *> m_tiles;
    QHash<QString, Target> m_targets;
    QHash<QString, Pace> m_paces;
    QElapsedTimer m_clock;
    QTimer m_retry;
    QTimer m_sweep;
    quint64 m_nextJob = 0;
    quint64 m_encoded = 0;
    ThreadWaker m_waker{[this] { collect(); }, this};
    // Last: its thread is joined before the waker goes.
    PictureEncoder m_encoder{MaxWidth, QueueCapacity, [this] { m_waker.wake(); }};
};
