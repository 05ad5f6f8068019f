/*
 * Publishes senders as DNS-SD services through avahi-daemon and keeps a list of the services found
 * on the network. Avahi's poll thread drives the search: the browser reports an instance, one of a
 * limited number of resolvers fetches its address and TXT data, parseService() checks them, and an
 * accepted record becomes Ready for browse() to copy. Failed or overdue resolutions are queued
 * again after growing delays. In the other direction, publish() stores a record, commit()
 * registers it once the client runs, and destroying the announcement withdraws it. Losing the
 * daemon clears what was found but keeps what was published, for registration again later.
 */
#include "DnsSdDirectory.h"

#include "Groups.h"
#include "WireFormat.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>

namespace ndirt {

namespace {

constexpr const char kVersionKey[] = "v";
constexpr const char kDomainKey[] = "domain";
constexpr const char kMachineKey[] = "machine";
constexpr const char kNameKey[] = "name";
// Absent (senders of earlier versions, or the default): "public".
constexpr const char kGroupsKey[] = "groups";
// A resolution that failed (a lost packet, a busy host, a host without an
// address) is tried again after these, the last one over and over.
constexpr unsigned kResolveRetryMs[] = {2000, 10000, 20000, 40000, 60000};
// Counted per published source, over the collisions seen in commit() and those reported to
// onGroup() together.
constexpr int kMaxRenames = 20;

// The value of `key` in a TXT entry "key=value" (keys are case-insensitive;
// RFC 6763: only the first occurrence of a key counts).
std::optional<std::string> txtValue(const std::vector<std::string> &txt, const char *key)
{
    const size_t keyLength = std::char_traits<char>::length(key);
    for (const auto &entry : txt) {
        const size_t equals = entry.find('=');
        const size_t length = equals == std::string::npos ? entry.size() : equals;
        // The length is compared first, so that "namespace=x" does not match the key "name".
        if (length == keyLength && ::strncasecmp(entry.data(), key, keyLength) == 0) {
            // A key without '=' counts as having no value, whereas "groups=" gives an empty
            // string.
            if (equals == std::string::npos)
                return std::nullopt;
            return entry.substr(equals + 1);
        }
    }
    return std::nullopt;
}

} // namespace

std::string DnsSdDirectory::instanceNameFor(const std::string &fullName)
{
    if (fullName.size() <= kMaxInstanceBytes)
        return fullName;
    // fullName[cut] is the first byte left out. If a two-byte character starts at
    // kMaxInstanceBytes - 1, its second byte stands at the cut, so the cut moves back by one and
    // the whole character goes.
    size_t cut = kMaxInstanceBytes;
    // Back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(fullName[cut]) & 0xC0) == 0x80)
        --cut;
    return fullName.substr(0, cut);
}

// Builds the entries that parseService() reads at the other end. An empty result means that they
// do not fit the limits, and announce() then leaves the source off the network.
std::vector<std::string> DnsSdDirectory::txtFor(const SourceRecord &record, const std::string &domain,
                                                const std::string &machine)
{
    // The oldest version this sender still speaks, so that older receivers list
    // it too; the handshake then settles on the newest both know.
    std::vector<std::string> txt = {
        std::string(kVersionKey) + '=' + std::to_string(wire::kOldestProtocolVersion),
        std::string(kDomainKey) + '=' + domain,
        std::string(kMachineKey) + '=' + machine,
        std::string(kNameKey) + '=' + record.name,
    };
    if (!record.groups.empty())
        txt.push_back(std::string(kGroupsKey) + '=' + record.groups);
    size_t total = 0;
    for (const auto &entry : txt) {
        if (entry.size() > kMaxTxtEntryBytes)
            return {};
        // One more for the length byte that precedes each entry on the wire: "v=1" counts as 4.
        total += entry.size() + 1;
    }
    if (total > kMaxTxtBytes)
        return {};
    return txt;
}

// Turns one resolved service into a record, or into nothing at the first check that fails. The
// listed name is the DNS-SD instance, which may be cut or renamed; the sender's own full name
// comes from the TXT data and is kept as helloName.
std::optional<SourceRecord> DnsSdDirectory::parseService(const std::string &instance,
                                                         const std::vector<std::string> &txt, const std::string &ipv4,
                                                         uint16_t port, const std::string &domain)
{
    if (instance.size() > kMaxInstanceBytes || !wire::validName(instance) || port == 0)
        return std::nullopt;
    // The same limits as txtFor() keeps, so a sender that passed there is not refused here for its
    // size.
    size_t total = 0;
    for (const auto &entry : txt) {
        if (entry.size() > kMaxTxtEntryBytes)
            return std::nullopt;
        total += entry.size() + 1;
    }
    if (total > kMaxTxtBytes)
        return std::nullopt;
    const auto version = txtValue(txt, kVersionKey);
    const auto theirDomain = txtValue(txt, kDomainKey);
    const auto machine = txtValue(txt, kMachineKey);
    const auto name = txtValue(txt, kNameKey);
    bool spoken = false;
    // Compares text, not numbers: if 1 is a spoken version, "1" matches while "01" and "1 " do
    // not.
    for (uint16_t v = wire::kOldestProtocolVersion; v <= wire::kProtocolVersion; ++v)
        spoken = spoken || (version && *version == std::to_string(v));
    if (!spoken || !theirDomain || *theirDomain != domain || !machine || !wire::validName(*machine) || !name
        || !wire::validName(*name))
        return std::nullopt;
    in_addr address{};
    if (::inet_pton(AF_INET, ipv4.c_str(), &address) != 1 || address.s_addr == INADDR_ANY
        || address.s_addr == INADDR_BROADCAST || IN_MULTICAST(ntohl(address.s_addr)))
        return std::nullopt;
    SourceRecord record;
    record.name = instance;
    record.helloName = *name;
    record.host = ipv4;
    record.port = port;
    // A value that parses to the default is dropped, so such a record looks the same as one from a
    // sender that sent no groups.
    if (const auto groups = txtValue(txt, kGroupsKey))
        if (const Groups parsed = Groups::parse(groups->c_str()); !parsed.isDefault())
            record.groups = parsed.text();
    return record;
}

// Everything that talks to the daemon. Avahi objects are touched only on the
// poll thread (its callbacks) or with the poll lock held; the list of services
// has a mutex of its own so that browsing never waits for the daemon. Only the
// poll thread writes the list (under the mutex) and it reads it without.
class DnsSdDirectory::Core
{
public:
    Core(std::string domain, std::string machine, unsigned ttlSeconds)
        : m_domain(std::move(domain))
        , m_machine(std::move(machine))
        , m_ttl(ttlSeconds)
    {}
    ~Core();

