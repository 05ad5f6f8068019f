#pragma once

#include <cstdint>
#include <string>

namespace ndirt {

// One published source as discovery knows it.
struct SourceRecord
{
    std::string name; // full name, "MACHINE (Source)"
    std::string host; // IPv4 address to connect to
    uint16_t port = 0;
    int64_t pid = 0;
    // The name the sender answers to, when the listed one differs: a network
    // name that DNS-SD shortened or made unique.
    std::string helloName;
    // The groups it is published in, as announced ("a,b"); empty: "public",
    // as senders of earlier versions announce none.
    std::string groups;

    const std::string &senderName() const { return helloName.empty() ? name : helloName; }

    std::string url() const { return host + ':' + std::to_string(port); }
    // The address and the name it must answer to: what a connection tries.
    std::string reachKey() const { return url() + ' ' + senderName(); }
};

} // namespace ndirt
