/*
 * Checks how attention feeds, rows and details are read from JSON and written back. Small builders
 * produce one complete page, row or detail, and the tests derive their variants by removing or
 * replacing members in a copy, so no case disturbs another. Refused input is judged by the path in
 * the decode error, which names the exact member at fault. Round trips compare the encoded object
 * with the JSON it was read from, so the row and detail builders may hold only members that the
 * models write back unchanged.
 */
#include "client/models/Attention.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

// Text that does not parse gives an empty object, so a typo in one of the literals below shows up
// as a missing member rather than as a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Fills the optional members that the tests later strip, so each can be removed from a row known
// to decode. The half millisecond in updatedAt would be lost if times were read as integers.
QJsonObject rowJson()
{
    return object(R"({"id":"q1","revision":"r3","hostId":"h1","source":"managed","requestId":"req-1",
        "kind":"question","status":"waiting","title":"Zorevu needs an answer","summary":"Which one?",
        "project":"mobile-app","session":{"hostId":"h1","provider":"zorevu","nativeId":"s1","generation":"g1"},
        "createdAt":1775000000000,"updatedAt":1775000001000.5,"expiresAt":1775086400000,"aliases":["q1-old"],
        "replyKind":"managed","detailAvailable":true,
        "provenance":{"scope":"live-session","verifiedAt":1775000001000,"basis":"owned-provider-request"},
        "direction":{"status":"required","basis":"source-review","question":"Ship?","why":"Blocks release",
                     "reviewedAt":1774990000000,"adviceRequestId":"adv-1",
                     "options":[{"choiceId":"choice-0","label":"Yes","description":"Ship now"}]}})");
}

// The cursor is an explicit null here, not a missing key, so a page built from this also covers
// null being read as no cursor.
QJsonObject feedJson(const QJsonArray& items)
{
    return QJsonObject{{"protocolVersion", 1},       {"hostId", "h1"},           {"fetchedAt", 1775000002000.0},
                       {"items", items},             {"hasMore", false},         {"nextCursor", QJsonValue::Null},
                       {"completeSources", QJsonArray{"managed"}},
                       {"sourceErrors", QJsonArray{object(R"({"source":"codex","code":"source_timeout","retryable":true})")}},
                       {"partial", true}};
}

// The object is taken by value, so the caller's copy keeps the key. Removing a key that is not
// there changes nothing, so a misspelt key would leave the case testing the complete object.
QJsonObject without(QJsonObject o, const char* key)
{
    o.remove(QLatin1StringView(key));
    return o;
}

// Replaces the member if the key exists and adds it otherwise. A null value stays in the object as
// null, which is a different case from removing the key.
QJsonObject with(QJsonObject o, const char* key, const QJsonValue& value)
{
    o.insert(QLatin1StringView(key), value);
    return o;
}

TEST(AttentionTest, FeedPageDecodes)
{
    const auto feed = decode<AttentionFeed>(feedJson(QJsonArray{rowJson()}));
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(feed) << feed.error().message().toStdString();
    EXPECT_EQ(feed->protocolVersion, 1);
    EXPECT_EQ(feed->nextCursor, std::nullopt);
    EXPECT_EQ(feed->sourceErrors.at(0), (AttentionSourceError{"codex", "source_timeout", true}));
    const AttentionRow& row = feed->items.at(0);
    EXPECT_EQ(row.session, (RuntimeIdentity{"h1", "zorevu", "s1", "g1"}));
    EXPECT_EQ(row.updatedAt, 1775000001000.5);
    EXPECT_EQ(row.provenance->verifiedAt, 1775000001000.0);
    EXPECT_EQ(row.direction->options->at(0).choiceId, "choice-0");
}

// Decoding is all or nothing: a single unreadable row loses the page, including the good row
// before it.
TEST(AttentionTest, OneBadRowFailsThePage)
{
    struct Case {
        QJsonObject row;
        const char* failsAt;  // null: decodes
    };
    // Paths grow from the outside in: a session without its generation, in the second row, gives
    // items[1].session.generation. A null title is refused, while a null expiresAt or provenance
    // and a missing project read as absent. The short provenance lacks verifiedAt too, yet the
    // error names basis, so these expectations also fix which member is reported.
    const Case cases[] = {
        {without(rowJson(), "aliases"), "items[1].aliases"},
        {without(rowJson(), "detailAvailable"), "items[1].detailAvailable"},
        {with(rowJson(), "title", QJsonValue::Null), "items[1].title"},
        {with(rowJson(), "updatedAt", "now"), "items[1].updatedAt"},
        {with(rowJson(), "session", object(R"({"hostId":"h1","provider":"p","nativeId":"n"})")),
         "items[1].session.generation"},
        {with(rowJson(), "provenance", object(R"({"scope":"live-session"})")), "items[1].provenance.basis"},
        {with(rowJson(), "direction", object(R"({"status":"required","basis":"x","question":"q"})")),
         "items[1].direction.why"},
        // Values are not checked while decoding: an odd direction still reads.
        {with(rowJson(), "direction", object(R"({"status":"maybe","basis":"x","question":"","why":"","options":[]})")),
         nullptr},
        {with(with(without(rowJson(), "project"), "expiresAt", QJsonValue::Null), "provenance", QJsonValue::Null),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failsAt ? c.failsAt : "decodes");
        // The good row goes first so that the bad one sits at index 1; a path that always said 0
        // would be caught.
        const auto feed = decode<AttentionFeed>(feedJson(QJsonArray{rowJson(), c.row}));
        if (c.failsAt) {
            // A failed ASSERT leaves the whole test, not just this case, so later cases would not
            // run.
            ASSERT_FALSE(feed);
            EXPECT_EQ(feed.error().path, c.failsAt);
        } else {
            EXPECT_TRUE(feed) << feed.error().message().toStdString();
        }
    }
    // With no items the fault can only lie in the page itself, so the path has no prefix. A
    // version of 1.5 is refused rather than rounded to 1.
    EXPECT_EQ(decode<AttentionFeed>(without(feedJson({}), "partial")).error().path, "partial");
    EXPECT_EQ(decode<AttentionFeed>(with(feedJson({}), "protocolVersion", 1.5)).error().path, "protocolVersion");
}