    bool start();
    uint64_t publish(const SourceRecord &record, std::vector<std::string> txt);
    void withdraw(uint64_t id);
    void browse(std::vector<SourceRecord> &out);

private:
    // Pending entries wait in a queue, Resolving ones hold a resolver, and Ready ones are visible
    // to browse(). A Failed entry waits for its dueMs and then becomes Pending again.
    enum class State {
        Pending,
        Resolving,
        Ready,
        Failed
    };
    struct Service
    {
        // Set while the entry has a place in m_resolvers; stopResolving() clears both.
        AvahiServiceResolver *resolver = nullptr;
        State state = State::Pending;
        // Also the entry's key in m_fresh and m_retries, which is how forget() finds it there.
        uint64_t order = 0; // arrival: the newest is the highest
        // Not reset while the entry exists. Above zero, a running resolution also counts in
        // m_retrying.
        unsigned failures = 0;
        uint64_t dueMs = 0; // the resolution's deadline, or when a failed one is tried again
        SourceRecord record;
    };
    using ServiceKey = std::pair<AvahiIfIndex, std::string>;
    // Outlives the daemon: when the connection is lost only the group goes, and the rest is enough
    // to register the source again.
    struct Published
    {
        SourceRecord record;
        // The name announced now. It starts as the record's name, cut if needed, and changes with
        // each rename, while the TXT data keeps the full name.
        std::string instance;
        std::vector<std::string> txt;
        // Belongs to the current client; null until the first commit and again after
        // dropNetworkState().
        AvahiEntryGroup *group = nullptr;
        int renames = 0;
    };

    // Avahi takes plain function pointers, so these static functions receive the Core as `self`
    // and pass the event on.
    static void onClient(AvahiClient *client, AvahiClientState state, void *self);
    static void onBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                         const char *name, const char *, const char *, AvahiLookupResultFlags, void *self);
    static void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char *, const char *, const char *, const char *, const AvahiAddress *address,
                          uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *self);
    static void onGroup(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self);
    static void onRetry(AvahiTimeout *, void *self);
    static void onResolveRetry(AvahiTimeout *, void *self);
    static void onDeadline(AvahiTimeout *, void *self);

    void connect();
    void clientChanged(AvahiClient *client, AvahiClientState state);
    void dropNetworkState();
    void added(AvahiIfIndex interface, const std::string &instance);
    void removed(AvahiIfIndex interface, const std::string &instance);
    void pumpResolvers();
    void armDeadline();
    void expireResolvers();
    void retryFailed();
    void resolved(AvahiServiceResolver *resolver, bool found, const AvahiAddress *address, uint16_t port,
                  AvahiStringList *txt);
    void stopResolving(Service &service);
    void failed(Service &service);
    void forget(std::map<ServiceKey, Service>::iterator it);
    void commit(Published &published);
    int addRecords(Published &published, const std::string &txt);
    void setTimer(AvahiTimeout *timer, unsigned ms);
    void goOff(const std::string &why);
    void goOn();

    const std::string m_domain;
    const std::string m_machine;
    const unsigned m_ttl;
    AvahiThreadedPoll *m_poll = nullptr;
    const AvahiPoll *m_api = nullptr;
    AvahiTimeout *m_retry = nullptr;
    AvahiTimeout *m_resolveRetry = nullptr;
    AvahiTimeout *m_deadline = nullptr;
    // Poll thread (or poll lock) only:
    AvahiClient *m_client = nullptr;
    // True while the daemon is ready to accept services. Otherwise publish() only stores its
    // record and pumpResolvers() starts nothing.
    bool m_running = false;
    // The client or its browser has failed and must be replaced, which connect() does at the next
    // retry.
    bool m_failed = false;
    // The state last printed, so that repeated failures print one line until discovery comes back.
    bool m_off = false;
    bool m_warnedFull = false;
    bool m_warnedTracked = false;
    bool m_retryArmed = false;
    AvahiServiceBrowser *m_browser = nullptr;
    // Resolutions under way, limited by kMaxResolving. m_retrying counts those among them that
    // failed before, under a limit of its own, so that silent hosts do not crowd out new ones.
    size_t m_resolving = 0;
    size_t m_retrying = 0;
    size_t m_ready = 0;
    uint64_t m_arrivals = 0;
    // Announcements never tried and failed ones due again, by arrival.
    std::map<uint64_t, ServiceKey> m_fresh;
    std::map<uint64_t, ServiceKey> m_retries;
    // Leads from the handle given to a callback back to its service, by key rather than by
    // pointer.
    std::map<AvahiServiceResolver *, ServiceKey> m_resolvers;
    // Listed services per announced address, and the addresses said to be over the limit.
    std::map<std::string, size_t> m_perHost;
    std::set<std::string> m_warnedHosts;
    std::map<uint64_t, Published> m_published;
    uint64_t m_nextId = 1;

    std::mutex m_mutex; // m_services: written on the poll thread, read by browse()
    std::map<ServiceKey, Service> m_services;
};

