#pragma once

#include "Groups.h"
#include "SourceRecord.h"

#include "ndiruntime/ndi.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ndirt {

// A finder instance: looks at discovery whenever it is asked, and keeps the
// last list it handed out alive until the next call. It lists the sources
// that share one of its groups.
class Finder
{
public:
    explicit Finder(Groups groups = Groups::parse(nullptr));
    bool waitForSources(uint32_t timeoutMs);
    const NDIlib_source_t *currentSources(uint32_t *count);
    // Whether the source of that name in the latest list was unreachable then.
    bool unreachable(const std::string &name);

private:
    std::vector<std::string> scanNames();
    std::vector<SourceRecord> browse() const;

    const Groups m_groups;

    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::vector<std::string> m_urls;
    std::vector<NDIlib_source_t> m_list;
    std::set<std::string> m_unreachable;
};

} // namespace ndirt
