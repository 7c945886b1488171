/*
 * Turns each update of the waiting questions into a badge count, at most one notification, and a
 * clearing of old notifications. An update passes the settled check, then the badge, then the
 * tracker, which picks the new arrivals, and last the test for being in front. The tracker and the
 * last count carry over between updates, and everything outside is reached through the output
 * functions.
 */
#include "desktop/questions/QuestionAlerts.h"

#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/LauncherBadge.h"

#include <QGuiApplication>
#include <QUuid>

#include <algorithm>

namespace pelorin {

QuestionAlerts::QuestionAlerts(Output output) : output_(std::move(output)) {}

void QuestionAlerts::update(std::vector<Waiting> waiting, std::optional<QSet<QString>> known, bool settled,
                            std::set<QString> read)
{
    // Before the inbox's first finished refresh the desk neither counts nor announces.
    if (!settled)
        return;
    const int count = int(waiting.size());
    // The last count starts at 0, so a first settled update with nothing waiting leaves the badge
    // untouched.
    if (count != lastCount_ && output_.setBadge)
        output_.setBadge(count);

    std::vector<QuestionAlertTracker::Waiting> pairs;
    if (count == 0) {
        // Clearing happens only on the step from some to none, so the old count must be read
        // before it is reset below.
        if (lastCount_ > 0 && output_.clearNotices)
            output_.clearNotices();
        lastCount_ = 0;
    } else {
        lastCount_ = count;
        pairs.reserve(waiting.size());
        for (const Waiting& entry : waiting)
            pairs.push_back({entry.computer, entry.key});
    }

    // The tracker learns even when nothing is posted, so what arrived while the desk was in
    // front is never announced later.
    const std::vector<QString> arrivals = tracker_.newArrivals(pairs, known, read);
    if (arrivals.empty())
        return;
    if (output_.isFrontmost && output_.isFrontmost())
        return;
    std::vector<Waiting> announced;
    // Walking the waiting list, not the arrivals, recovers the provider and project that the
    // tracker's keys lack, and keeps the list's order.
    for (const Waiting& entry : waiting) {
        if (std::ranges::find(arrivals, entry.key) != arrivals.end())
            announced.push_back(entry);
    }
    if (output_.notify)
        output_.notify(notice(announced));
}

QuestionAlerts::Notice QuestionAlerts::notice(const std::vector<Waiting>& entries)
{
    Notice notice;
    // The prefix is what clearNotices later passes to closeAll, so both must use the same one.
    notice.identifier = QString(identifierPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    notice.body = QString::fromUtf8(openToAnswer);
    if (entries.size() == 1) {
        const Waiting& entry = entries.front();
        // The match is exact: any other provider, even one differing only in letter case, is
        // titled "A session is waiting for you".
        const bool named = entry.provider == QLatin1StringView("Zorevu") || entry.provider == QLatin1StringView("Codex");
        notice.title = (named ? entry.provider : QStringLiteral("A session")) + QStringLiteral(" is waiting for you");
        // A project "site" gives "site · Open Pelorin Desk to answer."; a missing or empty one
        // leaves the plain sentence.
        if (entry.project && !entry.project->isEmpty())
            notice.body = *entry.project + QStringLiteral(" \u00B7 ") + notice.body;
    } else {
        // Two entries give "2 requests are waiting for you". The list should not be empty; update
        // returns before this when there are no arrivals.
        notice.title = QString::number(entries.size()) + QStringLiteral(" requests are waiting for you");
    }
    return notice;
}

QuestionAlerts::Output QuestionAlerts::liveOutput(std::function<bool()> isFrontmost, Platform platform)
{
    std::function<bool()> active = platform.applicationActive;
    if (!active)
        active = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    Output output;
    // Without a window test the desk counts as not in front, so notices are still posted.
    output.isFrontmost = [active, isFrontmost] { return active() && isFrontmost && isFrontmost(); };
    const std::shared_ptr<LauncherBadge> badge = platform.badge;
    output.setBadge = [badge](int count) {
        if (badge)
            badge->setCount(count);
    };
    const std::shared_ptr<DesktopNotifications> notifications = platform.notifications;
    output.notify = [notifications](const Notice& notice) {
        if (notifications)
            notifications->post(notice.title, notice.body, notice.identifier);
    };
    output.clearNotices = [notifications] {
        if (notifications)
            notifications->closeAll(QString(identifierPrefix));
    };
    return output;
}

std::unique_ptr<QuestionAlerts> QuestionAlerts::live(std::function<bool()> isFrontmost, Platform platform)
{
    return std::make_unique<QuestionAlerts>(liveOutput(std::move(isFrontmost), std::move(platform)));
}

void QuestionAlerts::reveal(const std::function<void(const DeskLocation&)>& go, const std::function<void()>& activate)
{
    // Navigation runs before activation, so the desk is already asked for the questions sheet when
    // it is brought forward.
    if (go)
        go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    if (activate)
        activate();
}

} // namespace pelorin
