// What the workspace view shows, as a pure function of the store's facts.

#include "desktop/terminal/views/TerminalWorkspaceViewState.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using WorkspaceSlot = TerminalBannerSlot;

// Fills TerminalWorkspaceFacts by hand and checks the view state that
// TerminalWorkspaceViewState::make() derives from them, with no store or widget involved. The
// tests start from readyFacts() and change only the facts they are about. The state is a snapshot,
// so make() is called again after a change. Banners are checked through a parameterized table
// whose rows hold a change to the facts and the banners expected from it; the plain tests below
// cover the empty state, closed sessions, the end question and tab selection.
TerminalSessionRecord workspaceStateSession(int n, TerminalSessionIntent intent, bool receipt, QString title)
{
    TerminalSessionRecord session;
    session.id = QUuid::fromString(u"11111111-0000-4000-8000-00000000000%1"_s.arg(n));
    session.name = u"pel-s%1-ab12"_s.arg(n);
    session.title = std::move(title);
    session.intent = intent;
    if (receipt)
        session.receipt = TerminalSessionReceipt{u"$%1"_s.arg(n), 1700000000, QDateTime::fromSecsSinceEpoch(0)};
    session.closedFromWorkspace = true;
    return session;
}

// A tab with one pane, which is at once its layout, its pane list and its focused pane, so the
// three agree. The leading digits differ between sessions, tabs and panes, so ids made from the
// same n do not collide. The number fills the last place of the id and has to be a single digit.
TerminalTabRecord workspaceStateTab(int n)
{
    TerminalTabRecord tab;
    tab.id = QUuid::fromString(u"22222222-0000-4000-8000-00000000000%1"_s.arg(n));
    tab.title = u"Tab %1"_s.arg(n);
    tab.focusedPane = QUuid::fromString(u"33333333-0000-4000-8000-00000000000%1"_s.arg(n));
    tab.layout = TerminalSplitNode::pane(tab.focusedPane);
    tab.panes = {tab.focusedPane};
    return tab;
}

// The baseline in which nothing is wrong: it yields no banner, as the "ready" row shows, and an
// enabled create button. No tabs are set, so the empty state shows until a test adds some.
TerminalWorkspaceFacts readyFacts()
{
    TerminalWorkspaceFacts facts;
    facts.tmuxDependency = TerminalTmuxDependency::available(u"/usr/bin/tmux"_s);
    facts.canCreateSessions = true;
    facts.canPerformWorkspaceActions = true;
    return facts;
}

// One row of the banner table. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits. The change is applied to readyFacts(), and an empty optional
// means that the banner has no such button.
struct BannerCase {
    const char* name;
    std::function<void(TerminalWorkspaceFacts&)> change;
    std::vector<WorkspaceSlot> order;
    // The journal banner's and tmux banner's buttons and commands.
    std::optional<QString> journalAction;
    // The tmux expectations are compared only when a tmux banner is present, so rows without one
    // leave them empty.
    std::optional<QString> tmuxAction;
    std::optional<QString> tmuxSecondary;
    QStringList tmuxCommands;
};

class TerminalWorkspaceBannerTable : public ::testing::TestWithParam<BannerCase> {};

