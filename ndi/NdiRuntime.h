#pragma once

#include "ndiruntime/ndi.h"

namespace ndi {

/// Initialises the NDI runtime once per process; every caller gets the first result.
bool initialize();

/// Owns one runtime receive instance. Shared by the receive loop and by every
/// frame lent to the display, so the instance outlives all frames taken from it.
class RecvHandle
{
public:
    explicit RecvHandle(NDIlib_recv_instance_t instance) : m_instance(instance) {}
    ~RecvHandle();
    RecvHandle(const RecvHandle &) = delete;
    RecvHandle &operator=(const RecvHandle &) = delete;

    NDIlib_recv_instance_t get() const { return m_instance; }

private:
    NDIlib_recv_instance_t m_instance;
};

} // namespace ndi
