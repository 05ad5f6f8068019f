/*
 * Receives one named source on a thread of its own and lends the frames to callers. run() locates
 * the source and connects through a local socket or TCP; serve() then does the handshake and lets
 * stream() read messages until the connection ends, and after a pause it all starts again.
 * stream() fills a bounded queue that capture() empties, and each captured frame stays lent until
 * freeFrame() gets its data pointer back. m_socketMutex guards stopping, the descriptors, the
 * release channel and the tally; m_mutex guards the queue, the lent frames and the statistics.
 * destroy() ends it, though the object outlives that call while frames are lent.
 */
#include "Receiver.h"

#include "Discovery.h"
#include "RuntimeConfig.h"
#include "SameHost.h"
#include "SourceRecord.h"
#include "ThreadName.h"

#include <arpa/inet.h>
#include <charconv>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace ndirt {

namespace {

// Frames captured and not yet freed, summed over the receivers of the process.
std::atomic<int64_t> g_liveFrames{0};

// "a.b.c.d:port", as finders report it.
std::optional<SourceRecord> parseUrl(const char *url)
{
    if (!url || !*url)
        return std::nullopt;
    const std::string text = url;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    SourceRecord record;
    record.host = text.substr(0, colon);
    in_addr addr{};
    unsigned port = 0;
    const char *begin = text.data() + colon + 1;
    const char *end = text.data() + text.size();
    // from_chars takes no sign or leading space for an unsigned number and stops at the first
    // non-digit, so checking ptr against end refuses a port such as "5961x".
    const auto [ptr, ec] = std::from_chars(begin, end, port);
    if (ec != std::errc() || ptr != end || port == 0 || port > 65535
        || ::inet_pton(AF_INET, record.host.c_str(), &addr) != 1)
        return std::nullopt;
    record.port = uint16_t(port);
    return record;
}

} // namespace

Receiver *Receiver::create(const NDIlib_recv_create_v3_t &settings)
{
    // Only the name is required. An address that is absent or does not parse leaves the receiver
    // to find its source by name alone.
    const char *name = settings.source_to_connect_to.p_ndi_name;
    if (!name || !wire::validName(name))
        return nullptr;
    auto *receiver = new Receiver(name, parseUrl(settings.source_to_connect_to.p_url_address), int(settings.bandwidth),
                                  int(settings.color_format));
    // Started once the constructor is done, so run() sees a complete object. The raw pointer stays
    // valid because destroy() joins the thread before anything can delete the receiver.
    receiver->m_thread = std::thread([receiver] {
        nameThisThread("hlr-ndi-recv");
        receiver->run();
    });
    return receiver;
}

Receiver::Receiver(std::string name, std::optional<SourceRecord> direct, int bandwidth, int colorFormat)
    : m_name(std::move(name))
    , m_bandwidth(bandwidth)
    , m_colorFormat(colorFormat)
{
    if (direct)
        m_direct = std::make_unique<SourceRecord>(std::move(*direct));
}

Receiver::~Receiver() = default;

void Receiver::destroy()
{
    {
        // Setting m_stop under the same lock in which serve() checks it and publishes its
        // descriptor leaves no gap: either serve() sees the stop, or the descriptor is here to be
        // shut down.
        std::lock_guard lock(m_socketMutex);
        m_stop = true;
        // shutdown() wakes a blocked read but leaves the descriptor open, since the Socket on the
        // receive thread still owns it.
        if (m_activeFd >= 0)
            ::shutdown(m_activeFd, SHUT_RDWR);
    }
    m_stopWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_queuedVideo = m_queuedAudio = m_queuedAudioBytes = 0;
        // The caller may still be reading lent frames and will call freeFrame() on this object, so
        // deletion passes to the call that returns the last one. Otherwise the lock is released at
        // the end of this block, before the mutex goes away with the object.
        if (!m_lent.empty()) {
            m_destroyed = true;
            return;
        }
    }
    delete this;
}

int64_t Receiver::liveFrames() { return g_liveFrames.load(); }

// Returns false once stopping, which ends the loop in run(). wait_for() gives the predicate's
// value, so a stop set before the wait began is seen too.
bool Receiver::waitRetry()
{
    std::unique_lock lock(m_socketMutex);
    return !m_stopWake.wait_for(lock, std::chrono::milliseconds(kRetryMs), [&] { return m_stop; });
}

