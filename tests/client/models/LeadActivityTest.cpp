/*
 * Feeds hand-written JSON through the page decoder and compares whole decoded values, then checks
 * the two questions asked of the result: whether an event is usable and whether a page belongs to
 * a conversation. The JSON comes from one valid envelope into which each test splices its own
 * events or from which it cuts a key, so a failure points at the changed part. Decoding is strict
 * here: a wrong type in an optional field fails the page, while null counts as absent.
 */
#include "client/models/LeadActivity.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

Expected<LeadActivityPage, DecodeError> decodedActivity(const QByteArray& text)
{
    return decodeJson<LeadActivityPage>(text);
}

// The events go in as raw text, so a caller can pass a list, a broken event or even null.
// Everything before them is a valid envelope with one gap at offset 3.
QByteArray activityPage(const char* events)
{
    return QByteArray(R"({"source":"local-rollout","threadId":"t1","account":"main","cursor":"c2",)"
                      R"("cursorReset":false,"partial":false,"hasMore":true,"gapsTruncated":false,)"
                      R"("gaps":[{"kind":"incomplete_record","atOffset":3}],"events":)")
           + events + "}";
}

TEST(LeadActivityTest, APageReadsEveryField)
{
    // The first event carries a key the model does not know, "extra", which must not fail the
    // page. The third has only a kind and an id, the least a readable event needs.
    const auto page = decodedActivity(activityPage(
        R"([{"kind":"tool","id":"e1","at":"2026-03-10T12:00:00.5Z","tool":"shell","phase":"started",
             "preview":{"text":"ls","truncated":false,"redacted":true},"extra":1},
            {"kind":"message","id":"e2","message":{"id":"m1","ordinal":7,"role":"assistant","text":"Done."}},
            {"kind":"tool","id":"e3"}])"));
    ASSERT_TRUE(page) << page.error().message().toStdString();
    EXPECT_EQ(page->source, LeadActivityPage::localSource);
    EXPECT_EQ(page->cursor, "c2");
    EXPECT_TRUE(page->hasMore);
    EXPECT_EQ(page->gaps, (std::vector<LeadHistoryGap>{{LeadHistoryGapKind::incompleteRecord, 3}}));
    ASSERT_EQ(page->events.size(), 3u);
    EXPECT_EQ(page->events[0],
              (LeadActivityEvent{"tool", "e1", QStringLiteral("2026-03-10T12:00:00.5Z"), std::nullopt,
                                 QStringLiteral("shell"), QStringLiteral("started"),
                                 LeadActivityPreview{"ls", false, true}}));
    // The JSON message has neither "at" nor "truncated"; they read as nullopt and false.
    EXPECT_EQ(page->events[1].message,
              (LeadHistoryMessage{"m1", 7, LeadMessageRole::assistant, "Done.", std::nullopt, false}));
    EXPECT_EQ(page->events[2], (LeadActivityEvent{"tool", "e3", {}, {}, {}, {}, {}}));
}

struct BrokenCase {
    const char* name;
    QByteArray json;
};

class LeadActivityBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

// There is no partial result: one bad event costs the envelope and its other events too.
TEST_P(LeadActivityBrokenTest, AnyMalformedPartFailsTheWholePage)
{
    EXPECT_FALSE(decodedActivity(GetParam().json));
}

