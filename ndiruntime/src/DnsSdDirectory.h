#pragma once

#include "DiscoveryBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ndirt {

// Discovery across machines: one DNS-SD service per sender, announced and found
// through the local avahi-daemon (multicast DNS). Without a daemon or a system
// bus it says so once, keeps to the other backends and tries again now and then.
//
// Announcements come from anybody on the network, so everything in them is
// checked and the number kept is bounded (the caps below).
class DnsSdDirectory : public DiscoveryBackend
{
public:
    // `domain`: only services of this discovery domain are listed.
    // `announce`: false keeps this process silent on the network (loopback only).
    // `ttlSeconds`: how long other machines keep an announcement of this
    // process without hearing from its host again.
    DnsSdDirectory(std::string domain, std::string machine, bool announce, unsigned ttlSeconds);
    ~DnsSdDirectory() override;

    std::unique_ptr<Announcement> announce(const SourceRecord &record) override;
    void browse(std::vector<SourceRecord> &out) override;

    // The service type of this runtime's senders; not the vendor's, whose
    // receivers would connect to a protocol they do not speak.
    static constexpr const char *kServiceType = "_halvaro-ndi._tcp";
    // Valid services listed at once, from all hosts and from one host (by
    // address); further ones are ignored. Refused announcements count for
    // nothing: they are forgotten once resolved.
    static constexpr size_t kMaxServices = 512;
    static constexpr size_t kMaxPerHost = 64;
    // Announcements waiting for (another) resolution; beyond, the one that
    // failed longest ago gives way to a new one.
    static constexpr size_t kMaxTracked = 2048;
    // Resolutions in flight at once, newest announcement first, each given
    // kResolveDeadlineMs; at most kMaxRetrying of them are retries.
    static constexpr size_t kMaxResolving = 64;
    static constexpr size_t kMaxRetrying = 16;
    static constexpr unsigned kResolveDeadlineMs = 1000;
    // A DNS label: the longest instance name.
    static constexpr size_t kMaxInstanceBytes = 63;
    // One TXT string, and the whole TXT record this runtime accepts.
    static constexpr size_t kMaxTxtEntryBytes = 255;
    static constexpr size_t kMaxTxtBytes = 1024;
    static constexpr int kRetrySeconds = 3;

    // The TXT strings a sender publishes; empty when the record cannot be
    // described within the TXT limits.
    static std::vector<std::string> txtFor(const SourceRecord &record, const std::string &domain,
                                           const std::string &machine);
    // The instance name for a full source name: the name itself, or its
    // longest prefix that fits a DNS label without splitting a character.
    static std::string instanceNameFor(const std::string &fullName);
    // Checks a resolved service strictly; nothing for anything unexpected,
    // another protocol version or another domain.
    static std::optional<SourceRecord> parseService(const std::string &instance, const std::vector<std::string> &txt,
                                                    const std::string &ipv4, uint16_t port, const std::string &domain);

    class Core;

private:
    const std::string m_domain;
    const std::string m_machine;
    const bool m_announce;
    const unsigned m_ttl;
    std::shared_ptr<Core> m_core;
};

} // namespace ndirt
