// The approval strip as a table: the row of each main approval (question or request, wording,
// reason and whether Allow is there), the Velka notice and the Velka rows.

#include "desktop/conversation/views/MainApprovalStripState.h"

#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Without an input, a.input stays unset, which the table treats as a case of its own, apart from a
// present but unworded input. The id is the same on each call, so a strip with two of these
// approvals needs one id changed by hand, as the order test does.
MainApproval stripApproval(const char* tool, std::optional<const char*> input, bool truncated = false)
{
    MainApproval a;
    a.id = u"ap-1"_s;
    a.turnID = u"turn-1"_s;
    a.toolName = QString::fromUtf8(tool);
    a.expiresAt = 1e13;
    a.target = RuntimeIdentity{u"gw"_s, u"ondrel-lead"_s, u"n1"_s, u"1"_s};
    a.hostScope = u"scope"_s;
    a.account = u"acct"_s;
    if (input)
        a.input = jsonOf(*input);
    a.inputTruncated = truncated;
    return a;
}

// Provider and metadata are what the Velka notice depends on, so the defaults, another provider
// and an empty object, keep it off. A default-constructed LeadTargetResolution is what these tests
// use for "nothing resolved".
LeadTargetResolution resolvedOn(const char* computerName, const char* provider = "ondrel-lead",
                                const char* metadata = "{}")
{
    LeadTargetResolution r;
    r.value = LeadTargetResolution::Resolved{
        LeadTarget{computer(computerName, 1), runtimeSession(provider, "n1", metadata), false, {}}};
    return r;
}

// The reasons are compared word for word, so a change of wording in the strip must be made here
// too. This one is expected when the approval arrives with no input at all; the row measures no
// size in that case.
const QString tooLarge =
    u"This request is too large to show here. Open Review details to read it before allowing, or deny it."_s;
// Expected both for a direction override and for a bare carriage return.
const QString hidden = u"This request has hidden or control characters that can make it read as something it is "
                       u"not. Open Review details to read it before allowing, or deny it."_s;
// Follows from inputTruncated alone: the command that did arrive is complete enough to be worded,
// yet Allow still goes.
const QString partOnly = u"Only part of this request could be shown here. Open Review details to read the rest "
                         u"before allowing, or deny it."_s;
// The remaining reason: nothing is missing, cut or hidden, but some part of the input, or the
// whole tool, has no wording.
const QString reviewFirst = u"Review this request's details before allowing."_s;

// An unset request means the row shows no wording; an unset notShown means no reason is given and
// has to go together with allows being true. The name becomes part of the test's name, so it must
// be unique and hold just letters, digits or underscores.
struct MainRowCase {
    const char* name;
    MainApproval approval;
    std::optional<QString> request;
    std::optional<QString> notShown;
    bool allows;
};

class MainApprovalRowTest : public ::testing::TestWithParam<MainRowCase> {};

