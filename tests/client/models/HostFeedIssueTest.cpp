#include "client/models/HostFeedIssue.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

Host hostA()
{
    return {QUuid::fromString(QStringLiteral("8d3f2a10-4b7c-4e21-9a55-0c1d2e3f4a5b")), "Studio", "https://studio.example"};
}

Host hostB()
{
    return {QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555")), "Mini", "https://mini.example"};
}

HostFeedIssue issue(const Host& host, const QString& feed, const QString& message = "down")
{
    return {host, feed, message, std::nullopt};
}

TEST(HostFeedIssueTest, IdentityAndTitle)
{
    struct Case {
        QString feed;
        const char* title;
    };
    const Case cases[] = {
        {HostFeedIssue::coverageFeed("codex-processes"), "Codex processes"},
        {HostFeedIssue::coverageFeed("zorevu"), "Zorevu sessions"},
        {HostFeedIssue::coverageFeed("workers"), "Workers"},
        {HostFeedIssue::coverageFeed("existing-sessions"), "Sessions"},
        {HostFeedIssue::coverageFeed("resources"), "Resource usage"},
        {HostFeedIssue::coverageFeed("gpu"), "Inventory"},
        {"Inventory coverage:x", "Inventory"},
        {"Agents", "Agents"},
        {"Health", "Health"},
        {"Sessions", "Sessions"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(issue(hostA(), c.feed).title(), c.title) << c.feed.toStdString();
    EXPECT_EQ(HostFeedIssue::coverageFeed("gpu"), "Inventory coverage: other");
    EXPECT_EQ(HostFeedIssue::coverageFeed("Workers"), "Inventory coverage: other");
    EXPECT_EQ(issue(hostA(), "Agents").id(), "8D3F2A10-4B7C-4E21-9A55-0C1D2E3F4A5B/Agents");
}

TEST(HostFeedIssueTest, RecordingReplacesAndMovesToTheEnd)
{
    std::vector<HostFeedIssue> issues;
    HostFeedIssues::record(issues, issue(hostA(), "Sessions", "first"));
    HostFeedIssues::record(issues, issue(hostB(), "Sessions"));
    HostFeedIssues::record(issues, issue(hostA(), "Sessions", "second"));
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].host, hostB());
    EXPECT_EQ(issues[1].message, "second");

    // Two unknown sources of one computer share one issue.
    HostFeedIssues::record(issues, issue(hostA(), HostFeedIssue::coverageFeed("gpu"), "a"));
    HostFeedIssues::record(issues, issue(hostA(), HostFeedIssue::coverageFeed("npu"), "b"));
    EXPECT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues.back().message, "b");
}

TEST(HostFeedIssueTest, ClearingAndStaleness)
{
    std::vector<HostFeedIssue> issues;
    HostFeedIssues::record(issues, issue(hostA(), HostFeedIssue::coverageFeed("workers")));
    EXPECT_FALSE(HostFeedIssues::isStale(issues, hostA().id, "Sessions"));
    HostFeedIssues::record(issues, issue(hostA(), "Sessions"));
    HostFeedIssues::record(issues, issue(hostA(), "Health"));
    HostFeedIssues::record(issues, issue(hostB(), "Sessions"));
    EXPECT_TRUE(HostFeedIssues::isStale(issues, hostA().id, "Sessions"));
    EXPECT_FALSE(HostFeedIssues::isStale(issues, hostA().id, "health"));

    HostFeedIssues::clearInventory(issues, hostA().id);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].feed, "Health");
    EXPECT_EQ(issues[1].host, hostB());

    HostFeedIssues::clear(issues, hostA().id, "Health");
    EXPECT_EQ(issues.size(), 1u);
    EXPECT_TRUE(HostFeedIssues::isStale(issues, hostB().id, "Sessions"));
}

} // namespace
} // namespace pelorin
