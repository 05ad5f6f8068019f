/*
 * Serves one receiver with two threads: run() takes frames from a queue and writes them,
 * readTally() takes in tally and release messages. push() fills the queue from the send calls, and
 * sendFrame() picks the form of the frame and the way it travels: shared memory, borrowed memory
 * in steps, splice or a plain write. m_mutex guards the queue and the stop flag; m_heldMutex
 * guards the frames lent to a local receiver, by ticket. A failed write ends run(), and stop()
 * must still join both threads.
 */
#include "SenderConnection.h"

#include "RuntimeConfig.h"
#include "ThreadName.h"

#include "ndiruntime/ndi.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <vector>

namespace ndirt {

// A bandwidth of 100 gets full video and audio, 10 audio alone and -10 neither. The lowest level
// is tested by name because it is not above 10, and it gets the proxy picture.
SenderConnection::SenderConnection(Socket socket, const wire::Hello &hello, wire::Encoding video,
                                   std::function<void()> onTally)
    : m_socket(std::move(socket))
    , m_onTally(std::move(onTally))
    ,
    // Between the audio-only (10) and metadata-only (-10) levels of the usual scale.
    m_wantsVideo(hello.bandwidth == NDIlib_recv_bandwidth_lowest || hello.bandwidth > 10)
    , m_wantsAudio(hello.bandwidth >= 0)
    , m_wantsProxy(hello.bandwidth == NDIlib_recv_bandwidth_lowest)
    , m_videoEncoding(video)
    , m_local(m_socket.local())
{}

// Raw wins if it is configured or the peer cannot take SpeedHQ. With Auto, a peer on another host
// gets SpeedHQ and one on this host gets raw, unless its hello asks for compression here as well.
wire::Encoding SenderConnection::videoEncodingFor(const wire::Hello &hello, bool peerOnThisHost,
                                                  RuntimeConfig::Codec codec)
{
    if (codec == RuntimeConfig::Codec::Raw || !hello.accepts(wire::Encoding::SpeedHq))
        return wire::Encoding::Raw;
    const bool here = codec == RuntimeConfig::Codec::SpeedHq || (hello.encodings & wire::kCompressOnThisHost);
    return peerOnThisHost && !here ? wire::Encoding::Raw : wire::Encoding::SpeedHq;
}

SenderConnection::~SenderConnection() { stop(); }

void SenderConnection::start()
{
    m_thread = std::thread([this] {
        nameThisThread("hlr-ndi-send");
        run();
    });
}

// May be called again, as the destructor does after the sender. The shutdown frees threads blocked
// in a read or write. m_thread is joined first because it is the one that creates m_reader; the
// other way round a reader started late would be missed.
void SenderConnection::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_socket.shutdownBoth();
    if (m_thread.joinable())
        m_thread.join();
    if (m_reader.joinable())
        m_reader.join();
    // A receiver gone gives back whatever it held.
    std::unordered_map<uint32_t, std::shared_ptr<const void>> held;
    std::lock_guard lock(m_heldMutex);
    held.swap(m_held);
}

void SenderConnection::storeRelease(uint32_t ticket)
{
    // Declared before the lock, so it is destroyed after the unlock and the last share of a frame
    // is not freed under m_heldMutex.
    std::shared_ptr<const void> released;
    std::lock_guard lock(m_heldMutex);
    // A ticket this receiver does not hold is ignored: it cannot free another's frame.
    if (const auto it = m_held.find(ticket); it != m_held.end()) {
        released = std::move(it->second);
        m_held.erase(it);
    }
}

wire::Tally SenderConnection::tally() const
{
    const uint8_t bits = m_tally.load(std::memory_order_acquire);
    return {(bits & 1) != 0, (bits & 2) != 0};
}

// Programme is bit 1 and preview bit 2, so both give 3. The callback runs only when the value
// differs from the stored one; a repeated message wakes nobody.
void SenderConnection::storeTally(uint8_t bits)
{
    if (m_tally.exchange(bits, std::memory_order_acq_rel) != bits && m_onTally)
        m_onTally();
}

// Collects messages of a fixed size from a byte stream, so one may arrive over several reads and
// have carries the count between them. Release messages are understood only on a local connection;
// elsewhere the same bytes must pass as a tally.
void SenderConnection::readTally()
{
    uint8_t bytes[wire::kTallySize];
    size_t have = 0;
    for (;;) {
        const ssize_t n = ::recv(m_socket.fd(), bytes + have, sizeof bytes - have, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // the receive time-out only bounds each wait
        if (n <= 0)
            break;
        have += size_t(n);
        if (have < sizeof bytes)
            continue;
        have = 0;
        if (m_local) {
            if (const auto ticket = wire::parseRelease(bytes, sizeof bytes)) {
                storeRelease(*ticket);
                continue;
            }
        }
        const auto tally = wire::parseTally(bytes, sizeof bytes);
        if (!tally) {
            // Anything else from a receiver breaks the protocol: let it go.
            m_socket.shutdownBoth();
            break;
        }
        storeTally(uint8_t((tally->program ? 1 : 0) | (tally->preview ? 2 : 0)));
    }
    // A receiver that has gone no longer counts as showing the source, and the frames it held are
    // let go.
    storeTally(0);
    std::unordered_map<uint32_t, std::shared_ptr<const void>> held;
    std::lock_guard lock(m_heldMutex);
    held.swap(m_held);
}

// Does not wait for the network: a slow receiver loses old frames instead. At most one video frame
// is queued, the newest, while audio keeps several and drops from the oldest.
void SenderConnection::push(const std::shared_ptr<OutgoingFrame> &frame)
{
    // Released after the lock: the last share of a frame gives its buffer back to a pool.
    std::vector<std::shared_ptr<OutgoingFrame>> replaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        const auto type = frame->type();
        auto oldest = [&] {
            return std::find_if(m_queue.begin(), m_queue.end(), [type](const auto &f) { return f->type() == type; });
        };
        if (type == wire::MessageType::Video) {
            if (auto old = oldest(); old != m_queue.end()) {
                replaced.push_back(std::move(*old));
                m_queue.erase(old);
            }
        } else {
            // Bounded in bytes too: one audio frame may be 64 MiB. The newest is always kept.
            const size_t bytes = queuedBytes(*frame);
            // Stops once no audio is left, so a frame that exceeds the byte limit by itself is
            // still queued, alone.
            while (m_queuedAudio > 0
                   && (m_queuedAudio >= kMaxQueuedAudio || m_queuedAudioBytes + bytes > kMaxQueuedAudioBytes)) {
                auto old = oldest();
                m_queuedAudioBytes -= queuedBytes(**old);
                --m_queuedAudio;
                replaced.push_back(std::move(*old));
                m_queue.erase(old);
            }
            ++m_queuedAudio;
            m_queuedAudioBytes += bytes;
        }
        m_queue.push_back(frame);
    }
    m_wake.notify_one();
}

void SenderConnection::run()
{
    {
        m_socket.setTimeouts(kStallTimeoutMs, kStallTimeoutMs);
        m_socket.setNoDelay();
        m_reader = std::thread([this] {
            nameThisThread("hlr-ndi-tally");
            readTally();
        });
        m_streaming.store(true, std::memory_order_release);
        std::unique_lock lock(m_mutex);
        for (;;) {
            // False means the interval passed with an empty queue, and a keep-alive goes out
            // instead of a frame.
            const bool woken = m_wake.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs),
                                               [&] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                break;
            bool ok;
            if (woken) {
                auto frame = std::move(m_queue.front());
                m_queue.pop_front();
                if (frame->type() == wire::MessageType::Audio) {
                    --m_queuedAudio;
                    m_queuedAudioBytes -= queuedBytes(*frame);
                }
                // Sending can take long, so the lock is open meanwhile and push() can replace what
                // is still queued. The frame is also released before locking again.
                lock.unlock();
                ok = sendFrame(*frame);
                frame.reset();
                lock.lock();
            } else {
                lock.unlock();
                ok = sendKeepAlive();
                lock.lock();
            }
            if (!ok)
                break;
        }
        std::deque<std::shared_ptr<OutgoingFrame>> left;
        left.swap(m_queue);
        m_queuedAudio = m_queuedAudioBytes = 0;
        // From here push() queues nothing more, so the emptied queue stays empty after a failed
        // write too.
        m_stop = true;
        lock.unlock();
    }
    m_streaming.store(false, std::memory_order_release);
    m_socket.shutdownBoth();
    // Set last, since reapFinished() may stop and drop the connection as soon as it sees this. The
    // shutdown before it makes the reader's recv return.
    m_finished.store(true, std::memory_order_release);
}

bool SenderConnection::sendFrame(OutgoingFrame &frame)
{
    const bool compressed = m_videoEncoding == wire::Encoding::SpeedHq;
    const OutgoingFrame::Wire &w = compressed ? (m_wantsProxy ? frame.compressedProxy() : frame.compressed())
                                              : (m_wantsProxy ? frame.proxy() : frame.full());
    if (m_local && !compressed && w.shared && frame.type() == wire::MessageType::Video)
        return sendShared(frame, w);
    iovec iov[3] = {
        {const_cast<uint8_t *>(w.header.data()), w.header.size()},
        {const_cast<uint8_t *>(w.data), w.dataSize},
        {const_cast<uint8_t *>(w.metadata), w.metadataSize},
    };
    if (w.borrowed)
        return sendBorrowed(frame, w, iov);
    const int parts = w.metadataSize ? 3 : 2;
    if (w.progressive)
        frame.waitComplete();
    const bool splice = w.spliceable && w.dataSize >= kMinSpliceBytes && m_splice.available();
    // One vectored write per frame: header, payload and metadata straight from the frame's buffer.
    if (!splice)
        return m_socket.writeFull(iov, parts);
    frame.markSpliced();
    if (!m_socket.writeFull(iov, 1, true))
        return false;
    const auto result = m_splice.send(m_socket, w.data, w.dataSize, w.metadataSize > 0);
    if (result == SplicePipe::Result::Failed)
        return false;
    // The header is already out, so only the rest is written: two parts with metadata, one
    // without.
    if (result == SplicePipe::Result::Unsupported)
        return m_socket.writeFull(iov + 1, parts - 1);
    return !w.metadataSize || m_socket.writeFull(iov + 2, 1);
}

