#pragma once

#include "DiscoveryBackend.h"
#include "HandshakeProber.h"
#include "LocalRegistry.h"
#include "Reachability.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ndirt {

class HostDirectory;

// The one discovery of the process: publishes a sender through every backend
// and merges what they find, this process's own senders first.
class Discovery
{
public:
    static Discovery &instance();

    // Holds a full name for a sender about to be published, in every scope
    // (this process, this host, the network); null when a live source of any
    // holds it already.
    std::unique_ptr<Announcement> reserve(const std::string &name);
    std::unique_ptr<Announcement> announce(const SourceRecord &record);
    // Every live source once per name, sorted by name. Of several network
    // records of one sender, the one whose address answers as the sender (see
    // SourceChoice); `undecided` (may be null): the names whose choice waits
    // for that answer.
    std::vector<SourceRecord> browse(std::vector<std::string> *undecided = nullptr);
    // `undecided` (may be null): set while the choice for this name waits.
    std::optional<SourceRecord> resolve(const std::string &name, bool *undecided = nullptr);

    // A connection to the record's address: whether the sender answered (at `at`).
    void reportAttempt(const SourceRecord &record, bool answered,
                       Reachability::Clock::time_point at = Reachability::Clock::now())
    {
        m_reach.report(record.reachKey(), answered, at);
    }
    // Whether connections to the record have failed for a while (see
    // Reachability). A source failing so is asked again now and then, so that
    // it is seen to answer again even when nobody else tries it.
    bool unreachable(const SourceRecord &record);

    // Wakes early when a sender of this process comes or goes.
    uint64_t localGeneration() { return m_local.generation(); }
    void waitForLocalChange(uint64_t seen, std::chrono::milliseconds timeout) { m_local.waitForChange(seen, timeout); }

    std::string hostDirectoryPath() const;
    // One line (newline included) for each same-host folder refused.
    std::string hostDirectoryWarnings() const;

private:
    Discovery();

    // Names this host listed last time and no longer does (their sender is
    // gone), with when they went: the network's word for them is stale until
    // DNS-SD withdraws them, about a second later.
    std::vector<std::string> goneFromThisHost(std::vector<std::string> names);

    LocalRegistry m_local;
    Reachability m_reach;
    HandshakeProber m_prober{m_reach};
    HostDirectory *m_host = nullptr;
    std::vector<std::unique_ptr<DiscoveryBackend>> m_others;
    std::mutex m_goneMutex;
    std::vector<std::string> m_hostNames;
    std::map<std::string, std::chrono::steady_clock::time_point> m_gone;
};

} // namespace ndirt
