/*
 * Answers questions about sources with fresh scans of discovery, filtered by group.
 * currentSources() stores its result, and waitForSources() compares later scans with those stored
 * names, so a caller waits for a change since its last list. Before the first list the baseline is
 * empty, and one matching source ends the wait at once. The mutex guards the stored lists and is
 * not held while waiting.
 */
#include "Finder.h"

#include "Discovery.h"

#include <algorithm>
#include <chrono>

namespace ndirt {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(100);
}

Finder::Finder(Groups groups)
    : m_groups(std::move(groups))
{}

std::vector<SourceRecord> Finder::browse() const
{
    std::vector<SourceRecord> records = Discovery::instance().browse();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const SourceRecord &r) {
                                     return !m_groups.meets(Groups::parse(r.groups.c_str()));
                                 }),
                  records.end());
    return records;
}

std::vector<std::string> Finder::scanNames()
{
    std::vector<std::string> names;
    for (auto &record : browse())
        names.push_back(std::move(record.name));
    return names;
}

bool Finder::waitForSources(uint32_t timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> known;
    {
        std::lock_guard lock(m_mutex);
        known = m_names;
    }
    auto &discovery = Discovery::instance();
    for (;;) {
        // Read before the scan, so that a local change landing during the scan leaves this number
        // outdated when the wait starts.
        const uint64_t generation = discovery.localGeneration();
        if (scanNames() != known)
            return true;
        const auto now = clock::now();
        if (now >= deadline)
            return false;
        const auto step = std::min<clock::duration>(kPollInterval, deadline - now);
        // The cast cuts fractions: with 0.4 ms left it gives 0, and the added millisecond keeps
        // the loop from spinning.
        discovery.waitForLocalChange(generation, std::chrono::duration_cast<std::chrono::milliseconds>(step)
                                                     + std::chrono::milliseconds(1));
    }
}

const NDIlib_source_t *Finder::currentSources(uint32_t *count)
{
    std::lock_guard lock(m_mutex);
    const auto records = browse();
    auto &discovery = Discovery::instance();
    m_names.clear();
    m_urls.clear();
    m_unreachable.clear();
    for (const auto &record : records) {
        m_names.push_back(record.name);
        m_urls.push_back(record.url());
        if (discovery.unreachable(record))
            m_unreachable.insert(record.name);
    }
    m_list.clear();
    // Entries point into m_names and m_urls, so both must be complete first: growing them could
    // move the strings.
    for (size_t i = 0; i < m_names.size(); ++i)
        m_list.push_back({m_names[i].c_str(), m_urls[i].c_str()});
    if (count)
        *count = uint32_t(m_list.size());
    return m_list.empty() ? nullptr : m_list.data();
}

bool Finder::unreachable(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    return m_unreachable.count(name) > 0;
}

} // namespace ndirt
