/*
 * Reads the runtime's settings from environment variables once and keeps them for the life of the
 * process. Each value is cleaned or checked as it is read, and a missing or unusable one falls
 * back to a default, so reading never fails. The parsers hand their warnings back as text, and
 * fromEnvironment prints them to stderr.
 */
#include "RuntimeConfig.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ndirt {

const RuntimeConfig &RuntimeConfig::get()
{
    // Built by the first caller, with other threads waiting for it; later changes to the
    // environment have no effect.
    static const RuntimeConfig config = fromEnvironment();
    return config;
}

RuntimeConfig RuntimeConfig::fromEnvironment()
{
    RuntimeConfig c;
    const char *domain = std::getenv("HLR_NDI_DOMAIN");
    c.domain = sanitizeDomain(domain ? domain : "");

    const char *machine = std::getenv("HLR_NDI_MACHINE");
    if (machine && *machine) {
        // Keeps at most 253 bytes and drops control characters. The unsigned cast lets UTF-8 bytes
        // from 0x80 up pass where char is signed. A name made only of control characters ends up
        // empty and falls through to the host name.
        for (const char *p = machine; *p && c.machine.size() < 253; ++p)
            if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f)
                c.machine += *p;
    }
    if (c.machine.empty()) {
        char host[256] = {};
        // The last byte stays zero, so the loop below finds an end even if a long name was cut
        // without a terminator.
        if (gethostname(host, sizeof host - 1) == 0) {
            for (const char *p = host; *p; ++p) {
                const auto ch = static_cast<unsigned char>(*p);
                if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_')
                    c.machine += char(std::toupper(ch));
            }
        }
        if (c.machine.empty())
            c.machine = "LOCALHOST";
    }

    const char *loopback = std::getenv("HLR_NDI_LOOPBACK");
    c.loopbackOnly = loopback && std::strcmp(loopback, "1") == 0;
    c.codec = parseCodec(std::getenv("HLR_NDI_CODEC"), &c.codecWarning);
    if (!c.codecWarning.empty())
        std::fprintf(stderr, "warning: %s\n", c.codecWarning.c_str());
    const char *shm = std::getenv("HLR_NDI_SHM");
    // On unless the value is exactly "0", whereas the loopback setting above is off unless it is
    // exactly "1".
    c.sharedMemory = !(shm && std::strcmp(shm, "0") == 0);
    std::string ttlWarning;
    c.announceTtl = parseAnnounceTtl(std::getenv("HLR_NDI_ANNOUNCE_TTL"), &ttlWarning);
    if (!ttlWarning.empty())
        std::fprintf(stderr, "warning: %s\n", ttlWarning.c_str());
    return c;
}

unsigned RuntimeConfig::parseAnnounceTtl(const char *value, std::string *warning)
{
    if (!value || !*value)
        return kDefaultAnnounceTtl;
    unsigned seconds = 0;
    const char *end = value + std::strlen(value);
    const auto [at, error] = std::from_chars(value, end, seconds);
    // The whole text must be one number in range: "30s" stops at the s, so at differs from end,
    // and an overflowing number sets error. A leading space or sign is refused as well.
    if (error != std::errc() || at != end || seconds < kMinAnnounceTtl || seconds > kMaxAnnounceTtl) {
        if (warning)
            *warning = "HLR_NDI_ANNOUNCE_TTL: not a number of seconds from " + std::to_string(kMinAnnounceTtl) + " to "
                       + std::to_string(kMaxAnnounceTtl) + "; using " + std::to_string(kDefaultAnnounceTtl);
        return kDefaultAnnounceTtl;
    }
    return seconds;
}

RuntimeConfig::Codec RuntimeConfig::parseCodec(const char *value, std::string *warning)
{
    // Unset, empty and "auto" pass silently. Matching is case-sensitive, so "RAW" gives the
    // warning and Auto.
    if (!value || !*value || std::strcmp(value, "auto") == 0)
        return Codec::Auto;
    if (std::strcmp(value, "raw") == 0)
        return Codec::Raw;
    if (std::strcmp(value, "speedhq") == 0)
        return Codec::SpeedHq;
    if (warning)
        *warning = "HLR_NDI_CODEC: unknown value (auto, raw or speedhq); using auto";
    return Codec::Auto;
}

std::string RuntimeConfig::sanitizeDomain(const std::string &domain)
{
    std::string out;
    for (char ch : domain) {
        if (out.size() >= 100)
            break;
        const auto c = static_cast<unsigned char>(ch);
        // Replaces byte for byte, so the length is kept up to the limit of 100: "my net/1" becomes
        // "my_net_1".
        out += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? ch : '_';
    }
    if (out.empty())
        return "default";
    // Rules out a leading dot, and with it the special path names: ".." becomes "_.".
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

} // namespace ndirt
