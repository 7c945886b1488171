/*
 * Checks how a stored conversation page is decoded and encoded, and how a failed request for one
 * is put into words. Decoding has two levels: what identifies the page or a message must be
 * present and well formed, while the other fields fall back to defaults when they are absent, null
 * or of the wrong type. Most cases compare the whole response with an expected one built from a
 * shared empty page, so a change to an unrelated field shows as well. The failure tests read a
 * code from the gateway's answer and expect a fixed sentence for it.
 */
#include "client/models/LeadHistory.h"
#include "client/models/LeadHistoryFailure.h"

#include "EncodedKeys.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Kind = LeadHistoryGap::Kind;

Expected<LeadHistoryResponse, DecodeError> decodedPage(const char* text)
{
    return decodeJson<LeadHistoryResponse>(QByteArray(text));
}

// Only the thread id, the account and the message list have to be there. An absent source reads as
// the word "unknown", not as an empty string.
TEST(LeadHistoryTest, AMinimalPageTakesEveryDefault)
{
    const auto minimal = decodedPage(R"({"threadId":"t","account":"a","messages":[]})");
    ASSERT_TRUE(minimal) << minimal.error().message().toStdString();
    EXPECT_EQ(*minimal, (LeadHistoryResponse{QStringLiteral("unknown"), "t", "a", {}, std::nullopt, false, {}, false}));
}

// The name becomes part of the test's name, so it must be unique within its table and use only
// letters, digits and underscores.
struct PageCase {
    const char* name;
    const char* json;
    LeadHistoryResponse expected;
};

class LeadHistoryLenientTest : public ::testing::TestWithParam<PageCase> {};

// The page must read despite the broken field, and comparing it whole shows that the field took
// its default without disturbing its neighbours.
TEST_P(LeadHistoryLenientTest, BrokenOptionalFieldsTakeTheirDefaults)
{
    const auto decoded = decodedPage(GetParam().json);
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, GetParam().expected);
}

// Thread "t" and account "a" must match the JSON in the table below, since this is the starting
// point of each expected page there.
LeadHistoryResponse emptyHistoryPage()
{
    return LeadHistoryResponse{QStringLiteral("unknown"), "t", "a", {}, std::nullopt, false, {}, false};
}

// Applies one change to the empty page. The callable must take the response by reference; with a
// copy the change would be lost and the plain empty page returned.
LeadHistoryResponse historyWith(auto change)
{
    LeadHistoryResponse response = emptyHistoryPage();
    change(response);
    return response;
}

// The id "m", ordinal 3 and text "hi" are the ones written in the JSON of the message cases, so
// only role, time and truncation vary.
LeadHistoryMessage sampleMessage(LeadMessageRole role, std::optional<QString> at = std::nullopt, bool truncated = false)
{
    return LeadHistoryMessage{"m", 3, role, "hi", std::move(at), truncated};
}

