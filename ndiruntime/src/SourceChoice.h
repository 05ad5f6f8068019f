#pragma once

#include "SourceRecord.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ndirt {

// What is known of whether a record's address answers the handshake as its sender.
enum class Reach {
    Unknown,
    Answers,
    Fails,
};

// One record per source out of what the discovery backends found. Records
// naming one sender (SourceRecord::senderName) are one source: the network
// may hold copies of a name (republished by another host, renamed by DNS-SD,
// or left over from a host gone), and only some of them lead to the sender.
struct SourceChoice
{
    using Verdict = std::function<Reach(const SourceRecord &)>;

    // `found`: the first `trusted` records (this process's and this host's
    // senders) are taken as they are and win over any other of their name;
    // among the others, a source of several records is the first whose address
    // answers, else the first not known to fail, else the first. `verdict` is
    // asked only about those. A source is listed under the name of its record
    // named like its sender, else its first record's; a name already listed is
    // not listed again. `undecided` (may be null): the names listed whose
    // choice waits for a verdict. In the order of `found`.
    static std::vector<SourceRecord> choose(std::vector<SourceRecord> found, size_t trusted, const Verdict &verdict,
                                            std::vector<std::string> *undecided = nullptr);
};

} // namespace ndirt
