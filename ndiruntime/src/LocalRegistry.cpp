/*
 * Lists the senders of this process in memory and holds the names reserved for them. Handles undo
 * their action when destroyed and keep a plain reference, so the registry must outlive them. Each
 * change to the records raises a generation number and wakes the waiters; reservations do neither,
 * since they do not alter what browsing returns.
 */
#include "LocalRegistry.h"

namespace ndirt {

class LocalRegistry::Entry : public Announcement
{
public:
    Entry(LocalRegistry &registry, uint64_t id)
        : m_registry(registry)
        , m_id(id)
    {}
    ~Entry() override { m_registry.remove(m_id); }

private:
    LocalRegistry &m_registry;
    uint64_t m_id;
};

class LocalRegistry::Reservation : public Announcement
{
public:
    Reservation(LocalRegistry &registry, std::string name)
        : m_registry(registry)
        , m_name(std::move(name))
    {}
    ~Reservation() override { m_registry.release(m_name); }

private:
    LocalRegistry &m_registry;
    std::string m_name;
};

std::unique_ptr<Announcement> LocalRegistry::reserve(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    // A set insert that adds nothing means that the name is already held.
    if (!m_reserved.insert(name).second)
        return nullptr;
    return std::make_unique<Reservation>(*this, name);
}

void LocalRegistry::release(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    m_reserved.erase(name);
}

std::unique_ptr<Announcement> LocalRegistry::announce(const SourceRecord &record)
{
    uint64_t id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_records.emplace(id, record);
        ++m_generation;
    }
    // Notified after the lock is released, so a woken waiter need not block on it again.
    m_changed.notify_all();
    return std::make_unique<Entry>(*this, id);
}

void LocalRegistry::remove(uint64_t id)
{
    {
        std::lock_guard lock(m_mutex);
        m_records.erase(id);
        ++m_generation;
    }
    m_changed.notify_all();
}

void LocalRegistry::browse(std::vector<SourceRecord> &out)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[id, record] : m_records)
        out.push_back(record);
}

uint64_t LocalRegistry::generation()
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void LocalRegistry::waitForChange(uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping: if 5 was seen and the number is 6 by now, this
    // returns at once. Spurious wakeups do not end the wait.
    m_changed.wait_for(lock, timeout, [&] { return m_generation != seen; });
}

} // namespace ndirt
