#pragma once

#include "Socket.h"

#include <cstddef>
#include <cstdint>

namespace ndirt {

// Sends bytes by handing their pages to the kernel instead of copying them:
// vmsplice into a pipe, then splice from the pipe into the socket. The kernel
// reads the pages until the peer has taken the bytes, so the caller must never
// write them again (SharedPayload). One per connection thread.
class SplicePipe
{
public:
    SplicePipe() = default;
    ~SplicePipe() { close(); }
    SplicePipe(const SplicePipe &) = delete;
    SplicePipe &operator=(const SplicePipe &) = delete;

    enum class Result {
        Sent,
        Unsupported,
        Failed
    };
    // Unsupported: nothing was sent and the bytes must go another way (the
    // system refuses splicing, or no pipe can be had); it stays so afterwards.
    // Failed: an error or a time-out on the socket.
    Result send(const Socket &socket, const uint8_t *data, size_t size, bool more);

    bool available() const { return !m_refused; }

    static constexpr int kPipeBytes = 1 << 20;

private:
    bool open();
    void close();
    Result transfer(const Socket &socket, const uint8_t *data, size_t size, bool more);

    int m_read = -1;
    int m_write = -1;
    bool m_refused = false;
};

} // namespace ndirt