// Cuts from the key's opening quote through the next comma, so what remains is still valid JSON.
// For "cursor" that removes "cursor":"c2", and the colon in the needle keeps it from matching
// "cursorReset". It suits only keys that are followed by another one and whose value holds no
// comma, which rules out "gaps" and "events".
QByteArray withoutKey(const char* key)
{
    QByteArray page = activityPage("[]");
    const QByteArray needle = QByteArray("\"") + key + "\":";
    const qsizetype at = page.indexOf(needle);
    const qsizetype end = page.indexOf(',', at);
    return page.remove(at, end - at + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LeadActivityBrokenTest,
    ::testing::Values(
        BrokenCase{"no_gaps_truncated", withoutKey("gapsTruncated")},
        BrokenCase{"no_cursor", withoutKey("cursor")},
        BrokenCase{"no_source", withoutKey("source")},
        BrokenCase{"events_null", activityPage("null")},
        BrokenCase{"event_without_id", activityPage(R"([{"kind":"tool"}])")},
        BrokenCase{"time_not_a_string", activityPage(R"([{"kind":"tool","id":"e","at":5}])")},
        BrokenCase{"preview_without_redacted",
                   activityPage(R"([{"kind":"tool","id":"e","preview":{"text":"x","truncated":false}}])")},
        BrokenCase{"message_without_text",
                   activityPage(R"([{"kind":"message","id":"e","message":{"id":"m","ordinal":1,"role":"user"}}])")},
        BrokenCase{"has_more_not_a_bool", activityPage("[]").replace(R"("hasMore":true)", R"("hasMore":"yes")")}),
    [](const auto& c) { return std::string(c.param.name); });

// Null and a missing key give the same event, while a value of the wrong type, such as "at":5
// above, fails the page.
TEST(LeadActivityTest, NullOptionalFieldsReadAsAbsent)
{
    const auto page = decodedActivity(
        activityPage(R"([{"kind":"tool","id":"e","at":null,"message":null,"tool":null,"phase":null,"preview":null}])"));
    ASSERT_TRUE(page) << page.error().message().toStdString();
    EXPECT_EQ(page->events.at(0), (LeadActivityEvent{"tool", "e", {}, {}, {}, {}, {}}));
}

struct UsableCase {
    const char* name;
    LeadActivityEvent event;
    bool usable;
};

class LeadActivityEventTest : public ::testing::TestWithParam<UsableCase> {};

// A tool step needs a name and the phase started or completed; a message event needs its message.
// The kind decides first: "other_kind" has both a message and a complete tool step and is still
// refused.
TEST_P(LeadActivityEventTest, OnlyMessagesAndNamedToolStepsAreKept)
{
    EXPECT_EQ(GetParam().event.usable(), GetParam().usable);
}

LeadActivityEvent toolStep(QString id, QString tool, QString phase = QStringLiteral("completed"))
{
    return LeadActivityEvent{"tool", std::move(id), {}, {}, std::move(tool), std::move(phase), {}};
}

const LeadHistoryMessage aMessage{"m", 1, LeadMessageRole::assistant, "hi", std::nullopt, false};

// The limits count UTF-8 bytes, not characters. U+00E9 takes two bytes, so 32 of them fill the 64
// bytes allowed for a tool name and 64 of them the 128 allowed for an id; one more "x" is too
// much.
INSTANTIATE_TEST_SUITE_P(
    Events, LeadActivityEventTest,
    ::testing::Values(
        UsableCase{"tool_started", toolStep("e", "shell", "started"), true},
        UsableCase{"tool_completed", toolStep("e", "shell"), true},
        UsableCase{"tool_running", toolStep("e", "shell", "running"), false},
        UsableCase{"tool_without_name", toolStep("e", ""), false},
        UsableCase{"tool_name_64_bytes", toolStep("e", QString(32, QChar(0x00E9))), true},
        UsableCase{"tool_name_65_bytes", toolStep("e", QString(32, QChar(0x00E9)) + "x"), false},
        UsableCase{"id_128_bytes", toolStep(QString(64, QChar(0x00E9)), "shell"), true},
        UsableCase{"id_129_bytes", toolStep(QString(64, QChar(0x00E9)) + "x", "shell"), false},
        UsableCase{"tool_without_phase", LeadActivityEvent{"tool", "e", {}, {}, QStringLiteral("shell"), {}, {}},
                   false},
        UsableCase{"message", LeadActivityEvent{"message", "e", {}, aMessage, {}, {}, {}}, true},
        UsableCase{"message_without_message", LeadActivityEvent{"message", "e", {}, {}, {}, {}, {}}, false},
        UsableCase{"other_kind", LeadActivityEvent{"status", "e", {}, aMessage, QStringLiteral("shell"),
                                                   QStringLiteral("started"), {}},
                   false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LeadActivityTest, APageBelongsToItsConversationOnlyFromTheLocalRecordWithACursor)
{
    // The two spellings of the thread id differ in code units, four against five, so a plain
    // QString comparison would tell them apart. Plain "cafe" must still not match: accents count.
    LeadActivityPage page;
    page.source = LeadActivityPage::localSource;
    page.threadId = QStringLiteral("caf\u00e9");
    page.account = QStringLiteral("main");
    page.cursor = QStringLiteral("c1");
    EXPECT_TRUE(page.belongsTo(QStringLiteral("cafe\u0301"), QStringLiteral("main")));  // canonically equal
    EXPECT_FALSE(page.belongsTo(QStringLiteral("cafe"), QStringLiteral("main")));
    EXPECT_FALSE(page.belongsTo(page.threadId, QStringLiteral("other")));

    // Each copy differs from the accepted page in one field, so the refusal can come only from
    // that field.
    auto emptyCursor = page;
    emptyCursor.cursor.clear();
    EXPECT_FALSE(emptyCursor.belongsTo(page.threadId, page.account));
    auto remote = page;
    remote.source = QStringLiteral("remote");
    EXPECT_FALSE(remote.belongsTo(page.threadId, page.account));
}

} // namespace
} // namespace pelorin