namespace {

uint64_t nowMs()
{
    // A steady clock, so that changes to the system time neither expire a resolution early nor
    // hold back a retry.
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A domain name as avahi writes it ("a\.b.local", escaped) in DNS wire form;
// empty when it is not a valid name.
std::string wireName(const char *name)
{
    // Each label becomes a length byte and its text, with a zero byte at the end: "a\.b.local"
    // gives 3 "a.b" 5 "local" 0, which is 11 bytes. The unescape call moves `at` on past each
    // label.
    std::string out;
    const char *at = name;
    while (*at) {
        char label[AVAHI_LABEL_MAX] = {};
        if (!avahi_unescape_label(&at, label, sizeof label))
            return {};
        const size_t length = std::strlen(label);
        // An empty label would put a zero length byte in the middle, which a reader takes for the
        // end of the name.
        if (length == 0 || length > DnsSdDirectory::kMaxInstanceBytes)
            return {};
        out += char(length);
        out += label;
    }
    if (out.empty())
        return {};
    out += '\0';
    return out;
}

} // namespace

// Creates the loop, the timers and the first due time before the thread starts, so a callback
// finds them all in place. On failure, whatever was made is left to the destructor.
bool DnsSdDirectory::Core::start()
{
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        goOff("no event loop for the avahi client");
        return false;
    }
    m_api = avahi_threaded_poll_get(m_poll);
    m_retry = m_api->timeout_new(m_api, nullptr, &Core::onRetry, this);
    m_resolveRetry = m_api->timeout_new(m_api, nullptr, &Core::onResolveRetry, this);
    m_deadline = m_api->timeout_new(m_api, nullptr, &Core::onDeadline, this);
    // The first connection happens on the poll thread: creating a process's
    // first finder or sender never waits for D-Bus.
    setTimer(m_retry, 0);
    // The timers are checked only here, because setTimer() ignores a null one.
    if (!m_retry || !m_resolveRetry || !m_deadline || avahi_threaded_poll_start(m_poll) < 0) {
        goOff("no event loop for the avahi client");
        return false;
    }
    return true;
}

DnsSdDirectory::Core::~Core()
{
    if (!m_poll)
        return;
    // Ends the thread first, so no callback can run while its objects are freed. The client goes
    // next, before the loop it was built on.
    avahi_threaded_poll_stop(m_poll);
    // Freeing the client frees its browser, resolvers and entry groups.
    if (m_client)
        avahi_client_free(m_client);
    for (AvahiTimeout *timer : {m_retry, m_resolveRetry, m_deadline})
        if (timer)
            m_api->timeout_free(timer);
    avahi_threaded_poll_free(m_poll);
}

void DnsSdDirectory::Core::setTimer(AvahiTimeout *timer, unsigned ms)
{
    if (!timer)
        return;
    // Avahi wants an absolute time: now plus `ms`, with no random spread. Setting a timer again
    // replaces its earlier time.
    timeval tv{};
    m_api->timeout_update(timer, avahi_elapse_time(&tv, ms, 0));
}

void DnsSdDirectory::Core::goOff(const std::string &why)
{
    if (m_off)
        return;
    m_off = true;
    std::fprintf(stderr, "ndiruntime: network discovery off (%s): sources of this host only, trying again every %d s\n",
                 why.c_str(), kRetrySeconds);
}

void DnsSdDirectory::Core::goOn()
{
    if (!m_off)
        return;
    m_off = false;
    std::fprintf(stderr, "ndiruntime: network discovery on\n");
}

void DnsSdDirectory::Core::onRetry(AvahiTimeout *, void *self) { static_cast<Core *>(self)->connect(); }

