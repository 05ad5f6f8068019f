/*
 * Keeps a share of each lent frame under the address of its data, so that a later send of the same
 * buffer can find the payload again. Adding and removing change map and counter together under the
 * mutex; sharing reads the counter first and takes the lock only when something is lent.
 */
#include "LentFrames.h"

namespace ndirt {

LentFrames &LentFrames::instance()
{
    static LentFrames frames;
    return frames;
}

void LentFrames::add(Payload payload, const wire::MessageHeader &header)
{
    // Taken before the payload is moved into the entry, which leaves the parameter empty.
    const uint8_t *data = payload->data();
    std::lock_guard lock(m_mutex);
    m_frames.insert_or_assign(data, Entry{std::move(payload), header});
    m_count.store(m_frames.size(), std::memory_order_release);
}

LentFrames::Payload LentFrames::remove(const uint8_t *data)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_frames.find(data);
    if (it == m_frames.end())
        return {};
    // Moved out before the erase, so the payload cannot be destroyed under the lock.
    Payload payload = std::move(it->second.payload);
    m_frames.erase(it);
    m_count.store(m_frames.size(), std::memory_order_release);
    return payload;
}

LentFrames::Payload LentFrames::share(const uint8_t *data, const wire::MessageHeader &header) const
{
    if (!data || m_count.load(std::memory_order_acquire) == 0)
        return {};
    std::lock_guard lock(m_mutex);
    const auto it = m_frames.find(data);
    if (it == m_frames.end() || !sameLayout(it->second.header, header))
        return {};
    return it->second.payload;
}

bool LentFrames::sameLayout(const wire::MessageHeader &lent, const wire::MessageHeader &asked)
{
    if (lent.type != asked.type || lent.dataSize != asked.dataSize)
        return false;
    // Any type other than video is compared by its audio fields.
    if (lent.type == wire::MessageType::Video)
        return lent.video.xres == asked.video.xres && lent.video.yres == asked.video.yres
               && lent.video.fourcc == asked.video.fourcc && lent.video.lineStride == asked.video.lineStride;
    return lent.audio.channels == asked.audio.channels && lent.audio.samples == asked.audio.samples
           && lent.audio.fourcc == asked.audio.fourcc && lent.audio.channelStride == asked.audio.channelStride;
}

} // namespace ndirt
