/*
 * Checks the sentences, ids and order that WorkNotices gives for computers that could not be read,
 * with literal hosts and issues as input and no store or network behind them. The tests go from
 * building the notices, to naming the computers left unread, to the sentences that use those
 * names. Hosts are shared constants, told apart by their ids. Most tests walk a table of cases, so
 * a new rule usually means one more row.
 */
#include "desktop/work/WorkNotices.h"

#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelorin;

namespace {

// The expected texts show this name as "Studio Mini", so the plus sign reveals whether a text
// shows the raw name. The lower-case hex letters of the ids likewise reveal that notice ids are
// written in upper case.
const Host noticeStudio{QUuid("{aaaaaaaa-1111-4111-8111-111111111111}"), "Studio+Mini", "https://studio.local:7443"};
const Host noticeLaptop{QUuid("{bbbbbbbb-2222-4222-8222-222222222222}"), "Laptop", "https://laptop.local:7443"};
const Host noticeTower{QUuid("{cccccccc-3333-4333-8333-333333333333}"), "Tower", "https://tower.local:7443"};
const Host noticeStranger{QUuid("{dddddddd-4444-4444-8444-444444444444}"), "Stranger", "https://stranger:7443"};

// The default message appears in no expected text: a "Sessions" or coverage issue is worded as a
// fixed sentence, while the "Agents" issue shows the message it carries.
HostFeedIssue noticeIssue(const Host& host, const QString& feed, const QString& message = "timed out")
{
    return HostFeedIssue{.host = host, .feed = feed, .message = message, .lastUpdated = std::nullopt};
}

TEST(WorkNoticesMakeTest, InventoryNoticesOfPairedComputersThenPortfolioNotices)
{
    // The issue carries the name it was read under; the notice names the computer as paired now.
    Host renamed = noticeStudio;
    renamed.name = "Old name";
    // Issues are matched to computers by id, so the renamed Studio still counts as paired and the
    // stranger drops out. The result follows the order of the issues, not of the hosts: Laptop is
    // paired first here, yet its notice comes after both of Studio's.
    const std::vector<WorkNotice> notices = WorkNotices::make(
        {noticeIssue(renamed, "Sessions"), noticeIssue(noticeStranger, "Sessions"),
         noticeIssue(noticeStudio, "Agents", "HTTP 500"), noticeIssue(noticeLaptop, "Inventory coverage: workers")},
        {DeskPortfolioNotice{"stale/abc", "The board of Laptop is 5 min old."}, DeskPortfolioNotice{"x", "Second."}},
        {noticeLaptop, noticeStudio});
    // An inventory id joins the source, the computer's id and the feed. A portfolio id puts
    // "portfolio/" before the notice's own id, so "stale/abc" becomes "portfolio/stale/abc".
    const std::vector<WorkNotice> expected{
        {"inventory/AAAAAAAA-1111-4111-8111-111111111111/Sessions", WorkNotice::Source::inventory,
         "Studio Mini: Some sessions can\u2019t be read right now"},
        {"inventory/AAAAAAAA-1111-4111-8111-111111111111/Agents", WorkNotice::Source::inventory,
         "Studio Mini: Agents: HTTP 500"},
        {"inventory/BBBBBBBB-2222-4222-8222-222222222222/Inventory coverage: workers", WorkNotice::Source::inventory,
         "Laptop: Some background workers can\u2019t be read right now"},
        {"portfolio/stale/abc", WorkNotice::Source::portfolio, "The board of Laptop is 5 min old."},
        {"portfolio/x", WorkNotice::Source::portfolio, "Second."},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(notices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notices[i].id, expected[i].id);
        EXPECT_EQ(notices[i].source, expected[i].source) << i;
        EXPECT_EQ(notices[i].text, expected[i].text);
    }
    EXPECT_TRUE(WorkNotices::make({}, {}, {noticeStudio}).empty());
    EXPECT_TRUE(WorkNotices::make({noticeIssue(noticeStudio, "Sessions")}, {}, {}).empty());
}

// A computer is unread through the exact feed "Sessions", a feed beginning "Inventory coverage: ",
// or an entry among the board errors. Lower-case "sessions" and a bare "Inventory coverage" don't
// count.
TEST(WorkNoticesUnreadTest, ComputersWithoutSessionsOrABoardAreUnread)
{
    // The names come back in this order. In the ordering case Tower's issue comes first and Studio
    // has three reasons, yet the answer is Studio Mini once, then Tower.
    const std::vector<Host> hosts{noticeStudio, noticeLaptop, noticeTower};
    const struct {
        const char* name;
        std::vector<HostFeedIssue> issues;
        std::map<QUuid, QString> workErrors;
        std::vector<QString> unread;
    } cases[] = {
        {"nothing missing", {}, {}, {}},
        {"sessions feed", {noticeIssue(noticeTower, "Sessions")}, {}, {"Tower"}},
        {"coverage feed", {noticeIssue(noticeLaptop, "Inventory coverage: zorevu")}, {}, {"Laptop"}},
        {"other feeds do not count",
         {noticeIssue(noticeLaptop, "Agents"), noticeIssue(noticeLaptop, "Health"), noticeIssue(noticeLaptop, "sessions"),
          noticeIssue(noticeLaptop, "Inventory coverage")},
         {},
         {}},
        {"a board error alone counts", {}, {{noticeLaptop.id, "HTTP 502"}}, {"Laptop"}},
        {"in hosts order, each once",
         {noticeIssue(noticeTower, "Sessions"), noticeIssue(noticeStudio, "Sessions"),
          noticeIssue(noticeStudio, "Inventory coverage: workers")},
         {{noticeStudio.id, "timeout"}},
         {"Studio Mini", "Tower"}},
        {"unpaired computers are left out",
         {noticeIssue(noticeStranger, "Sessions")},
         {{noticeStranger.id, "timeout"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkNotices::unreadComputers(hosts, c.issues, c.workErrors), c.unread);
    }
}

// The two long texts need both the filter "all" and a blank query, and " \n\t" counts as blank.
// With "x" typed or another filter chosen the answer stays "Nothing matches.", even while Tower is
// unread. One name takes "its", several take "their".
TEST(WorkNoticesTextTest, EmptyMessageNamesTheUnreadComputers)
{
    const QString nothing = "Nothing matches.";
    const struct {
        WorkFilter filter;
        QString query;
        std::vector<QString> unread;
        QString message;
    } cases[] = {
        {WorkFilter::all, "", {},
         "No projects, sessions or terminals yet. Add a project folder or start a session."},
        {WorkFilter::all, " \n\t", {},
         "No projects, sessions or terminals yet. Add a project folder or start a session."},
        {WorkFilter::all, "", {"Tower"},
         "Couldn\u2019t read Tower, so its projects and sessions aren\u2019t shown. See the notices above; Desk tries "
         "again shortly."},
        {WorkFilter::all, "  ", {"Studio", "Tower"},
         "Couldn\u2019t read Studio and Tower, so their projects and sessions aren\u2019t shown. See the notices above; "
         "Desk tries again shortly."},
        {WorkFilter::all, "", {"A", "B", "C"},
         "Couldn\u2019t read A, B and C, so their projects and sessions aren\u2019t shown. See the notices above; Desk "
         "tries again shortly."},
        {WorkFilter::all, "x", {"Tower"}, nothing},
        {WorkFilter::needsMe, "", {"Tower"}, nothing},
        {WorkFilter::idle, "", {}, nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkNotices::emptyMessage(c.filter, c.query, c.unread), c.message) << c.message.toStdString();
}

// Commas part all names but the last two, which "and" joins without a comma. An empty list gives
// an empty text.
TEST(WorkNoticesTextTest, NamesJoinForASentence)
{
    const struct {
        std::vector<QString> names;
        QString text;
    } cases[] = {
        {{}, ""},
        {{"A"}, "A"},
        {{"A", "B"}, "A and B"},
        {{"A", "B", "C"}, "A, B and C"},
        {{"A", "B", "C", "D"}, "A, B, C and D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkNotices::names(c.names), c.text);
}

// The recovery sentence is a fallback: it shows only when recovery is needed and there is no
// message. With neither, the result is no value rather than an empty text.
TEST(WorkNoticesTextTest, CommandMessagePrefersTheStoresMessage)
{
    const QString recovery =
        "A previous priority or urgency change isn\u2019t confirmed yet. Those controls stay off until it is checked.";
    const struct {
        std::optional<QString> message;
        bool recoveryNeeded;
        std::optional<QString> shown;
    } cases[] = {
        {std::nullopt, false, std::nullopt},
        {std::nullopt, true, recovery},
        {"Priority saved.", false, "Priority saved."},
        {"The computer did not answer.", true, "The computer did not answer."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkNotices::commandMessage(c.message, c.recoveryNeeded), c.shown);
}

} // namespace