// Two kinds of damage are told apart. A value that is present but not recognised, such as the role
// "system" or the gap kind "brand_new", becomes unknown and its entry stays. A gap with no kind at
// all is unreadable, and because the list is read as one optional field, the good gap at offset 12
// goes with it.
INSTANTIATE_TEST_SUITE_P(
    Pages, LeadHistoryLenientTest,
    ::testing::Values(
        PageCase{"source_not_a_string", R"({"threadId":"t","account":"a","messages":[],"source":7})", emptyHistoryPage()},
        PageCase{"source_kept", R"({"threadId":"t","account":"a","messages":[],"source":"local-rollout"})",
                 historyWith([](auto& r) { r.source = "local-rollout"; })},
        PageCase{"partial_not_a_bool", R"({"threadId":"t","account":"a","messages":[],"partial":"yes"})", emptyHistoryPage()},
        PageCase{"partial_null", R"({"threadId":"t","account":"a","messages":[],"partial":null})", emptyHistoryPage()},
        PageCase{"older_cursor_null", R"({"threadId":"t","account":"a","messages":[],"olderCursor":null})",
                 emptyHistoryPage()},
        PageCase{"older_cursor_number", R"({"threadId":"t","account":"a","messages":[],"olderCursor":4})",
                 emptyHistoryPage()},
        PageCase{"older_cursor_kept", R"({"threadId":"t","account":"a","messages":[],"olderCursor":"c1"})",
                 historyWith([](auto& r) { r.olderCursor = "c1"; })},
        PageCase{"cursor_reset_not_a_bool", R"({"threadId":"t","account":"a","messages":[],"cursorReset":1})",
                 emptyHistoryPage()},
        PageCase{"cursor_reset", R"({"threadId":"t","account":"a","messages":[],"cursorReset":true})",
                 historyWith([](auto& r) { r.cursorReset = true; })},
        // One gap without a kind empties the list but not the page.
        PageCase{"one_broken_gap",
                 R"({"threadId":"t","account":"a","messages":[],
                     "gaps":[{"kind":"window_exhausted","atOffset":12},{"atOffset":3}]})",
                 emptyHistoryPage()},
        PageCase{"gaps_not_a_list", R"({"threadId":"t","account":"a","messages":[],"gaps":"none"})", emptyHistoryPage()},
        PageCase{"gaps_null", R"({"threadId":"t","account":"a","messages":[],"gaps":null})", emptyHistoryPage()},
        PageCase{"gap_kinds",
                 R"({"threadId":"t","account":"a","messages":[],
                     "gaps":[{"kind":"record_too_large","atOffset":1.5},{"kind":"brand_new"},
                             {"kind":"local_bound_reached","atOffset":"x"}]})",
                 historyWith([](auto& r) {
                     // The offset is lenient where the kind is not: 1.5 is kept as a fraction, and
                     // both the absent offset and the text "x" read as 0.
                     r.gaps = {{Kind::recordTooLarge, 1.5}, {Kind::unknown, 0}, {Kind::localBoundReached, 0}};
                 })},
        PageCase{"role_system_is_unknown",
                 R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":3,"role":"system","text":"hi"}]})",
                 historyWith([](auto& r) { r.messages = {sampleMessage(LeadMessageRole::unknown)}; })},
        PageCase{"message_defaults",
                 R"({"threadId":"t","account":"a",
                     "messages":[{"id":"m","ordinal":3,"role":"user","text":"hi","truncated":"no","at":5}]})",
                 historyWith([](auto& r) { r.messages = {sampleMessage(LeadMessageRole::user)}; })},
        PageCase{"message_fields_kept",
                 R"({"threadId":"t","account":"a",
                     "messages":[{"id":"m","ordinal":3,"role":"assistant","text":"hi","truncated":true,
                                  "at":"2026-03-10T12:00:00Z"}]})",
                 historyWith([](auto& r) {
                     // The time stays the text that was sent; it is not parsed into a date.
                     r.messages = {sampleMessage(LeadMessageRole::assistant, QStringLiteral("2026-03-10T12:00:00Z"), true)};
                 })}),
    [](const auto& c) { return std::string(c.param.name); });

// Messages are not forgiven the way gaps are: one unreadable entry fails the page, even beside a
// good one.
TEST(LeadHistoryTest, WhatIdentifiesThePageOrAMessageIsRequired)
{
    // The first three texts each lack a key of the page, the next four lack a message's id,
    // ordinal, role and text in turn. Then come wrong types: a role that is a number, an ordinal
    // with a fraction, and a list entry that is not an object. A role that is an unfamiliar string
    // would read as unknown instead.
    const char* failing[] = {
        R"({"account":"a","messages":[]})",
        R"({"threadId":"t","messages":[]})",
        R"({"threadId":"t","account":"a"})",
        R"({"threadId":"t","account":"a","messages":[{"ordinal":1,"role":"user","text":"x"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","role":"user","text":"x"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":1,"text":"x"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":1,"role":"user"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":1,"role":1,"text":"x"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":1.5,"role":"user","text":"x"}]})",
        R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":1,"role":"user","text":"x"}, 4]})",
    };
    for (const char* text : failing)
        EXPECT_FALSE(decodedPage(text)) << text;
    // Ordinals are signed.
    const auto negative =
        decodedPage(R"({"threadId":"t","account":"a","messages":[{"id":"m","ordinal":-40,"role":"user","text":"x"}]})");
    // Stops the test here on a failed decode, since the next line reads the page through the
    // result.
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->messages[0].ordinal, -40);
}