TEST_P(MainApprovalRowTest, WordingReasonAndAllowRestOnTheSameConditions)
{
    const MainRowCase& c = GetParam();
    // The braces hold the main approvals, the Velka approvals and the lead resolution, in that
    // order. Each case is alone in its strip, so row 0 is its row.
    const auto state = MainApprovalStripState::make({{c.approval}, {}, resolvedOn("Studio")});
    // Stops here when the row is missing, because indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(state.main.size(), 1u);
    const MainApprovalRowState& row = state.main[0];
    EXPECT_FALSE(row.question);
    // Compares with the raw tool name, which works because no case in this table puts control
    // characters in it; the cleaning of names has its own test.
    EXPECT_EQ(row.title, c.approval.toolName + u" requests approval"_s);
    EXPECT_EQ(row.request, c.request);
    EXPECT_EQ(row.notShown, c.notShown);
    EXPECT_EQ(row.allows, c.allows);
    // The free rule is asked as well as the row, so the flag a row carries and the rule cannot
    // drift apart for these inputs.
    EXPECT_EQ(mainApprovalAllowRule(c.approval), c.allows);
    // A request without Allow always says why.
    EXPECT_EQ(row.allows, !row.notShown.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MainApprovalRowTest,
    ::testing::Values(
        MainRowCase{"Covered", stripApproval("Bash", R"({"command":"make"})"), u"Command: make"_s, std::nullopt, true},
        MainRowCase{"NoInput", stripApproval("Bash", std::nullopt), std::nullopt, tooLarge, false},
        MainRowCase{"Truncated", stripApproval("Bash", R"({"command":"make"})", true), u"Command: make"_s, partOnly,
                    false},
        // The wording is shown cleaned of what hides; the reason says why Allow is not there.
        MainRowCase{"HiddenCharacters", stripApproval("Bash", "{\"command\":\"make\\u202e\"}"), u"Command: make"_s,
                    hidden, false},
        MainRowCase{"CarriageReturn", stripApproval("Bash", R"({"command":"make\rrm"})"), u"Command: make\nrm"_s,
                    hidden, false},
        MainRowCase{"FieldNotWorded", stripApproval("Bash", R"({"command":"make","env":{"A":"1"}})"),
                    u"Command: make"_s, reviewFirst, false},
        MainRowCase{"ToolNotWorded", stripApproval("Frobnicate", R"({"x":1})"), std::nullopt, reviewFirst, false}),
    [](const auto& param) { return std::string(param.param.name); });

// A question row has neither Allow nor a notShown reason; its explanation does that work. The rule
// that a missing Allow comes with a reason therefore holds for request rows and not for questions.
TEST(MainApprovalStripStateTest, AQuestionNamesTheComputerOrSaysWhichOneItIs)
{
    // Ends in "on " so that each case's ending, full stop included, completes the sentence.
    const QString lead = u"Conversation can't show this question's choices, so it can't be answered here. Refresh, or "
                         u"answer it in the assistant's session on "_s;
    // The computer's name is trimmed before use: "  Studio\n" ends as "Studio.", while " \n "
    // trims to nothing and falls back to the same words as no resolution at all.
    const struct {
        const char* name;
        LeadTargetResolution resolution;
        QString ending;
    } cases[] = {
        {"named", resolvedOn("  Studio\n"), u"Studio."_s},
        {"blank name", resolvedOn(" \n "), u"the computer running the assistant."_s},
        {"nothing resolved", LeadTargetResolution{}, u"the computer running the assistant."_s},
    };
    // The cases share one test, so the name is streamed into each check to tell which one failed.
    // A failed ASSERT ends the whole test and leaves the later cases unrun.
    for (const auto& c : cases) {
        const auto state = MainApprovalStripState::make(
            {{stripApproval("AskUserQuestion", R"({"questions":[]})")}, {}, c.resolution});
        ASSERT_EQ(state.main.size(), 1u) << c.name;
        const MainApprovalRowState& row = state.main[0];
        EXPECT_TRUE(row.question) << c.name;
        EXPECT_EQ(row.title, u"The assistant has a question for you"_s) << c.name;
        EXPECT_EQ(row.explanation, lead + c.ending) << c.name;
        EXPECT_FALSE(row.allows) << c.name;
        EXPECT_FALSE(row.notShown) << c.name;
        EXPECT_FALSE(row.request) << c.name;
    }
}

TEST(MainApprovalStripStateTest, ToolTextsFromTheComputerAreShownWithoutControls)
{
    // The tool name holds the actual characters, a direction override and a bell, not JSON
    // escapes. Both are dropped from the title, which leaves plain "Bash".
    const auto state = MainApprovalStripState::make(
        {{stripApproval("Bash\u202e\x07", R"({"command":"make\u0007 all"})")}, {}, resolvedOn("Studio")});
    ASSERT_EQ(state.main.size(), 1u);
    EXPECT_EQ(state.main[0].title, u"Bash requests approval"_s);
}

// The default tool and command give a row with Allow enabled, so a case passes just what it wants
// to differ. An unset tool makes the title fall back to the method set here.
VelkaHistoryPage::Approval velkaApproval(std::vector<QString> decisions, std::optional<QString> tool = u"Shell"_s,
                                         std::optional<QString> command = u"ls -la"_s)
{
    VelkaHistoryPage::Approval a;
    a.promptId = u"p1"_s;
    a.threadId = u"velka-thread"_s;
    a.turnId = u"turn-1"_s;
    a.generation = u"1"_s;
    a.method = u"item/commandExecution/requestApproval"_s;
    a.expiresAt = 1e13;
    a.availableDecisions = std::move(decisions);
    a.tool = std::move(tool);
    a.command = std::move(command);
    return a;
}

// The notice needs three things at once: the velka-main provider, a pendingApprovals array with at
// least one entry, and no Velka approval to show. [{}] with no rows gives true; adding one row
// turns it off. The object {"a":1} has an entry but is no array, so it does not count.
TEST(MainApprovalStripStateTest, TheVelkaNoticeShowsOnlyForListedApprovalsItCannotShow)
{
    const struct {
        const char* name;
        LeadTargetResolution resolution;
        std::vector<VelkaHistoryPage::Approval> velka;
        bool notice;
    } cases[] = {
        {"listed, none shown", resolvedOn("Studio", "velka-main", R"({"pendingApprovals":[{}]})"), {}, true},
        {"listed and shown", resolvedOn("Studio", "velka-main", R"({"pendingApprovals":[{}]})"),
         {velkaApproval({u"accept"_s})}, false},
        {"empty list", resolvedOn("Studio", "velka-main", R"({"pendingApprovals":[]})"), {}, false},
        {"not a list", resolvedOn("Studio", "velka-main", R"({"pendingApprovals":{"a":1}})"), {}, false},
        {"another provider", resolvedOn("Studio", "ondrel-lead", R"({"pendingApprovals":[{}]})"), {}, false},
        {"nothing resolved", LeadTargetResolution{}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainApprovalStripState::make({{}, c.velka, c.resolution}).velkaNotice, c.notice) << c.name;
}

// The row puts decisions in a fixed order, accept, acceptForSession, decline, cancel, whatever
// order they arrive in. An unsafe command keeps "accept" in that list; allowEnabled is what holds
// it back.
TEST(MainApprovalStripStateTest, VelkaRowsOfferTheirDecisionsInOrderAndHoldBackAnUnsafeAllow)
{
    const struct {
        const char* name;
        VelkaHistoryPage::Approval approval;
        QString title;
        std::vector<QString> decisions;
        bool unsafe;
        bool allowEnabled;
    } cases[] = {
        {"all four, shuffled",
         velkaApproval({u"cancel"_s, u"decline"_s, u"acceptForSession"_s, u"accept"_s}),
         u"Shell"_s,
         {u"accept"_s, u"acceptForSession"_s, u"decline"_s, u"cancel"_s},
         false,
         true},
        {"no tool: the method", velkaApproval({u"accept"_s}, std::nullopt), u"item/commandExecution/requestApproval"_s,
         {u"accept"_s}, false, true},
        {"unsafe", velkaApproval({u"accept"_s, u"decline"_s}, u"Shell"_s, u"ls\u200b -la"_s), u"Shell"_s,
         {u"accept"_s, u"decline"_s}, true, false},
        {"no decisions", velkaApproval({}), u"Shell"_s, {}, false, true},
        {"blank preview", velkaApproval({u"accept"_s}, u" "_s, std::nullopt), u" "_s, {u"accept"_s}, false, false},
    };
    for (const auto& c : cases) {
        // Velka rows are built from the approvals alone, so they appear even when no conversation
        // is resolved.
        const auto state = MainApprovalStripState::make({{}, {c.approval}, LeadTargetResolution{}});
        ASSERT_EQ(state.velka.size(), 1u) << c.name;
        const VelkaApprovalRowState& row = state.velka[0];
        EXPECT_EQ(row.title, c.title) << c.name;
        EXPECT_EQ(row.decisions, c.decisions) << c.name;
        EXPECT_EQ(row.unsafe, c.unsafe) << c.name;
        EXPECT_EQ(row.allowEnabled, c.allowEnabled) << c.name;
    }
    // Rows carry the raw decision words, which are also what is sent back; the button's title is
    // looked up separately.
    EXPECT_EQ(MainApprovalStripText::velkaDecisionTitle(u"acceptForSession"_s), u"Allow for This Session"_s);
}

TEST(MainApprovalStripStateTest, RowsFollowTheStoresOrderAndAnEmptyStripShowsNothing)
{
    // Both approvals come from the same builder, so the second needs its own id for the order to
    // be visible.
    MainApproval second = stripApproval("Bash", R"({"command":"ls"})");
    second.id = u"ap-2"_s;
    const auto state = MainApprovalStripState::make(
        {{stripApproval("Bash", R"({"command":"make"})"), second}, {velkaApproval({u"accept"_s})}, resolvedOn("S")});
    ASSERT_EQ(state.main.size(), 2u);
    EXPECT_EQ(state.main[0].approval.id, u"ap-1"_s);
    EXPECT_EQ(state.main[1].approval.id, u"ap-2"_s);
    EXPECT_FALSE(state.empty());
    // A resolved conversation by itself gives the strip nothing to show.
    EXPECT_TRUE(MainApprovalStripState::make({{}, {}, resolvedOn("S")}).empty());
}

} // namespace
} // namespace pelorin::test
