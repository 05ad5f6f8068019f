/*
 * Opens TCP and Unix stream sockets and moves exact byte counts over them, with descriptors
 * attached where a Unix socket carries them. The factories return an owning Socket, or an invalid
 * one when any step fails, in which case the local object closes what was opened. Reads and writes
 * loop until the whole size is done, because the kernel may take or give less per call. The
 * deadline reads share readWithin(), which sets the receive time-out anew on each pass. Once a
 * read or write has failed, part of the data may already have gone through, so the position in the
 * stream is unknown.
 */
#include "Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ndirt {

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without this check, assigning a socket to itself would close its own descriptor.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

// Hands the descriptor to the caller, who must close it. Moves rely on the -1 left behind: the
// destructor of the moved-from socket then closes nothing.
int Socket::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Socket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Socket::peerOnThisHost() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return false;
    // A local socket's peer runs on this host by construction.
    if (storage.ss_family == AF_UNIX)
        return true;
    if (storage.ss_family != AF_INET)
        return false;
    sockaddr_in peer{};
    std::memcpy(&peer, &storage, sizeof peer);
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    if ((address >> 24) == 127)
        return true;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool own = false;
    // Both addresses are in network byte order, so they compare without conversion. An interface
    // may have no address at all, hence the null check.
    for (const ifaddrs *i = list; i && !own; i = i->ifa_next)
        own = i->ifa_addr && i->ifa_addr->sa_family == AF_INET
              && reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == peer.sin_addr.s_addr;
    ::freeifaddrs(list);
    return own;
}

