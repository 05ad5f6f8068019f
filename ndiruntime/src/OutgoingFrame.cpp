/*
 * Holds one frame on its way to several connections and makes the forms they ask for: full,
 * reduced, compressed, and reduced and compressed. The constructors differ in where the data lies:
 * memory filled later by fill(), a payload shared with its other holders, a loan's slot or buffer,
 * or the caller's own memory until revoke(). m_ready tells readers how much of the data is there.
 * The derived forms are made once, on first demand, and handed out by reference into this object,
 * so it must outlive their use.
 */
#include "OutgoingFrame.h"

#include "Scaler.h"

#include <algorithm>
#include <cstring>

namespace ndirt {

namespace {
// Full-size copies made in this process, for whichever reason. The count orders no other memory,
// so relaxed additions do.
std::atomic<int64_t> g_copies{0};
} // namespace

int64_t OutgoingFrame::copies() { return g_copies.load(); }

OutgoingFrame::OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                             std::shared_ptr<FrameSlots> slots)
    : m_header(header)
    , m_pool(std::move(pool))
    , m_slots(std::move(slots))
    , m_metadata(std::move(metadata))
{
    // Video goes into a shared-memory slot when one is to be had; other types, and video without a
    // slot, use the pool.
    if (m_slots && header.type == wire::MessageType::Video)
        m_slot = m_slots->acquire(header.dataSize);
    if (!m_slot)
        m_data = m_pool->take(header.dataSize);
    m_header.metadataSize = uint32_t(m_metadata.size());
    m_full.header = wire::encodeHeader(m_header);
    m_full.data = m_slot ? m_slot->data() : m_data.bytes.get();
    m_full.dataSize = m_header.dataSize;
    m_full.metadata = reinterpret_cast<const uint8_t *>(m_metadata.data());
    m_full.metadataSize = m_metadata.size();
    m_full.progressive = true;
    // Never lent to the kernel: a spliced buffer cannot be filled again, and a
    // fresh one for every frame (its pages faulted in, zeroed, unmapped after)
    // costs the sender more than the kernel's copy into the socket. A slot is
    // written again anyway.
    m_full.spliceable = false;
    if (m_slot)
        m_full.shared = {m_slot->region, m_slot->offset, m_slot};
}

OutgoingFrame::OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                             LentFrames::Payload payload, std::shared_ptr<FrameSlots> slots)
    : m_header(header)
    , m_pool(std::move(pool))
    , m_slots(std::move(slots))
    , m_shared(std::move(payload))
    , m_copied(false)
    , m_metadata(std::move(metadata))
{
    m_header.metadataSize = uint32_t(m_metadata.size());
    m_full.header = wire::encodeHeader(m_header);
    m_full.data = m_shared->data();
    m_full.spliceable = m_shared->spliceable();
    m_full.dataSize = m_header.dataSize;
    m_full.metadata = reinterpret_cast<const uint8_t *>(m_metadata.data());
    m_full.metadataSize = m_metadata.size();
    if (m_shared->region()) {
        // The third member keeps the payload alive for whoever still holds a copy of this Wire.
        m_full.shared = {m_shared->region(), m_shared->offset(), m_shared};
    } else if (m_slots && header.type == wire::MessageType::Video) {
        // Received over the network: one copy into shared memory serves every local receiver.
        if ((m_slot = m_slots->acquire(header.dataSize))) {
            std::memcpy(m_slot->data(), m_shared->data(), header.dataSize);
            g_copies.fetch_add(1, std::memory_order_relaxed);
            m_full.shared = {m_slot->region, m_slot->offset, m_slot};
        }
    }
    // Complete from the start, so waitBeyond() returns at once. Relaxed is enough: no other thread
    // has the object yet.
    m_ready.store(m_header.dataSize, std::memory_order_relaxed);
}

OutgoingFrame::OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                             FrameLoans::Loan loan, std::shared_ptr<FrameSlots> slots)
    : m_header(header)
    , m_pool(std::move(pool))
    , m_data(std::move(loan.buffer))
    , m_slots(std::move(slots))
    , m_slot(std::move(loan.slot))
    , m_copied(false)
    , m_metadata(std::move(metadata))
{
    if (!m_slot && m_slots && header.type == wire::MessageType::Video) {
        // Lent while shared memory was short: one copy serves every local receiver.
        if ((m_slot = m_slots->acquire(header.dataSize))) {
            std::memcpy(m_slot->data(), m_data.bytes.get(), header.dataSize);
            g_copies.fetch_add(1, std::memory_order_relaxed);
            m_copied = true;
            // m_data is no longer ours to read after this, so m_full.data is chosen below, once
            // the slot is settled.
            m_pool->give(std::move(m_data));
        }
    }
    m_header.metadataSize = uint32_t(m_metadata.size());
    m_full.header = wire::encodeHeader(m_header);
    m_full.data = m_slot ? m_slot->data() : m_data.bytes.get();
    m_full.dataSize = m_header.dataSize;
    m_full.metadata = reinterpret_cast<const uint8_t *>(m_metadata.data());
    m_full.metadataSize = m_metadata.size();
    // Sent by copy like the sender's own copies (see above): spliced, the
    // buffer could never be lent again.
    m_full.spliceable = false;
    if (m_slot)
        m_full.shared = {m_slot->region, m_slot->offset, m_slot};
    m_ready.store(m_header.dataSize, std::memory_order_relaxed);
}