// The raw lookup is exact and has no fallback: "system" gives nothing here although a decoded
// message with that role becomes unknown, so the fallback belongs to decoding. The word "unknown"
// is a raw value of its own, and a difference in letter case is enough to miss.
TEST(LeadHistoryTest, RolesAndKindsFromRawValuesAreOnlyTheKnownOnes)
{
    EXPECT_EQ(enumFromRaw<LeadMessageRole>(u"unknown"), LeadMessageRole::unknown);
    EXPECT_EQ(enumFromRaw<LeadMessageRole>(u"system"), std::nullopt);
    EXPECT_EQ(enumFromRaw<LeadHistoryGapKind>(u"source_replaced"), Kind::sourceReplaced);
    EXPECT_EQ(enumFromRaw<LeadHistoryGapKind>(u"Source_Replaced"), std::nullopt);
}

// A false flag or an empty list is still written; only an optional without a value loses its key.
TEST(LeadHistoryTest, EncodingLeavesOutOnlyAbsentOptionals)
{
    const LeadHistoryMessage bare{"m", 1, LeadMessageRole::user, "x", std::nullopt, false};
    // The message has no time, so "at" is not among the keys. The expected lists are in
    // alphabetical order.
    EXPECT_EQ(test::encodedKeys(bare), (QStringList{"id", "ordinal", "role", "text", "truncated"}));
    const auto encoded = encode(bare);
    ASSERT_TRUE(encoded);
    // Looking up an absent key gives an undefined value, which is not equal to false, so this also
    // proves that the flag was written.
    EXPECT_EQ(encoded->toObject().value("truncated"), QJsonValue(false));
    // The older cursor is the one key left out of an empty page.
    EXPECT_EQ(test::encodedKeys(emptyHistoryPage()),
              (QStringList{"account", "cursorReset", "gaps", "messages", "partial", "source", "threadId"}));
    // Each field of the page differs from its default here. Decoding would quietly replace a page
    // field lost in encoding, such as the source or a flag, with its default, so the round trip
    // could not reveal the loss if the value were the default already.
    const LeadHistoryResponse full{"local-rollout", "t", "a", {bare}, "c", true, {{Kind::incompleteRecord, 2}}, true};
    const auto text = encodeJson(full);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeJson<LeadHistoryResponse>(*text).value(), full);
    // The kind travels as its raw snake_case word, not as a number.
    EXPECT_TRUE(text->contains(R"("kind":"incomplete_record")"));
}

// The id joins the raw kind and the offset with a bar. A whole offset keeps one decimal, so 12
// gives "window_exhausted|12.0", while 0.1 stays "0.1" and 1e20 turns to exponent form. Changing
// the number format would change the ids.
TEST(LeadHistoryTest, AGapIsIdentifiedByKindAndOffset)
{
    EXPECT_EQ((LeadHistoryGap{Kind::windowExhausted, 12}).id(), QStringLiteral("window_exhausted|12.0"));
    EXPECT_EQ((LeadHistoryGap{Kind::unknown, 0}).id(), QStringLiteral("unknown|0.0"));
    EXPECT_EQ((LeadHistoryGap{Kind::recordTooLarge, 0.1}).id(), QStringLiteral("record_too_large|0.1"));
    EXPECT_EQ((LeadHistoryGap{Kind::sourceReplaced, -3}).id(), QStringLiteral("source_replaced|-3.0"));
    EXPECT_EQ((LeadHistoryGap{Kind::unknown, 1e20}).id(), QStringLiteral("unknown|1e+20"));
    // An unfamiliar kind without an offset decodes to unknown at 0, so its id is the same as that
    // of a gap built that way; the word "surprise" does not survive into it.
    const auto gap = decodedPage(R"({"threadId":"t","account":"a","messages":[],"gaps":[{"kind":"surprise"}]})");
    ASSERT_TRUE(gap);
    ASSERT_EQ(gap->gaps.size(), 1u);
    EXPECT_EQ(gap->gaps[0].id(), QStringLiteral("unknown|0.0"));
}

// An absent code means that the answer held none that could be read. That differs from an
// unfamiliar code, which is reported as it came.
struct FailureCase {
    const char* name;
    GatewayFailure failure;
    std::optional<QString> code;
    QString sentence;
};

class LeadHistoryFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The code and the sentence are asked for separately from the same failure, so a case can expect a
// code that is passed on and still only a general sentence.
TEST_P(LeadHistoryFailureTest, GivesTheCodeAndTheOwnersSentence)
{
    EXPECT_EQ(LeadHistoryFailure::code(GetParam().failure), GetParam().code);
    EXPECT_EQ(LeadHistoryFailure::message(GetParam().failure), GetParam().sentence);
}

