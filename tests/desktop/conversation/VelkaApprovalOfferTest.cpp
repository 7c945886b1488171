/*
 * Checks which approval prompts VelkaApprovalOffer::offered lets through when a history page is
 * compared with the session's own record, and how decision words are sorted. The helpers build a
 * prompt, the record entry that confirms it and a session holding such entries, all agreeing by
 * default. The tests then change one side and look at which prompts remain.
 */
#include "desktop/conversation/VelkaApprovalOffer.h"

#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::test {

namespace velka_offer_test {

// Milliseconds as a double, the type that goes into the JSON number. Values of this size are far
// below 2^53, so a difference of 1 is still exact.
constexpr double nowMs = 1'775'000'000'000;
constexpr double expiry = nowMs + 60'000;

VelkaHistoryPage::Approval prompt(const char* id)
{
    VelkaHistoryPage::Approval a;
    a.promptId = QString::fromUtf8(id);
    a.threadId = "vt";
    a.turnId = "turn-9";
    a.generation = "p1";
    a.method = "command";
    a.expiresAt = expiry;
    a.availableDecisions = {"accept", "decline"};
    a.command = "ls";
    return a;
}

// The generation is not part of an entry: the session holds it once, as providerGeneration.
JSONValue confirming(const VelkaHistoryPage::Approval& a)
{
    return JSONValue::objectOf({{"promptId", a.promptId},
                                {"threadId", a.threadId},
                                {"turnId", a.turnId},
                                {"method", a.method},
                                {"expiresAt", a.expiresAt}});
}

RuntimeSession velka(JSONValue::Array pending, std::optional<QString> turn = QStringLiteral("turn-9"))
{
    RuntimeSession session = runtimeSession("velka-main", "main");
    session.turnId = std::move(turn);
    session.metadata = JSONValue::objectOf({{"threadId", "vt"},
                                            {"providerGeneration", "p1"},
                                            {"pendingApprovals", JSONValue(std::move(pending))}});
    return session;
}

// Keeps the order, so the cases also check that prompts are not rearranged.
std::vector<QString> ids(const std::vector<VelkaHistoryPage::Approval>& prompts)
{
    std::vector<QString> out;
    for (const auto& p : prompts)
        out.push_back(p.promptId);
    return out;
}

// Each case: one changed prompt "x" beside a plain "ok"; both are confirmed by the record unless
// the case says otherwise.
struct OfferCase {
    const char* name;
    std::function<void(VelkaHistoryPage::Approval&)> change;
    std::vector<QString> expected;
};

class VelkaOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(VelkaOfferTest, BothSourcesMustAgree)
{
    auto x = prompt("x");
    GetParam().change(x);
    const auto ok = prompt("ok");
    // The record is made from an unchanged x. A changed method, turn, thread or expiry therefore
    // also disagrees with it, while a changed command, generation or truncated flag shows on the
    // page's side only.
    const auto session = velka({confirming(prompt("x")), confirming(ok)});
    EXPECT_EQ(ids(VelkaApprovalOffer::offered({x, ok}, session, "vt", "p1", nowMs)), GetParam().expected);
}

// A prompt that fails does not take its neighbour with it, except for a repeated id: x renamed to
// ok makes two prompts with one id, and both are dropped. A questions list that is present but
// empty still excludes a prompt. The command may have 4,096 bytes but not 4,097, and a blank one
// is not enough when no tool is given.
INSTANTIATE_TEST_SUITE_P(
    Prompts, VelkaOfferTest,
    ::testing::Values(
        OfferCase{"Plain", [](auto&) {}, {"x", "ok"}},
        OfferCase{"ATabInTheCommandIsStillListed", [](auto& a) { a.command = "ls\t-l"; }, {"x", "ok"}},
        OfferCase{"AnotherThread", [](auto& a) { a.threadId = "other"; }, {"ok"}},
        OfferCase{"AnotherGeneration", [](auto& a) { a.generation = "p0"; }, {"ok"}},
        OfferCase{"AnotherTurn", [](auto& a) { a.turnId = "turn-8"; }, {"ok"}},
        OfferCase{"ExpiringNow", [](auto& a) { a.expiresAt = nowMs; }, {"ok"}},
        OfferCase{"WithQuestions", [](auto& a) { a.questions = std::vector<VelkaHistoryPage::Question>{}; }, {"ok"}},
        OfferCase{"Truncated", [](auto& a) { a.truncated = true; }, {"ok"}},
        OfferCase{"ACommandOf4097Bytes", [](auto& a) { a.command = QString(4097, QLatin1Char('x')); }, {"ok"}},
        OfferCase{"ACommandOf4096Bytes", [](auto& a) { a.command = QString(4096, QLatin1Char('x')); }, {"x", "ok"}},
        OfferCase{"ABlankCommandAndNoTool", [](auto& a) { a.command = " "; }, {"ok"}},
        OfferCase{"TheSameIdTwice", [](auto& a) { a.promptId = "ok"; }, {}},
        OfferCase{"ConfirmedUnderAnotherMethod", [](auto& a) { a.method = "file"; }, {"ok"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(VelkaOffer, TheRecordMustConfirmAPromptExactlyOnce)
{
    const auto a = prompt("a");
    JSONValue::Object off = *confirming(a).object();
    off["expiresAt"] = a.expiresAt + 1;
    JSONValue::Object asText = *confirming(a).object();
    // The same digits as a string, to show that the type must match too. The cast to qint64
    // matters, because QString::number on a double gives six significant digits by default.
    asText["expiresAt"] = QString::number(qint64(a.expiresAt));
    // Entries that are not objects or differ in the expiry are passed over, so one exact match
    // beside them is enough; two exact matches are refused.
    const struct {
        const char* name;
        JSONValue::Array pending;
        bool offered;
    } cases[] = {
        {"once", {confirming(a)}, true},
        {"twice", {confirming(a), confirming(a)}, false},
        {"one millisecond off", {JSONValue(off)}, false},
        {"expiry as text", {JSONValue(asText)}, false},
        {"missing", {}, false},
        {"beside other elements", {JSONValue("a"), JSONValue(off), confirming(a)}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelkaApprovalOffer::offered({a}, velka(c.pending), "vt", "p1", nowMs).size(), c.offered ? 1u : 0u)
            << c.name;

    RuntimeSession noList = velka({});
    // Replaces all of the metadata, so the thread and the generation are gone along with the list.
    noList.metadata = JSONValue::objectOf({{"pendingApprovals", "none"}});
    EXPECT_TRUE(VelkaApprovalOffer::offered({a}, noList, "vt", "p1", nowMs).empty());
    // Without a current turn nothing can match the prompt's turn-9, even though the record
    // confirms it.
    EXPECT_TRUE(VelkaApprovalOffer::offered({a}, velka({confirming(a)}, std::nullopt), "vt", "p1", nowMs).empty());
}

TEST(VelkaOffer, OnlyFourDecisionsAreSentAndTwoOfThemAllow)
{
    for (const char* d : {"accept", "acceptForSession"}) {
        EXPECT_TRUE(VelkaApprovalOffer::sendable(d));
        EXPECT_TRUE(VelkaApprovalOffer::allows(d));
    }
    for (const char* d : {"decline", "cancel"}) {
        EXPECT_TRUE(VelkaApprovalOffer::sendable(d));
        EXPECT_FALSE(VelkaApprovalOffer::allows(d));
    }
    // Matching is exact: a capital letter, an empty word or a near synonym is refused.
    for (const char* d : {"deny", "allow", "Accept", ""})
        EXPECT_FALSE(VelkaApprovalOffer::sendable(d));
}

} // namespace velka_offer_test
} // namespace pelorin::test
