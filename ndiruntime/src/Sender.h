#pragma once

#include "BufferPool.h"
#include "Clock.h"
#include "DiscoveryBackend.h"
#include "FrameLoans.h"
#include "FrameSlots.h"
#include "Socket.h"
#include "VideoEncoder.h"
#include "WireFormat.h"

#include "ndiruntime/ndi.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ndirt {

class OutgoingFrame;
class SenderConnection;

// A published source: a listening socket with its accept thread, one
// SenderConnection per receiver, and the optional clocks of the send calls.
class Sender
{
public:
    static std::unique_ptr<Sender> create(const NDIlib_send_create_t &settings);
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    // `async`: the caller keeps `frame.p_data` untouched until the next video
    // send call or flushVideo() (or the sender's end), and over TCP it is sent
    // from there without a copy. A lent buffer (see lendVideo) is sent as it is
    // either way, and is the sender's again.
    void sendVideo(const NDIlib_video_frame_v2_t &frame, bool async = false);
    // The synchronising send of nothing: the last asynchronous frame is the caller's again.
    void flushVideo();
    // Lends a buffer for a frame of `frame`'s size, FourCC and line stride (0:
    // the least), setting p_data and the stride; false, p_data null, for an
    // unusable format or when FrameLoans::kMaxLoans are out.
    bool lendVideo(NDIlib_video_frame_v2_t &frame);
    // A lent buffer back unsent; false when `data` is none.
    bool giveBack(const uint8_t *data);
    void sendAudio(const NDIlib_audio_frame_v3_t &frame);
    int connectionCount();
    // The receivers streaming now, once there is at least one or `timeoutMs` passed.
    int waitConnections(uint32_t timeoutMs);
    // Fills in whether any receiver has this source on programme / preview;
    // waits up to `timeoutMs` for it to differ from what the last call gave.
    bool waitTally(wire::Tally &tally, uint32_t timeoutMs);
    const std::string &fullName() const { return m_fullName; }
    // The full name as a source without address, valid while the sender lives.
    const NDIlib_source_t *source() const { return &m_source; }
    // Whether create() would now refuse this name (as passed to it) because a
    // live sender of the discovery scope holds the full name.
    static bool nameTaken(const char *name);

    static constexpr size_t kMaxConnections = 128;

private:
    Sender(std::string fullName, Socket listener, bool clockVideo, bool clockAudio);
    void acceptLoop();
    // Answers a completed hello and starts streaming to it, or says the sender is busy.
    void admit(Socket socket, const wire::Hello &hello);
    void reapFinished();
    wire::Tally combinedTally();
    void tallyChanged();
    std::vector<std::shared_ptr<SenderConnection>> streamingConnections();
    // `local`: a receiver of this host takes the frame, so it goes into shared memory.
    std::shared_ptr<OutgoingFrame> makeFrame(const wire::MessageHeader &header, const uint8_t *data,
                                             const char *metadata, bool local);
    static int64_t nowIn100ns();
    // The wire header of a video frame; none when the frame cannot be sent.
    std::optional<wire::MessageHeader> videoHeader(const NDIlib_video_frame_v2_t &frame);
    // Called under m_videoMutex.
    void settleBorrowed();
    // Metadata longer than the wire allows is left out rather than cut.
    static std::string boundedMetadata(const char *text);

    const std::string m_fullName;
    const NDIlib_source_t m_source{m_fullName.c_str(), nullptr};
    Socket m_listener;
    // Receivers of this host connect here (see SameHost); invalid without shared memory.
    Socket m_localListener;
    std::shared_ptr<FrameSlots> m_slots;
    int m_wakePipe[2] = {-1, -1};
    const bool m_clockVideo;
    const bool m_clockAudio;
    Clock m_videoClock;
    Clock m_audioClock;
    uint64_t m_videoSequence = 0;
    uint64_t m_audioSequence = 0;
    std::shared_ptr<BufferPool> m_pool;
    FrameLoans m_loans;
    // Held by the video send calls: the clock, the sequence and the borrowed frame.
    std::mutex m_videoMutex;
    // The latest asynchronous frame, while it is the caller's memory.
    std::shared_ptr<OutgoingFrame> m_borrowed;
    // Used only while some connection takes compressed video.
    const std::shared_ptr<VideoEncoder> m_encoder = std::make_shared<VideoEncoder>();
    const std::shared_ptr<VideoEncoder> m_proxyEncoder =
        std::make_shared<VideoEncoder>(VideoEncoder::kProxyBudgetBytesPerPixel);

    // Never held together with m_mutex.
    std::mutex m_tallyMutex;
    std::condition_variable m_tallyWake;
    uint64_t m_tallyChanges = 0;
    wire::Tally m_reportedTally;

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SenderConnection>> m_connections;
    std::thread m_acceptThread;
    // Released after the announcement, when the sender is gone from every list.
    std::unique_ptr<Announcement> m_reservation;
    std::unique_ptr<Announcement> m_announcement;
};

} // namespace ndirt
