#pragma once

#include <string>

namespace ndirt {

// What the environment asks of this process's runtime, read once.
struct RuntimeConfig {
    std::string domain;
    std::string machine;
    bool loopbackOnly = false;

    static const RuntimeConfig &get();
    static RuntimeConfig fromEnvironment();
    // Keeps only characters that are safe in a directory name.
    static std::string sanitizeDomain(const std::string &domain);
};

} // namespace ndirt
