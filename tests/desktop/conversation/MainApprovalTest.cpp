/*
 * Follows a pending tool approval from session metadata to the decision whether Allow may be used.
 * The listing tests go through listed(), which wraps entries in a session and checks which ones
 * survive and how much of their input is kept. The later tests build a MainApproval directly with
 * approvalWith(), so the listing rules play no part in them. They cover the reason for not showing
 * a request, the content of a detailed review, the reading of a reply and the refusal of Allow.
 * The current time is passed in as a constant, so expiry does not depend on the clock.
 */
#include "desktop/conversation/MainApproval.h"

#include "desktop/conversation/LeadConversationText.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::test {

namespace main_approval_test {

// Milliseconds, as the expiry values below are. A double holds whole numbers of this size exactly,
// so the rows at nowMs and nowMs + 1 test a sharp boundary.
constexpr double nowMs = 1'775'000'000'000;

const Host studioHost = computer("Studio", 1);

// This entry is valid as it stands: its turn matches the one set in ondrel(), it expires a minute
// after nowMs, and its agentId is present but null. The other cases change it through with() and
// without().
JSONValue::Object entry(const QString& id)
{
    return {{"approvalId", id},     {"turnId", "turn-1"},          {"toolName", "Bash"},
            {"agentId", nullptr},   {"expiresAt", nowMs + 60'000}, {"input", JSONValue::objectOf({{"command", "ls"}})}};
}

// The entry is taken by value, so the caller's object is not changed. An existing key is replaced
// and a missing one is added.
JSONValue::Object with(JSONValue::Object e, const QString& key, JSONValue value)
{
    e[key] = std::move(value);
    return e;
}

// Removing a key is not the same as setting it to null: an entry without agentId is dropped, while
// one with a null agentId is listed.
JSONValue::Object without(JSONValue::Object e, const QString& key)
{
    e.erase(key);
    return e;
}

// The pending value can be any JSON, so a test can also pass something that is not a list. The
// turn and account match those used by entry() and listed(), so neither is a reason for an entry
// to be left out.
RuntimeSession ondrel(JSONValue pending)
{
    RuntimeSession session = runtimeSession("ondrel-lead", "main");
    session.turnId = QStringLiteral("turn-1");
    session.metadata = JSONValue::objectOf({{"account", "acct"},
                                            {"conversationId", "conv"},
                                            {"actions", JSONValue(JSONValue::Array{"approval.respond"})},
                                            {"pendingApprovals", std::move(pending)}});
    return session;
}

std::vector<MainApproval> listed(JSONValue::Array entries)
{
    return MainApprovals::list(studioHost, ondrel(JSONValue(std::move(entries))), "acct", nowMs);
}

std::vector<QString> ids(const std::vector<MainApproval>& approvals)
{
    std::vector<QString> out;
    for (const MainApproval& a : approvals)
        out.push_back(a.id);
    return out;
}

// {"text": "xxx…"} of exactly `bytes` compact bytes.
JSONValue objectOfSize(qsizetype bytes)
{
    // The text {"text":""} takes 11 bytes, and each x adds one. For 8192 bytes the string
    // therefore has 8181 letters. The size asked for must be at least 11.
    return JSONValue::objectOf({{"text", QString(bytes - 11, QLatin1Char('x'))}});
}

// Each piece is decoded as UTF-8, so repeated("é", 80) has 80 characters and takes 160 bytes in
// UTF-8.
QString repeated(const char* piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += QString::fromUtf8(piece);
    return out;
}

// The name becomes part of the test's name, so it must be unique within the suite and use only
// letters and digits, or GoogleTest rejects it.
struct ListingCase {
    const char* name;
    JSONValue::Array entries;
    std::vector<QString> expected;
};

class MainApprovalListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(MainApprovalListingTest, ListsOnlyTheAnswerableEntriesInOrder)
{
    EXPECT_EQ(ids(listed(GetParam().entries)), GetParam().expected);
}

JSONValue::Array forty()
{
    JSONValue::Array all;
    for (int i = 1; i <= 40; ++i)
        all.push_back(entry(QStringLiteral("a%1").arg(i)));
    return all;
}

std::vector<QString> firstThirtyTwo()
{
    std::vector<QString> out;
    for (int i = 1; i <= 32; ++i)
        out.push_back(QStringLiteral("a%1").arg(i));
    return out;
}

JSONValue::Array duplicateBeyondTheLimit()
{
    // The 33rd element is not considered, so it makes no duplicate of the first.
    JSONValue::Array all = forty();
    // Index 32 is the 33rd element. It replaces "a33", which is past the limit anyway, so the
    // expected ids stay a1 to a32.
    all[32] = entry("a1");
    return all;
}

// Duplicates are found before validity is judged: the second "a" lacks a toolName, yet it removes
// the valid first one too. An expiry equal to now is too late, and one millisecond more is enough.
// For lengths, 80 é (160 bytes) pass as an approval id and 81 fail, 64 é (128 bytes) pass as a
// tool name and 65 fail, and an agent id may have 160 letters but not 161.
INSTANTIATE_TEST_SUITE_P(
    Entries, MainApprovalListingTest,
    ::testing::Values(
        ListingCase{"OnlyTheFirst32Count", forty(), firstThirtyTwo()},
        ListingCase{"ADuplicateBeyond32IsNoDuplicate", duplicateBeyondTheLimit(), firstThirtyTwo()},
        ListingCase{"DuplicatesDropEveryCopyEvenAnInvalidOne",
                    {entry("a"), without(entry("a"), "toolName"), entry("b")},
                    {"b"}},
        ListingCase{"AgentKeyRequiredNullAllowed",
                    {without(entry("a"), "agentId"), entry("b"), with(entry("c"), "agentId", "agent-1"),
                     with(entry("d"), "agentId", ""), with(entry("e"), "agentId", repeated("x", 161)),
                     with(entry("f"), "agentId", repeated("x", 160))},
                    {"b", "c", "f"}},
        ListingCase{"ExpiryMustBeAfterNow",
                    {with(entry("a"), "expiresAt", nowMs), with(entry("b"), "expiresAt", nowMs + 1),
                     with(entry("c"), "expiresAt", "soon"), without(entry("d"), "expiresAt")},
                    {"b"}},
        ListingCase{"TurnAndIdentifiersChecked",
                    {with(entry("a"), "turnId", "turn-0"), entry(""), entry(repeated("é", 80)),
                     entry(repeated("é", 81)), with(entry("b"), "toolName", repeated("é", 64)),
                     with(entry("c"), "toolName", repeated("é", 65)), with(entry("d"), "toolName", ""),
                     with(entry("e"), "approvalId", 7)},
                    {repeated("é", 80), "b"}},
        ListingCase{"ElementsThatAreNoObjectsAreSkipped", {JSONValue("a"), JSONValue(nullptr), entry("a")}, {"a"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MainApprovalListing, AMetadataWithoutAListOrWithoutATurnListsNothing)
{
    EXPECT_TRUE(MainApprovals::list(studioHost, ondrel(JSONValue("none")), "acct", nowMs).empty());
    // The entry itself is valid, so the missing turn is what makes the list empty.
    RuntimeSession noTurn = ondrel(JSONValue(JSONValue::Array{entry("a")}));
    noTurn.turnId.reset();
    EXPECT_TRUE(MainApprovals::list(studioHost, noTurn, "acct", nowMs).empty());
}

TEST(MainApprovalListing, AListedApprovalCarriesItsSessionComputerAndAccount)
{
    const auto approvals = listed({with(entry("a"), "agentId", "agent-7")});
    // Stops the test here if nothing was listed, since the next line reads the first element.
    ASSERT_EQ(approvals.size(), 1u);
    const MainApproval& a = approvals[0];
    EXPECT_EQ(a.agentID, "agent-7");
    EXPECT_EQ(a.turnID, "turn-1");
    EXPECT_EQ(a.toolName, "Bash");
    EXPECT_EQ(a.expiresAt, nowMs + 60'000);
    // The identity comes from a second session built with other pending data, so the comparison
    // relies on ondrel() giving the same identity at each call.
    EXPECT_EQ(a.target, ondrel(JSONValue()).identity);
    EXPECT_EQ(a.hostScope, LeadConversationText::hostScope(studioHost));
    EXPECT_EQ(a.account, "acct");
}

// An empty input means that nothing was kept for showing. The truncated flag then tells a request
// that had no input from one whose input was left out.
struct InlineCase {
    const char* name;
    JSONValue::Object entry;
    std::optional<JSONValue> input;
    bool truncated;
};

class MainApprovalInlineTest : public ::testing::TestWithParam<InlineCase> {};

// In these rows unusable input does not remove the approval from the list. It only changes the
// input and the truncated mark.
TEST_P(MainApprovalInlineTest, KeepsOnlyASmallObject)
{
    const auto approvals = listed({GetParam().entry});
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].input, GetParam().input);
    EXPECT_EQ(approvals[0].inputTruncated, GetParam().truncated);
}

// A missing key means there was no input, so nothing is marked as truncated. Null, a string or an
// array is dropped and marked. An object of 8192 bytes is kept, while 8193 bytes are dropped whole
// rather than shortened. The sender's own mark counts only as a boolean, so the string "true" has
// no effect.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MainApprovalInlineTest,
    ::testing::Values(
        InlineCase{"NoInputKey", without(entry("a"), "input"), std::nullopt, false},
        InlineCase{"NullInput", with(entry("a"), "input", nullptr), std::nullopt, true},
        InlineCase{"StringInput", with(entry("a"), "input", "ls"), std::nullopt, true},
        InlineCase{"ArrayInput", with(entry("a"), "input", JSONValue::Array{"ls"}), std::nullopt, true},
        InlineCase{"Exactly8192Bytes", with(entry("a"), "input", objectOfSize(8192)), objectOfSize(8192), false},
        InlineCase{"OneByteMore", with(entry("a"), "input", objectOfSize(8193)), std::nullopt, true},
        InlineCase{"MarkedCut", with(entry("a"), "inputTruncated", true), JSONValue::objectOf({{"command", "ls"}}),
                   true},
        InlineCase{"AMarkThatIsNoBoolean", with(entry("a"), "inputTruncated", "true"),
                   JSONValue::objectOf({{"command", "ls"}}), false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MainApprovalInline, TheLimitIsCountedOnCompactText)
{
    // This also checks the helper: if objectOfSize() were off by one, the boundary rows above
    // would test the wrong sizes.
    EXPECT_EQ(MainApprovals::compactSize(objectOfSize(8192)), 8192);
    // Without spaces the text is {"a":[1,"b"]}, which has 13 bytes.
    EXPECT_EQ(MainApprovals::compactSize(JSONValue::objectOf({{"a", JSONValue::Array{1, "b"}}})), 13);
}

// Just the id, tool name, input and truncated mark are set. The id "a" matters in the reply test,
// where a reply must carry the same one.
MainApproval approvalWith(std::optional<JSONValue> input, bool truncated = false, const char* tool = "Bash")
{
    MainApproval a;
    a.id = "a";
    a.toolName = QString::fromUtf8(tool);
    a.input = std::move(input);
    a.inputTruncated = truncated;
    return a;
}

struct UnsafeCase {
    const char* name;
    const char* input;
    bool unsafe;
};

class MainApprovalUnsafeTest : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(MainApprovalUnsafeTest, HiddenCharactersAnywhereAreFound)
{
    EXPECT_EQ(approvalWith(jsonOf(GetParam().input)).hasUnsafeExecutionText(), GetParam().unsafe);
}

// Tab and line feed are accepted in a value but not in a key, and a carriage return is refused
// even in a value. The search goes down through arrays and nested objects, as the mark inside
// "deep" shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, MainApprovalUnsafeTest,
    ::testing::Values(UnsafeCase{"TabAndLineFeedInAValue", R"({"command":"a\tb\nc"})", false},
                      UnsafeCase{"TabInAKey", R"({"a\tb":"x"})", true},
                      UnsafeCase{"LineFeedInAKey", R"({"a\nb":"x"})", true},
                      UnsafeCase{"CarriageReturn", R"({"command":"ls\r"})", true},
                      UnsafeCase{"ZeroWidthJoiner", R"({"command":"l\u200ds"})", true},
                      UnsafeCase{"DeepInAnArray", R"({"list":[1,{"deep":["\u202e"]}]})", true},
                      UnsafeCase{"ScalarsOnly", R"({"n":1,"b":true,"z":null})", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MainApprovalUnsafe, NoInputIsNotUnsafe)
{
    // A missing input is not reported as unsafe text. It gets its own reason in notShownReason().
    EXPECT_FALSE(approvalWith(std::nullopt).hasUnsafeExecutionText());
}

// These sentences are written out here instead of being read from the tested code, so a change of
// wording there makes the rows fail.
const QString tooLarge =
    "This request is too large to show here. Open Review details to read it before allowing, or deny it.";
const QString hidden = "This request has hidden or control characters that can make it read as something it is not. "
                       "Open Review details to read it before allowing, or deny it.";
const QString onlyPart =
    "Only part of this request could be shown here. Open Review details to read the rest before allowing, or deny it.";
const QString reviewFirst = "Review this request's details before allowing.";

TEST(MainApprovalNotShown, TheFirstMatchingReasonIsGiven)
{
    // The order of the checks shows where two reasons apply. A question gives no reason even
    // without input, and hidden characters come before the truncated mark, as the fifth row has
    // both. The last two rows have complete, plain input but still need a review: one has the
    // extra field "timeout", the other a tool named "Unworded".
    const struct {
        MainApproval approval;
        std::optional<QString> reason;
    } cases[] = {
        {approvalWith(std::nullopt, false, "AskUserQuestion"), std::nullopt},
        {approvalWith(std::nullopt, false), tooLarge},
        {approvalWith(std::nullopt, true), tooLarge},
        {approvalWith(jsonOf(R"({"command":"ls"})")), std::nullopt},
        {approvalWith(jsonOf(R"({"command":"ls\r"})"), true), hidden},
        {approvalWith(jsonOf(R"({"command":"ls"})"), true), onlyPart},
        {approvalWith(jsonOf(R"({"command":"ls","timeout":5})")), reviewFirst},
        {approvalWith(jsonOf(R"({"command":"ls"})"), false, "Unworded"), reviewFirst},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.approval.notShownReason(), c.reason) << c.approval.toolName.toStdString();
        // Passing a computer's name must not change the reason in these rows.
        EXPECT_EQ(c.approval.notShownReason(QStringLiteral("Studio")), c.reason);
    }
}

// Which sentence is expected depends on whether something can be shown: this one goes with partial
// content, the next with none. A request shown whole needs neither.
const QString partsSentence = "I understand parts of this request are not shown, and I still want to allow it.";
const QString nothingSentence = "I understand nothing of this request is shown, and I still want to allow it.";

// The expected content is filled by position: the value to show, whether it is whole, the notice
// about what is missing, and the sentence to agree to.
struct ReviewCase {
    const char* name;
    MainApprovalReviewRead read;
    MainApproval approval;
    MainApproval::ReviewContent expected;
};

class MainApprovalReviewTest : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(MainApprovalReviewTest, OneRowOfTheTableApplies)
{
    EXPECT_EQ(GetParam().approval.review(GetParam().read), GetParam().expected);
}

// The two values differ so that a row reveals its source: "make all" comes from the fetched copy
// and "make" from the input sent with the approval.
const JSONValue whole = JSONValue::objectOf({{"command", "make all"}});
const JSONValue shortCopy = JSONValue::objectOf({{"command", "make"}});

// A fetched copy wins over the inline input, even when the inline input was cut. Without a copy,
// the inline input is used and its own truncated mark decides whether it is whole:
// NoCopyInlineWhole reads a cut reply and is still whole. An unavailable read falls back in the
// same way, but its notices blame the computer instead of the size.
INSTANTIATE_TEST_SUITE_P(
    Rows, MainApprovalReviewTest,
    ::testing::Values(
        ReviewCase{"CopyWhole", MainApprovalReviewRead::copy(whole, false), approvalWith(shortCopy, true),
                   {whole, true, std::nullopt, std::nullopt}},
        ReviewCase{"CopyCut", MainApprovalReviewRead::copy(whole, true), approvalWith(std::nullopt),
                   {whole, false,
                    "Parts of this request are not shown here: anything that looked like a password or key was "
                    "removed, and anything too large was cut where it is marked.",
                    partsSentence}},
        ReviewCase{"NoCopyInlineWhole", MainApprovalReviewRead::copy(std::nullopt, true), approvalWith(shortCopy),
                   {shortCopy, true, std::nullopt, std::nullopt}},
        ReviewCase{"NoCopyInlineCut", MainApprovalReviewRead::copy(std::nullopt, true), approvalWith(shortCopy, true),
                   {shortCopy, false,
                    "This request is too large to show whole, even here, so what is shown is the shorter copy sent "
                    "with it and parts of it are not shown.",
                    partsSentence}},
        ReviewCase{"NoCopyNoInline", MainApprovalReviewRead::copy(std::nullopt, false),
                   approvalWith(std::nullopt, true),
                   {std::nullopt, false, "Nothing of this request could be shown: it is too large to show, even here.",
                    nothingSentence}},
        ReviewCase{"UnavailableInlineWhole", MainApprovalReviewRead::unavailable(), approvalWith(shortCopy),
                   {shortCopy, true, std::nullopt, std::nullopt}},
        ReviewCase{"UnavailableInlineCut", MainApprovalReviewRead::unavailable(), approvalWith(shortCopy, true),
                   {shortCopy, false,
                    "The computer could not send the whole request, so parts of it are not shown here.",
                    partsSentence}},
        ReviewCase{"UnavailableNoInline", MainApprovalReviewRead::unavailable(), approvalWith(std::nullopt, true),
                   {std::nullopt, false, "Nothing of this request could be shown: the computer could not send it.",
                    nothingSentence}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MainApprovalReply, OnlyThisApprovalsObjectWithinTheLimitIsUsed)
{
    const MainApproval approval = approvalWith(shortCopy);
    // A reply for another id, or one whose input is not an object, counts as unavailable. A reply
    // without input becomes an empty copy marked as cut, although the reply itself says false. An
    // input of 80,000 bytes is accepted, and one byte more makes the whole reply unavailable.
    const struct {
        MainApprovalInput reply;
        MainApprovalReviewRead read;
    } cases[] = {
        {{"a", whole, true}, MainApprovalReviewRead::copy(whole, true)},
        {{"a", whole, false}, MainApprovalReviewRead::copy(whole, false)},
        {{"a", std::nullopt, false}, MainApprovalReviewRead::copy(std::nullopt, true)},
        {{"b", whole, false}, MainApprovalReviewRead::unavailable()},
        {{"a", JSONValue("make"), false}, MainApprovalReviewRead::unavailable()},
        {{"a", objectOfSize(80'000), false}, MainApprovalReviewRead::copy(objectOfSize(80'000), false)},
        {{"a", objectOfSize(80'001), false}, MainApprovalReviewRead::unavailable()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainApprovals::fromReply(approval, c.reply), c.read) << c.reply.approvalId.toStdString();
}

TEST(MainApprovalAllow, OnlyAWholeCleanRequestOrAReviewedOneMayBeAllowed)
{
    const QString question = "This question needs answers that this computer has not supplied to Conversation. Allow "
                             "is unavailable here.";
    const QString notInFull = "This request is not here in full, so Allow is unavailable here. Open Review details to "
                              "read it before allowing, or deny it.";
    // A review lifts the refusal for cut input and for hidden characters, here a zero-width space.
    // It does not lift it for AskUserQuestion, which is refused with its own sentence either way,
    // even though its input is complete.
    const struct {
        MainApproval approval;
        bool reviewed;
        std::optional<QString> refusal;
    } cases[] = {
        {approvalWith(shortCopy), false, std::nullopt},
        {approvalWith(shortCopy, true), false, notInFull},
        {approvalWith(shortCopy, true), true, std::nullopt},
        {approvalWith(jsonOf(R"({"command":"ls\u200b"})")), false, notInFull},
        {approvalWith(jsonOf(R"({"command":"ls\u200b"})")), true, std::nullopt},
        {approvalWith(std::nullopt), false, notInFull},
        {approvalWith(shortCopy, false, "AskUserQuestion"), false, question},
        {approvalWith(shortCopy, false, "AskUserQuestion"), true, question},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainApprovals::allowRefusal(c.approval, c.reviewed), c.refusal);
}

} // namespace main_approval_test
} // namespace pelorin::test