TEST_P(TerminalWorkspaceBannerTable, ShowsEachBannerInItsPlace)
{
    TerminalWorkspaceFacts facts = readyFacts();
    GetParam().change(facts);
    const TerminalWorkspaceViewState state = TerminalWorkspaceViewState::make(facts);

    // The slots are compared as a whole first. A missing, extra or misplaced banner fails here,
    // because the loop below looks only at the banners that are present.
    std::vector<WorkspaceSlot> order;
    for (const TerminalWorkspaceBanner& banner : state.banners)
        order.push_back(banner.slot);
    EXPECT_EQ(order, GetParam().order);
    for (const TerminalWorkspaceBanner& banner : state.banners) {
        if (banner.slot == WorkspaceSlot::journal) {
            EXPECT_EQ(banner.kind, TerminalStateBanner::Kind::warning);
            EXPECT_EQ(banner.identifier, u"terminal.banner.journal"_s);
            EXPECT_EQ(banner.actionTitle, GetParam().journalAction);
            EXPECT_TRUE(banner.commands.empty());
        } else if (banner.slot == WorkspaceSlot::tmux) {
            EXPECT_EQ(banner.kind, TerminalStateBanner::Kind::info);
            EXPECT_EQ(banner.identifier, u"terminal.banner.tmux"_s);
            // The text is compared with the dependency's own message, so the wording is not
            // repeated in the table.
            EXPECT_EQ(banner.text, facts.tmuxDependency.unavailableBannerMessage());
            EXPECT_EQ(banner.actionTitle, GetParam().tmuxAction);
            EXPECT_EQ(banner.secondaryActionTitle, GetParam().tmuxSecondary);
            // Only the command strings are collected, as the table lists nothing else about the
            // setup commands.
            QStringList commands;
            for (const TerminalSetupCommand& command : banner.commands)
                commands << command.command;
            EXPECT_EQ(commands, GetParam().tmuxCommands);
        } else {
            // What is neither journal nor tmux is taken to be the status banner, whose text is the
            // one set in the "allThree" row.
            EXPECT_EQ(banner.kind, TerminalStateBanner::Kind::neutral);
            EXPECT_EQ(banner.text, u"Could not create the session."_s);
            EXPECT_EQ(banner.actionTitle, u"Dismiss"_s);
            EXPECT_EQ(banner.action, TerminalBannerAction::dismissStatus);
            EXPECT_FALSE(banner.identifier);
        }
    }
}

// Expected for a missing tmux and for an unsupported one alike.
const QString apt = u"sudo apt install tmux"_s;

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalWorkspaceBannerTable,
    ::testing::Values(
        BannerCase{"ready", [](auto&) {}, {}, {}, {}, {}, {}},
        BannerCase{"corruptArchiving",
                   [](auto& f) {
                       f.journalState = TerminalJournalState::corrupt(u"bad"_s);
                       f.journalMessage = u"unreadable"_s;
                       // Resetting is offered only when a corrupt journal meets this flag. The
                       // next row leaves the flag out and expects the same banner without a
                       // button.
                       f.journalArchives = true;
                   },
                   {WorkspaceSlot::journal}, u"Reset saved workspace"_s, {}, {}, {}},
        BannerCase{"corruptWithoutArchiving",
                   [](auto& f) {
                       f.journalState = TerminalJournalState::corrupt(u"bad"_s);
                       f.journalMessage = u"unreadable"_s;
                   },
                   {WorkspaceSlot::journal}, {}, {}, {}, {}},
        BannerCase{"insecure",
                   [](auto& f) {
                       f.journalState = TerminalJournalState::insecure(u"open to others"_s);
                       f.journalMessage = u"insecure"_s;
                       // Archiving is on here too, yet an insecure journal gets no reset button,
                       // so the flag alone is not enough.
                       f.journalArchives = true;
                   },
                   {WorkspaceSlot::journal}, {}, {}, {}, {}},
        BannerCase{"tmuxMissing", [](auto& f) { f.tmuxDependency = TerminalTmuxDependency::missing({}); }, {WorkspaceSlot::tmux},
                   {}, u"Check again"_s, u"Open a terminal window"_s, {apt}},
        BannerCase{"tmuxUnsupported",
                   [](auto& f) { f.tmuxDependency = TerminalTmuxDependency::unsupported(u"3.1"_s, u"3.2"_s); },
                   {WorkspaceSlot::tmux}, {}, u"Check again"_s, u"Open a terminal window"_s, {apt}},
        BannerCase{"tmuxChecking", [](auto& f) { f.tmuxDependency = TerminalTmuxDependency::checking(); }, {WorkspaceSlot::tmux},
                   {}, {}, {}, {}},
        BannerCase{"fixture", [](auto& f) { f.tmuxDependency = TerminalTmuxDependency::fixtureUnavailable(); },
                   {WorkspaceSlot::tmux}, {}, {}, {}, {}},
        BannerCase{"allThree",
                   [](auto& f) {
                       // All three conditions hold at once, which fixes the order of the banners:
                       // journal, tmux, status. The journal is unavailable and not corrupt, so its
                       // banner has no button.
                       f.statusMessage = u"Could not create the session."_s;
                       f.tmuxDependency = TerminalTmuxDependency::missing({});
                       f.journalState = TerminalJournalState::unavailable(u"gone"_s);
                       f.journalMessage = u"unavailable"_s;
                   },
                   {WorkspaceSlot::journal, WorkspaceSlot::tmux, WorkspaceSlot::status}, {}, u"Check again"_s, u"Open a terminal window"_s, {apt}}),
    [](const auto& bannerCase) { return std::string(bannerCase.param.name); });