std::optional<SourceRecord> Receiver::locate()
{
    // The name wins: a restarted sender has a new port, and the address may be stale.
    const auto start = std::chrono::steady_clock::now();
    // Asks again every 50 ms while the choice is undecided. Once kChoiceWaitMs has passed, the
    // address found is used even if still undecided.
    for (;;) {
        bool undecided = false;
        auto found = Discovery::instance().resolve(m_name, &undecided);
        // Several addresses claim the name and are being asked which answers:
        // worth a moment rather than a connection that may hang up to its time-out.
        if (found && undecided && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kChoiceWaitMs)) {
            // Waiting on m_stopWake rather than sleeping lets destroy() interrupt the pause.
            std::unique_lock lock(m_socketMutex);
            if (m_stopWake.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_stop; }))
                return std::nullopt;
            continue;
        }
        if (found)
            return found;
        break;
    }
    // Reached only when discovery knows nothing of the name.
    if (m_direct)
        return *m_direct;
    return std::nullopt;
}

void Receiver::run()
{
    const bool sharedMemory = RuntimeConfig::get().sharedMemory;
    auto &discovery = Discovery::instance();
    // In a do-while loop, continue jumps to the condition, so each continue below goes through
    // waitRetry() and its pause; a source that is missing or drops its connections is not retried
    // in a tight loop.
    do {
        const auto record = locate();
        if (!record)
            continue;
        const std::string senderName = record->helloName.empty() ? m_name : record->helloName;
        // A source of this host first through its local socket; TCP when that cannot be had.
        if (sharedMemory && samehost::ownAddress(record->host)) {
            Socket local = Socket::connectLocal(samehost::socketName(record->port));
            if (local.valid() && samehost::trustedPeer(local, record->pid)) {
                const auto answer = serve(local, true, *record, senderName);
                // The guard's scope ends with continue, before waitRetry() locks the same
                // non-recursive mutex.
                std::lock_guard lock(m_socketMutex);
                if (m_stop)
                    break;
                // It streamed (the source is gone or restarting) or wants an older hello: after the pause.
                if (answer != Handshake::Refused)
                    continue;
            }
        }
        Socket socket = Socket::connectTcp(record->host, record->port, kConnectTimeoutMs);
        if (socket.valid()) {
            serve(socket, false, *record, senderName);
            continue;
        }
        // A TCP connection that was never made does not reach serve(), so its failure is reported
        // here, unless the receiver is stopping.
        std::lock_guard lock(m_socketMutex);
        if (m_stop)
            break;
        discovery.reportAttempt(*record, false);
    } while (waitRetry());
}

Receiver::Handshake Receiver::serve(Socket &socket, bool local, const SourceRecord &record,
                                    const std::string &senderName)
{
    {
        // m_activeFd is published before the handshake so that destroy() can cut that short as
        // well; m_streamFd follows only after acceptance, which keeps a tally from being written
        // into the middle of the hello.
        std::lock_guard lock(m_socketMutex);
        if (m_stop)
            return Handshake::Refused;
        m_activeFd = socket.fd();
    }
    const auto answer = handshake(socket, senderName);
    auto &discovery = Discovery::instance();
    {
        // A handshake cut short by destroy() says nothing of the source.
        std::lock_guard lock(m_socketMutex);
        // A sender that asks for an older hello did answer, so OlderSender is reported as a
        // success.
        if (!m_stop)
            discovery.reportAttempt(record, answer != Handshake::Refused);
    }
    if (answer == Handshake::Accepted) {
        {
            // A new connection may number its frames afresh. Zero means no frame seen yet, so the
            // first sequence number is not counted as a gap.
            std::lock_guard lock(m_mutex);
            ++m_stats.connections;
            m_stats.shared_memory = local ? 1 : 0;
            m_lastVideoSequence = 0;
        }
        {
            // A new connection starts at neither programme nor preview.
            std::lock_guard lock(m_socketMutex);
            m_streamFd = socket.fd();
            if (local)
                m_channel = std::make_shared<ReleaseChannel>(socket.fd());
            // A default tally needs no message on a new connection, so a debt left by the previous
            // one is cancelled; a different tally is sent again.
            if (m_tally != wire::Tally{})
                sendTallyLocked();
            else
                m_tallyOwed.store(false, std::memory_order_relaxed);
        }
        m_connected.store(true, std::memory_order_release);
        const auto silentSince = stream(socket, local);
        m_connected.store(false, std::memory_order_release);
        // Fallen silent counts as not answering from when it was last heard.
        if (silentSince)
            discovery.reportAttempt(record, false, *silentSince);
    }
    // Cleared before run() lets go of the socket. Otherwise setTally() or destroy() could act on a
    // descriptor number that was closed and perhaps given to something else.
    std::lock_guard lock(m_socketMutex);
    if (m_channel) {
        // Frames still out give their tickets to nobody: the sender let go of them with the connection.
        m_channel->close();
        m_channel.reset();
    }
    m_activeFd = -1;
    m_streamFd = -1;
    return answer;
}