OutgoingFrame::OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                             Borrowed borrowed)
    : m_header(header)
    , m_pool(std::move(pool))
    , m_copied(false)
    , m_source(borrowed.data)
    , m_metadata(std::move(metadata))
{
    m_header.metadataSize = uint32_t(m_metadata.size());
    m_full.header = wire::encodeHeader(m_header);
    // Keeps the caller's address even after revoke(); proxy() and compress() therefore read
    // m_source for a borrowed frame.
    m_full.data = borrowed.data;
    m_full.dataSize = m_header.dataSize;
    m_full.metadata = reinterpret_cast<const uint8_t *>(m_metadata.data());
    m_full.metadataSize = m_metadata.size();
    // The kernel would read the caller's pages after revoke(): never spliced.
    m_full.borrowed = true;
    m_ready.store(m_header.dataSize, std::memory_order_relaxed);
}

// Ends the use of the caller's memory by proxy() and compress(): the exclusive lock waits for
// those reading under a shared one, and later ones find our copy, or null when none was wanted.
void OutgoingFrame::revoke(bool copy)
{
    std::unique_lock lock(m_borrowMutex);
    // Nothing to do for a frame that was never borrowed or is revoked already. After revoke(false)
    // both pointers are null, so a later revoke(true) stops here instead of copying from null.
    if (!m_full.borrowed || m_source == m_data.bytes.get())
        return;
    if (!copy) {
        m_source = nullptr;
        return;
    }
    m_data = m_pool->take(m_header.dataSize);
    std::memcpy(m_data.bytes.get(), m_source, m_header.dataSize);
    g_copies.fetch_add(1, std::memory_order_relaxed);
    m_copied = true;
    m_source = m_data.bytes.get();
}

OutgoingFrame::~OutgoingFrame()
{
    // The kernel may still be reading spliced pages, so that buffer is not handed to another frame
    // but goes with this object.
    if (!m_dataSpliced.load(std::memory_order_acquire))
        m_pool->give(std::move(m_data));
    m_pool->give(std::move(m_proxyData));
    m_pool->give(std::move(m_compressedData));
    m_pool->give(std::move(m_compressedProxyData));
}

void OutgoingFrame::markSpliced()
{
    if (m_shared)
        m_shared->markSpliced();
    else
        m_dataSpliced.store(true, std::memory_order_release);
}

void OutgoingFrame::waitComplete()
{
    for (size_t have = 0; have < m_header.dataSize;)
        have = waitBeyond(have);
}

void OutgoingFrame::fill(const uint8_t *source, size_t readable)
{
    if (m_shared)
        return;
    g_copies.fetch_add(1, std::memory_order_relaxed);
    uint8_t *target = m_slot ? m_slot->data() : m_data.bytes.get();
    const size_t total = m_header.dataSize;
    // The source may be shorter than the frame: with 900 readable bytes of 1000, 900 are copied
    // and the last 100 zeroed, so no old pool contents go out.
    readable = std::min(readable, total);
    std::memcpy(target, source, readable);
    std::memset(target + readable, 0, total - readable);
    // Published once: every connection sends the frame whole, and waking each
    // of them for every part of the copy cost more than it gained.
    m_ready.store(total, std::memory_order_release);
    {
        // Empty on purpose: a waiter tests m_ready under this mutex, so by the time we get it that
        // waiter has either seen the new value or is asleep and gets the notification.
        std::lock_guard lock(m_readyMutex);
    }
    m_readyChanged.notify_all();
}

size_t OutgoingFrame::waitBeyond(size_t have)
{
    const size_t total = m_header.dataSize;
    size_t ready = m_ready.load(std::memory_order_acquire);
    // Reaching the total counts as well, or a caller who has the whole frame already would wait
    // for ever.
    if (ready > have || ready == total)
        return ready;
    std::unique_lock lock(m_readyMutex);
    m_readyChanged.wait(lock, [&] {
        ready = m_ready.load(std::memory_order_acquire);
        return ready > have || ready == total;
    });
    return ready;
}

