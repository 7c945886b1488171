#pragma once

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// Which waiting questions are new to the owner. A computer read for the first time is seeded:
// what it already has is recorded without being announced. Nothing is kept across runs.
struct QuestionAlertTracker {
    struct Waiting {
        QString computer;
        QString key;
    };

    std::set<QString> seeded;     // the computers readable at the previous update
    std::set<QString> announced;  // told about, or recorded silently

    // The keys to announce, in the order of `waiting`. `known` is every key the inbox holds, or
    // none when a read was incomplete; only with it are keys that left the inbox forgotten.
    std::vector<QString> newArrivals(const std::vector<Waiting>& waiting, const std::optional<std::set<QString>>& known,
                                     const std::set<QString>& read);

    bool operator==(const QuestionAlertTracker&) const = default;
};

} // namespace pelorin
