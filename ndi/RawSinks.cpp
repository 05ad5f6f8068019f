#include "RawSinks.h"

uint64_t RawSinks::add(RawVideoCallback video, RawAudioCallback audio)
{
    std::lock_guard lock(m_mutex);
    const uint64_t id = ++m_next;
    m_sinks.emplace(id, std::pair{std::move(video), std::move(audio)});
    return id;
}

void RawSinks::remove(uint64_t id)
{
    // The pair is destroyed after the lock is released (declared first).
    std::pair<RawVideoCallback, RawAudioCallback> previous;
    std::lock_guard lock(m_mutex);
    const auto it = m_sinks.find(id);
    if (it == m_sinks.end())
        return;
    previous = std::move(it->second);
    m_sinks.erase(it);
}

int RawSinks::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_sinks.size());
}

void RawSinks::videoCallbacks(std::vector<RawVideoCallback> &out) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &entry : m_sinks) {
        if (entry.second.first)
            out.push_back(entry.second.first);
    }
}

void RawSinks::audioCallbacks(std::vector<RawAudioCallback> &out) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &entry : m_sinks) {
        if (entry.second.second)
            out.push_back(entry.second.second);
    }
}
