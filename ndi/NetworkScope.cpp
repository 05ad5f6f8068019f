#include "NetworkScope.h"

#include <mutex>

namespace ndi {

namespace {

std::mutex g_mutex;
NetworkScope g_scope;
uint64_t g_generation = 0;

} // namespace

void setNetworkScope(const NetworkScope &scope)
{
    std::lock_guard lock(g_mutex);
    if (scope.groups == g_scope.groups && scope.extraAddresses == g_scope.extraAddresses)
        return;
    g_scope = scope;
    ++g_generation;
}

NetworkScope networkScope()
{
    std::lock_guard lock(g_mutex);
    return g_scope;
}

uint64_t networkScopeGeneration()
{
    std::lock_guard lock(g_mutex);
    return g_generation;
}

} // namespace ndi
