/*
 * Builds the Work place's wording: its notices, the sentence shown for an empty list and the line
 * about the last owner command. No state is held here between calls. The functions meet through
 * their arguments: emptyMessage takes a list of computer names such as unreadComputers returns,
 * and passes it to names to be joined into one phrase.
 */
#include "desktop/work/WorkNotices.h"

#include "desktop/sessions/SessionActivityCopy.h"

#include <QHash>

#include <algorithm>

namespace pelorin {

namespace WorkNotices {

std::vector<WorkNotice> make(const std::vector<HostFeedIssue>& issues, const std::vector<DeskPortfolioNotice>& portfolio,
                             const std::vector<Host>& hosts)
{
    // Holds pointers into hosts, which outlives the map, so no Host is copied. Where two hosts
    // share an id, the first is kept.
    QHash<QUuid, const Host*> paired;
    for (const Host& host : hosts)
        if (!paired.contains(host.id))
            paired.insert(host.id, &host);
    std::vector<WorkNotice> notices;
    notices.reserve(issues.size() + portfolio.size());
    for (const HostFeedIssue& issue : issues) {
        const auto host = paired.constFind(issue.host.id);
        if (host == paired.constEnd())
            continue;  // no longer paired
        // The name is the paired host's, not that of the copy inside the issue. The feed in the id
        // keeps two failed feeds of one computer apart.
        notices.push_back(WorkNotice{
            .id = QStringLiteral("inventory/") + issue.host.id.toString(QUuid::WithoutBraces).toUpper() + u'/' + issue.feed,
            .source = WorkNotice::Source::inventory,
            .text = (*host)->displayName() + QStringLiteral(": ")
                    + SessionActivityCopy::sourceIssue(issue.title(), issue.message)});
    }
    for (const DeskPortfolioNotice& notice : portfolio) {
        notices.push_back(WorkNotice{.id = QStringLiteral("portfolio/") + notice.id,
                                     .source = WorkNotice::Source::portfolio,
                                     .text = notice.text});
    }
    return notices;
}

std::vector<QString> unreadComputers(const std::vector<Host>& hosts, const std::vector<HostFeedIssue>& issues,
                                     const std::map<QUuid, QString>& workErrors)
{
    std::vector<QString> unread;
    for (const Host& host : hosts) {
        // A computer is named once, however many of its feeds failed. An issue with another feed
        // does not count it as unread.
        const bool missing = workErrors.contains(host.id)
                             || std::any_of(issues.begin(), issues.end(), [&](const HostFeedIssue& issue) {
                                    return issue.host.id == host.id
                                           && (issue.feed == u"Sessions"
                                               || issue.feed.startsWith(QLatin1StringView("Inventory coverage:")));
                                });
        if (missing)
            unread.push_back(host.displayName());
    }
    return unread;
}

QString emptyMessage(WorkFilter filter, const QString& query, const std::vector<QString>& unreadComputers)
{
    // Tested first, so unread computers go unmentioned while a filter or search is on. A query of
    // blanks counts as no search.
    if (filter != WorkFilter::all || !query.trimmed().isEmpty())
        return QStringLiteral("Nothing matches.");
    if (unreadComputers.empty())
        return QStringLiteral("No projects, sessions or terminals yet. Add a project folder or start a session.");
    return QStringLiteral("Couldn\u2019t read ") + names(unreadComputers) + QStringLiteral(", so ")
           + (unreadComputers.size() == 1 ? QStringLiteral("its") : QStringLiteral("their"))
           + QStringLiteral(" projects and sessions aren\u2019t shown. See the notices above; Desk tries again shortly.");
}

QString names(const std::vector<QString>& names)
{
    if (names.empty())
        return {};
    QString text = names.front();
    // For a, b and c, i = 1 adds ", b" and i = 2, the last, adds " and c".
    for (std::size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + names[i];
    return text;
}

std::optional<QString> commandMessage(const std::optional<QString>& message, bool recoveryNeeded)
{
    // The test is for presence, so an empty text is still returned as the message.
    if (message)
        return message;
    if (recoveryNeeded)
        return QStringLiteral(
            "A previous priority or urgency change isn\u2019t confirmed yet. Those controls stay off until it is checked.");
    return std::nullopt;
}

} // namespace WorkNotices

} // namespace pelorin
