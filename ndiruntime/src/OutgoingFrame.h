#pragma once

#include "BufferPool.h"
#include "FrameLoans.h"
#include "FrameSlots.h"
#include "LentFrames.h"
#include "VideoEncoder.h"
#include "WireFormat.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace ndirt {

// A frame shared by every connection that sends it: either copied once out of
// the caller's buffers (connections wait for the copy, then send it whole), or
// a share of a payload this process lent out, sent as it is. Video frames make their reduced picture on first
// demand: once per frame, and only when some low-bandwidth connection sends
// that frame. Their compressed forms are made the same way, on the thread of
// the first connection that sends them, by the sender's encoders.
//
// With `slots` (some receiver of this host takes the frame), video is kept in a
// slot of shared memory, its one copy made there, and the reduced picture too;
// a lent frame that lies in shared memory already is passed on as it is.
//
// A frame may also be made of a buffer the sender lent its caller (complete,
// never copied), or borrow the caller's own memory until revoke() (the
// asynchronous send): connections then read it in steps under readBorrowed(),
// and once revoked they read a copy, made only when some connection still has
// the frame to send.
class OutgoingFrame
{
public:
    struct Wire
    {
        wire::HeaderBytes header{};
        const uint8_t *data = nullptr;
        size_t dataSize = 0;
        const uint8_t *metadata = nullptr;
        size_t metadataSize = 0;
        // The data is the copy still being made: waitComplete() before sending it.
        bool progressive = false;
        // The data's pages may be handed to the kernel, after markSpliced().
        bool spliceable = false;
        // Where the data lies in shared memory, when it does.
        SharedSpan shared;
        // The data is the caller's: read borrowedData() under readBorrowed() instead.
        bool borrowed = false;
    };
    struct Borrowed
    {
        const uint8_t *data = nullptr;
    };

    // A copy to be made by fill().
    OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                  std::shared_ptr<FrameSlots> slots = {});
    // `header.dataSize` bytes of `payload`, complete already.
    OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                  LentFrames::Payload payload, std::shared_ptr<FrameSlots> slots = {});
    // A buffer the sender lent, filled by its caller: `header.dataSize` bytes, complete.
    OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                  FrameLoans::Loan loan, std::shared_ptr<FrameSlots> slots = {});
    // `header.dataSize` bytes of the caller's memory, complete, read until revoke().
    OutgoingFrame(const wire::MessageHeader &header, std::string metadata, std::shared_ptr<BufferPool> pool,
                  Borrowed borrowed);
    ~OutgoingFrame();
    OutgoingFrame(const OutgoingFrame &) = delete;
    OutgoingFrame &operator=(const OutgoingFrame &) = delete;

    // The producer's one call: copies `readable` bytes, zero-fills the rest of the payload.
    void fill(const uint8_t *source, size_t readable);
    // Waits until more than `have` payload bytes are in place; returns how many are.
    size_t waitBeyond(size_t have);
    void waitComplete();

    // Frames whose payload the senders of this process copied (out of a
    // caller's buffer, or into shared memory), for tests.
    static int64_t copies();

    // Called before a connection splices the full data: its buffer is then
    // never filled again (see SharedPayload).
    void markSpliced();

    wire::MessageType type() const { return m_header.type; }
    bool copied() const { return m_copied; }

    // Held while reading borrowedData(); revoke() waits for every holder.
    std::shared_lock<std::shared_mutex> readBorrowed() { return std::shared_lock(m_borrowMutex); }
    const uint8_t *borrowedData() const { return m_source; }
    // After it returns the caller's memory is never read again. `copy`: some
    // connection may still send the frame, which then goes from a copy.
    void revoke(bool copy);
    const Wire &full() const { return m_full; }
    // Waits for the whole copy.
    const Wire &proxy();
    // The encoders of the sender, for the compressed forms below.
    void setEncoders(std::shared_ptr<VideoEncoder> full, std::shared_ptr<VideoEncoder> proxy);
    // full() or proxy() as compressed connections send it: compressed once, on
    // first demand, or the same as raw when the picture travels raw.
    const Wire &compressed();
    const Wire &compressedProxy();

    // The steps in which connections read a borrowed frame.
    static constexpr size_t kFillStep = 256 * 1024;

private:
    wire::MessageHeader m_header;
    std::shared_ptr<BufferPool> m_pool;
    Buffer m_data;
    std::shared_ptr<FrameSlots> m_slots;
    std::shared_ptr<const FrameSlots::Slot> m_slot;
    std::shared_ptr<const FrameSlots::Slot> m_proxySlot;
    std::atomic<bool> m_dataSpliced{false};
    LentFrames::Payload m_shared;
    bool m_copied = true;
    // What borrowed frames read: the caller's memory, then null or m_data.
    std::shared_mutex m_borrowMutex;
    const uint8_t *m_source = nullptr;
    std::string m_metadata;
    Wire m_full;

    std::atomic<size_t> m_ready{0};
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;

    std::once_flag m_proxyOnce;
    Buffer m_proxyData;
    wire::MessageHeader m_proxyHeader;
    Wire m_proxy;

    // Compresses `raw` (laid out as `header` says) into `store`.
    Wire compress(const Wire &raw, const wire::MessageHeader &header, VideoEncoder &encoder, Buffer &store);
    std::shared_ptr<VideoEncoder> m_encoder;
    std::shared_ptr<VideoEncoder> m_proxyEncoder;
    std::once_flag m_compressedOnce;
    Buffer m_compressedData;
    Wire m_compressed;
    std::once_flag m_compressedProxyOnce;
    Buffer m_compressedProxyData;
    Wire m_compressedProxy;
};

} // namespace ndirt
