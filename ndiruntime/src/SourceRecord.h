#pragma once

#include <cstdint>
#include <string>

namespace ndirt {

// One published source as discovery knows it.
struct SourceRecord {
    std::string name;  // full name, "MACHINE (Source)"
    std::string host;  // IPv4 address to connect to
    uint16_t port = 0;
    int64_t pid = 0;

    std::string url() const { return host + ':' + std::to_string(port); }
};

} // namespace ndirt
