#pragma once

// The NDI groups and extra addresses that every finder and sender of this
// process is created with, set from the settings at start and when they change.
// No Qt here: the command-line tools use it too.

#include <cstdint>
#include <string>

namespace ndi {

struct NetworkScope
{
    /// Comma-separated group names (UTF-8); empty: the runtime's default ("public").
    std::string groups;
    /// Comma-separated addresses asked directly for their sources; empty: none.
    std::string extraAddresses;
};

/// Finders created from now on look in the new scope, senders created from
/// now on publish in its groups; the generation counts the changes.
void setNetworkScope(const NetworkScope &scope);
NetworkScope networkScope();
uint64_t networkScopeGeneration();

} // namespace ndi
