/*
 * Answers whether an address or a connected peer belongs to this host, from the interface list and
 * the socket's peer credentials. A failed lookup counts as no.
 */
#include "SameHost.h"

#include "Socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace ndirt::samehost {

std::string socketName(uint16_t port) { return "hlr-ndi/" + std::to_string(port); }

bool ownAddress(const std::string &ipv4)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr) != 1)
        return false;
    if ((ntohl(addr.s_addr) >> 24) == 127)
        return true;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool own = false;
    // An interface entry may have no address, hence the null test first.
    for (const ifaddrs *i = list; i && !own; i = i->ifa_next)
        own = i->ifa_addr && i->ifa_addr->sa_family == AF_INET
              && reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == addr.s_addr;
    ::freeifaddrs(list);
    return own;
}

bool trustedPeer(const Socket &socket, int64_t pid)
{
    int64_t peerPid = 0;
    uint32_t peerUid = 0;
    if (!socket.peerCredentials(peerPid, peerUid))
        return false;
    // With pid 0 the user id alone decides.
    return peerUid == ::getuid() && (pid == 0 || peerPid == pid);
}

} // namespace ndirt::samehost
