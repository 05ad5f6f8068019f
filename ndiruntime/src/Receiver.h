#pragma once

#include "BufferPool.h"
#include "LentFrames.h"
#include "ReleaseChannel.h"
#include "SharedRegion.h"
#include "Socket.h"
#include "VideoDecoder.h"
#include "WireFormat.h"

#include "ndiruntime/ndi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ndirt {

struct SourceRecord;

// A receive instance: one thread that finds the source, connects, keeps
// reconnecting, and parses frames into buffers that capture lends out. The
// instance outlives its lent frames: destroy() with frames still out defers the
// deletion to the last free.
//
// A source of this host is reached through its local socket when it has one
// (see SameHost), and its video then lies in shared memory the sender passed:
// mapped read-only, every frame's place checked against the mapping, lent out
// in place and given back to the sender when freed. Otherwise TCP.
class Receiver
{
public:
    static Receiver *create(const NDIlib_recv_create_v3_t &settings);
    // Ends the thread; deletes the instance now or once its last frame is freed.
    void destroy();

    NDIlib_frame_type_e capture(NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio, uint32_t timeoutMs);
    void freeFrame(const void *data);
    int connections() const { return m_connected.load(std::memory_order_acquire) ? 1 : 0; }
    // Told to the sender now if connected, and after every (re)connection.
    void setTally(const wire::Tally &tally);
    NDIrt_recv_stats_t stats();
    // Either pointer may be null.
    void performance(NDIlib_recv_performance_t *total, NDIlib_recv_performance_t *dropped);
    NDIlib_recv_queue_t queue();

    static int64_t liveFrames();

    static constexpr int kRetryMs = 250;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kHandshakeTimeoutMs = 3000;
    // How long a connection waits for discovery to learn which of several
    // addresses announced under its source's name answers.
    static constexpr int kChoiceWaitMs = 1500;
    // The sender talks at least once a second; silence this long means it is gone.
    static constexpr int kSilenceTimeoutMs = 5000;
    static constexpr size_t kMaxQueuedVideo = 2;
    static constexpr size_t kMaxQueuedAudio = 64;
    // The newest audio frame is always kept, however large.
    static constexpr size_t kMaxQueuedAudioBytes = 16u << 20;
    // Regions of shared memory a sender may have this instance keep mapped.
    static constexpr size_t kMaxRegions = 16;

private:
    struct Frame
    {
        wire::MessageHeader header;
        // The payload and metadata; only the metadata for a frame in shared memory.
        Buffer buffer;
        std::shared_ptr<const SharedRegion> region;
        uint64_t offset = 0;
        std::shared_ptr<const void> ticket;
    };

    Receiver(std::string name, std::optional<SourceRecord> direct, int bandwidth, int colorFormat);
    ~Receiver();
    void run();
    std::optional<SourceRecord> locate();
    enum class Handshake {
        Accepted,
        Refused,
        OlderSender
    };
    Handshake handshake(const Socket &socket, const std::string &senderName);
    // Says hello on a connected socket and streams until the connection ends;
    // tells discovery how it went.
    Handshake serve(Socket &socket, bool local, const SourceRecord &record, const std::string &senderName);
    // When it ended because the sender fell silent: when it was last heard.
    std::optional<std::chrono::steady_clock::time_point> stream(const Socket &socket, bool local);
    // The hello's encoding bits, from HLR_NDI_CODEC.
    static uint16_t acceptedEncodings();
    // `wireBytes`: what the message took on the network.
    void enqueue(Frame frame, size_t wireBytes);
    // A compressed frame in place of its payload, or false (the frame is then dropped).
    bool decode(Frame &frame);
    void countUndecodable(const wire::MessageHeader &header, size_t wireBytes);
    bool waitRetry();
    // Under m_socketMutex: writes the tally on the streaming connection.
    void sendTallyLocked();

    const std::string m_name;
    std::unique_ptr<SourceRecord> m_direct;
    const int m_bandwidth;
    const int m_colorFormat;
    // Lowered for the rest of this instance's life when a sender speaks an older version.
    uint16_t m_helloVersion = wire::kProtocolVersion;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    // Shared with the payloads lent out, which may outlive the instance.
    const std::shared_ptr<BufferPool> m_pool = std::make_shared<BufferPool>();
    // Made by m_thread for the first compressed frame, used by it only.
    std::unique_ptr<VideoDecoder> m_decoder;

    std::mutex m_socketMutex;
    std::condition_variable m_stopWake;
    int m_activeFd = -1;
    bool m_stop = false;
    // The tally travels only once the handshake is over (m_streamFd set).
    int m_streamFd = -1;
    // Of the local connection streaming now; tallies go through it there.
    std::shared_ptr<ReleaseChannel> m_channel;
    wire::Tally m_tally;
    std::atomic<bool> m_tallyOwed{false};

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Frame> m_queue;
    size_t m_queuedVideo = 0;
    size_t m_queuedAudio = 0;
    size_t m_queuedAudioBytes = 0;
    std::unordered_map<const void *, LentFrames::Payload> m_lent;
    bool m_destroyed = false;
    NDIrt_recv_stats_t m_stats{};
    int64_t m_audioDropped = 0;
    uint64_t m_lastVideoSequence = 0;
};

} // namespace ndirt
