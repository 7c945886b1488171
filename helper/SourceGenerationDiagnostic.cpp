#include "helper/SourceGenerationDiagnostic.h"

namespace pelorin {

std::string_view SourceGenerationDiagnostic::rawValue(Category category)
{
    switch (category) {
    case Category::session:
        return "session";
    case Category::topology:
        return "topology";
    case Category::foreground:
        return "foreground";
    case Category::layout:
        return "layout";
    case Category::appIdentity:
        return "appIdentity";
    case Category::targetEpoch:
        return "targetEpoch";
    }
    return {};
}

std::optional<SourceGenerationDiagnostic::Category> SourceGenerationDiagnostic::category(std::string_view raw)
{
    for (const Category c : allCategories) {
        if (rawValue(c) == raw)
            return c;
    }
    return std::nullopt;
}

const std::string& SourceGenerationDiagnostic::ComponentHashes::of(Category category) const
{
    switch (category) {
    case Category::session:
        return session;
    case Category::topology:
        return topology;
    case Category::foreground:
        return foreground;
    case Category::layout:
        return layout;
    case Category::appIdentity:
        return appIdentity;
    case Category::targetEpoch:
        break;
    }
    return targetEpoch;
}

void SourceGenerationDiagnostic::record(const std::string& sourceID, const std::string& generation,
    const ComponentHashes& hashes)
{
    Key key{sourceID, generation};
    if (baselines_.contains(key))
        return;
    baselines_.emplace(key, hashes);
    arrival_.push_back(std::move(key));
    if (arrival_.size() > capacity) {
        baselines_.erase(arrival_.front());
        arrival_.pop_front();
    }
}

SourceGenerationDiagnostic::Classification SourceGenerationDiagnostic::classify(const std::string& sourceID,
    const std::string& generation, bool targetPresent, const std::optional<ComponentHashes>& current) const
{
    using Kind = Classification::Kind;
    const auto baseline = baselines_.find(Key{sourceID, generation});
    if (baseline == baselines_.end())
        return {Kind::baselineUnavailable, {}};
    if (!targetPresent)
        return {Kind::targetDisappeared, {}};
    if (!current)
        return {Kind::baselineUnavailable, {}};
    std::set<Category> changed;
    for (const Category c : allCategories) {
        if (baseline->second.of(c) != current->of(c))
            changed.insert(c);
    }
    if (changed.empty())
        return {Kind::matched, {}};
    return {Kind::changed, std::move(changed)};
}

std::string SourceGenerationDiagnostic::explanation(const Classification& classification)
{
    using Kind = Classification::Kind;
    switch (classification.kind) {
    case Kind::matched:
        return "no tracked component changed";
    case Kind::baselineUnavailable:
        return "no baseline available for this exact source and generation";
    case Kind::targetDisappeared:
        return "target is no longer present";
    case Kind::changed:
        break;
    }
    std::string text = "changed: ";
    bool first = true;
    for (const Category c : allCategories) {
        if (!classification.changed.contains(c))
            continue;
        if (!first)
            text += ", ";
        text += rawValue(c);
        first = false;
    }
    return text;
}

} // namespace pelorin