// The tally is kept even with no connection, and serve() sends it when one is accepted. An
// unchanged tally is skipped unless an earlier send is still owed.
void Receiver::setTally(const wire::Tally &tally)
{
    std::lock_guard lock(m_socketMutex);
    if (tally == m_tally && !m_tallyOwed.load(std::memory_order_relaxed))
        return;
    m_tally = tally;
    if (m_streamFd >= 0)
        sendTallyLocked();
}

// Call with m_socketMutex held and m_streamFd or m_channel set. The result is left in m_tallyOwed,
// which stream() looks at after each header it reads.
void Receiver::sendTallyLocked()
{
    const auto bytes = wire::encodeTally(m_tally);
    if (m_channel) {
        m_tallyOwed.store(!m_channel->send(bytes.data(), bytes.size()), std::memory_order_relaxed);
        return;
    }
    // Never waits: a full socket leaves the tally owed, and the receive loop tries again.
    const ssize_t n = ::send(m_streamFd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == ssize_t(bytes.size())) {
        m_tallyOwed.store(false, std::memory_order_relaxed);
        return;
    }
    // Nothing went out, so the message can be tried again whole later. An error is treated alike,
    // as stream() will notice a broken connection by itself.
    if (n <= 0) {
        m_tallyOwed.store(true, std::memory_order_relaxed);
        return;
    }
    // Half a message cannot be left on the wire: finish it or give the connection up.
    size_t sent = size_t(n);
    while (sent < bytes.size()) {
        const ssize_t m = ::send(m_streamFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // With part of a message sent, the sender would take whatever came next for its remainder.
        // Shutting down ends the read in stream(), and so the connection.
        if (m <= 0) {
            ::shutdown(m_streamFd, SHUT_RDWR);
            m_tallyOwed.store(true, std::memory_order_relaxed);
            return;
        }
        sent += size_t(m);
    }
    m_tallyOwed.store(false, std::memory_order_relaxed);
}

// Sends the hello and judges the reply, with one deadline for all the reply's bytes. Accepted
// needs both that status and the very version offered.
Receiver::Handshake Receiver::handshake(const Socket &socket, const std::string &senderName)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    socket.setTimeouts(kHandshakeTimeoutMs, kHandshakeTimeoutMs);
    socket.setNoDelay();
    wire::Hello hello;
    hello.version = m_helloVersion;
    hello.encodings = acceptedEncodings();
    hello.bandwidth = m_bandwidth;
    hello.colorFormat = m_colorFormat;
    hello.sourceName = senderName;
    const auto fixed = wire::encodeHelloFixed(hello);
    iovec iov[2] = {{const_cast<uint8_t *>(fixed.data()), fixed.size()},
                    {const_cast<char *>(senderName.data()), senderName.size()}};
    if (!socket.writeFull(iov, 2))
        return Handshake::Refused;
    uint8_t bytes[wire::kHelloReplySize];
    if (!socket.readFull(bytes, sizeof bytes, deadline))
        return Handshake::Refused;
    const auto reply = wire::parseHelloReply(bytes, sizeof bytes);
    if (!reply)
        return Handshake::Refused;
    // Only a strictly lower version is taken, so the offers go down and cannot circle. Offering 3,
    // a refusal naming 2 is remembered for the next connection if 2 is not below the oldest
    // supported; a refusal naming 3 is simply Refused.
    if (reply->status == wire::HelloStatus::VersionRefused && reply->version < m_helloVersion
        && reply->version >= wire::kOldestProtocolVersion) {
        m_helloVersion = reply->version;
        return Handshake::OlderSender;
    }
    return reply->version == m_helloVersion && reply->status == wire::HelloStatus::Accepted ? Handshake::Accepted
                                                                                            : Handshake::Refused;
}