// Runs on the poll thread, first at start and then whenever the retry timer fires. A client that
// is still good is left alone.
void DnsSdDirectory::Core::connect()
{
    if (m_client) {
        if (!m_failed)
            return;
        // Must come before the client is freed. That would free the browser, resolvers and groups
        // too, and our pointers to them would dangle.
        dropNetworkState();
        avahi_client_free(m_client);
        m_client = nullptr;
    }
    // Cleared before the new client exists, because its callback may run inside avahi_client_new
    // and set the flag again.
    m_failed = false;
    int error = 0;
    // Without NO_FAIL a missing daemon fails the client; with it the client
    // waits for the daemon and follows its restarts by itself.
    AvahiClient *client = avahi_client_new(m_api, AVAHI_CLIENT_NO_FAIL, &Core::onClient, this, &error);
    if (!client) {
        goOff("no D-Bus system bus");
        setTimer(m_retry, kRetrySeconds * 1000u);
        return;
    }
    m_client = client;
}

void DnsSdDirectory::Core::onClient(AvahiClient *client, AvahiClientState state, void *self)
{
    static_cast<Core *>(self)->clientChanged(client, state);
}

void DnsSdDirectory::Core::clientChanged(AvahiClient *client, AvahiClientState state)
{
    // Called from within avahi_client_new too, before it returns the client.
    m_client = client;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            m_running = true;
            goOn();
            // The browser survives a host name registration, so it is created only when there is
            // none.
            if (!m_browser)
                m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType, nullptr,
                                                      AvahiLookupFlags(0), &Core::onBrowse, this);
            // A group that still holds records is left as it is. The ones to fill are those
            // emptied by a reset and those missing after a lost connection.
            for (auto &[id, p] : m_published)
                if (!p.group || avahi_entry_group_is_empty(p.group))
                    commit(p);
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The host name is being (re)registered: services come back once it runs.
            m_running = false;
            // Resetting empties the groups but keeps them, and the next RUNNING state fills them
            // again. The services found so far stay listed.
            for (auto &[id, p] : m_published)
                if (p.group)
                    avahi_entry_group_reset(p.group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            // The daemon went away or is not there yet; the client waits for it.
            m_running = false;
            goOff("avahi-daemon is not running");
            dropNetworkState();
            break;
        case AVAHI_CLIENT_FAILURE: {
            m_running = false;
            const int error = avahi_client_errno(client);
            goOff(error == AVAHI_ERR_DISCONNECTED ? std::string("avahi-daemon is not running") : avahi_strerror(error));
            dropNetworkState();
            // The client cannot be freed inside its own callback: the retry does it.
            m_failed = true;
            setTimer(m_retry, kRetrySeconds * 1000u);
            break;
        }
    }
}

// Needs the client to be alive still, since the objects freed here belong to it. Afterwards the
// lists, queues and counters of found services are empty, and the published sources remain without
// a group.
void DnsSdDirectory::Core::dropNetworkState()
{
    // The daemon's objects are gone with it: free ours and start afresh later.
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
    for (auto &[id, p] : m_published) {
        if (p.group)
            avahi_entry_group_free(p.group);
        p.group = nullptr;
        // Gives the next registration its full number of renames; the instance name reached so far
        // is kept.
        p.renames = 0;
    }
    // Held to the end, so browse() sees either the old list or an empty one. The resolvers are
    // freed first, as clearing the map loses their handles.
    std::lock_guard lock(m_mutex);
    for (auto &[key, service] : m_services)
        if (service.resolver)
            avahi_service_resolver_free(service.resolver);
    m_services.clear();
    m_fresh.clear();
    m_retries.clear();
    m_resolvers.clear();
    m_perHost.clear();
    m_warnedHosts.clear();
    m_resolving = 0;
    m_retrying = 0;
    m_ready = 0;
}

void DnsSdDirectory::Core::onBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol,
                                    AvahiBrowserEvent event, const char *name, const char *, const char *,
                                    AvahiLookupResultFlags, void *self)
{
    auto *core = static_cast<Core *>(self);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            if (name)
                core->added(interface, name);
            break;
        case AVAHI_BROWSER_REMOVE:
            if (name)
                core->removed(interface, name);
            break;
        case AVAHI_BROWSER_FAILURE:
            // Not freed inside its own callback: the retry starts afresh.
            core->goOff(avahi_strerror(avahi_client_errno(core->m_client)));
            // Holds back new resolutions and commits on this client until connect() has replaced
            // it.
            core->m_running = false;
            core->m_failed = true;
            core->setTimer(core->m_retry, kRetrySeconds * 1000u);
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
    }
}

