/*
 * Finds out over TCP whether an address still answers as a given source, without making the caller
 * wait for the network. Callers leave records in a queue and read stored verdicts; one background
 * thread drives the sockets through poll(), taking each Probe from connect to hello to reply, and
 * settle() stores the outcome. The queue, the set of keys asked and the verdicts are shared under
 * m_mutex, while the probes belong to the thread alone. A key stays in m_asked from queueing until
 * its verdict is stored, so it is not asked twice at once.
 */
#include "HandshakeProber.h"

#include "Reachability.h"
#include "ThreadName.h"
#include "WireFormat.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace ndirt {

namespace {
using Clock = std::chrono::steady_clock;
}

// One question under way: connect, say hello, read the reply.
struct HandshakeProber::Probe
{
    std::string key;
    int fd = -1;
    bool sent = false;
    std::vector<uint8_t> hello;
    uint8_t reply[wire::kHelloReplySize] = {};
    size_t have = 0;
    Clock::time_point deadline;

    // Dropping the probe ends its connection, so start() and advance() may return early without
    // closing anything.
    ~Probe()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // False when it failed at once.
    bool start(const SourceRecord &record)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(record.port);
        if (record.port == 0 || ::inet_pton(AF_INET, record.host.c_str(), &addr.sin_addr) != 1)
            return false;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // A non-blocking connect normally reports EINPROGRESS; its real result shows up later, in
        // advance().
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)
            return false;
        wire::Hello h;
        h.encodings = wire::kAnswerOnly;
        h.sourceName = record.senderName();
        const auto fixed = wire::encodeHelloFixed(h);
        hello.assign(fixed.begin(), fixed.end());
        hello.insert(hello.end(), h.sourceName.begin(), h.sourceName.end());
        return true;
    }

    short events() const { return sent ? POLLIN : POLLOUT; }

    // Empty while it goes on; otherwise whether the address answered as the source.
    std::optional<bool> advance(short revents)
    {
        if (!sent) {
            // The socket turns writable when a connect fails as well as when it succeeds, so
            // SO_ERROR has to be read before the hello is sent.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return false;
            if (!(revents & POLLOUT))
                return revents & (POLLERR | POLLHUP) ? std::optional<bool>(false) : std::nullopt;
            // A few dozen bytes into an empty socket buffer: all at once, or it is no peer of ours.
            if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size()))
                return false;
            sent = true;
            return std::nullopt;
        }
        // The reply may arrive in pieces: `have` carries over between calls, and asking for just
        // the rest keeps recv() inside the array.
        const ssize_t n = ::recv(fd, reply + have, sizeof reply - have, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? std::nullopt : std::optional<bool>(false);
        have += size_t(n);
        if (have < sizeof reply)
            return std::nullopt;
        const auto parsed = wire::parseHelloReply(reply, sizeof reply);
        if (!parsed)
            return false;
        // Busy is the source too; a sender of an older version answers in its
        // version without looking at the name, which is as far as it can be asked.
        return parsed->status == wire::HelloStatus::Accepted || parsed->status == wire::HelloStatus::Busy
               || (parsed->status == wire::HelloStatus::VersionRefused
                   && parsed->version >= wire::kOldestProtocolVersion && parsed->version < wire::kProtocolVersion);
    }
};

HandshakeProber::HandshakeProber(Reachability &reachability)
    : m_reachability(reachability)
{}

HandshakeProber::~HandshakeProber()
{
    {
        // Set under the lock, so the thread cannot test m_stop, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

Reach HandshakeProber::verdict(const SourceRecord &record)
{
    std::lock_guard lock(m_mutex);
    const std::string key = record.reachKey();
    const auto it = m_verdicts.find(key);
    if (it == m_verdicts.end()) {
        askLocked(record);
        return Reach::Unknown;
    }
    const auto age = Clock::now() - it->second.at;
    // An old verdict is still returned while the new question runs: a failure 12 seconds old is
    // past kFailsKept and asked again, an answer of the same age is not.
    if (age > (it->second.reach == Reach::Answers ? Clock::duration(kAnswersKept) : Clock::duration(kFailsKept)))
        askLocked(record);
    return it->second.reach;
}

void HandshakeProber::ask(const SourceRecord &record)
{
    std::lock_guard lock(m_mutex);
    askLocked(record);
}

void HandshakeProber::askLocked(const SourceRecord &record)
{
    // The order matters: the key goes into m_asked last, so a record turned away by a full queue
    // is not marked as asked and can be tried later.
    if (m_stop || m_waiting.size() >= kMaxWaiting || !m_asked.insert(record.reachKey()).second)
        return;
    m_waiting.push_back(record);
    // Started with the first question: most processes never ask one.
    if (!m_thread.joinable())
        m_thread = std::thread([this] {
            nameThisThread("hlr-ndi-probe");
            run();
        });
    m_wake.notify_one();
}

void HandshakeProber::settle(const std::string &key, bool answered)
{
    // Reported before m_mutex is taken, so callers of verdict() are not held up by it and no lock
    // inside it nests in ours.
    m_reachability.report(key, answered);
    std::lock_guard lock(m_mutex);
    m_asked.erase(key);
    if (m_verdicts.size() >= kMaxVerdicts && !m_verdicts.count(key)) {
        auto oldest = std::min_element(m_verdicts.begin(), m_verdicts.end(),
                                       [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
        m_verdicts.erase(oldest);
    }
    m_verdicts[key] = {answered ? Reach::Answers : Reach::Fails, Clock::now()};
}

void HandshakeProber::run()
{
    std::vector<std::unique_ptr<Probe>> probes;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (probes.empty())
                m_wake.wait(lock, [&] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            while (probes.size() < kParallel && !m_waiting.empty()) {
                const SourceRecord record = std::move(m_waiting.front());
                m_waiting.pop_front();
                auto probe = std::make_unique<Probe>();
                probe->key = record.reachKey();
                probe->deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
                if (probe->start(record)) {
                    probes.push_back(std::move(probe));
                } else {
                    // settle() locks m_mutex itself, and one thread must not lock it twice.
                    // Questions queued meanwhile are seen when the loop tests its condition again.
                    lock.unlock();
                    settle(probe->key, false);
                    lock.lock();
                }
            }
        }
        if (probes.empty())
            continue;
        std::vector<pollfd> fds;
        for (const auto &p : probes)
            fds.push_back({p->fd, p->events(), 0});
        // Short rounds: a new question or the end of the process is not kept waiting.
        ::poll(fds.data(), fds.size(), 50);
        const auto now = Clock::now();
        // Backwards, so that erasing keeps fds[i] and probes[i] paired: with three probes, erasing
        // 1 moves 2 into its place, and 2 has been handled already.
        for (size_t i = probes.size(); i-- > 0;) {
            std::optional<bool> done;
            if (fds[i].revents)
                done = probes[i]->advance(fds[i].revents);
            // The time counts from the start of the probe, not from queueing. A silent address is
            // settled in the first round past the deadline, normally within 50 ms of it.
            if (!done && now >= probes[i]->deadline)
                done = false;
            if (!done)
                continue;
            settle(probes[i]->key, *done);
            probes.erase(probes.begin() + std::ptrdiff_t(i));
        }
    }
}

} // namespace ndirt