// Zero offers no compressed encoding. The fixed SpeedHq setting adds kCompressOnThisHost, which
// Auto leaves out.
uint16_t Receiver::acceptedEncodings()
{
    switch (RuntimeConfig::get().codec) {
        case RuntimeConfig::Codec::Raw: return 0;
        case RuntimeConfig::Codec::SpeedHq: return wire::kAcceptsSpeedHq | wire::kCompressOnThisHost;
        case RuntimeConfig::Codec::Auto: break;
    }
    return wire::kAcceptsSpeedHq;
}

// Returns the time from which the sender was silent if a message missed its deadline, and nullopt
// for any other end, such as a closed connection or a malformed message. serve() reports a failure
// only for the former.
std::optional<std::chrono::steady_clock::time_point> Receiver::stream(const Socket &socket, bool local)
{
    // The buffer of the next large frame, made ready while that frame is on its
    // way: a forwarded frame's buffer does not come back (SharedPayload), and
    // faulting in a fresh one as the bytes arrive would delay every frame.
    struct Spare
    {
        BufferPool &pool;
        Buffer buffer;
        // Gives the spare back on every way out of stream().
        ~Spare() { pool.give(std::move(buffer)); }
    } spare{*m_pool, {}};
    // A local connection's regions, by the sender's numbers; frames lent keep their own share.
    std::vector<std::pair<uint32_t, std::shared_ptr<const SharedRegion>>> regions;
    std::vector<Socket> descriptors;
    std::shared_ptr<ReleaseChannel> channel;
    if (local) {
        // A share of its own lets tickets be made without taking m_socketMutex for each frame.
        std::lock_guard lock(m_socketMutex);
        channel = m_channel;
    }
    auto read = [&](void *data, size_t size, Socket::Deadline deadline) {
        return local ? socket.readFull(data, size, deadline, descriptors) : socket.readFull(data, size, deadline);
    };
    auto findRegion = [&](uint32_t id) {
        return std::find_if(regions.begin(), regions.end(), [id](const auto &r) { return r.first == id; });
    };
    // Silence is counted in whole messages: a sender that trickles the bytes of
    // one is as gone as one that says nothing.
    const auto silence = std::chrono::milliseconds(kSilenceTimeoutMs);
    // The deadline is renewed in the loop's step, so a continue renews it too: a keep-alive is
    // enough to hold the connection. Time spent decoding or queueing is not charged to the next
    // message.
    for (auto deadline = std::chrono::steady_clock::now() + silence;;
         deadline = std::chrono::steady_clock::now() + silence) {
        uint8_t bytes[wire::kMessageHeaderSize];
        if (!read(bytes, sizeof bytes, deadline)) {
            // The deadline was set one silence after this wait began, so subtracting it gives back
            // the moment the previous message was dealt with.
            if (std::chrono::steady_clock::now() >= deadline)
                return deadline - silence;
            return std::nullopt;
        }
        auto header = wire::parseHeader(bytes, sizeof bytes);
        if (!header)
            return std::nullopt;
        // The unlocked look keeps the usual message free of the mutex. It is repeated under the
        // lock because setTally() may have paid the debt meanwhile.
        if (m_tallyOwed.load(std::memory_order_relaxed)) {
            std::lock_guard lock(m_socketMutex);
            if (m_tallyOwed.load(std::memory_order_relaxed))
                sendTallyLocked();
        }
        if (channel)
            channel->flush();
        if (header->type == wire::MessageType::KeepAlive)
            continue;
        const bool byReference = header->type == wire::MessageType::SharedVideo
                                 || header->type == wire::MessageType::Region
                                 || header->type == wire::MessageType::Forget;
        if (byReference) {
            // Only a local connection passes memory; anything amiss in it ends the connection.
            if (!local)
                return std::nullopt;
            uint8_t refBytes[wire::kSharedRefSize];
            if (!read(refBytes, sizeof refBytes, deadline))
                return std::nullopt;
            const auto ref = wire::parseSharedRef(refBytes, sizeof refBytes);
            if (header->type == wire::MessageType::Region) {
                // Its descriptor came with the message's first byte.
                if (descriptors.size() != 1 || findRegion(ref->region) != regions.end()
                    || regions.size() >= kMaxRegions)
                    return std::nullopt;
                std::string why;
                // release() gives up the descriptor's ownership to adopt(), so clearing the list
                // afterwards does not close it.
                auto region = SharedRegion::adopt(descriptors.front().release(), ref->size, why);
                descriptors.clear();
                if (!region)
                    return std::nullopt;
                regions.emplace_back(ref->region, std::move(region));
                continue;
            }
            if (!descriptors.empty())
                return std::nullopt;
            const auto known = findRegion(ref->region);
            if (known == regions.end())
                return std::nullopt;
            if (header->type == wire::MessageType::Forget) {
                // Drops only this connection's share; queued or lent frames in the region hold
                // theirs and keep the mapping alive.
                regions.erase(known);
                continue;
            }
            // The frame must lie wholly inside the mapping, whatever the sender claims; and be raw.
            if (ref->size != header->dataSize || !known->second->contains(ref->offset, header->dataSize)
                || header->encoding != wire::Encoding::Raw)
                return std::nullopt;
            // The picture stays in the region. The buffer holds just the metadata, with one byte
            // more for its terminating zero.
            Frame frame{*header, m_pool->take(size_t(header->metadataSize) + 1), known->second, ref->offset,
                        ReleaseChannel::ticket(channel, ref->ticket)};
            if (!read(frame.buffer.bytes.get(), header->metadataSize, deadline))
                return std::nullopt;
            frame.buffer.bytes[header->metadataSize] = 0;
            // From here on the frame is ordinary video; a set region is what tells capture() where
            // its picture lies.
            frame.header.type = wire::MessageType::Video;
            // The picture did not cross the socket, so only the header, the reference and the
            // metadata count as bytes received.
            enqueue(std::move(frame), wire::kMessageHeaderSize + wire::kSharedRefSize + header->metadataSize);
            continue;
        }
        if (local && !descriptors.empty())
            return std::nullopt;
        // Both sizes are bounded by the parser, so the sum cannot overflow.
        const size_t payload = size_t(header->dataSize) + header->metadataSize;
        Buffer &ready = spare.buffer;
        // The spare must have room for the terminator without being much too large. For a payload
        // of 1,000,000 bytes, capacities from 1,000,001 to 2,000,001 fit. A small audio message
        // therefore leaves a large video spare in place for the next picture.
        const bool fits = ready.bytes && ready.capacity > payload && ready.capacity / 2 <= payload;
        Frame frame{*header, fits ? std::move(ready) : m_pool->take(payload + 1), {}, 0, {}};
        if (!read(frame.buffer.bytes.get(), payload, deadline)) {
            m_pool->give(std::move(frame.buffer));
            return std::nullopt;
        }
        frame.buffer.bytes[payload] = 0;
        const size_t wireBytes = payload + wire::kMessageHeaderSize;
        // The message has been read to its end, so the stream is still in step and one bad picture
        // costs a frame, not the connection.
        if (frame.header.encoding != wire::Encoding::Raw && !decode(frame)) {
            countUndecodable(frame.header, wireBytes);
            m_pool->give(std::move(frame.buffer));
            continue;
        }
        enqueue(std::move(frame), wireBytes);
        // Done after the frame is queued, so preparing the next buffer does not hold this one up.
        // A spare that was not used is kept.
        if (payload >= Buffer::kMapThreshold && !spare.buffer.bytes)
            spare.buffer = m_pool->takeFaulted(payload + 1);
    }
}