void DnsSdDirectory::Core::added(AvahiIfIndex interface, const std::string &instance)
{
    // A name that can never be listed is not worth a resolution.
    if (instance.size() > kMaxInstanceBytes || !wire::validName(instance))
        return;
    // The same instance on two interfaces makes two entries, each with a resolution of its own.
    ServiceKey key{interface, instance};
    if (m_services.count(key))
        return;
    if (m_services.size() >= kMaxTracked) {
        // Room for the new one: the announcement that failed longest ago goes.
        auto oldest = m_services.end();
        // Only Failed entries may go, the one with the lowest arrival number first. Pending,
        // Resolving and Ready ones are never pushed out, so a full table without failures refuses
        // the newcomer.
        for (auto it = m_services.begin(); it != m_services.end(); ++it)
            if (it->second.state == State::Failed
                && (oldest == m_services.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest == m_services.end()) {
            if (!m_warnedTracked)
                std::fprintf(stderr,
                             "ndiruntime: more than %zu network announcements waiting: the others are ignored\n",
                             kMaxTracked);
            m_warnedTracked = true;
            return;
        }
        forget(oldest);
    }
    {
        std::lock_guard lock(m_mutex);
        // Creates the entry in the Pending state, and the queue then takes over the key.
        Service &service = m_services[key];
        service.order = ++m_arrivals;
        m_fresh.emplace(service.order, std::move(key));
    }
    // Outside the block above, because pumpResolvers() locks the same mutex, which is not
    // recursive.
    pumpResolvers();
}

void DnsSdDirectory::Core::removed(AvahiIfIndex interface, const std::string &instance)
{
    auto it = m_services.find({interface, instance});
    if (it == m_services.end())
        return;
    forget(it);
    // The warnings are allowed again only below half the limit, so a count that hovers around the
    // limit does not print over and over.
    if (m_services.size() < kMaxTracked / 2)
        m_warnedTracked = false;
    if (m_ready < kMaxServices / 2)
        m_warnedFull = false;
    // A forgotten entry may have held a resolver, whose place can now go to the next in line.
    pumpResolvers();
}

// Removes an entry along with its resolver and its place in either queue. The iterator, and any
// reference to the service, is invalid afterwards.
void DnsSdDirectory::Core::forget(std::map<ServiceKey, Service>::iterator it)
{
    Service &service = it->second;
    stopResolving(service);
    if (service.state == State::Ready) {
        --m_ready;
        auto host = m_perHost.find(service.record.host);
        if (host != m_perHost.end() && --host->second == 0)
            m_perHost.erase(host);
        if (host == m_perHost.end() || host->second < kMaxPerHost / 2)
            m_warnedHosts.erase(service.record.host);
    }
    // The entry is in one queue at most; erasing a number that is not there does nothing.
    m_fresh.erase(service.order);
    m_retries.erase(service.order);
    // Needed for the erase alone: the poll thread is the only writer, so its reads above do
    // without the lock.
    std::lock_guard lock(m_mutex);
    m_services.erase(it);
}

void DnsSdDirectory::Core::stopResolving(Service &service)
{
    if (!service.resolver)
        return;
    m_resolvers.erase(service.resolver);
    avahi_service_resolver_free(service.resolver);
    --m_resolving;
    // Mirrors the test in pumpResolvers(), so `failures` must not change between the start of a
    // resolution and this call.
    if (service.failures > 0)
        --m_retrying;
    std::lock_guard lock(m_mutex);
    service.resolver = nullptr;
}

void DnsSdDirectory::Core::failed(Service &service)
{
    // Comes before the increment. Otherwise a first attempt would lower m_retrying without ever
    // having raised it. When no resolver could be created, the call returns at once.
    stopResolving(service);
    ++service.failures;
    // Soon once (its answer may have come late, and be known to the daemon by
    // then), then less and less often.
    const unsigned delay = kResolveRetryMs[std::min<size_t>(service.failures, std::size(kResolveRetryMs)) - 1];
    service.dueMs = nowMs() + delay;
    {
        std::lock_guard lock(m_mutex);
        service.state = State::Failed;
    }
    if (!m_retryArmed) {
        m_retryArmed = true;
        setTimer(m_resolveRetry, delay);
    }
}

// Fills the free places, first from the announcements never tried and then from the due retries.
// Called after each event that may free a place or add an entry.
void DnsSdDirectory::Core::pumpResolvers()
{
    if (!m_running || !m_client)
        return;
    while (m_resolving < kMaxResolving) {
        // The newest announcements first: an old one may be a host gone quiet.
        std::map<uint64_t, ServiceKey> *queue = nullptr;
        if (!m_fresh.empty())
            queue = &m_fresh;
        else if (!m_retries.empty() && m_retrying < kMaxRetrying)
            queue = &m_retries;
        else
            break;
        // The maps are sorted by arrival number, so the last element is the newest.
        const auto next = std::prev(queue->end());
        const ServiceKey key = next->second;
        // Each pass takes one key out, and failed() does not put it back before its delay has
        // passed, so the loop ends.
        queue->erase(next);
        auto it = m_services.find(key);
        if (it == m_services.end())
            continue;
        Service &service = it->second;
        AvahiServiceResolver *resolver =
            avahi_service_resolver_new(m_client, key.first, AVAHI_PROTO_INET, key.second.c_str(), kServiceType, nullptr,
                                       AVAHI_PROTO_INET, AvahiLookupFlags(0), &Core::onResolve, this);
        if (!resolver) {
            failed(service);
            continue;
        }
        // The handle is known before its callback can run, since both happen on the poll thread.
        m_resolvers.emplace(resolver, key);
        ++m_resolving;
        if (service.failures > 0)
            ++m_retrying;
        // While Resolving, dueMs is the deadline that armDeadline() and expireResolvers() read;
        // failed() gives it its other meaning, the time of the next try.
        service.dueMs = nowMs() + kResolveDeadlineMs;
        std::lock_guard lock(m_mutex);
        service.resolver = resolver;
        service.state = State::Resolving;
    }
    armDeadline();
}

// One timer serves all running resolutions and is set to the earliest deadline among them.
void DnsSdDirectory::Core::armDeadline()
{
    uint64_t earliest = UINT64_MAX;
    for (const auto &[resolver, key] : m_resolvers) {
        auto it = m_services.find(key);
        if (it != m_services.end())
            earliest = std::min(earliest, it->second.dueMs);
    }
    if (earliest == UINT64_MAX) {
        // A null time switches the timer off, as nothing is being resolved.
        m_api->timeout_update(m_deadline, nullptr);
        return;
    }
    const uint64_t now = nowMs();
    // A deadline already past gives 0, which avoids an unsigned wrap and fires the timer as soon
    // as possible.
    setTimer(m_deadline, unsigned(earliest > now ? earliest - now : 0));
}

void DnsSdDirectory::Core::onDeadline(AvahiTimeout *, void *self)
{
    auto *core = static_cast<Core *>(self);
    core->expireResolvers();
    // Hands the places just freed to waiting entries and sets the timer for the next deadline,
    // even when none had expired.
    core->pumpResolvers();
}

void DnsSdDirectory::Core::expireResolvers()
{
    // The daemon itself gives a resolution 5 s; a host that answers at all
    // answers far sooner, and one that does not must not hold a place.
    const uint64_t now = nowMs();
    // Collected first, because failed() erases from m_resolvers and would invalidate the iterator
    // of the loop over it.
    std::vector<ServiceKey> late;
    for (const auto &[resolver, key] : m_resolvers) {
        auto it = m_services.find(key);
        if (it != m_services.end() && it->second.dueMs <= now)
            late.push_back(key);
    }
    for (const auto &key : late) {
        auto it = m_services.find(key);
        if (it != m_services.end())
            failed(it->second);
    }
}

void DnsSdDirectory::Core::onResolve(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol,
                                     AvahiResolverEvent event, const char *, const char *, const char *, const char *,
                                     const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                                     AvahiLookupResultFlags, void *self)
{
    auto *core = static_cast<Core *>(self);
    core->resolved(resolver, event == AVAHI_RESOLVER_FOUND, address, port, txt);
    core->pumpResolvers();
}

void DnsSdDirectory::Core::resolved(AvahiServiceResolver *resolver, bool found, const AvahiAddress *address,
                                    uint16_t port, AvahiStringList *txt)
{
    const auto known = m_resolvers.find(resolver);
    if (known == m_resolvers.end()) {
        avahi_service_resolver_free(resolver);
        return;
    }
    const auto it = m_services.find(known->second);
    if (it == m_services.end()) {
        m_resolvers.erase(known);
        avahi_service_resolver_free(resolver);
        return;
    }
    Service &service = it->second;
    if (!found) {
        // Keeps the entry and schedules another try, unlike an answer that arrives but is refused
        // further down, which is forgotten.
        failed(service);
        return;
    }
    // One answer is enough. With the resolver gone, later changes to the address or the TXT data
    // are not followed until the service goes and comes back.
    stopResolving(service);
    std::optional<SourceRecord> record;
    bool readable = address && address->proto == AVAHI_PROTO_INET;
    std::vector<std::string> strings;
    if (readable) {
        size_t total = 0;
        for (AvahiStringList *s = txt; s; s = s->next) {
            total += s->size + 1;
            // Checked before each string is copied, so an oversized answer is dropped without
            // being read to its end.
            if (total > kMaxTxtBytes || s->size > kMaxTxtEntryBytes) {
                readable = false;
                break;
            }
            // Built from the stored size, since a TXT string may contain zero bytes.
            strings.emplace_back(reinterpret_cast<const char *>(s->text), s->size);
        }
    }
    if (readable) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        record = parseService(it->first.second, strings, text, port, m_domain);
    }
    // Refused: forgotten, it costs nothing further (the daemon does not
    // announce it again unless it goes and comes back).
    if (!record) {
        forget(it);
        return;
    }
    // Creates a zero count for an address seen for the first time; the branch for a full list
    // removes it again.
    size_t &fromHost = m_perHost[record->host];
    if (fromHost >= kMaxPerHost) {
        // Prints once per address, and the size test keeps the set of warned addresses from
        // growing without end.
        if (m_warnedHosts.size() < kMaxServices / kMaxPerHost + 1 && m_warnedHosts.insert(record->host).second)
            std::fprintf(stderr, "ndiruntime: %s announces more than %zu sources: its others are ignored\n",
                         record->host.c_str(), kMaxPerHost);
        // The entry is still Resolving here, so forget() leaves the counts of Ready services
        // alone.
        forget(it);
        return;
    }
    if (m_ready >= kMaxServices) {
        if (fromHost == 0)
            m_perHost.erase(record->host);
        if (!m_warnedFull)
            std::fprintf(stderr, "ndiruntime: more than %zu network sources announced: the others are ignored\n",
                         kMaxServices);
        m_warnedFull = true;
        forget(it);
        return;
    }
    // Counted only once every check has passed, together with the change to Ready; forget()
    // reverses both counts by that state.
    ++fromHost;
    ++m_ready;
    std::lock_guard lock(m_mutex);
    service.state = State::Ready;
    service.record = std::move(*record);
}