// The button needs both permissions, and the rows take away one at a time. The empty state itself
// depends on neither and stays visible.
TEST(TerminalWorkspaceStateTest, EmptyStateAndItsButtonFollowTheGates)
{
    struct Case {
        bool perform;
        bool create;
        bool enabled;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        TerminalWorkspaceFacts facts = readyFacts();
        facts.canPerformWorkspaceActions = c.perform;
        facts.canCreateSessions = c.create;
        const auto state = TerminalWorkspaceViewState::make(facts);
        EXPECT_TRUE(state.showsEmptyState);
        EXPECT_EQ(state.canCreate, c.enabled) << c.perform << c.create;
    }
}

TEST(TerminalWorkspaceStateTest, ClosedSessionsListAwaitingFirstAndOnlyBesideTabs)
{
    TerminalWorkspaceFacts facts = readyFacts();
    const auto confirmedA = workspaceStateSession(1, TerminalSessionIntent::confirmed, true, u"build"_s);
    const auto awaiting = workspaceStateSession(2, TerminalSessionIntent::intended, false, u"logs"_s);
    const auto confirmedB = workspaceStateSession(3, TerminalSessionIntent::confirmed, true, u"server"_s);
    // The awaiting session is put in the middle on purpose. It has to move to the front while the
    // confirmed ones keep their order, so 1, 2, 3 comes out as 2, 1, 3.
    facts.closedRunningSessions = {confirmedA, awaiting, confirmedB};

    // Without tabs the empty state shows and the bar does not.
    EXPECT_TRUE(TerminalWorkspaceViewState::make(facts).closedSessions.empty());

    // Adding a tab is the only change from the check above, so the tab alone makes the list
    // appear.
    facts.tabs = {workspaceStateTab(1)};
    // The last value of an item is true for the session that is still only intended and has no
    // receipt.
    const std::vector<TerminalClosedSessionItem> expected{
        {awaiting.id, u"logs"_s, true}, {confirmedA.id, u"build"_s, false}, {confirmedB.id, u"server"_s, false}};
    EXPECT_EQ(TerminalWorkspaceViewState::make(facts).closedSessions, expected);
}

TEST(TerminalWorkspaceStateTest, EndConfirmationIsTitledByTheRecordOrLeftEmpty)
{
    TerminalWorkspaceFacts facts = readyFacts();
    const auto session = workspaceStateSession(1, TerminalSessionIntent::confirmed, true, u"deploy"_s);
    facts.sessions = {session};
    // A session alone raises no question; the title appears only once an end request is pending.
    EXPECT_FALSE(TerminalWorkspaceViewState::make(facts).endConfirmationTitle);

    facts.pendingEndConfirmation = session.id;
    EXPECT_EQ(TerminalWorkspaceViewState::make(facts).endConfirmationTitle,
              u"End the terminal session \"deploy\"? Programs running inside it will be stopped."_s);

    // A fresh id matches no session in the facts. The question is still asked, with nothing
    // between the quotes, so a pending request does not vanish from the screen.
    facts.pendingEndConfirmation = QUuid::createUuid();
    EXPECT_EQ(TerminalWorkspaceViewState::make(facts).endConfirmationTitle,
              u"End the terminal session \"\"? Programs running inside it will be stopped."_s);
}

TEST(TerminalWorkspaceStateTest, OnlyTheSelectedTabIsShownAndNoneWithoutSelection)
{
    TerminalWorkspaceFacts facts = readyFacts();
    facts.tabs = {workspaceStateTab(1), workspaceStateTab(2)};
    // The result has one entry for each tab, in tab order. Without a selection all of them are
    // false, and the first tab is not chosen in its place.
    EXPECT_EQ(TerminalWorkspaceViewState::make(facts).tabSelected, (std::vector<bool>{false, false}));
    facts.selectedTabID = facts.tabs[1].id;
    EXPECT_EQ(TerminalWorkspaceViewState::make(facts).tabSelected, (std::vector<bool>{false, true}));
    // The selection is not what hides the empty state in the facts above; here it is checked with
    // two tabs present.
    EXPECT_FALSE(TerminalWorkspaceViewState::make(facts).showsEmptyState);
}

} // namespace
} // namespace pelorin::test
