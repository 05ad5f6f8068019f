#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ndirt {

// How connections to each source went lately (by SourceRecord::reachKey):
// receivers and handshake probes report every attempt. A source whose
// attempts have all failed for kUnreachableAfter is unreachable until one
// succeeds; what nobody reported on for kForgetAfter is forgotten.
class Reachability
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kUnreachableAfter = std::chrono::seconds(5);
    static constexpr auto kForgetAfter = std::chrono::seconds(30);
    // Sources remembered at once; beyond, the one reported on longest ago goes.
    static constexpr size_t kMaxEntries = 4096;

    struct Status
    {
        // Its latest attempts failed (and none since succeeded).
        bool failing = false;
        bool unreachable = false;
        // When an attempt was last reported; the epoch when none is remembered.
        Clock::time_point lastReport{};
    };

    void report(const std::string &key, bool answered, Clock::time_point now = Clock::now());
    Status status(const std::string &key, Clock::time_point now = Clock::now()) const;

private:
    struct Entry
    {
        Clock::time_point firstFailure{};
        Clock::time_point lastReport{};
        unsigned failures = 0;
    };
    void makeRoom(Clock::time_point now);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace ndirt