// Replaces a compressed payload by a raw picture laid out as stream() would have received it. On
// failure the frame is left unchanged, and stream() gives its buffer back.
bool Receiver::decode(Frame &frame)
{
    auto &h = frame.header;
    // Widened before multiplying, so the product is not formed in 32 bits. A stride of 3840 and
    // 1080 lines make 4,147,200 bytes.
    const size_t pictureBytes = size_t(h.video.lineStride) * size_t(h.video.yres);
    Buffer picture = m_pool->take(pictureBytes + h.metadataSize + 1);
    if (!m_decoder)
        m_decoder = std::make_unique<VideoDecoder>();
    if (!m_decoder->decode(h.video, frame.buffer.bytes.get(), h.dataSize, picture.bytes.get())) {
        m_pool->give(std::move(picture));
        return false;
    }
    // The metadata and its terminator follow the picture, as in a raw frame.
    std::memcpy(picture.bytes.get() + pictureBytes, frame.buffer.bytes.get() + h.dataSize, h.metadataSize + 1);
    m_pool->give(std::move(frame.buffer));
    frame.buffer = std::move(picture);
    h.dataSize = uint32_t(pictureBytes);
    return true;
}

void Receiver::countUndecodable(const wire::MessageHeader &h, size_t wireBytes)
{
    std::lock_guard lock(m_mutex);
    m_stats.bytes += int64_t(wireBytes);
    // If 10 was the last sequence and 13 cannot be decoded, 11 and 12 are counted here and 13
    // itself below, three in all. Moving m_lastVideoSequence on keeps the next frame from counting
    // them again.
    if (m_lastVideoSequence != 0 && h.sequence > m_lastVideoSequence)
        m_stats.video_dropped += int64_t(h.sequence - m_lastVideoSequence - 1);
    ++m_stats.video_dropped;
    m_lastVideoSequence = h.sequence;
}

