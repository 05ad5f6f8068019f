#pragma once

#include <cstdint>
#include <string>

namespace ndirt {

class Socket;

// Whether a sender is on this host, for frames through shared memory. A sender
// listens on a Unix socket named after its TCP port in the abstract namespace,
// which belongs to the network namespace; a receiver tries it only when the
// address it would connect to is one of this network namespace's own. So the
// hosts of a network-namespace lab never share memory with each other, though
// they share one kernel, and a peer reached this way runs on this host by
// construction.
namespace samehost {

std::string socketName(uint16_t port);
// 127.0.0.0/8 or an address of an interface of this network namespace.
bool ownAddress(const std::string &ipv4);
// The peer of a local socket runs as this user, and is the process that
// announced the source when discovery knows it (`pid` not 0): a squatter on the
// name is refused, and the receiver then connects over TCP.
bool trustedPeer(const Socket &socket, int64_t pid);

} // namespace samehost
} // namespace ndirt