const OutgoingFrame::Wire &OutgoingFrame::proxy()
{
    if (m_header.type != wire::MessageType::Video)
        return m_full;
    std::call_once(m_proxyOnce, [this] {
        const auto &v = m_header.video;
        const auto g = Scaler::proxyGeometry(v.xres, v.yres, v.fourcc);
        if (g.factor == 1) {
            m_proxyHeader = m_header;
            m_proxy = m_full;
            return;
        }
        waitComplete();
        const size_t bytes = size_t(g.lineStride) * size_t(g.height);
        if (m_slots)
            m_proxySlot = m_slots->acquire(bytes);
        if (!m_proxySlot)
            m_proxyData = m_pool->take(bytes);
        uint8_t *target = m_proxySlot ? m_proxySlot->data() : m_proxyData.bytes.get();
        {
            // Borrowed memory alone needs the lock, which holds off revoke() until the scaler is
            // through.
            std::shared_lock borrowed(m_borrowMutex, std::defer_lock);
            if (m_full.borrowed)
                borrowed.lock();
            const uint8_t *source = m_full.borrowed ? m_source : m_full.data;
            if (!source) {
                // Revoked before anybody asked: nothing of it is sent any more.
                std::memset(target, 0, bytes);
            } else {
                Scaler::downscale(source, v.lineStride, v.fourcc, g, target);
            }
        }
        wire::MessageHeader h = m_header;
        h.video.xres = g.width;
        h.video.yres = g.height;
        h.video.lineStride = g.lineStride;
        // An aspect of zero or less is filled in from the original size, 1920 by 1080 giving about
        // 1.78, so rounding in the reduced size does not alter it.
        if (h.video.aspect <= 0.0f)
            h.video.aspect = float(v.xres) / float(v.yres);
        h.dataSize = uint32_t(bytes);
        m_proxyHeader = h;
        m_proxy = m_full;
        m_proxy.header = wire::encodeHeader(h);
        m_proxy.data = target;
        m_proxy.dataSize = bytes;
        m_proxy.progressive = false;
        m_proxy.spliceable = false;
        m_proxy.borrowed = false;
        m_proxy.shared = {};
        if (m_proxySlot)
            m_proxy.shared = {m_proxySlot->region, m_proxySlot->offset, m_proxySlot};
    });
    return m_proxy;
}

} // namespace ndirt

namespace ndirt {

// Both are plain members read without a lock, so they have to be set before other threads ask for
// compressed forms. With a null encoder the uncompressed form is handed out.
void OutgoingFrame::setEncoders(std::shared_ptr<VideoEncoder> full, std::shared_ptr<VideoEncoder> proxy)
{
    m_encoder = std::move(full);
    m_proxyEncoder = std::move(proxy);
}

OutgoingFrame::Wire OutgoingFrame::compress(const Wire &raw, const wire::MessageHeader &header, VideoEncoder &encoder,
                                            Buffer &store)
{
    std::shared_lock borrowed(m_borrowMutex, std::defer_lock);
    if (raw.borrowed)
        borrowed.lock();
    const uint8_t *source = raw.borrowed ? m_source : raw.data;
    // No result, from a revoked source or an encoder that gives none, means the raw form is sent
    // instead.
    const auto size = source ? encoder.encode(header.video, source, *m_pool, store) : std::nullopt;
    if (!size)
        return raw;
    wire::MessageHeader h = header;
    h.encoding = wire::Encoding::SpeedHq;
    // The header gives the smallest stride for the width, not the source's, whose line padding
    // means nothing once compressed.
    h.video.lineStride = int(wire::minimumLineBytes(h.video.fourcc, h.video.xres));
    h.dataSize = uint32_t(*size);
    Wire w = raw;
    w.header = wire::encodeHeader(h);
    w.data = store.bytes.get();
    w.dataSize = *size;
    w.progressive = false;
    w.spliceable = false;
    w.borrowed = false;
    return w;
}

const OutgoingFrame::Wire &OutgoingFrame::compressed()
{
    if (m_header.type != wire::MessageType::Video || !m_encoder)
        return m_full;
    // Connections asking together wait here for a single encoding; m_compressed is not written
    // again.
    std::call_once(m_compressedOnce, [this] {
        for (size_t have = 0; have < m_header.dataSize;)
            have = waitBeyond(have);
        m_compressed = compress(m_full, m_header, *m_encoder, m_compressedData);
    });
    return m_compressed;
}

const OutgoingFrame::Wire &OutgoingFrame::compressedProxy()
{
    if (m_header.type != wire::MessageType::Video || !m_proxyEncoder)
        return proxy();
    std::call_once(m_compressedProxyOnce, [this] {
        // Called first because it sets m_proxyHeader, which compress() is given next. It has a
        // once flag of its own, so the nesting does not deadlock.
        const Wire &raw = proxy();
        m_compressedProxy = compress(raw, m_proxyHeader, *m_proxyEncoder, m_compressedProxyData);
    });
    return m_compressedProxy;
}

} // namespace ndirt
