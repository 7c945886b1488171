#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace pelorin {

// A snapshot of the owner's own input: how long it has been quiet, how often it happened, and
// which run of the tracker counted it.
struct Activity {
    double idleSeconds = 0;
    std::int64_t localActivitySequence = 0;
    std::string trackerGeneration;

    bool operator==(const Activity&) const = default;
};

inline void to_json(nlohmann::json& out, const Activity& activity)
{
    out = nlohmann::json{{"idleSeconds", activity.idleSeconds},
        {"localActivitySequence", activity.localActivitySequence},
        {"trackerGeneration", activity.trackerGeneration}};
}

} // namespace pelorin