TEST(AttentionTest, RowsWriteWhatTheyHoldAndReadBackEqual)
{
    const auto full = decode<AttentionRow>(rowJson());
    ASSERT_TRUE(full);
    // Object equality ignores member order but not extra keys, so an unset optional written as
    // null would fail here.
    EXPECT_EQ(encode(*full).value().toObject(), rowJson());

    const auto bare = decode<AttentionRow>(
        without(without(without(without(rowJson(), "project"), "direction"), "session"), "expiresAt"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->project, std::nullopt);
    EXPECT_EQ(bare->expiresAt, std::nullopt);
    const QJsonObject written = encode(*bare).value().toObject();
    // The last two keys were never in the row JSON; they are listed to show that unset members
    // leave no key at all.
    for (const char* key : {"project", "direction", "session", "expiresAt", "account", "turnId"})
        EXPECT_FALSE(written.contains(QLatin1StringView(key))) << key;
    EXPECT_EQ(decode<AttentionRow>(written).value(), *bare);
}

// The permissions mix strings, a number and a nested null because they are free-form JSON that has
// to survive a round trip untouched. The row is inserted afterwards so that it stays identical to
// the one used by the row tests.
QJsonObject detailJson()
{
    QJsonObject detail = object(R"({"questions":[{"id":"sign-in","rawKey":"Which?","prompt":"Which?","header":"Sign-in",
        "multiSelect":false,"allowFreeText":true,"isSecret":false,
        "choices":[{"id":"email","rawValue":"Email","label":"Email","description":"A link"}],
        "recommendation":{"choiceId":"email","reason":"Simple","source":"agent"}}],
        "originalDetails":{"toolName":"AskUserQuestion","permissions":{"allow":["Bash"],"n":[1,null]}},
        "truncated":false,"containsSecret":false,"transient":true,"reply":{"kind":"attention",
        "target":{"hostId":"h1","provider":"attention","nativeId":"q1","generation":"r3"},
        "action":"attention.answer","revision":"r3","expiresAt":1775086400000,"transientRequired":true}})");
    detail.insert("item", rowJson());
    return detail;
}

TEST(AttentionTest, DetailDecodesAndRoundTrips)
{
    const auto detail = decode<AttentionDetail>(detailJson());
    ASSERT_TRUE(detail) << detail.error().message().toStdString();
    EXPECT_EQ(detail->questions.at(0).recommendation, (DecisionRecommendation{"email", "Simple", "agent"}));
    EXPECT_EQ(detail->originalDetails.text, std::nullopt);
    ASSERT_TRUE(detail->originalDetails.permissions);
    EXPECT_EQ(detail->originalDetails.permissions->member("allow")->array()->size(), 1u);
    EXPECT_EQ(detail->reply.target->generation, "r3");
    EXPECT_EQ(detail->reply.reason, std::nullopt);
    EXPECT_EQ(encode(*detail).value().toObject(), detailJson());
}

// Separates members that must be present from those that may be left out: an empty originalDetails
// or choices list decodes, but leaving out either key fails.
TEST(AttentionTest, DetailPresenceRules)
{
    QJsonObject question = detailJson()["questions"][0].toObject();
    struct Case {
        QJsonObject detail;
        const char* failsAt;  // null: decodes
    };
    // A recommendation that is present but incomplete or of the wrong type fails the detail
    // instead of being dropped. A reply needs only its kind.
    const Case cases[] = {
        {with(detailJson(), "originalDetails", QJsonObject()), nullptr},
        {without(detailJson(), "originalDetails"), "originalDetails"},
        {with(detailJson(), "questions", QJsonArray{without(question, "choices")}), "questions[0].choices"},
        {with(detailJson(), "questions", QJsonArray{with(question, "choices", QJsonArray())}), nullptr},
        {with(detailJson(), "questions", QJsonArray{with(question, "recommendation", object(R"({"choiceId":"a","reason":"b"})"))}),
         "questions[0].recommendation.source"},
        {with(detailJson(), "questions", QJsonArray{with(question, "recommendation", object(R"({"choiceId":1,"reason":"b","source":"c"})"))}),
         "questions[0].recommendation.choiceId"},
        {with(detailJson(), "reply", object(R"({"kind":"attention"})")), nullptr},
        {with(detailJson(), "reply", object(R"({"action":"attention.answer"})")), "reply.kind"},
        {with(detailJson(), "transient", QJsonValue::Null), "transient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failsAt ? c.failsAt : "decodes");
        const auto detail = decode<AttentionDetail>(c.detail);
        if (c.failsAt) {
            ASSERT_FALSE(detail);
            EXPECT_EQ(detail.error().path, c.failsAt);
        } else {
            EXPECT_TRUE(detail) << detail.error().message().toStdString();
        }
    }
    const auto bareReply = decodeJson<AttentionReply>(R"({"kind":"attention"})");
    ASSERT_TRUE(bareReply);
    // Starts from a default reply and sets only the kind, so the comparison proves that decoding
    // left every other compared member at its default.
    AttentionReply kindOnly;
    kindOnly.kind = "attention";
    EXPECT_EQ(*bareReply, kindOnly);
    EXPECT_EQ(decodeJson<AttentionDetail::Original>("{}").value(), AttentionDetail::Original{});
}

} // namespace
} // namespace pelorin
