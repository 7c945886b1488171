#pragma once

#include <QSet>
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
    // Told about, or recorded silently. Hashed: fifty computers' keys share their computer's id at
    // the front, so ordered lookups compare that again at every step.
    QSet<QString> announced;

    // The keys to announce, in the order of `waiting`. `known` is every key the inbox holds, or
    // none when a read was incomplete; only with it are keys that left the inbox forgotten.
    std::vector<QString> newArrivals(const std::vector<Waiting>& waiting, const std::optional<QSet<QString>>& known,
                                     const std::set<QString>& read);

    bool operator==(const QuestionAlertTracker&) const = default;
};

} // namespace pelorin
