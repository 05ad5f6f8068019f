#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ndirt {

// What a receiver says back on a local connection: its tally, and the tickets
// of the frames in shared memory it gives back. Frames are freed from any
// thread, and a forwarded one may outlive its receive instance, so this lives
// as long as the last frame of the connection; once the connection is over,
// tickets go nowhere (the sender let go of everything with it).
class ReleaseChannel
{
public:
    explicit ReleaseChannel(int fd)
        : m_fd(fd)
    {}
    ReleaseChannel(const ReleaseChannel &) = delete;
    ReleaseChannel &operator=(const ReleaseChannel &) = delete;

    // Never waits for a full socket: the ticket is then owed until flush().
    void release(uint32_t ticket);
    // Sends the owed tickets that fit now; from the receive loop.
    void flush();
    // For the tally: sends all of `bytes` or none without waiting (false, nothing
    // written); true once written. A half-written message is finished waiting.
    bool send(const uint8_t *bytes, size_t size);
    // Before the socket is closed.
    void close();

    // A ticket handed out: released when the last share of it goes.
    static constexpr size_t kMaxOwed = 1024;

    static std::shared_ptr<const void> ticket(std::shared_ptr<ReleaseChannel> channel, uint32_t ticket);

private:
    enum class Sent {
        All,
        None,
        Failed
    };
    Sent sendLocked(const uint8_t *bytes, size_t size);
    void flushLocked();

    std::mutex m_mutex;
    int m_fd;
    std::vector<uint32_t> m_owed;
};

} // namespace ndirt