Socket Socket::listenTcp(bool loopbackOnly, uint16_t &port)
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid())
        return {};
    const int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    // Port 0 lets the kernel choose a free one; getsockname below reads back which it was. `port`
    // is set only on success.
    addr.sin_port = 0;
    if (::bind(s.fd(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return {};
    // Room for a burst of connections: one dropped from a full queue would wait a second to try again.
    if (::listen(s.fd(), SOMAXCONN) != 0)
        return {};
    socklen_t len = sizeof addr;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {};
    port = ntohs(addr.sin_port);
    return s;
}

Socket Socket::connectTcp(const std::string &ipv4, uint16_t port, int timeoutMs)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton takes only dotted numeric addresses, so a host name fails here without a lookup.
    if (port == 0 || ::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1)
        return {};
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid())
        return {};
    // The socket is non-blocking so that poll, not the kernel's own long connect time-out, bounds
    // the wait.
    if (::connect(s.fd(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS)
            return {};
        pollfd pfd{s.fd(), POLLOUT, 0};
        if (::poll(&pfd, 1, timeoutMs) != 1)
            return {};
        // poll also reports the socket ready when the connect failed; only SO_ERROR tells the two
        // apart.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return {};
    }
    // The reads and writes of this class expect a blocking socket, so the flag needed for the
    // connect is taken off again.
    const int flags = ::fcntl(s.fd(), F_GETFL);
    ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return s;
}

namespace {

// Fills `addr` for an abstract name and returns the length to pass with it. The leading zero byte
// of sun_path marks the name as abstract, and the length, not a terminator, ends it: "ab" gives 2
// + 1 + 2 = 5. A name over 107 bytes is cut, the same way for listener and connector.
socklen_t abstractAddress(const std::string &name, sockaddr_un &addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

Socket Socket::listenLocal(const std::string &name)
{
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr;
    const socklen_t length = abstractAddress(name, addr);
    if (!s.valid() || ::bind(s.fd(), reinterpret_cast<sockaddr *>(&addr), length) != 0
        || ::listen(s.fd(), SOMAXCONN) != 0)
        return {};
    return s;
}

Socket Socket::connectLocal(const std::string &name)
{
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr;
    const socklen_t length = abstractAddress(name, addr);
    // A local connect does not wait: it is accepted into the backlog or refused.
    if (!s.valid() || ::connect(s.fd(), reinterpret_cast<sockaddr *>(&addr), length) != 0)
        return {};
    return s;
}

bool Socket::local() const
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    return ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0 && addr.ss_family == AF_UNIX;
}

// On failure `pid` and `uid` stay as the caller left them.
bool Socket::peerCredentials(int64_t &pid, uint32_t &uid) const
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    pid = cred.pid;
    uid = cred.uid;
    return true;
}

bool Socket::writeWithDescriptor(const void *data, size_t size, int fd) const
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov{const_cast<void *>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    // An interrupted sendmsg has sent nothing, so the retry cannot pass the descriptor twice.
    ssize_t n;
    do
        n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // The descriptor went with the first byte; the rest may follow plainly.
    return size_t(n) == size || writeFull(static_cast<const uint8_t *>(data) + n, size - size_t(n));
}

bool Socket::readFull(void *data, size_t size, Deadline deadline, std::vector<Socket> &descriptors) const
{
    return readWithin(data, size, deadline, &descriptors);
}

ssize_t Socket::receiveWithDescriptors(void *data, size_t size, std::vector<Socket> &descriptors) const
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    iovec iov{data, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(m_fd, &msg, MSG_CMSG_CLOEXEC);
    if (n <= 0)
        return n;
    // Every descriptor that came is owned at once, so that none leaks whatever happens next.
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The header length is taken off before dividing: with a 16-byte header, a cmsg_len of 24
        // means 8 bytes, two descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    // The limit applies to the vector, which gathers over all passes of one read: three held and
    // two more arriving make five, above four. Those already taken stay in the vector for the
    // caller to close. EMSGSIZE is not among the errors readWithin() retries, so the read ends.
    if ((msg.msg_flags & MSG_CTRUNC) || descriptors.size() > kMaxDescriptors) {
        errno = EMSGSIZE;
        return -1;
    }
    return n;
}

void Socket::setTimeouts(int receiveMs, int sendMs) const
{
    // 1500 ms becomes 1 s and 500000 µs. Zero means no time-out.
    const timeval rcv{receiveMs / 1000, (receiveMs % 1000) * 1000};
    const timeval snd{sendMs / 1000, (sendMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

void Socket::setNoDelay() const
{
    if (local())
        return;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Leaves the descriptor open, so its number cannot be reused while another thread is still inside
// a call on it; close() comes later.
void Socket::shutdownBoth() const
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool Socket::readFull(void *data, size_t size) const
{
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        // MSG_WAITALL can still return early, on a signal for instance, so the loop asks for the
        // rest. A receive time-out shows up as EAGAIN and ends the read.
        const ssize_t n = ::recv(m_fd, p, size, MSG_WAITALL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool Socket::readFull(void *data, size_t size, Deadline deadline) const
{
    return readWithin(data, size, deadline, nullptr);
}

bool Socket::readWithin(void *data, size_t size, Deadline deadline, std::vector<Socket> *descriptors) const
{
    using namespace std::chrono;
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        // Recomputed on every pass, so bytes that trickle in use up the same budget: 2.5 s left
        // gives 2 s and 500000 µs. The last value stays set on the socket, and a later read
        // without a deadline runs under it until setTimeouts() is called. A time-out itself only
        // loops back to this check, which then ends the read.
        const int64_t left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        // Never zero, which would mean no time-out at all.
        const timeval rcv{time_t(left / 1000000), suseconds_t(left % 1000000)};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
        const ssize_t n =
            descriptors ? receiveWithDescriptors(p, size, *descriptors) : ::recv(m_fd, p, size, MSG_WAITALL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return false;
        }
    }
    return true;
}

// Uses up the caller's array: entries are advanced in place, so it cannot be sent again as it was.
bool Socket::writeFull(iovec *iov, int count, bool more) const
{
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Skips the entries fully sent and trims the one cut short. With entries of 10 and 20
        // bytes and 15 sent, the first is passed, 5 remain, and the second starts 5 bytes in with
        // 15 to go. The >= also steps over empty entries.
        size_t left = size_t(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

bool Socket::writeFull(const void *data, size_t size) const
{
    // The cast only satisfies iovec, which has no const form; sending does not write to the data.
    iovec iov{const_cast<void *>(data), size};
    return writeFull(&iov, 1);
}

} // namespace ndirt
