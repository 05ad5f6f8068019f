#pragma once

#include "DiscoveryBackend.h"

#include <optional>
#include <string>

namespace ndirt {

// Same-host discovery without network traffic: a private directory per user and
// discovery domain, with one small file per sender. The sender holds an flock on
// its file for its whole life, so the kernel releases it when the process dies
// and finders treat an unlocked file as stale.
class HostDirectory : public DiscoveryBackend {
public:
    explicit HostDirectory(const std::string &domain);

    std::unique_ptr<Announcement> announce(const SourceRecord &record) override;
    void browse(std::vector<SourceRecord> &out) override;

    // Empty when no safe directory could be had. The directory itself exists
    // only while a sender of the domain lives.
    const std::string &path() const { return m_path; }

    static std::string formatEntry(const SourceRecord &record);
    // Strict: anything unexpected makes the whole entry invalid.
    static std::optional<SourceRecord> parseEntry(const std::string &text);

    static constexpr size_t kMaxEntryBytes = 2048;

private:
    class Entry;
    static std::string makeDirectory(const std::string &domain);

    std::string m_path;
};

} // namespace ndirt
