/*
 * Sends messages back to a sender on one descriptor, under a mutex that keeps messages from
 * different threads apart. A ticket's destructor calls release(), which queues the number and
 * tries the whole queue at once; what a full socket refuses stays in order for the next release()
 * or flush(). After close() the descriptor is -1 and released tickets are dropped.
 */
#include "ReleaseChannel.h"

#include "WireFormat.h"

#include <cerrno>
#include <sys/socket.h>

namespace ndirt {

ReleaseChannel::Sent ReleaseChannel::sendLocked(const uint8_t *bytes, size_t size)
{
    if (m_fd < 0)
        return Sent::Failed;
    ssize_t n;
    do
        n = ::send(m_fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(size))
        return Sent::All;
    // A socket full before the first byte gives None, so the caller can offer the whole message
    // again later.
    if (n <= 0)
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Sent::None : Sent::Failed;
    // Half a message cannot be left on the wire: finish it or give the connection up.
    for (size_t sent = size_t(n); sent < size;) {
        const ssize_t m = ::send(m_fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (m <= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            return Sent::Failed;
        }
        sent += size_t(m);
    }
    return Sent::All;
}

void ReleaseChannel::flushLocked()
{
    size_t done = 0;
    // Only None stops the loop; a ticket whose send Failed is dropped like a sent one. If the
    // third of five tickets meets a full socket, two are erased and three stay owed.
    for (; done < m_owed.size(); ++done) {
        const auto bytes = wire::encodeRelease(m_owed[done]);
        if (sendLocked(bytes.data(), bytes.size()) == Sent::None)
            break;
    }
    m_owed.erase(m_owed.begin(), m_owed.begin() + std::ptrdiff_t(done));
}

void ReleaseChannel::release(uint32_t ticket)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    m_owed.push_back(ticket);
    flushLocked();
    // A sender that reads nothing of what it asked for is given up rather than owed without bound.
    if (m_owed.size() > kMaxOwed) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_owed.clear();
    }
}

void ReleaseChannel::flush()
{
    std::lock_guard lock(m_mutex);
    if (!m_owed.empty())
        flushLocked();
}

bool ReleaseChannel::send(const uint8_t *bytes, size_t size)
{
    std::lock_guard lock(m_mutex);
    return sendLocked(bytes, size) != Sent::None;
}

void ReleaseChannel::close()
{
    std::lock_guard lock(m_mutex);
    m_fd = -1;
    m_owed.clear();
}

std::shared_ptr<const void> ReleaseChannel::ticket(std::shared_ptr<ReleaseChannel> channel, uint32_t ticket)
{
    struct Ticket
    {
        std::shared_ptr<ReleaseChannel> channel;
        uint32_t number;
        ~Ticket() { channel->release(number); }
    };
    // The ticket's own share of the channel keeps it alive until release() has run.
    return std::shared_ptr<const Ticket>(new Ticket{std::move(channel), ticket});
}

} // namespace ndirt