// The last text matches no expected sentence, so a message that merely passed it on would fail the
// test.
GatewayFailure gatewayAnswer(qint64 status, const char* body)
{
    return GatewayFailure{status, QString::fromUtf8(body), QStringLiteral("the client's sentence")};
}

// The UTF-8 bytes are a temporary that lives until the end of this full expression. That is long
// enough, because the callee makes its own string from the pointer before it returns.
GatewayFailure refusalAnswer(const char* code)
{
    return gatewayAnswer(403, QStringLiteral(R"({"code":"%1"})").arg(QLatin1StringView(code)).toUtf8().constData());
}

// Expected whenever no code can be read, whatever the reason. Sentences are compared exactly, down
// to the curly apostrophe.
const QString noCode = QStringLiteral("Pelorin Desk couldn’t read this conversation from that computer.");
// Expected when a code was read but has no sentence of its own.
const QString otherCode =
    QStringLiteral("Pelorin Desk couldn’t read this conversation. Choose Try again. If it keeps happening, choose "
                   "Copy Diagnostics in Help and contact support.");
// Shared by the codes for an invalid cursor and an invalid limit.
const QString refusedRequest =
    QStringLiteral("The conversation request was refused. Refreshing starts from the latest messages.");
// Shared by the codes for a mismatched identity and a rejected path.
const QString mismatch = QStringLiteral("The stored conversation no longer matches this assistant.");

// The body decides, not the status: the revoked code gives the same result with 403 and with 500.
// Codes match by exact letter case, so "Caller_Access_Revoked" is returned unchanged but gets the
// general sentence. A code is read only from a string under "code" in a JSON object; plain text,
// an array, a number there or an empty body give none.
INSTANTIATE_TEST_SUITE_P(
    Codes, LeadHistoryFailureTest,
    ::testing::Values(
        FailureCase{"revoked_403", refusalAnswer("caller_access_revoked"), "caller_access_revoked",
                    "This device's access to that computer was withdrawn."},
        FailureCase{"revoked_500", gatewayAnswer(500, R"({"code":"caller_access_revoked","detail":"x"})"),
                    "caller_access_revoked", "This device's access to that computer was withdrawn."},
        FailureCase{"source_unavailable", refusalAnswer("lead_source_unavailable"), "lead_source_unavailable",
                    "No assistant is set up on this computer."},
        FailureCase{"not_configured", refusalAnswer("lead_not_configured"), "lead_not_configured",
                    "This computer has no saved assistant to read."},
        FailureCase{"thread_missing", refusalAnswer("lead_thread_missing"), "lead_thread_missing",
                    "This assistant has no conversation yet."},
        FailureCase{"state_unsupported", refusalAnswer("lead_history_state_unsupported"), "lead_history_state_unsupported",
                    "This computer stores its conversation in a form this app does not read."},
        FailureCase{"identity_mismatch", refusalAnswer("lead_history_identity_mismatch"), "lead_history_identity_mismatch",
                    mismatch},
        FailureCase{"path_rejected", refusalAnswer("lead_history_path_rejected"), "lead_history_path_rejected", mismatch},
        FailureCase{"cursor_invalid", refusalAnswer("lead_history_cursor_invalid"), "lead_history_cursor_invalid",
                    refusedRequest},
        FailureCase{"limit_invalid", refusalAnswer("lead_history_limit_invalid"), "lead_history_limit_invalid",
                    refusedRequest},
        FailureCase{"code_in_other_case", refusalAnswer("Caller_Access_Revoked"), "Caller_Access_Revoked", otherCode},
        FailureCase{"unknown_code", refusalAnswer("lead_history_new"), "lead_history_new", otherCode},
        FailureCase{"plain_text_body", gatewayAnswer(500, "Internal Server Error"), std::nullopt, noCode},
        FailureCase{"code_not_a_string", gatewayAnswer(400, R"({"code": 12})"), std::nullopt, noCode},
        FailureCase{"body_an_array", gatewayAnswer(400, R"(["caller_access_revoked"])"), std::nullopt, noCode},
        FailureCase{"empty_body", gatewayAnswer(404, ""), std::nullopt, noCode},
        // Without an gatewayAnswer (a transport or decoding failure) there is no code.
        FailureCase{"no_answer", GatewayFailure{std::nullopt, QString(), "offline"}, std::nullopt, noCode}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin
