#include "SenderConnection.h"

#include "ndiruntime/ndi.h"

#include <algorithm>
#include <vector>

namespace ndirt {

SenderConnection::SenderConnection(Socket socket, std::string sourceName)
    : m_socket(std::move(socket)), m_sourceName(std::move(sourceName))
{
}

SenderConnection::~SenderConnection() { stop(); }

void SenderConnection::start()
{
    m_thread = std::thread([this] { run(); });
}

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
}

void SenderConnection::push(const std::shared_ptr<OutgoingFrame> &frame)
{
    // Released after the lock: the last share of a frame gives its buffer back to a pool.
    std::shared_ptr<OutgoingFrame> replaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        const auto type = frame->type();
        const bool bounded = type == wire::MessageType::Video || m_queuedAudio >= kMaxQueuedAudio;
        auto old = bounded ? std::find_if(m_queue.begin(), m_queue.end(),
                                          [type](const auto &f) { return f->type() == type; })
                           : m_queue.end();
        if (old != m_queue.end()) {
            replaced = std::move(*old);
            m_queue.erase(old);
            if (type == wire::MessageType::Video)
                m_droppedVideo.fetch_add(1, std::memory_order_relaxed);
            else
                --m_queuedAudio;
        }
        if (type == wire::MessageType::Audio)
            ++m_queuedAudio;
        m_queue.push_back(frame);
    }
    m_wake.notify_one();
}

void SenderConnection::run()
{
    if (handshake()) {
        m_socket.setTimeouts(kStallTimeoutMs, kStallTimeoutMs);
        m_socket.setNoDelay();
        m_streaming.store(true, std::memory_order_release);
        std::unique_lock lock(m_mutex);
        for (;;) {
            const bool woken = m_wake.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs),
                                               [&] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                break;
            bool ok;
            if (woken) {
                auto frame = std::move(m_queue.front());
                m_queue.pop_front();
                if (frame->type() == wire::MessageType::Audio)
                    --m_queuedAudio;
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
        m_queuedAudio = 0;
        m_stop = true;
        lock.unlock();
    }
    m_streaming.store(false, std::memory_order_release);
    m_socket.shutdownBoth();
    m_finished.store(true, std::memory_order_release);
}

bool SenderConnection::handshake()
{
    m_socket.setTimeouts(kHandshakeTimeoutMs, kHandshakeTimeoutMs);
    uint8_t fixed[wire::kHelloSize];
    if (!m_socket.readFull(fixed, sizeof fixed))
        return false;
    wire::Hello hello;
    uint16_t version = 0;
    const auto nameLength = wire::parseHelloFixed(fixed, sizeof fixed, hello, &version);
    if (!nameLength) {
        // Tell a peer that speaks another version of this protocol which one we speak.
        if (version != wire::kProtocolVersion && version != 0) {
            const auto reply = wire::encodeHelloReply({wire::kProtocolVersion, wire::HelloStatus::VersionRefused});
            m_socket.writeFull(reply.data(), reply.size());
        }
        return false;
    }
    std::vector<uint8_t> name(*nameLength);
    if (!m_socket.readFull(name.data(), name.size()) || !wire::parseHelloName(name.data(), name.size(), hello))
        return false;
    if (hello.sourceName != m_sourceName) {
        const auto reply = wire::encodeHelloReply({wire::kProtocolVersion, wire::HelloStatus::UnknownSource});
        m_socket.writeFull(reply.data(), reply.size());
        return false;
    }
    m_wantsProxy = hello.bandwidth == NDIlib_recv_bandwidth_lowest;
    // Between the audio-only (10) and metadata-only (-10) levels of the usual scale.
    m_wantsVideo = hello.bandwidth == NDIlib_recv_bandwidth_lowest || hello.bandwidth > 10;
    m_wantsAudio = hello.bandwidth >= 0;
    const auto reply = wire::encodeHelloReply({wire::kProtocolVersion, wire::HelloStatus::Accepted});
    return m_socket.writeFull(reply.data(), reply.size());
}

bool SenderConnection::sendFrame(OutgoingFrame &frame)
{
    const OutgoingFrame::Wire &w = m_wantsProxy ? frame.proxy() : frame.full();
    bool ok = true;
    if (spliceData(w, ok))
        return ok;
    size_t sent = w.progressive ? 0 : w.dataSize;
    iovec iov[3] = {
        {const_cast<uint8_t *>(w.header.data()), w.header.size()},
        {const_cast<uint8_t *>(w.data), sent},
        {nullptr, 0},
    };
    int count = 2;
    // The copy runs ahead of the socket: send each part as soon as it is in place.
    while (sent < w.dataSize) {
        if (!m_socket.writeFull(iov, count))
            return false;
        const size_t ready = frame.waitBeyond(sent);
        iov[0] = {const_cast<uint8_t *>(w.data) + sent, ready - sent};
        count = 1;
        sent = ready;
    }
    if (w.metadataSize)
        iov[count++] = {const_cast<uint8_t *>(w.metadata), w.metadataSize};
    return m_socket.writeFull(iov, count);
}

bool SenderConnection::spliceData(const OutgoingFrame::Wire &w, bool &ok)
{
    if (!w.shared || !w.shared->spliceable() || w.dataSize < kMinSpliceBytes)
        return false;
    iovec head{const_cast<uint8_t *>(w.header.data()), w.header.size()};
    if (!m_socket.writeFull(&head, 1, true)) {
        ok = false;
        return true;
    }
    // Every share of the payload is read-only; what the kernel still holds of it
    // once the last share goes must not be filled again.
    w.shared->markSpliced();
    const auto result = m_splice.send(m_socket, w.data, w.dataSize, w.metadataSize > 0);
    if (result == SplicePipe::Result::Failed) {
        ok = false;
    } else if (result == SplicePipe::Result::Unsupported) {
        iovec rest[2] = {{const_cast<uint8_t *>(w.data), w.dataSize},
                         {const_cast<uint8_t *>(w.metadata), w.metadataSize}};
        ok = m_socket.writeFull(rest, w.metadataSize ? 2 : 1);
    } else if (w.metadataSize) {
        ok = m_socket.writeFull(w.metadata, w.metadataSize);
    }
    return true;
}

bool SenderConnection::sendKeepAlive()
{
    wire::MessageHeader h;
    h.type = wire::MessageType::KeepAlive;
    const auto bytes = wire::encodeHeader(h);
    return m_socket.writeFull(bytes.data(), bytes.size());
}

} // namespace ndirt
