#pragma once

#include "DiscoveryBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ndirt {

// Same-host discovery without network traffic: a private directory per user and
// discovery domain, with one small file per sender. The sender holds an flock on
// its file for its whole life, so the kernel releases it when the process dies
// and finders treat an unlocked file as stale.
//
// The user's private runtime folder ($XDG_RUNTIME_DIR, or /run/user/<uid> for a
// process started without the variable) is preferred: nobody else can take it.
// /tmp/hlr-ndi-<uid> is where processes without one meet, older peers too, so a
// sender is published in both and a finder reads every folder it can. A folder
// that is not safe (a link, open to others, another user's) is refused, and
// said so once on standard error.
class HostDirectory : public DiscoveryBackend
{
public:
    // `runtimeDir`: the value of XDG_RUNTIME_DIR, empty when unset.
    HostDirectory(const std::string &domain, const std::string &runtimeDir);

    std::unique_ptr<Announcement> announce(const SourceRecord &record) override;
    void browse(std::vector<SourceRecord> &out) override;
    // A claim file per name, locked while the sender lives, in every folder
    // senders are announced in; entries of peers that claim nothing count too.
    std::unique_ptr<Announcement> reserve(const std::string &name) override;

    // The domain's directory in the preferred folder; empty when no safe folder
    // could be had. The directory itself exists only while a sender of the domain lives.
    const std::string &path() const;
    // One line for each folder refused, with the reason.
    const std::vector<std::string> &warnings() const { return m_warnings; }

    static std::string formatEntry(const SourceRecord &record);
    // Strict: anything unexpected makes the whole entry invalid.
    static std::optional<SourceRecord> parseEntry(const std::string &text);

    static constexpr size_t kMaxEntryBytes = 2048;

private:
    class Entry;
    class Entries;
    class Claim;
    enum class ClaimResult {
        Held,
        Taken,
        Unavailable
    };
    static ClaimResult claimIn(const std::string &directory, const std::string &name,
                               std::unique_ptr<Announcement> &claim);
    std::unique_ptr<Announcement> announceIn(const std::string &directory, const SourceRecord &record);
    void browseIn(const std::string &directory, std::vector<SourceRecord> &out);

    struct Directory
    {
        std::string path; // the domain's directory in a safe folder
        bool published;   // senders are announced here, not only looked for
    };
    // The preferred first.
    std::vector<Directory> m_directories;
    std::vector<std::string> m_warnings;
};

} // namespace ndirt
