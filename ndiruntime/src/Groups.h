#pragma once

#include <string>
#include <vector>

namespace ndirt {

// The groups a sender is published in, or that a finder looks at: a finder
// lists a source when they share one. Names are compared ignoring ASCII case.
class Groups
{
public:
    static constexpr size_t kMaxGroups = 8;
    static constexpr size_t kMaxNameBytes = 24;
    static constexpr const char *kDefault = "public";

    // From a comma-separated list ("a, b"): each name trimmed; empty ones, those
    // longer than kMaxNameBytes or with other characters than letters, digits,
    // space, '-', '_' and '.', repeats and any beyond kMaxGroups left out.
    // "public" when none is left (null and "" included).
    static Groups parse(const char *text);

    // "a,b": as announced.
    std::string text() const;
    bool isDefault() const;
    bool meets(const Groups &other) const;
    const std::vector<std::string> &names() const { return m_names; }

private:
    std::vector<std::string> m_names;
};

} // namespace ndirt
