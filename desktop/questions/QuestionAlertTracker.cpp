#include "desktop/questions/QuestionAlertTracker.h"

namespace pelorin {

std::vector<QString> QuestionAlertTracker::newArrivals(const std::vector<Waiting>& waiting,
                                                       const std::optional<QSet<QString>>& known,
                                                       const std::set<QString>& read)
{
    std::set<QString> firstSeen;
    for (const QString& computer : read) {
        if (!seeded.contains(computer))
            firstSeen.insert(computer);
    }
    // Replaced, not joined: a computer that drops out and comes back is seeded again.
    seeded = read;

    std::vector<QString> arrivals;
    QSet<QString> readable;
    for (const Waiting& entry : waiting) {
        // Questions of a computer not read are neither recorded nor announced.
        if (!read.contains(entry.computer))
            continue;
        readable.insert(entry.key);
        if (announced.contains(entry.key))
            continue;
        announced.insert(entry.key);
        if (!firstSeen.contains(entry.computer))
            arrivals.push_back(entry.key);
    }

    // Without a complete read a vanished question may only be unread, so it is kept: it must not
    // be announced again when the read recovers.
    if (known) {
        QSet<QString> kept;
        for (const QString& key : announced) {
            if (known->contains(key) || readable.contains(key))
                kept.insert(key);
        }
        announced = std::move(kept);
    }
    return arrivals;
}

} // namespace pelorin
