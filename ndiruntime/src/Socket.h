#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>

namespace ndirt {

// An owned file descriptor with the few socket operations the transport needs.
// Blocking I/O throughout; another thread ends a blocked call with shutdown().
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket() { close(); }

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void close();

    // A listening TCP socket on an ephemeral port, on loopback or every interface.
    static Socket listenTcp(bool loopbackOnly, uint16_t &port);
    // Connects to an IPv4 address within the time-out; an invalid socket on failure.
    static Socket connectTcp(const std::string &ipv4, uint16_t port, int timeoutMs);

    // Whether the connected peer runs on this host: its address is a loopback one
    // or one of this host's (network namespace's) own interfaces.
    bool peerOnThisHost() const;

    void setTimeouts(int receiveMs, int sendMs) const;
    void setNoDelay() const;
    // Ends any blocking call on this socket in every thread.
    void shutdownBoth() const;

    using Deadline = std::chrono::steady_clock::time_point;

    // Reads exactly `size` bytes; false on end of stream, error or time-out.
    bool readFull(void *data, size_t size) const;
    // The same within a total deadline: a peer that trickles bytes cannot stretch it.
    bool readFull(void *data, size_t size, Deadline deadline) const;
    // Writes every byte of the vector; false on error or a time-out without progress.
    // `more`: further bytes follow at once, so the kernel need not push these alone.
    bool writeFull(iovec *iov, int count, bool more = false) const;
    bool writeFull(const void *data, size_t size) const;

private:
    int m_fd = -1;
};

} // namespace ndirt
