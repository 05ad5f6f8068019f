#pragma once

#include "OutgoingFrame.h"
#include "RuntimeConfig.h"
#include "Socket.h"
#include "SplicePipe.h"
#include "WireFormat.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/uio.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ndirt {

// One receiver of a sender that finished its handshake, with its own thread: a
// small bounded queue drained onto the socket. The producer never waits: the newest
// video frame replaces one still queued, and audio keeps its order up to a bound.
// A second thread reads what the receiver says back: its tally.
//
// A local connection (a Unix socket, the receiver on this host) passes video
// that lies in shared memory by reference: the region once, then where each
// frame lies. The receiver holds each such frame until it gives its ticket
// back; one that holds kMaxHeldFrames gets no new frame until it does (those
// are dropped, newest wins), and whatever it holds is let go with the connection.
class SenderConnection
{
public:
    // `hello`: what the receiver asked for in its accepted handshake; `video`: how
    // its video travels (see videoEncodingFor). `onTally` runs on the
    // connection's reader thread whenever tally() changes.
    SenderConnection(Socket socket, const wire::Hello &hello, wire::Encoding video, std::function<void()> onTally = {});
    ~SenderConnection();
    SenderConnection(const SenderConnection &) = delete;
    SenderConnection &operator=(const SenderConnection &) = delete;

    void start();
    // Ends the thread (a blocked write included) and joins it.
    void stop();

    bool streaming() const { return m_streaming.load(std::memory_order_acquire); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    bool wantsVideo() const { return m_wantsVideo; }
    bool wantsAudio() const { return m_wantsAudio; }

    // Compressed only for a receiver that accepts it, on another host unless
    // either side asks for it on this one too (HLR_NDI_CODEC=speedhq), and never
    // when this side says raw.
    static wire::Encoding videoEncodingFor(const wire::Hello &hello, bool peerOnThisHost,
                                           RuntimeConfig::Codec codec = RuntimeConfig::get().codec);

    void push(const std::shared_ptr<OutgoingFrame> &frame);

    // The receiver's latest tally; neither once the connection has ended.
    wire::Tally tally() const;

    bool local() const { return m_local; }

    // A receiver that takes nothing for this long is let go.
    static constexpr int kStallTimeoutMs = 10000;
    static constexpr int kKeepAliveMs = 1000;
    static constexpr size_t kMaxQueuedAudio = 32;
    static constexpr size_t kMaxQueuedAudioBytes = 16u << 20;
    // Below this, copying costs less than the pipe round trips.
    static constexpr size_t kMinSpliceBytes = 256 * 1024;
    static constexpr size_t kMaxHeldFrames = 16;
    // Regions a local receiver is asked to keep mapped at a time.
    static constexpr size_t kMaxRegions = 16;

private:
    void run();
    bool sendFrame(OutgoingFrame &frame);
    bool sendKeepAlive();
    // Video by reference, on a local connection.
    bool sendShared(OutgoingFrame &frame, const OutgoingFrame::Wire &w);
    // The caller's memory of an asynchronous send, until the frame is revoked.
    bool sendBorrowed(OutgoingFrame &frame, const OutgoingFrame::Wire &w, iovec *iov);
    void readTally();
    void storeRelease(uint32_t ticket);
    void storeTally(uint8_t bits);
    static size_t queuedBytes(const OutgoingFrame &frame);

    Socket m_socket;
    SplicePipe m_splice;
    std::thread m_thread;
    // Started by m_thread after the handshake; joined after it.
    std::thread m_reader;
    const std::function<void()> m_onTally;
    std::atomic<uint8_t> m_tally{0};
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_finished{false};
    const bool m_wantsVideo;
    const bool m_wantsAudio;
    const bool m_wantsProxy;
    const wire::Encoding m_videoEncoding;
    const bool m_local;

    // Written by m_thread only: the regions the receiver was given.
    std::vector<std::pair<uint32_t, std::weak_ptr<const SharedRegion>>> m_regions;
    std::mutex m_heldMutex;
    std::unordered_map<uint32_t, std::shared_ptr<const void>> m_held;
    uint32_t m_nextTicket = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<OutgoingFrame>> m_queue;
    size_t m_queuedAudio = 0;
    size_t m_queuedAudioBytes = 0;
    bool m_stop = false;
};

} // namespace ndirt