void Receiver::enqueue(Frame frame, size_t wireBytes)
{
    // Declared outside the lock so that dropped buffers go back to the pool after m_mutex is
    // released, without holding up capture().
    std::vector<Frame> dropped;
    {
        std::lock_guard lock(m_mutex);
        const auto &h = frame.header;
        m_stats.bytes += int64_t(wireBytes);
        // Adjusts the audio byte total itself, while the frame's sizes are at hand, but leaves the
        // frame counters to its callers.
        auto dropOldest = [&](wire::MessageType type) {
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
                if (it->header.type == type) {
                    if (type == wire::MessageType::Audio)
                        m_queuedAudioBytes -= size_t(it->header.dataSize) + it->header.metadataSize;
                    dropped.push_back(std::move(*it));
                    m_queue.erase(it);
                    return;
                }
        };
        if (h.type == wire::MessageType::Video) {
            ++m_stats.video_frames;
            m_stats.video_encoding = int32_t(h.encoding);
            if (m_lastVideoSequence != 0 && h.sequence > m_lastVideoSequence)
                m_stats.video_dropped += int64_t(h.sequence - m_lastVideoSequence - 1);
            m_lastVideoSequence = h.sequence;
            // The oldest picture makes way, so a slow caller gets recent video. Frames lost here
            // and frames missing from the sequence share the video_dropped counter.
            if (m_queuedVideo >= kMaxQueuedVideo) {
                dropOldest(wire::MessageType::Video);
                --m_queuedVideo;
                ++m_stats.video_dropped;
            }
            ++m_queuedVideo;
        } else {
            ++m_stats.audio_frames;
            // Bounded in bytes too: one audio frame may claim 64 MiB.
            const size_t bytes = size_t(h.dataSize) + h.metadataSize;
            // Stops once no audio is queued, so a single frame larger than the byte limit is still
            // accepted, alone.
            while (m_queuedAudio > 0
                   && (m_queuedAudio >= kMaxQueuedAudio || m_queuedAudioBytes + bytes > kMaxQueuedAudioBytes)) {
                dropOldest(wire::MessageType::Audio);
                --m_queuedAudio;
                ++m_audioDropped;
            }
            ++m_queuedAudio;
            m_queuedAudioBytes += bytes;
        }
        m_queue.push_back(std::move(frame));
    }
    m_arrived.notify_one();
    for (auto &f : dropped)
        m_pool->give(std::move(f.buffer));
}

