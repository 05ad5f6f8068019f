#pragma once

#include "SourceRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace ndirt {

// Keeps a source published for as long as it lives.
class Announcement
{
public:
    virtual ~Announcement() = default;
};

// One way of publishing and finding sources (this process, this host, and
// later the network). The Discovery facade merges them.
class DiscoveryBackend
{
public:
    virtual ~DiscoveryBackend() = default;
    // Null when this backend cannot publish (the source may still be found through others).
    virtual std::unique_ptr<Announcement> announce(const SourceRecord &record) = 0;
    // Appends the live sources this backend knows.
    virtual void browse(std::vector<SourceRecord> &out) = 0;
    // Holds a full name for a sender about to be published, for as long as the
    // result lives; null when a live source of this backend's scope holds the
    // name, and the sender is then refused. This host's folders reserve names
    // for real; a network backend answers for the network by overriding this.
    // The default holds nothing and refuses nothing.
    virtual std::unique_ptr<Announcement> reserve(const std::string &name)
    {
        (void)name;
        return std::make_unique<Announcement>();
    }
};

} // namespace ndirt
