#pragma once

#include "client/models/Host.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// One feed of one computer that could not be read, or was read incomplete, at its last attempt.
// The computer's last good data stays beside it.
struct HostFeedIssue {
    Host host;
    QString feed;  // "Sessions", "Agents", "Health" or "Inventory coverage: " + a source word
    QString message;
    std::optional<QDateTime> lastUpdated;  // the feed's last good read, when kept

    // Computer id in upper case, "/", feed: at most one issue per identity stands in a list.
    QString id() const;
    // The short heading of the feed.
    QString title() const;

    // The feed name of an incomplete inventory source; sources the desk does not name share "other".
    static QString coverageFeed(const QString& source);

    bool operator==(const HostFeedIssue&) const = default;
};

// The rules of a list of issues: ordered by when each computer and feed was last recorded,
// oldest first, never two with one identity.
namespace HostFeedIssues {

inline const QString sessions = QStringLiteral("Sessions");
inline const QString agents = QStringLiteral("Agents");
inline const QString health = QStringLiteral("Health");

// Replaces the issue with the same identity, moving it to the end.
void record(std::vector<HostFeedIssue>& issues, HostFeedIssue issue);
// Removes one feed's issue of one computer.
void clear(std::vector<HostFeedIssue>& issues, const QUuid& hostId, const QString& feed);
// After a good inventory read: "Sessions" and every coverage issue of the computer go.
void clearInventory(std::vector<HostFeedIssue>& issues, const QUuid& hostId);
// The feed is compared exactly.
bool isStale(const std::vector<HostFeedIssue>& issues, const QUuid& hostId, const QString& feed);

} // namespace HostFeedIssues
} // namespace pelorin
