/*
 * Parses a comma-separated list into group names and tests whether two lists share one. Names
 * compare without regard to case, while the first spelling given is kept. parse() falls back to
 * the default group when nothing usable remains, so its result is never empty and meets() has
 * something to compare.
 */
#include "Groups.h"

#include <strings.h>

#include <algorithm>

namespace ndirt {

namespace {

bool allowed(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-'
           || c == '_' || c == '.';
}

bool sameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// Unusable entries are skipped, not fatal: "Studio A, ,studio a,b/c" gives just "Studio A", the
// others being blank, repeated and holding a forbidden character.
Groups Groups::parse(const char *text)
{
    Groups groups;
    const std::string all = text ? text : "";
    size_t start = 0;
    while (start <= all.size() && groups.m_names.size() < kMaxGroups) {
        const size_t comma = std::min(all.find(',', start), all.size());
        std::string name = all.substr(start, comma - start);
        // After the last entry this is one past the size, which ends the loop.
        start = comma + 1;
        const size_t first = name.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        name = name.substr(first, name.find_last_not_of(' ') - first + 1);
        const bool repeated = std::any_of(groups.m_names.begin(), groups.m_names.end(),
                                          [&](const std::string &known) { return sameName(known, name); });
        if (name.size() <= kMaxNameBytes && std::all_of(name.begin(), name.end(), allowed) && !repeated)
            groups.m_names.push_back(std::move(name));
    }
    if (groups.m_names.empty())
        groups.m_names.emplace_back(kDefault);
    return groups;
}

// Parsed names hold no comma, so parse() reads this text back to the same list.
std::string Groups::text() const
{
    std::string out;
    for (const auto &name : m_names)
        out += (out.empty() ? "" : ",") + name;
    return out;
}

bool Groups::isDefault() const { return m_names.size() == 1 && sameName(m_names.front(), kDefault); }

bool Groups::meets(const Groups &other) const
{
    for (const auto &mine : m_names)
        for (const auto &theirs : other.m_names)
            if (sameName(mine, theirs))
                return true;
    return false;
}

} // namespace ndirt
