#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace pelorin {

// Explains a stale source: keeps, for the most recent source selections, the catalogue's
// component hashes at that moment, and later names the components that have changed since.
class SourceGenerationDiagnostic {
public:
    enum class Category { session, topology, foreground, layout, appIdentity, targetEpoch };
    static constexpr std::array<Category, 6> allCategories{Category::session, Category::topology,
        Category::foreground, Category::layout, Category::appIdentity, Category::targetEpoch};
    static std::string_view rawValue(Category category);
    // Exact match only.
    static std::optional<Category> category(std::string_view rawValue);

    struct ComponentHashes {
        std::string session;
        std::string topology;
        std::string foreground;
        std::string layout;
        std::string appIdentity;
        std::string targetEpoch;

        const std::string& of(Category category) const;
        bool operator==(const ComponentHashes&) const = default;
    };

    struct Classification {
        enum class Kind { changed, matched, baselineUnavailable, targetDisappeared };
        Kind kind = Kind::baselineUnavailable;
        std::set<Category> changed;  // only for `changed`

        bool operator==(const Classification&) const = default;
    };

    static constexpr std::size_t capacity = 32;

    // The first hashes recorded for a pair are kept; the oldest pair goes when a 33rd arrives.
    void record(const std::string& sourceID, const std::string& generation, const ComponentHashes& hashes);
    Classification classify(const std::string& sourceID, const std::string& generation, bool targetPresent,
        const std::optional<ComponentHashes>& current) const;
    static std::string explanation(const Classification& classification);

    std::size_t size() const { return baselines_.size(); }

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, ComponentHashes> baselines_;
    std::deque<Key> arrival_;
};

} // namespace pelorin
