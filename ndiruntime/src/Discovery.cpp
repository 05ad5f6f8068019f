/*
 * Fans each publish and lookup out over several backends and merges their answers into one sorted
 * list. The process's own registry comes first, then the host's folders, then, when built with
 * Avahi, the network; browse() depends on that order, because it tells where a record came from by
 * its position alone. A lookup gathers everything, drops duplicates of this process and stale
 * network entries of names this host has just lost, and leaves the choice among the rest to
 * SourceChoice. The host names seen by one lookup are kept under a mutex for the next to compare
 * with.
 */
#include "Discovery.h"

#include "HostDirectory.h"
#if HLR_HAVE_AVAHI
#include "DnsSdDirectory.h"
#endif
#include "RuntimeConfig.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace ndirt {

namespace {

class CompositeAnnouncement : public Announcement
{
public:
    // Destroying the composite releases these together, since each announcement lasts as long as
    // its object.
    std::vector<std::unique_ptr<Announcement>> parts;
};

} // namespace

Discovery &Discovery::instance()
{
    static Discovery discovery;
    return discovery;
}

Discovery::Discovery()
{
    const auto &config = RuntimeConfig::get();
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    auto host = std::make_unique<HostDirectory>(config.domain, runtimeDir ? runtimeDir : "");
    // Taken before the move, as m_others then owns the object; browse() also uses this pointer to
    // find where the host entries end.
    m_host = host.get();
    m_others.push_back(std::move(host));
#if HLR_HAVE_AVAHI
    // Last: a source of this host seen on the network too is listed by its local entry.
    m_others.push_back(
        std::make_unique<DnsSdDirectory>(config.domain, config.machine, !config.loopbackOnly, config.announceTtl));
#endif
}

std::unique_ptr<Announcement> Discovery::reserve(const std::string &name)
{
    auto all = std::make_unique<CompositeAnnouncement>();
    auto part = m_local.reserve(name);
    // With two other backends, passes 0 and 1 store a part and ask the next backend, and pass 2
    // stores the last part and returns. A null part ends the loop, and destroying `all` gives back
    // the names already held.
    for (size_t i = 0; part; ++i) {
        all->parts.push_back(std::move(part));
        if (i == m_others.size())
            return all;
        part = m_others[i]->reserve(name);
    }
    return nullptr;
}

std::unique_ptr<Announcement> Discovery::announce(const SourceRecord &record)
{
    auto all = std::make_unique<CompositeAnnouncement>();
    // Unlike reserve(), a backend that returns null is skipped here and the others still publish.
    all->parts.push_back(m_local.announce(record));
    for (auto &backend : m_others)
        if (auto part = backend->announce(record))
            all->parts.push_back(std::move(part));
    return all;
}

std::vector<std::string> Discovery::goneFromThisHost(std::vector<std::string> names)
{
    // Longer than DNS-SD takes to withdraw a service of this host (a goodbye,
    // then one second), short enough for a name to be reused soon after.
    constexpr auto grace = std::chrono::seconds(5);
    const auto now = std::chrono::steady_clock::now();
    // The binary searches below need sorted names.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::lock_guard lock(m_goneMutex);
    // If the last call saw A and B and this one sees only A, B is stamped now. Later calls no
    // longer find B in m_hostNames, so its grace period is not renewed.
    for (const auto &name : m_hostNames)
        if (!std::binary_search(names.begin(), names.end(), name))
            m_gone[name] = now;
    for (const auto &name : names)
        m_gone.erase(name);
    // Filled in map order, hence sorted, as the binary searches in browse() require.
    std::vector<std::string> gone;
    for (auto it = m_gone.begin(); it != m_gone.end();) {
        if (now - it->second > grace) {
            it = m_gone.erase(it);
        } else {
            gone.push_back(it->first);
            ++it;
        }
    }
    m_hostNames = std::move(names);
    return gone;
}

std::vector<SourceRecord> Discovery::browse(std::vector<std::string> *undecided)
{
    std::vector<SourceRecord> found;
    m_local.browse(found);
    const size_t localCount = found.size();
    size_t hostCount = localCount;
    for (auto &backend : m_others) {
        backend->browse(found);
        if (backend.get() == m_host)
            hostCount = found.size();
    }
    // The process and host entries are held by live senders: one that went
    // away may still be announced on the network for a moment.
    std::vector<std::string> hostNames;
    for (size_t i = 0; i < hostCount; ++i)
        hostNames.push_back(found[i].name);
    const std::vector<std::string> gone = goneFromThisHost(std::move(hostNames));
    // Entries of this process found elsewhere duplicate the local ones.
    const int64_t self = ::getpid();
    std::vector<SourceRecord> kept;
    kept.reserve(found.size());
    size_t trusted = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        // The index test spares the local registry's own entries, whichever pid they carry.
        if (i >= localCount && found[i].pid == self)
            continue;
        // A network entry may be listed under a shortened or renamed instance name, so the
        // sender's name is checked too.
        if (i >= hostCount
            && (std::binary_search(gone.begin(), gone.end(), found[i].name)
                || std::binary_search(gone.begin(), gone.end(), found[i].senderName())))
            continue;
        // Host entries come first in `kept`, so this count marks them as its leading part.
        if (i < hostCount)
            ++trusted;
        kept.push_back(std::move(found[i]));
    }
    std::vector<SourceRecord> out = SourceChoice::choose(
        std::move(kept), trusted, [this](const SourceRecord &r) { return m_prober.verdict(r); }, undecided);
    std::sort(out.begin(), out.end(), [](const SourceRecord &a, const SourceRecord &b) { return a.name < b.name; });
    return out;
}

std::optional<SourceRecord> Discovery::resolve(const std::string &name, bool *undecided)
{
    std::vector<std::string> waiting;
    const auto records = browse(&waiting);
    if (undecided)
        *undecided = std::find(waiting.begin(), waiting.end(), name) != waiting.end();
    for (auto &record : records)
        if (record.name == name)
            return record;
    return std::nullopt;
}

bool Discovery::unreachable(const SourceRecord &record)
{
    // Asked again at most this often while it fails, and only while listed.
    constexpr auto again = std::chrono::seconds(2);
    // Read before asking again, so the result of a new probe shows in a later call.
    const auto status = m_reach.status(record.reachKey());
    if (status.failing && Reachability::Clock::now() - status.lastReport >= again)
        m_prober.ask(record);
    return status.unreachable;
}

std::string Discovery::hostDirectoryPath() const { return m_host ? m_host->path() : std::string(); }

std::string Discovery::hostDirectoryWarnings() const
{
    std::string text;
    if (m_host)
        for (const auto &line : m_host->warnings())
            text += line + '\n';
    return text;
}

} // namespace ndirt
