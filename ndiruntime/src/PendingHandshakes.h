#pragma once

#include "Socket.h"
#include "WireFormat.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

namespace ndirt {

// The connections of a sender that have not finished their hello, served by
// the sender's accept thread without a thread of their own. Whatever trickles
// in, each one has a total deadline; there are at most kMaxPending of them and
// kMaxPerAddress from one address, and when either budget is full the oldest
// gives way to the newest. So connections that never finish cannot lock a
// receiver out: a genuine hello arrives with the connection and is read at once.
class PendingHandshakes
{
public:
    struct Completed
    {
        Socket socket;
        wire::Hello hello;
    };

    explicit PendingHandshakes(std::string sourceName)
        : m_sourceName(std::move(sourceName))
    {}

    // A connection just accepted, non-blocking; `address` is the peer's IPv4
    // address. Its hello is read at once: a genuine one has arrived already, and
    // is then returned without waiting its turn.
    std::optional<Completed> add(Socket socket, uint32_t address);
    // Appends what the pending connections wait for.
    void appendPollFds(std::vector<pollfd> &fds) const;
    // Reads what arrived, drops what failed or is late; returns the connections
    // whose hello names this sender, blocking again and not yet answered.
    std::vector<Completed> service();
    // Until the nearest deadline; `idle` when nothing is pending.
    std::chrono::milliseconds untilNextDeadline(std::chrono::milliseconds idle) const;
    size_t size() const { return m_pending.size(); }

    // Answers a hello in `version` (the hello's); false when the 16 bytes could
    // not be written at once.
    static bool reply(const Socket &socket, wire::HelloStatus status, uint16_t version);

    static constexpr std::chrono::milliseconds kDeadline{3000};
    static constexpr size_t kMaxPending = 32;
    static constexpr size_t kMaxPerAddress = 4;

private:
    using clock = std::chrono::steady_clock;
    struct Pending
    {
        Socket socket;
        uint32_t address = 0;
        clock::time_point deadline;
        std::vector<uint8_t> bytes;
        // The fixed part, then the name once its length is known.
        size_t wanted = wire::kHelloSize;
        wire::Hello hello;
    };
    enum class Progress {
        Waiting,
        Done,
        Failed
    };
    Progress advance(Pending &pending);
    static Completed complete(Pending &pending);
    void evictOldest(bool sameAddress, uint32_t address);

    const std::string m_sourceName;
    // Oldest first.
    std::vector<Pending> m_pending;
};

} // namespace ndirt
