#include "NdiRuntime.h"

namespace ndi {

RecvHandle::~RecvHandle()
{
    if (m_instance)
        api().recv_destroy(m_instance);
}

} // namespace ndi