// Takes the oldest frame the caller has a place for. Frames of a kind whose pointer is null are
// discarded on the way.
NDIlib_frame_type_e Receiver::capture(NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio,
                                      uint32_t timeoutMs)
{
    // Fixed once, so discarded frames do not prolong the wait. The queue is looked at before any
    // waiting, so a timeout of 0 still returns a frame that is ready.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_queue.empty()) {
            Frame frame = std::move(m_queue.front());
            m_queue.pop_front();
            const auto &h = frame.header;
            uint8_t *data =
                frame.region ? const_cast<uint8_t *>(frame.region->data()) + frame.offset : frame.buffer.bytes.get();
            // Metadata has the buffer to itself when the picture lies in a region; otherwise it
            // follows the picture directly.
            const uint8_t *extra = frame.region ? frame.buffer.bytes.get() : data + h.dataSize;
            const char *metadata = h.metadataSize ? reinterpret_cast<const char *>(extra) : nullptr;
            // A sender that names one place twice gets the frame once: a lent frame is known by its data.
            if (frame.region && m_lent.count(data)) {
                if (h.type == wire::MessageType::Video)
                    --m_queuedVideo;
                continue;
            }
            if (h.type == wire::MessageType::Video) {
                --m_queuedVideo;
                if (!video)
                    continue;
                *video = {};
                video->xres = h.video.xres;
                video->yres = h.video.yres;
                video->FourCC = NDIlib_FourCC_video_type_e(h.video.fourcc);
                video->frame_rate_N = h.video.frameRateN;
                video->frame_rate_D = h.video.frameRateD;
                video->picture_aspect_ratio = h.video.aspect;
                video->frame_format_type = NDIlib_frame_format_type_e(h.video.frameFormat);
                video->timecode = h.timecode;
                video->p_data = data;
                video->line_stride_in_bytes = h.video.lineStride;
                video->p_metadata = metadata;
                video->timestamp = h.timestamp;
            } else {
                --m_queuedAudio;
                m_queuedAudioBytes -= size_t(h.dataSize) + h.metadataSize;
                if (!audio)
                    continue;
                *audio = {};
                audio->sample_rate = h.audio.sampleRate;
                audio->no_channels = h.audio.channels;
                audio->no_samples = h.audio.samples;
                audio->timecode = h.timecode;
                audio->FourCC = NDIlib_FourCC_audio_type_e(h.audio.fourcc);
                audio->p_data = data;
                audio->channel_stride_in_bytes = h.audio.channelStride;
                audio->p_metadata = metadata;
                audio->timestamp = h.timestamp;
            }
            // The payload takes over the memory that data and metadata point into. The header is
            // not moved from, so h can still be read below.
            LentFrames::Payload payload =
                frame.region ? std::make_shared<const SharedPayload>(
                    std::move(frame.region), frame.offset, std::move(frame.ticket), std::move(frame.buffer), m_pool)
                             : std::make_shared<const SharedPayload>(std::move(frame.buffer), m_pool);
            // The data pointer is the key by which freeFrame() finds the payload again.
            m_lent.emplace(data, payload);
            g_liveFrames.fetch_add(1);
            lock.unlock();
            // Registered before the caller sees the frame, so that it can forward it at once.
            LentFrames::instance().add(std::move(payload), h);
            return h.type == wire::MessageType::Video ? NDIlib_frame_type_video : NDIlib_frame_type_audio;
        }
        if (!m_arrived.wait_until(lock, deadline, [&] { return !m_queue.empty(); }))
            return NDIlib_frame_type_none;
    }
}

// A pointer that is not lent at present, null or already freed for instance, is ignored.
void Receiver::freeFrame(const void *data)
{
    if (!data)
        return;
    LentFrames::Payload payload;
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_lent.find(data);
        if (it == m_lent.end())
            return;
        payload = std::move(it->second);
        m_lent.erase(it);
        g_liveFrames.fetch_sub(1);
        // Decided under the lock, so just one call finds itself last after destroy(). The deletion
        // waits until the lock, which lives in this object, has been released.
        last = m_destroyed && m_lent.empty();
    }
    // Senders that forward the frame keep their own shares; the buffer goes back
    // to the pool when the last of them has written it.
    LentFrames::instance().remove(payload->data());
    payload.reset();
    if (last)
        delete this;
}

NDIrt_recv_stats_t Receiver::stats()
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

// Either pointer may be null. Undecodable video counts as dropped but not in the total, while a
// frame pushed out of the queue counts in both. The last field is for metadata frames, reported as
// zero.
void Receiver::performance(NDIlib_recv_performance_t *total, NDIlib_recv_performance_t *dropped)
{
    std::lock_guard lock(m_mutex);
    if (total)
        *total = {m_stats.video_frames, m_stats.audio_frames, 0};
    if (dropped)
        *dropped = {m_stats.video_dropped, m_audioDropped, 0};
}

NDIlib_recv_queue_t Receiver::queue()
{
    // Both counts are read under one lock, so they describe the same moment; lent frames have left
    // the queue and are not included.
    std::lock_guard lock(m_mutex);
    return {int(m_queuedVideo), int(m_queuedAudio), 0};
}

} // namespace ndirt