void DnsSdDirectory::Core::onResolveRetry(AvahiTimeout *, void *self)
{
    auto *core = static_cast<Core *>(self);
    core->retryFailed();
    core->pumpResolvers();
}

// Moves each Failed entry that is due into the retry queue and sets the timer for the nearest one
// that is not. The caller then starts the resolutions.
void DnsSdDirectory::Core::retryFailed()
{
    // The timer has just fired and is no longer set; failed() may arm it again.
    m_retryArmed = false;
    const uint64_t now = nowMs();
    uint64_t next = UINT64_MAX;
    for (auto &[key, service] : m_services) {
        if (service.state != State::Failed)
            continue;
        if (service.dueMs <= now) {
            {
                std::lock_guard lock(m_mutex);
                service.state = State::Pending;
            }
            // Queued under the original arrival number, so among retries the newer announcement
            // still goes first.
            m_retries.emplace(service.order, key);
        } else {
            next = std::min(next, service.dueMs);
        }
    }
    if (next != UINT64_MAX) {
        m_retryArmed = true;
        // `next` is later than `now`, because only entries not yet due were counted, so the
        // difference cannot wrap.
        setTimer(m_resolveRetry, unsigned(next - now));
    }
}

// Called from the sender's thread, so the poll lock keeps Avahi's callbacks out meanwhile. The id
// returned is what withdraw() needs, and ids are not used twice.
uint64_t DnsSdDirectory::Core::publish(const SourceRecord &record, std::vector<std::string> txt)
{
    avahi_threaded_poll_lock(m_poll);
    const uint64_t id = m_nextId++;
    Published &p = m_published[id];
    p.record = record;
    p.instance = instanceNameFor(record.name);
    p.txt = std::move(txt);
    // Otherwise the record waits in m_published until the client reports that it is running.
    if (m_running)
        commit(p);
    avahi_threaded_poll_unlock(m_poll);
    return id;
}

