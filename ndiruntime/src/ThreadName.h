#pragma once

#include <pthread.h>

#include <string>

namespace ndirt {

// Names the calling thread as `top -H` and a debugger show it; the kernel
// keeps 15 bytes and refuses longer names, so they are cut.
inline void nameThisThread(const std::string &name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

} // namespace ndirt