bool SenderConnection::sendBorrowed(OutgoingFrame &frame, const OutgoingFrame::Wire &w, iovec *iov)
{
    if (!m_socket.writeFull(iov, 1, true))
        return false;
    // In steps, each under the frame's read lock: the next send call waits for
    // one step at most, then the rest goes from the frame's own copy.
    for (size_t sent = 0; sent < w.dataSize;) {
        const size_t step = std::min(OutgoingFrame::kFillStep, w.dataSize - sent);
        const bool more = sent + step < w.dataSize || w.metadataSize > 0;
        const auto reading = frame.readBorrowed();
        const uint8_t *data = frame.borrowedData();
        // The header has already promised dataSize bytes, so the stream cannot go on without them
        // and the connection ends.
        if (!data)
            return false;
        iovec part{const_cast<uint8_t *>(data) + sent, step};
        if (!m_socket.writeFull(&part, 1, more))
            return false;
        sent += step;
    }
    return !w.metadataSize || m_socket.writeFull(iov + 2, 1);
}

// Sends a reference to the frame in place of its pixels. With too many frames held or regions
// known it returns true without sending: this receiver misses the frame but stays connected.
bool SenderConnection::sendShared(OutgoingFrame &frame, const OutgoingFrame::Wire &w)
{
    {
        std::lock_guard lock(m_heldMutex);
        if (m_held.size() >= kMaxHeldFrames) {
            return true;
        }
    }
    const SharedRegion &region = *w.shared.region;
    // Regions nobody uses any more are forgotten first: the receiver unmaps them once it holds none of their frames.
    for (auto it = m_regions.begin(); it != m_regions.end();) {
        if (!it->second.expired()) {
            ++it;
            continue;
        }
        wire::MessageHeader h;
        h.type = wire::MessageType::Forget;
        const auto header = wire::encodeHeader(h);
        const auto ref = wire::encodeSharedRef({it->first, 0, 0, 0});
        iovec iov[2] = {{const_cast<uint8_t *>(header.data()), header.size()},
                        {const_cast<uint8_t *>(ref.data()), ref.size()}};
        if (!m_socket.writeFull(iov, 2))
            return false;
        it = m_regions.erase(it);
    }
    const bool known =
        std::any_of(m_regions.begin(), m_regions.end(), [&](const auto &r) { return r.first == region.id(); });
    if (!known) {
        if (m_regions.size() >= kMaxRegions) {
            return true;
        }
        wire::MessageHeader h;
        h.type = wire::MessageType::Region;
        std::array<uint8_t, wire::kMessageHeaderSize + wire::kSharedRefSize> bytes{};
        const auto header = wire::encodeHeader(h);
        const auto ref = wire::encodeSharedRef({region.id(), 0, 0, region.size()});
        std::copy(header.begin(), header.end(), bytes.begin());
        std::copy(ref.begin(), ref.end(), bytes.begin() + header.size());
        if (!m_socket.writeWithDescriptor(bytes.data(), bytes.size(), region.fd()))
            return false;
        // Remembered only once the descriptor has been sent. The entry does not keep the region
        // alive, which is how it can expire above.
        m_regions.emplace_back(region.id(), w.shared.region);
    }
    // The receiver may read the memory as soon as it gets the message, so the picture must be
    // whole by then.
    frame.waitComplete();
    const uint32_t ticket = ++m_nextTicket;
    {
        std::lock_guard lock(m_heldMutex);
        // Stored before the message goes out, because the reader thread may get the release before
        // writeFull() returns.
        m_held[ticket] = w.shared.hold;
    }
    wire::HeaderBytes header = w.header;
    // The same header as the frame's, but the payload is not in the message.
    const uint32_t type = uint32_t(wire::MessageType::SharedVideo);
    // Overwrites the first four header bytes, lowest byte first: a type of 0x0102 would become 02
    // 01 00 00.
    for (int i = 0; i < 4; ++i)
        header[size_t(i)] = uint8_t(type >> (8 * i));
    const auto ref = wire::encodeSharedRef({region.id(), ticket, w.shared.offset, w.dataSize});
    iovec iov[3] = {{header.data(), header.size()},
                    {const_cast<uint8_t *>(ref.data()), ref.size()},
                    {const_cast<uint8_t *>(w.metadata), w.metadataSize}};
    return m_socket.writeFull(iov, w.metadataSize ? 3 : 2);
}

// Measures the full frame even if a smaller form is sent. push() and run() use the same figure, so
// the total comes back to 0 when the queue empties.
size_t SenderConnection::queuedBytes(const OutgoingFrame &frame)
{
    return frame.full().dataSize + frame.full().metadataSize;
}

bool SenderConnection::sendKeepAlive()
{
    wire::MessageHeader h;
    h.type = wire::MessageType::KeepAlive;
    const auto bytes = wire::encodeHeader(h);
    return m_socket.writeFull(bytes.data(), bytes.size());
}

} // namespace ndirt