void DnsSdDirectory::Core::withdraw(uint64_t id)
{
    avahi_threaded_poll_lock(m_poll);
    auto it = m_published.find(id);
    // An id without an entry is ignored, and an entry without a group was not registered with the
    // daemon, so erasing it is enough.
    if (it != m_published.end()) {
        // Freeing the group withdraws the service at once (a goodbye on the network).
        if (it->second.group)
            avahi_entry_group_free(it->second.group);
        m_published.erase(it);
    }
    avahi_threaded_poll_unlock(m_poll);
}

// Registers one source, creating its group if needed. Callers pass a source whose group is missing
// or empty, since the records are added to whatever the group holds.
void DnsSdDirectory::Core::commit(Published &p)
{
    if (!m_client)
        return;
    if (!p.group)
        p.group = avahi_entry_group_new(m_client, &Core::onGroup, this);
    if (!p.group)
        return;
    // TXT data on the wire is a row of strings, each after its length byte: "v=1" becomes the four
    // bytes 3, 'v', '=', '1'.
    std::string txt;
    for (const auto &entry : p.txt) {
        txt += char(entry.size()); // txtFor keeps each entry within 255 bytes
        txt += entry;
    }
    // Starts as a collision so that the loop runs at least once; if the renames are already used
    // up, it stays an error and is reported below.
    int result = AVAHI_ERR_COLLISION;
    while (result == AVAHI_ERR_COLLISION && p.renames <= kMaxRenames) {
        result = addRecords(p, txt);
        if (result == AVAHI_ERR_COLLISION) {
            // Another service of this host has the name: take the next one, as DNS-SD does.
            avahi_entry_group_reset(p.group);
            // "Cam" becomes "Cam #2", then "Cam #3". The string returned is Avahi's allocation and
            // must go back through avahi_free.
            char *next = avahi_alternative_service_name(p.instance.c_str());
            p.instance = next;
            avahi_free(next);
            ++p.renames;
        }
    }
    if (result >= 0)
        result = avahi_entry_group_commit(p.group);
    if (result < 0) {
        std::fprintf(stderr, "ndiruntime: \"%s\" not announced on the network: %s\n", p.record.name.c_str(),
                     avahi_strerror(result));
        // Leaves the group empty, so the next RUNNING state tries this source again.
        avahi_entry_group_reset(p.group);
    }
}

