#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// A short, readable title for an agent session, from its raw title (often the first prompt,
// with markup tags and links in it).
class PelorinSessionTitle {
public:
    PelorinSessionTitle() = delete;

    static constexpr int maximumLength = 70;
    static constexpr int minimumLength = 4;

    // Markup and links removed, white space collapsed, at most 70 characters (then ending in
    // "…"); "<provider> session", with " · <project>" when there is one, when fewer than four
    // characters are left.
    static QString clean(const QString& raw, const QString& provider, const std::optional<QString>& project);
};

} // namespace pelorin
