#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace ndirt {

// An owned file descriptor with the few socket operations the transport needs.
// Blocking I/O throughout; another thread ends a blocked call with shutdown().
class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    {}
    Socket(Socket &&other) noexcept
        : m_fd(other.release())
    {}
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
    // A listening Unix socket in the abstract namespace, which belongs to the
    // network namespace: only processes of this host, as its network sees it, reach it.
    static Socket listenLocal(const std::string &name);
    static Socket connectLocal(const std::string &name);
    // Whether this is a Unix socket.
    bool local() const;
    // The peer's process and user, for a Unix socket.
    bool peerCredentials(int64_t &pid, uint32_t &uid) const;
    // Sends the bytes with `fd` attached (a Unix socket); false on error or time-out.
    bool writeWithDescriptor(const void *data, size_t size, int fd) const;

    void setTimeouts(int receiveMs, int sendMs) const;
    void setNoDelay() const;
    // Ends any blocking call on this socket in every thread.
    void shutdownBoth() const;

    using Deadline = std::chrono::steady_clock::time_point;

    // Reads exactly `size` bytes; false on end of stream, error or time-out.
    bool readFull(void *data, size_t size) const;
    // The same within a total deadline: a peer that trickles bytes cannot stretch it.
    bool readFull(void *data, size_t size, Deadline deadline) const;
    // The same on a Unix socket, taking the descriptors that come along into
    // `descriptors` (owned by the caller); false as well when more than
    // kMaxDescriptors pile up there.
    bool readFull(void *data, size_t size, Deadline deadline, std::vector<Socket> &descriptors) const;
    static constexpr size_t kMaxDescriptors = 4;
    // Writes every byte of the vector; false on error or a time-out without progress.
    // `more`: further bytes follow at once, so the kernel need not push these alone.
    bool writeFull(iovec *iov, int count, bool more = false) const;
    bool writeFull(const void *data, size_t size) const;

private:
    // One loop for both deadline reads; `descriptors` null on a plain socket.
    bool readWithin(void *data, size_t size, Deadline deadline, std::vector<Socket> *descriptors) const;
    // One recvmsg, owning what descriptors come; -1 (EMSGSIZE) when they overflow.
    ssize_t receiveWithDescriptors(void *data, size_t size, std::vector<Socket> &descriptors) const;

    int m_fd = -1;
};

} // namespace ndirt
