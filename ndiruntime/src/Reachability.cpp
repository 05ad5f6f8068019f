/*
 * Keeps, under one mutex, a bounded table of the sources whose attempts have been failing; a
 * success removes the entry, so absence means nothing bad is remembered. report() writes the
 * table, making room before it adds a source, and status() judges reachability from the stored
 * times.
 */
#include "Reachability.h"

namespace ndirt {

void Reachability::report(const std::string &key, bool answered, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Nothing to remember of a source that answers and was never missed.
        if (answered)
            return;
        makeRoom(now);
        it = m_entries.emplace(key, Entry{}).first;
    }
    Entry &entry = it->second;
    // A streak not reported on for over 30 seconds starts again, so its old firstFailure cannot
    // make the source unreachable.
    if (now - entry.lastReport > kForgetAfter)
        entry.failures = 0;
    if (answered) {
        m_entries.erase(it);
        return;
    }
    if (entry.failures++ == 0)
        entry.firstFailure = now;
    entry.lastReport = now;
}

Reachability::Status Reachability::status(const std::string &key, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || now - it->second.lastReport > kForgetAfter)
        return {};
    const Entry &entry = it->second;
    // One failure is a moment's trouble; failing on and on for a while is not.
    return {true, entry.failures >= 2 && now - entry.firstFailure >= kUnreachableAfter, entry.lastReport};
}

void Reachability::makeRoom(Clock::time_point now)
{
    if (m_entries.size() < kMaxEntries)
        return;
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->second.lastReport > kForgetAfter) {
            it = m_entries.erase(it);
            continue;
        }
        // Erasing from an unordered_map leaves iterators to other entries valid, so oldest
        // survives later erasures in this loop.
        if (oldest == m_entries.end() || it->second.lastReport < oldest->second.lastReport)
            oldest = it;
        ++it;
    }
    if (m_entries.size() >= kMaxEntries && oldest != m_entries.end())
        m_entries.erase(oldest);
}

} // namespace ndirt
