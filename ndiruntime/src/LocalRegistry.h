#pragma once

#include "DiscoveryBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace ndirt {

// The senders of this process: visible to its finders at once, and the one
// place that wakes a waiting finder when a sender comes or goes.
class LocalRegistry : public DiscoveryBackend
{
public:
    std::unique_ptr<Announcement> announce(const SourceRecord &record) override;
    void browse(std::vector<SourceRecord> &out) override;
    // Atomic within the process: two threads creating one name get one sender.
    std::unique_ptr<Announcement> reserve(const std::string &name) override;

    uint64_t generation();
    // Waits until the generation differs from `seen` or the time-out passes.
    void waitForChange(uint64_t seen, std::chrono::milliseconds timeout);

private:
    class Entry;
    class Reservation;
    void remove(uint64_t id);
    void release(const std::string &name);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, SourceRecord> m_records;
    std::set<std::string> m_reserved;
    uint64_t m_nextId = 1;
    uint64_t m_generation = 0;
};

} // namespace ndirt
