#include "NdiRuntime.h"

#include <mutex>

namespace ndi {

bool initialize()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = NDIlib_initialize(); });
    return ok;
}

RecvHandle::~RecvHandle()
{
    if (m_instance)
        NDIlib_recv_destroy(m_instance);
}

} // namespace ndi
