/*
 * Names feed issues and keeps a caller's list of them free of duplicates. `coverageFeed` turns an
 * inventory source into a feed name, `title` turns a feed name into a heading, and the list
 * functions match entries by computer and feed. The lists belong to the callers, and nothing here
 * locks them.
 */
#include "client/models/HostFeedIssue.h"

#include "client/models/UuidText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pelorin {

namespace {

const QString coveragePrefix = QStringLiteral("Inventory coverage: ");

} // namespace

QString HostFeedIssue::id() const
{
    return upperUuidText(host.id) + u'/' + feed;
}

QString HostFeedIssue::title() const
{
    // These names must match what `coverageFeed` builds; a source named there but missing here
    // gets the general heading "Inventory".
    static const std::array<std::pair<const char*, const char*>, 5> titles{{
        {"Inventory coverage: codex-processes", "Codex processes"},
        {"Inventory coverage: zorevu", "Zorevu sessions"},
        {"Inventory coverage: workers", "Workers"},
        {"Inventory coverage: existing-sessions", "Sessions"},
        {"Inventory coverage: resources", "Resource usage"},
    }};
    for (const auto& [known, title] : titles)
        if (feed == QLatin1StringView(known))
            return QString::fromLatin1(title);
    if (feed.startsWith(QStringLiteral("Inventory coverage:")))
        return QStringLiteral("Inventory");
    return feed;
}

QString HostFeedIssue::coverageFeed(const QString& source)
{
    static const std::array<const char*, 5> named{"workers", "zorevu", "existing-sessions", "codex-processes",
                                                  "resources"};
    const bool known = std::any_of(named.begin(), named.end(),
                                   [&](const char* word) { return source == QLatin1StringView(word); });
    // Unnamed sources all become "Inventory coverage: other", so on one computer the latest
    // recorded replaces the one before.
    return coveragePrefix + (known ? source : QStringLiteral("other"));
}

namespace HostFeedIssues {

// `issue` is taken by value, so erasing from the list cannot invalidate it, even when the caller
// passes one of the list's own elements.
void record(std::vector<HostFeedIssue>& issues, HostFeedIssue issue)
{
    const QString id = issue.id();
    std::erase_if(issues, [&](const HostFeedIssue& existing) { return existing.id() == id; });
    issues.push_back(std::move(issue));
}

void clear(std::vector<HostFeedIssue>& issues, const QUuid& hostId, const QString& feed)
{
    std::erase_if(issues, [&](const HostFeedIssue& i) { return i.host.id == hostId && i.feed == feed; });
}

// Issues of the "Agents" and "Health" feeds stay, as do those of other computers.
void clearInventory(std::vector<HostFeedIssue>& issues, const QUuid& hostId)
{
    std::erase_if(issues, [&](const HostFeedIssue& i) {
        return i.host.id == hostId && (i.feed == sessions || i.feed.startsWith(QStringLiteral("Inventory coverage:")));
    });
}

bool isStale(const std::vector<HostFeedIssue>& issues, const QUuid& hostId, const QString& feed)
{
    return std::any_of(issues.begin(), issues.end(),
                       [&](const HostFeedIssue& i) { return i.host.id == hostId && i.feed == feed; });
}

} // namespace HostFeedIssues
} // namespace pelorin
