#pragma once

#include <string>

namespace ndirt {

// What the environment asks of this process's runtime, read once.
struct RuntimeConfig
{
    // HLR_NDI_CODEC: auto compresses video between hosts only; raw never; speedhq
    // whenever the peer takes it, on this host too.
    enum class Codec {
        Auto,
        Raw,
        SpeedHq
    };

    std::string domain;
    std::string machine;
    bool loopbackOnly = false;
    Codec codec = Codec::Auto;
    // Set when HLR_NDI_CODEC held something else (then auto).
    std::string codecWarning;
    // Frames through shared memory with same-host peers (HLR_NDI_SHM=0 turns it off).
    bool sharedMemory = true;
    // HLR_NDI_ANNOUNCE_TTL: seconds that other machines keep a network
    // announcement of this process without hearing from its host again.
    static constexpr unsigned kDefaultAnnounceTtl = 120;
    static constexpr unsigned kMinAnnounceTtl = 2;
    static constexpr unsigned kMaxAnnounceTtl = 4500;
    unsigned announceTtl = kDefaultAnnounceTtl;

    static const RuntimeConfig &get();
    static RuntimeConfig fromEnvironment();
    // Keeps only characters that are safe in a directory name.
    static std::string sanitizeDomain(const std::string &domain);
    static Codec parseCodec(const char *value, std::string *warning = nullptr);
    // The default for anything but a whole number of seconds within the bounds.
    static unsigned parseAnnounceTtl(const char *value, std::string *warning = nullptr);
};

} // namespace ndirt
