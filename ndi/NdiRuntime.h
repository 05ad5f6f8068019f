#pragma once

#include "NdiApi.h"

namespace ndi {

/// Owns one runtime receive instance. Shared by the receive loop and by every
/// frame lent to the display, so the instance outlives all frames taken from it.
class RecvHandle
{
public:
    explicit RecvHandle(RecvInstance instance)
        : m_instance(instance)
    {}
    ~RecvHandle();
    RecvHandle(const RecvHandle &) = delete;
    RecvHandle &operator=(const RecvHandle &) = delete;

    RecvInstance get() const { return m_instance; }

private:
    RecvInstance m_instance;
};

} // namespace ndi
