/*
 * Reads the hello of freshly accepted connections without blocking and hands each socket on once
 * its hello is complete and names the expected source. add() tries at once and parks what is
 * unfinished. The caller then polls the descriptors from appendPollFds() for no longer than
 * untilNextDeadline() and calls service(), which advances, returns or drops the parked ones. The
 * list has no lock, so these calls belong on one thread.
 */
#include "PendingHandshakes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace ndirt {

std::optional<PendingHandshakes::Completed> PendingHandshakes::add(Socket socket, uint32_t address)
{
    Pending pending;
    pending.socket = std::move(socket);
    pending.address = address;
    pending.deadline = clock::now() + kDeadline;
    switch (advance(pending)) {
        case Progress::Done: return complete(pending);
        case Progress::Failed: return std::nullopt;
        case Progress::Waiting: break;
    }
    const auto fromAddress = size_t(
        std::count_if(m_pending.begin(), m_pending.end(), [&](const Pending &p) { return p.address == address; }));
    // One eviction is enough for both limits. With 4 parked from this address the fifth replaces
    // the oldest of them, even if 32 are parked in all. Otherwise a full list loses its oldest
    // entry from any address.
    if (fromAddress >= kMaxPerAddress)
        evictOldest(true, address);
    else if (m_pending.size() >= kMaxPending)
        evictOldest(false, address);
    // Appending keeps the list in order of arrival, which evictOldest() relies on.
    m_pending.push_back(std::move(pending));
    return std::nullopt;
}

PendingHandshakes::Completed PendingHandshakes::complete(Pending &pending)
{
    // Only the non-blocking bit is cleared. This comes before the return, which moves the socket
    // out of `pending`.
    const int flags = ::fcntl(pending.socket.fd(), F_GETFL);
    ::fcntl(pending.socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return {std::move(pending.socket), std::move(pending.hello)};
}

void PendingHandshakes::evictOldest(bool sameAddress, uint32_t address)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending &p) { return !sameAddress || p.address == address; });
    if (it != m_pending.end())
        m_pending.erase(it);
}

void PendingHandshakes::appendPollFds(std::vector<pollfd> &fds) const
{
    for (const auto &p : m_pending)
        fds.push_back({p.socket.fd(), POLLIN, 0});
}

std::chrono::milliseconds PendingHandshakes::untilNextDeadline(std::chrono::milliseconds idle) const
{
    if (m_pending.empty())
        return idle;
    const auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const auto &a, const auto &b) {
                          return a.deadline < b.deadline;
                      })->deadline;
    // Rounded up, so 0.4 ms left gives a wait of 1 ms and not 0, which would make the caller spin
    // until the deadline. An overdue connection gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), idle);
}

std::vector<PendingHandshakes::Completed> PendingHandshakes::service()
{
    std::vector<Completed> done;
    const auto now = clock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Reading comes before the deadline check, so a hello that is complete by now is accepted
        // even if it is late.
        const Progress progress = advance(*it);
        if (progress == Progress::Waiting && now < it->deadline) {
            ++it;
            continue;
        }
        if (progress == Progress::Done)
            done.push_back(complete(*it));
        it = m_pending.erase(it);
    }
    return done;
}

PendingHandshakes::Progress PendingHandshakes::advance(Pending &p)
{
    for (;;) {
        const size_t have = p.bytes.size();
        if (have < p.wanted) {
            // Only what the hello still needs: nothing else is the sender's to read.
            p.bytes.resize(p.wanted);
            // Asks for the missing bytes only and does not wait. The resize after it trims the
            // vector to what really came, so a failed read leaves it as it was.
            const ssize_t n = ::recv(p.socket.fd(), p.bytes.data() + have, p.wanted - have, MSG_DONTWAIT);
            p.bytes.resize(have + size_t(std::max<ssize_t>(n, 0)));
            // At least one byte was asked for, so zero means that the peer closed its side.
            if (n == 0)
                return Progress::Failed;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Progress::Waiting : Progress::Failed;
            if (p.bytes.size() < p.wanted)
                return Progress::Waiting;
        }
        // `wanted` still at the fixed size marks the first phase. Adding the name length starts
        // the second, and the loop reads the name straight away if it is there.
        if (p.wanted == wire::kHelloSize) {
            uint16_t version = 0;
            const auto nameLength = wire::parseHelloFixed(p.bytes.data(), p.bytes.size(), p.hello, &version);
            if (!nameLength) {
                // Tell a peer that speaks another version of this protocol which one we speak.
                if ((version < wire::kOldestProtocolVersion || version > wire::kProtocolVersion) && version != 0)
                    reply(p.socket, wire::HelloStatus::VersionRefused, wire::kProtocolVersion);
                return Progress::Failed;
            }
            p.wanted += *nameLength;
            continue;
        }
        if (!wire::parseHelloName(p.bytes.data() + wire::kHelloSize, p.bytes.size() - wire::kHelloSize, p.hello))
            return Progress::Failed;
        // A wrong name is answered here in the peer's own version. A match gets no answer yet:
        // that is left to whoever takes the finished connection.
        if (p.hello.sourceName != m_sourceName) {
            reply(p.socket, wire::HelloStatus::UnknownSource, p.hello.version);
            return Progress::Failed;
        }
        return Progress::Done;
    }
}

bool PendingHandshakes::reply(const Socket &socket, wire::HelloStatus status, uint16_t version)
{
    const auto bytes = wire::encodeHelloReply({version, status});
    // Must not block the thread that serves all the other connections, so a partial write counts
    // as failure.
    return ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

} // namespace ndirt
