#pragma once

#include "SourceRecord.h"

#include <memory>
#include <vector>

namespace ndirt {

// Keeps a source published for as long as it lives.
class Announcement {
public:
    virtual ~Announcement() = default;
};

// One way of publishing and finding sources (this process, this host, and
// later the network). The Discovery facade merges them.
class DiscoveryBackend {
public:
    virtual ~DiscoveryBackend() = default;
    // Null when this backend cannot publish (the source may still be found through others).
    virtual std::unique_ptr<Announcement> announce(const SourceRecord &record) = 0;
    // Appends the live sources this backend knows.
    virtual void browse(std::vector<SourceRecord> &out) = 0;
};

} // namespace ndirt