// Adds the four records to the group and returns the first negative Avahi error. Records already
// added then stay in the group, and commit() resets it.
int DnsSdDirectory::Core::addRecords(Published &p, const std::string &txt)
{
    // The records of a DNS-SD service, as avahi_entry_group_add_service()
    // makes them, but with lifetimes of our own: it gives the pointer to the
    // service 75 minutes, so that a host that vanished without a goodbye would
    // stay listed elsewhere that long.
    const char *host = avahi_client_get_host_name_fqdn(m_client);
    const char *domain = avahi_client_get_domain_name(m_client);
    if (!host || !domain)
        return AVAHI_ERR_NO_MEMORY;
    char service[AVAHI_DOMAIN_NAME_MAX] = {};
    // Escapes dots and backslashes in the instance name, which wireName() undoes again for the
    // wire form.
    if (avahi_service_name_join(service, sizeof service, p.instance.c_str(), kServiceType, domain) < 0)
        return AVAHI_ERR_INVALID_SERVICE_NAME;
    const std::string type = std::string(kServiceType) + '.' + domain;
    // The name under which DNS-SD lists the service types of a domain; its record points to our
    // type.
    const std::string types = std::string("_services._dns-sd._udp.") + domain;
    const std::string target = wireName(host);
    const std::string serviceWire = wireName(service);
    const std::string typeWire = wireName(type.c_str());
    if (target.empty() || serviceWire.empty() || typeWire.empty())
        return AVAHI_ERR_INVALID_DOMAIN_NAME;
    // SRV: priority 0, weight 0, port, target host (RFC 2782).
    std::string srv(4, '\0');
    // High byte first, as DNS wants it: port 8000 is 0x1F40 and becomes 0x1F, 0x40.
    srv += char(p.record.port >> 8);
    srv += char(p.record.port & 0xff);
    srv += target;
    struct Record
    {
        const char *name;
        uint16_t type;
        // SRV and TXT belong to this one instance and are unique. The two PTR names are shared by
        // every service of the type or domain, so marking them unique would clash with other
        // hosts.
        AvahiPublishFlags flags;
        // A reference, valid because the strings are locals that outlive the array.
        const std::string &data;
    };
    // The unique ones first: a name taken on this host shows there.
    const Record records[] = {
        {service, AVAHI_DNS_TYPE_SRV, AVAHI_PUBLISH_UNIQUE, srv},
        {service, AVAHI_DNS_TYPE_TXT, AVAHI_PUBLISH_UNIQUE, txt},
        {type.c_str(), AVAHI_DNS_TYPE_PTR, AvahiPublishFlags(0), serviceWire},
        {types.c_str(), AVAHI_DNS_TYPE_PTR, AvahiPublishFlags(0), typeWire},
    };
    for (const Record &r : records) {
        const int result =
            avahi_entry_group_add_record(p.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, r.flags, r.name,
                                         AVAHI_DNS_CLASS_IN, r.type, m_ttl, r.data.data(), r.data.size());
        if (result < 0)
            return result;
    }
    return 0;
}

void DnsSdDirectory::Core::onGroup(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self)
{
    if (state != AVAHI_ENTRY_GROUP_COLLISION)
        return;
    // Another host announces the same name: move to the next free one.
    auto *core = static_cast<Core *>(self);
    // The callback gets only the group, so the source is looked up by it; if none has that group,
    // nothing happens.
    for (auto &[id, p] : core->m_published) {
        if (p.group != group)
            continue;
        // With the renames used up, the group is emptied and the source stays off the network,
        // though still stored.
        if (++p.renames > kMaxRenames) {
            avahi_entry_group_reset(group);
            return;
        }
        char *next = avahi_alternative_service_name(p.instance.c_str());
        p.instance = next;
        avahi_free(next);
        // The group must be empty before commit() adds the same records under the new name.
        avahi_entry_group_reset(group);
        core->commit(p);
        return;
    }
}

// Copies the Ready records under the mutex, without the poll lock. A source found on two
// interfaces appears twice, and the caller does the merging.
void DnsSdDirectory::Core::browse(std::vector<SourceRecord> &out)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[key, service] : m_services)
        if (service.state == State::Ready)
            out.push_back(service.record);
}

namespace {

// Shares ownership of the Core, so an announcement that outlives the directory can still withdraw
// itself. The last owner to go ends the poll thread.
class DnsSdAnnouncement : public Announcement
{
public:
    DnsSdAnnouncement(std::shared_ptr<DnsSdDirectory::Core> core, uint64_t id)
        : m_core(std::move(core))
        , m_id(id)
    {}
    ~DnsSdAnnouncement() override { m_core->withdraw(m_id); }

private:
    std::shared_ptr<DnsSdDirectory::Core> m_core;
    uint64_t m_id;
};

} // namespace

DnsSdDirectory::DnsSdDirectory(std::string domain, std::string machine, bool announce, unsigned ttlSeconds)
    : m_domain(std::move(domain))
    , m_machine(std::move(machine))
    , m_announce(announce)
    , m_ttl(ttlSeconds)
    , m_core(std::make_shared<Core>(m_domain, m_machine, m_ttl))
{
    // Without a Core, announce() returns null and browse() adds nothing, so discovery carries on
    // through the other backends.
    if (!m_core->start())
        m_core.reset();
}

DnsSdDirectory::~DnsSdDirectory() = default;

std::unique_ptr<Announcement> DnsSdDirectory::announce(const SourceRecord &record)
{
    // With announcing switched off, browse() still lists what others publish.
    if (!m_core || !m_announce)
        return nullptr;
    auto txt = txtFor(record, m_domain, m_machine);
    if (txt.empty()) {
        std::fprintf(stderr, "ndiruntime: \"%s\" is too long for network discovery: listed on this host only\n",
                     record.name.c_str());
        return nullptr;
    }
    const uint64_t id = m_core->publish(record, std::move(txt));
    return std::make_unique<DnsSdAnnouncement>(m_core, id);
}

void DnsSdDirectory::browse(std::vector<SourceRecord> &out)
{
    if (m_core)
        m_core->browse(out);
}

} // namespace ndirt
